// Taking and writing one video's seek previews (seek_previews.h): the tiles are picked by
// the extraction job itself (the first frame at or after start + k x interval, reached by
// seeking when the interval is long and by decoding forward when it is short), or by the
// sharpest-frame picking, or, when asked to trade exactness for speed, from key frames
// alone. Every file is encoded in memory and written safely once all tiles are in hand, so
// a stopped or failed run leaves the previous files as they were.
#pragma once

#include <cstdint>
#include <string>

#include "clip/clip_state.h"
#include "media/ff_decoder.h"
#include "output/batch_run.h"
#include "output/seek_previews.h"

namespace kv {

enum class PreviewKind {
    WebVtt, // OutputPics/<base>.vtt over OutputPics/<base>_NNN.<ext>
    Bif,    // OutputPics/<base>.bif
};

// How each tile's frame is found.
enum class PreviewPicking {
    Exact,    // the first frame at or after the tile's time
    Sharpest, // the sharpest frame within half an interval (at most a second) of it
    KeyFrames // the key frame at or before it: only key frames are decoded, much faster,
              // but a tile may show a moment up to one key-frame interval early
};

struct PreviewSettings {
    PreviewKind kind = PreviewKind::WebVtt;
    int64_t intervalMs = 10'000;
    int tileWidthPx = kDefaultVttTileWidthPx;
    SheetGrid grid = kDefaultPreviewGrid; // WebVtt only
    PreviewPicking picking = PreviewPicking::Exact;
    // The sheets' format (WebVtt; a web format, IsWebSheetFormat) and the options of the
    // sheets' or the BIF's JPEG pictures.
    PictureFormat sheetFormat = PictureFormat::Jpeg;
    FormatOptions options;
    ResampleFilter filter = ResampleFilter::Sharpen;
};

// What a run took: per tile, the time of the frame it shows (-1: none; the tile is black).
struct PreviewTiles {
    std::vector<int64_t> shownUs;
    int missing = 0;
};

// Writes the previews of the video the decoder has open, over its whole length (clip's
// range is set to it). request supplies the output folder, the video's path, the policy
// for existing files, the progress report (n of the tile count), the stop question and
// onWritten (called for each file written, the track or index last). Fills the outcome's
// status and reason as ExtractVideo would: Exists, Stopped, Failed, Missing (tiles the
// video gave no picture for), Done. `tiles` receives what each tile shows when given.
// Throws only std::bad_alloc.
void WriteSeekPreviews(TFFDecoder& decoder, ClipState& clip, const VideoRequest& request,
                       const PreviewSettings& settings, VideoOutcome& out,
                       PreviewTiles* tiles = nullptr);

} // namespace kv
