// Seek previews: the small pictures a player shows over its seek bar. Two kinds of file
// hold them: a WebVTT thumbnail track whose cues point into sprite sheets (web players
// read `sheet.jpg#xywh=x,y,w,h`), and a BIF index (one JPEG per interval in one file, as
// TV boxes and media servers read it). This file holds the arithmetic and the file
// layouts, with no decoding: which tile covers which time, where a tile lies on which
// sheet, the WebVTT text and the BIF bytes. seek_preview_run.h takes the pictures.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/resample.h"
#include "output/contact_sheet.h"
#include "output/format_options.h"

namespace kv {

// No sheet is wider or taller than this: the largest picture many TV boxes and set-top
// players decode as one texture. Larger sheets load on a desktop browser and fail on them.
inline constexpr int kMaxPreviewSheetSidePx = 4096;
inline constexpr int kDefaultVttTileWidthPx = 160;
inline constexpr int kDefaultBifTileWidthPx = 320;
inline constexpr int kMinPreviewTileWidthPx = 16;
inline constexpr SheetGrid kDefaultPreviewGrid{10, 10};
// The interval between previews: whole milliseconds from 0.1 s to an hour.
inline constexpr int64_t kMinPreviewIntervalMs = 100;
inline constexpr int64_t kMaxPreviewIntervalMs = 3'600'000;

// The tile height for tiles `tileWidthPx` wide showing pictures of `displaySize` (upright,
// square pixels): the same proportions, rounded to an even number, at least 2. 0 when the
// size is unknown.
int PreviewTileHeight(int tileWidthPx, PictureSize displaySize);

// Why `grid` of tiles `tileWidthPx` wide cannot be laid out whatever the video (too narrow
// a tile, a sheet wider than kMaxPreviewSheetSidePx); empty when it can.
std::string PreviewGridError(SheetGrid grid, int tileWidthPx);

// How tiles fill sheets: `columns` a row, `rows` rows a sheet (fewer than asked when the
// asked ones would make a sheet taller than kMaxPreviewSheetSidePx).
struct PreviewSheetLayout {
    int columns = 0;
    int rows = 0;
    int tileWidthPx = 0;
    int tileHeightPx = 0;
    int tileCount = 0;

    int tilesPerSheet() const { return columns * rows; }
    int sheetCount() const;
    // The sheet a tile lies on (0-based) and its box there, in that sheet's pixels.
    struct Box {
        int sheet = 0;
        int x = 0, y = 0, w = 0, h = 0;
    };
    Box tileBox(int tile) const;
    // A sheet's size: full sheets are columns x rows tiles; the last holds only the rows
    // its tiles need (and only the columns, when they fill less than one row).
    PictureSize sheetSize(int sheet) const;
};

struct PreviewLayoutResult {
    PreviewSheetLayout layout;
    std::string error; // why no layout fits; empty when one does
};

// The layout of `tileCount` tiles of `tileWidthPx` for a video of `displaySize`, in
// `grid` (rows cut to what kMaxPreviewSheetSidePx allows).
PreviewLayoutResult LayoutPreviewSheets(SheetGrid grid, int tileWidthPx, PictureSize displaySize,
                                        int tileCount);

// "hh:mm:ss.mmm", the WebVTT cue time of `us` (cut to whole milliseconds).
std::string VttTimeText(int64_t us);

// The cue of tile k runs from k x interval to (k + 1) x interval, the last one to the
// video's length, so the cues follow one another without a gap from 0 to the end. Times
// are the player's: from the video's start.
struct PreviewCue {
    int64_t startUs = 0, endUs = 0;
};
std::vector<PreviewCue> PreviewCues(int tileCount, int64_t intervalUs, int64_t durationUs);

// A file name as one path segment of a URL: every byte but letters, digits and "-._~"
// percent-encoded, so a name with spaces, '#' or '?' still points at its file.
std::string UrlPathSegment(const std::string& fileName);

// The WebVTT track: "WEBVTT", then per tile its cue and "<sheet>#xywh=x,y,w,h" with the
// sheet's file name (sheetNames[sheet], as UrlPathSegment gives it) and the tile's box on
// that sheet.
std::string BuildPreviewVtt(const PreviewSheetLayout& layout, const std::vector<PreviewCue>& cues,
                            const std::vector<std::string>& sheetNames);

// The BIF bytes: the 64-byte header (magic 89 42 49 46 0d 0a 1a 0a, version 0, picture
// count, interval in milliseconds, the rest zero), the index of (time, offset) pairs, all
// little-endian 32-bit, picture k at time k (in intervals), closed by the pair
// (0xffffffff, end of the last picture), then the pictures as they are. Throws
// std::length_error when the file would pass 4 GiB, which the offsets cannot address.
std::vector<uint8_t> BuildBif(const std::vector<std::vector<uint8_t>>& jpegs, uint32_t intervalMs);

// Where the files go: OutputPics/<base>_NNN.<ext> for sheet n (1-based, at least three
// digits), OutputPics/<base>.vtt and OutputPics/<base>.bif, base as the pictures' names.
std::string PreviewSheetPath(const std::string& outputFolder, const std::string& videoPath,
                             int sheet, PictureFormat format);
std::string PreviewVttPath(const std::string& outputFolder, const std::string& videoPath);
std::string PreviewBifPath(const std::string& outputFolder, const std::string& videoPath);

// The formats a web page can show a sheet in: JPEG, PNG, WebP, AVIF.
bool IsWebSheetFormat(PictureFormat format);

} // namespace kv
