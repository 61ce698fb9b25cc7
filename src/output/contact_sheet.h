// The contact sheet of the headless extractor: one picture that shows a video at a glance,
// a grid of pictures taken evenly over the range, each labelled with its time, under a
// header with the video's facts. The core decides the times, the layout and the pixels;
// text is drawn through SheetTextPainter, which a caller with a font engine provides, so
// this file needs no window system.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clip/clip_state.h"
#include "imaging/effects.h"
#include "imaging/picture.h"
#include "imaging/resample.h"
#include "media/ff_decoder.h"
#include "output/format_options.h"
#include "preview/fit_rect.h"

namespace kv {

struct SheetGrid {
    int columns = 0;
    int rows = 0;
    bool operator==(const SheetGrid&) const = default;
};

// The largest number of columns or rows a sheet has.
inline constexpr int kMaxSheetSide = 100;
// The narrowest picture cell, in pixels: narrower pictures show nothing recognisable.
inline constexpr int kMinSheetCellWidth = 32;
inline constexpr int kDefaultSheetWidth = 1920;

// "COLSxROWS" (an 'x' or 'X' between two whole numbers 1..kMaxSheetSide, nothing else).
// std::nullopt for any other text.
std::optional<SheetGrid> ParseSheetGrid(const std::string& text);

// The times of the `count` pictures: the range cut into `count` equal slots, picture i at
// the centre of slot i, start + (2i + 1) x (end - start) / (2 count), rounded down. Every
// time lies inside the range, and the pictures stand the same distance apart as from the
// range's two ends' half-slots, so neither the first nor the last picture of the range is
// a special case. An empty range gives `count` times equal to its start.
std::vector<int64_t> SheetPickTimes(int64_t startUs, int64_t endUs, int count);

// The label under each cell: the time of its picture as "hh:mm:ss" (timeText). When two
// neighbouring labels (of cells next to each other in reading order, both with a picture)
// would read the same, every label shows tenths of a second as well ("hh:mm:ss.t", the
// tenths cut off, not rounded), so that no two neighbours look alike at whole seconds. A
// cell without a picture (time -1) gets an empty label.
std::vector<std::string> SheetLabelTexts(const std::vector<int64_t>& shownTimes);

// Where everything goes on a sheet. Rectangles in sheet pixels; cells and labels are in
// reading order (row after row, left to right).
struct SheetLayout {
    int width = 0;
    int height = 0;
    IntRect title;                               // the file name
    IntRect details;                             // duration, size, frame rate, codec
    int titlePx = 0, detailsPx = 0, labelPx = 0; // text heights
    std::vector<IntRect> cells;                  // each picture letterboxed in its cell
    std::vector<IntRect> labels;                 // each picture's time, under its cell
};

struct SheetLayoutResult {
    SheetLayout layout;
    std::string error; // why no sheet can be laid out; empty when it can
};

// The layout for a grid `sheetWidthPx` wide showing pictures of `pictureSize` (shown size:
// upright, square pixels). Cells have the pictures' proportions, kept between 4:1 and
// 1:2 so that extreme shapes stay usable (the picture is then letterboxed). Fails when
// the cells would be narrower than kMinSheetCellWidth or the sheet larger than the
// writers and the resampler take (kMaxResampleSide, kMaxResamplePixels).
SheetLayoutResult LayoutContactSheet(SheetGrid grid, int sheetWidthPx, PictureSize pictureSize);

// Why `grid` at `sheetWidthPx` cannot have cells of kMinSheetCellWidth, whatever the video;
// empty when it can. Lets a command line refuse the numbers before any video is opened.
std::string SheetWidthError(SheetGrid grid, int sheetWidthPx);

// What the header tells about the video.
struct SheetFacts {
    std::string fileName;
    int64_t durationUs = 0;
    int64_t fileBytes = -1; // -1: unknown
    PictureSize pictureSize;
    Rational frameRate{0, 1};
    std::string codecName;
    int64_t rangeStartUs = 0, rangeEndUs = 0;
};

// The header's two lines: the file name, then "Duration hh:mm:ss", the file size, the
// picture size, the frame rate and the codec, with "Range hh:mm:ss - hh:mm:ss" when the
// range is not the whole video.
std::vector<std::string> SheetHeaderLines(const SheetFacts& facts);

// "25", "29.97", "23.976": a frame rate with at most three decimals, trailing zeros
// dropped; "?" for an unknown rate.
std::string FrameRateText(Rational rate);

enum class SheetTextAlign { Left, Centre };

// Draws one line of text onto a sheet. Implementations use a font engine; the core calls
// them from the thread that builds the sheet.
class SheetTextPainter {
public:
    virtual ~SheetTextPainter() = default;
    // Draws UTF-8 `text` inside `box` of `sheet` (3 bytes per pixel, blue, green, red),
    // glyphs about `pixelHeight` pixels from ascent to descent, vertically centred, in
    // `colour`; text wider than the box is shortened with an ellipsis. Writes no pixel
    // outside the box.
    virtual void drawText(Picture& sheet, const IntRect& box, const std::string& text,
                          int pixelHeight, SheetTextAlign align, PaletteEntry colour) = 0;
};

// What to draw.
struct SheetSettings {
    SheetGrid grid;
    int widthPx = kDefaultSheetWidth;
    ResampleFilter filter = ResampleFilter::Sharpen;
    Effect effect = Effect::None;
    // Each cell shows the sharpest frame within half a slot of its time (at most a second
    // either way; FindSharpestFrame) instead of the first frame at or after it.
    bool sharpest = false;
};

struct ContactSheet {
    Picture picture;                 // 24 bits; empty when the layout failed
    std::string error;               // the layout's refusal; empty otherwise
    std::vector<int64_t> pickTimes;  // the wanted time of each cell
    std::vector<int64_t> shownTimes; // the time of the picture each cell shows; -1: none
    int missing = 0;                 // cells the video gave no picture for
    bool stopped = false;            // stopRequested() ended it; the picture is incomplete
};

// Builds the sheet of the video the decoder has open, over clip's range: for each cell
// seeks to its pick time and decodes forward to the first picture at or after it
// (SeekDecodeForward, as the job does), scales the picture into its cell keeping its
// proportions (ResamplePicture), applies the effect, and labels it with the time of the
// picture it shows. A cell the video gives no picture for stays empty and counts in
// `missing`. stopRequested is asked between cells. Never throws but std::bad_alloc.
ContactSheet BuildContactSheet(TFFDecoder& decoder, ClipState& clip, const SheetFacts& facts,
                               const SheetSettings& settings, SheetTextPainter& painter,
                               const std::function<bool()>& stopRequested);

// The path of a video's sheet: OutputPicsDirectory(outputFolder) + base + "_sheet." +
// extension, base as BuildOutputName makes it.
std::string BuildSheetName(const std::string& outputFolder, const std::string& videoPath,
                           PictureFormat format);

} // namespace kv
