/*
 * Draws one large picture holding a grid of frames from a video, with two header lines on top and
 * a time under each frame. The size and every box are worked out first from the grid, the sheet
 * width and the picture's shape, so a sheet that cannot be made is refused before any decoding.
 * The range is then split into equal slots, one per cell, and a frame is taken for each, scaled
 * into its cell and copied to the page. The times really shown are collected on the way, because
 * the labels are worded from all of them together once the cells are done. A cell that fails stays
 * black and is counted, while the rest go on.
 */
#include "output/contact_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/log.h"
#include "output/frame_picking.h"
#include "output/output_naming.h"
#include "preview/seek.h"
#include "range/time_text.h"

namespace kv {
namespace {

// The sheet's colours: a dark page that lets the pictures stand out, black letterbox
// bars, light text.
constexpr PaletteEntry kPageColour{30, 30, 30};
constexpr PaletteEntry kTitleColour{240, 240, 240};
constexpr PaletteEntry kDetailsColour{185, 185, 185};
constexpr PaletteEntry kLabelColour{215, 215, 215};

// Whole number 1..kMaxSheetSide, digits only.
std::optional<int> sidePart(const std::string& text) {
    // At most three digits keeps the value under 1000, so it cannot overflow. Signs and spaces are
    // refused below, leading zeros are not: "007" is 7.
    if (text.empty() || text.size() > 3) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > kMaxSheetSide) return std::nullopt;
    return value;
}

struct Spacing {
    int margin = 0; // around the sheet
    int gap = 0;    // between cells
};

// In pixels: a sheet 1920 wide gets a margin of 20 and a gap of 10; one 300 wide gets the least
// values, 4 and 2.
Spacing spacingFor(int sheetWidthPx) {
    const int margin = std::max(4, sheetWidthPx / 96);
    return {margin, std::max(2, margin / 2)};
}

// Rounds down: 4 columns on 1920 pixels give (1920 - 40 - 30) / 4 = 462, with 2 pixels left over.
// The grid needs at least one column, and a narrow sheet can give zero or less; SheetWidthError
// refuses both.
int cellWidthFor(SheetGrid grid, int sheetWidthPx) {
    const Spacing s = spacingFor(sheetWidthPx);
    return (sheetWidthPx - 2 * s.margin - (grid.columns - 1) * s.gap) / grid.columns;
}

// Text boxes are a little taller than the glyphs, so lines do not touch.
int lineHeightFor(int pixelHeight) {
    return pixelHeight * 3 / 2;
}

// Right and bottom are exclusive, and the box must lie inside the picture, as nothing is clipped.
// Pixels are three bytes in the order blue, green, red.
void fill(Picture& picture, const IntRect& box, PaletteEntry colour) {
    for (int y = box.top; y < box.bottom; ++y) {
        uint8_t* p = picture.pixel(box.left, y);
        for (int x = box.left; x < box.right; ++x, p += 3) {
            p[0] = colour.b;
            p[1] = colour.g;
            p[2] = colour.r;
        }
    }
}

// Both pictures must have 3 bytes a pixel, and the smaller one must fit wholly on the sheet at
// that place.
void blit(Picture& sheet, const Picture& picture, int left, int top) {
    const size_t bytes = static_cast<size_t>(picture.width()) * 3;
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(sheet.pixel(left, top + y), picture.row(y), bytes);
}

// Units are powers of 1024, and anything under 1 MB is given in KB: 1536 bytes read "1.5 KB".
std::string fileSizeText(int64_t bytes) {
    char text[32];
    if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    else if (bytes < int64_t{1024} * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024));
    else
        std::snprintf(text, sizeof text, "%.2f GB",
                      static_cast<double>(bytes) / (1024.0 * 1024 * 1024));
    return text;
}

} // namespace

// "4x5" is 4 columns by 5 rows. The split is at the first x, so in "4x5x6" the rest, "5x6", is
// refused by sidePart.
std::optional<SheetGrid> ParseSheetGrid(const std::string& text) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return std::nullopt;
    const auto columns = sidePart(text.substr(0, x));
    const auto rows = sidePart(text.substr(x + 1));
    if (!columns || !rows) return std::nullopt;
    return SheetGrid{*columns, *rows};
}

std::vector<int64_t> SheetPickTimes(int64_t startUs, int64_t endUs, int count) {
    std::vector<int64_t> times;
    if (count <= 0) return times;
    // 128 bits, since the span in microseconds is multiplied by up to 2 * count - 1 before the
    // division.
    const __int128 span = std::max<int64_t>(0, endUs - startUs);
    for (int i = 0; i < count; ++i)
        times.push_back(startUs + static_cast<int64_t>(span * (2 * i + 1) / (2 * count)));
    return times;
}

// Whole seconds are used unless two neighbouring labels would read the same; then the whole sheet
// changes to tenths, so the labels keep one form. A negative time means no picture and gets an
// empty label.
std::vector<std::string> SheetLabelTexts(const std::vector<int64_t>& shownTimes) {
    std::vector<std::string> labels(shownTimes.size());
    bool alike = false;
    // Points into labels, which has its full size from the start and so never moves. Cells without
    // a picture are skipped, so the neighbours on either side of one are still compared.
    const std::string* previous = nullptr;
    for (size_t i = 0; i < shownTimes.size(); ++i) {
        if (shownTimes[i] < 0) continue;
        labels[i] = timeText(shownTimes[i]);
        if (previous && *previous == labels[i]) alike = true;
        previous = &labels[i];
    }
    if (!alike) return labels;
    for (size_t i = 0; i < shownTimes.size(); ++i) {
        if (shownTimes[i] < 0) continue;
        // "hh:mm:ss:zzz" cut to "hh:mm:ss" and the tenths: the same second as timeText.
        const std::string ms = timeTextMs(shownTimes[i]);
        // "00:01:01:250" becomes "00:01:01.2": the tenth is cut, not rounded, so it cannot run
        // over into the next second.
        labels[i] = ms.substr(0, 8) + "." + ms.substr(9, 1);
    }
    return labels;
}

std::string SheetWidthError(SheetGrid grid, int sheetWidthPx) {
    // Must come first: cellWidthFor divides by the number of columns.
    if (grid.columns < 1 || grid.rows < 1) return "the grid has no cells";
    if (cellWidthFor(grid, sheetWidthPx) < kMinSheetCellWidth)
        return "a sheet " + std::to_string(sheetWidthPx) + " pixels wide cannot hold " +
               std::to_string(grid.columns) + " columns of pictures at least " +
               std::to_string(kMinSheetCellWidth) + " pixels wide";
    if (sheetWidthPx > kMaxResampleSide)
        return "a sheet cannot be wider than " + std::to_string(kMaxResampleSide) + " pixels";
    return {};
}

SheetLayoutResult LayoutContactSheet(SheetGrid grid, int sheetWidthPx, PictureSize pictureSize) {
    SheetLayoutResult result;
    result.error = SheetWidthError(grid, sheetWidthPx);
    if (!result.error.empty()) return result;
    if (pictureSize.width <= 0 || pictureSize.height <= 0) {
        result.error = "the video has no picture size";
        return result;
    }

    SheetLayout& l = result.layout;
    const Spacing s = spacingFor(sheetWidthPx);
    const int cellWidth = cellWidthFor(grid, sheetWidthPx);
    const double tall = static_cast<double>(pictureSize.height) / pictureSize.width;
    // The cell takes the video's shape within limits: 1920x1080 in a cell 462 wide gives 260 high.
    // Wider than 4:1 or taller than 1:2 is held at the limit, and the picture then gets bars
    // inside the cell.
    const int cellHeight =
        static_cast<int>(std::nearbyint(cellWidth * std::clamp(tall, 0.25, 2.0)));
    l.width = sheetWidthPx;
    // Text sizes grow with the sheet or the cell but stay within readable bounds: at 1920 wide
    // with 4 columns they are 40, 24 and 22 pixels.
    l.titlePx = std::clamp(sheetWidthPx / 48, 12, 40);
    l.detailsPx = std::clamp(sheetWidthPx / 80, 10, 26);
    l.labelPx = std::clamp(cellWidth / 14, 9, 22);
    const int labelHeight = lineHeightFor(l.labelPx);

    // y runs down the page as boxes are placed and ends at the top of the first row of cells.
    int y = s.margin;
    l.title = {s.margin, y, sheetWidthPx - s.margin, y + lineHeightFor(l.titlePx)};
    y = l.title.bottom;
    l.details = {s.margin, y, sheetWidthPx - s.margin, y + lineHeightFor(l.detailsPx)};
    y = l.details.bottom + s.margin;

    // The grid is centred: what the division of the width leaves goes to the two sides.
    const int gridWidth = grid.columns * cellWidth + (grid.columns - 1) * s.gap;
    const int left = (sheetWidthPx - gridWidth) / 2;
    // Summed in 64 bits, so that a huge grid is caught by the test below and not wrapped to a
    // small number. With 4x4 cells of 462x260 on 1920 pixels: 136 + 4 * (260 + 33) + 3 * 10 + 20 =
    // 1358.
    const int64_t height = static_cast<int64_t>(y) +
                           static_cast<int64_t>(grid.rows) * (cellHeight + labelHeight) +
                           static_cast<int64_t>(grid.rows - 1) * s.gap + s.margin;
    if (height > kMaxResampleSide ||
        height * static_cast<int64_t>(sheetWidthPx) > kMaxResamplePixels) {
        result.error = "the sheet would be " + std::to_string(sheetWidthPx) + "x" +
                       std::to_string(height) + " pixels, more than a picture file holds";
        return result;
    }
    l.height = static_cast<int>(height);
    // Cells and labels are filled in step, row by row from the left, so index i means the same
    // place in both and in the list of pick times.
    for (int row = 0; row < grid.rows; ++row) {
        const int top = y + row * (cellHeight + labelHeight + s.gap);
        for (int column = 0; column < grid.columns; ++column) {
            const int x = left + column * (cellWidth + s.gap);
            l.cells.push_back({x, top, x + cellWidth, top + cellHeight});
            l.labels.push_back(
                {x, top + cellHeight, x + cellWidth, top + cellHeight + labelHeight});
        }
    }
    return result;
}

// 30000/1001 is printed as "29.970" and cut to "29.97"; 30/1 goes from "30.000" to "30", as the
// decimal point stops the loop before the zero of 30. A rate without positive terms gives "?".
std::string FrameRateText(Rational rate) {
    if (rate.num <= 0 || rate.den <= 0) return "?";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(rate.num) / rate.den);
    std::string s = text;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// Gives exactly two lines, which BuildContactSheet reads by index. A negative file size or an
// empty codec name is left out, and the range appears just when it is narrower than the video.
std::vector<std::string> SheetHeaderLines(const SheetFacts& f) {
    const std::string separator = "   ";
    std::string details = "Duration " + timeText(f.durationUs);
    if (f.fileBytes >= 0) details += separator + fileSizeText(f.fileBytes);
    details += separator + std::to_string(f.pictureSize.width) + "x" +
               std::to_string(f.pictureSize.height);
    details += separator + FrameRateText(f.frameRate) + " fps";
    if (!f.codecName.empty()) details += separator + f.codecName;
    if (f.rangeStartUs > 0 || f.rangeEndUs < f.durationUs)
        details += separator + "Range " + timeText(f.rangeStartUs) + " - " + timeText(f.rangeEndUs);
    return {f.fileName, details};
}

ContactSheet BuildContactSheet(TFFDecoder& decoder, ClipState& clip, const SheetFacts& facts,
                               const SheetSettings& settings, SheetTextPainter& painter,
                               const std::function<bool()>& stopRequested) {
    ContactSheet sheet;
    const PictureSize pictureSize{clip.VideoWidth, clip.VideoHeight};
    const SheetLayoutResult laid = LayoutContactSheet(settings.grid, settings.widthPx, pictureSize);
    if (!laid.error.empty()) {
        sheet.error = laid.error;
        return sheet;
    }
    const SheetLayout& l = laid.layout;
    Picture& page = sheet.picture;
    // Three bytes a pixel, as fill and blit count on.
    page.reset(l.width, l.height, 3);
    fill(page, {0, 0, l.width, l.height}, kPageColour);
    const std::vector<std::string> header = SheetHeaderLines(facts);
    painter.drawText(page, l.title, header[0], l.titlePx, SheetTextAlign::Left, kTitleColour);
    painter.drawText(page, l.details, header[1], l.detailsPx, SheetTextAlign::Left, kDetailsColour);

    const int count = static_cast<int>(l.cells.size());
    sheet.pickTimes = SheetPickTimes(clip.RangeStartUs, clip.RangeEndUs, count);
    // -1 marks a cell without a picture until one has really been placed.
    sheet.shownTimes.assign(count, -1);
    const auto goOn = [&] { return !(stopRequested && stopRequested()); };
    // The length of one slot, from which the sharpest-frame search gets its window around the pick
    // time.
    const int64_t slotUs =
        count > 0 ? std::max<int64_t>(0, clip.RangeEndUs - clip.RangeStartUs) / count : 0;
    Picture taken;
    for (int i = 0; i < count; ++i) {
        // Stopping leaves the loop but not the function: the cells done so far still get their
        // labels, and the rest keep the page colour.
        if (!goOn()) {
            sheet.stopped = true;
            break;
        }
        const IntRect& cell = l.cells[i];
        // Black first, so the bars beside a fitted picture and a cell that fails need no drawing
        // of their own.
        fill(page, cell, {0, 0, 0});
        bool ok = false;
        try {
            int64_t shown = kNoTime;
            if (settings.sharpest) {
                const TimeWindow window =
                    SharpestWindow(sheet.pickTimes[i], slotUs, clip.RangeStartUs, clip.RangeEndUs);
                shown = FindSharpestFrame(decoder, clip, window, &taken, goOn).timeUs;
                // An interrupted search may have no proper result, so the stop is looked at before
                // the time is used; otherwise the cell could be counted as missing.
                if (!goOn()) {
                    sheet.stopped = true;
                    break;
                }
                ok = shown != kNoTime;
            } else {
                if (SeekDecodeForward(decoder, clip, sheet.pickTimes[i], goOn) ==
                    SeekOutcome::Interrupted) {
                    sheet.stopped = true;
                    break;
                }
                // The page has 24-bit pixels, so the copy is asked for in that form and the
                // decoder's setting is put back to 32 afterwards.
                decoder.setBitmapBitsPixel(24);
                ok = decoder.CopyToBitmap(taken);
                decoder.setBitmapBitsPixel(32);
                if (ok) shown = CurrentPictureTime(decoder, clip);
            }
            if (ok) {
                const IntRect fit = FitRect({0, 0, taken.width(), taken.height()}, cell);
                Picture scaled =
                    ResamplePicture(taken, {fit.width(), fit.height()}, settings.filter);
                // blit copies three bytes a pixel without looking, so any other layout must end
                // here as a missing picture.
                ok = !scaled.isNull() && scaled.bytesPerPixel() == 3;
                if (ok) {
                    // Applied after scaling, so the effect works on the pixels that are shown and
                    // on far fewer of them.
                    ApplyEffect(scaled, settings.effect, EffectVariant::Picture);
                    blit(page, scaled, fit.left, fit.top);
                    sheet.shownTimes[i] = shown;
                }
            } else {
                log::warning("sheet cell " + std::to_string(i) + ": no picture (" +
                             decoder.LastErrMsg() + ")");
            }
        } catch (const std::bad_alloc&) {
            // Running out of memory would hit the next cells as well, so it goes to the caller;
            // other exceptions cost one cell.
            throw;
        } catch (const std::exception& e) {
            ok = false;
            log::warning("sheet cell " + std::to_string(i) + ": " + e.what());
        }
        if (!ok) {
            ++sheet.missing;
            continue;
        }
    }
    // The labels come last: whether they show tenths depends on all the cells.
    const std::vector<std::string> labels = SheetLabelTexts(sheet.shownTimes);
    for (int i = 0; i < count; ++i)
        if (!labels[i].empty())
            painter.drawText(page, l.labels[i], labels[i], l.labelPx, SheetTextAlign::Centre,
                             kLabelColour);
    return sheet;
}

std::string BuildSheetName(const std::string& outputFolder, const std::string& videoPath,
                           PictureFormat format) {
    // The animated GIF's name is the base name alone: directory + base + ".gif".
    std::string name = BuildOutputName(outputFolder, videoPath, 0, 1, PictureFormat::AnimatedGif);
    // Takes off the four characters of ".gif", so "clip.gif" becomes "clip" and then "clip_sheet."
    // with the chosen format's extension.
    name.erase(name.size() - 4);
    return name + "_sheet." + std::string(pictureFormatExtension(format));
}

} // namespace kv
