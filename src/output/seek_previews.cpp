/*
 * Computes where seek-preview tiles lie and when they show, then builds the text, bytes and paths
 * of the files that hold them. LayoutPreviewSheets checks the grid and fixes the tile size; the
 * layout it returns then maps a tile number to a sheet and a box. PreviewCues gives the same tile
 * number its time span, and BuildPreviewVtt joins the two by that number, so tiles and cues must
 * be in the same order. BuildBif uses no layout: it packs separate JPEGs behind an index of
 * offsets.
 */
#include "output/seek_previews.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "output/output_naming.h"

namespace kv {
namespace {

void putU32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// OutputPics/<base>: the animated GIF's name is the base name alone plus ".gif".
std::string basePath(const std::string& outputFolder, const std::string& videoPath) {
    std::string name = BuildOutputName(outputFolder, videoPath, 0, 1, PictureFormat::AnimatedGif);
    // The four characters removed are ".gif", so each caller can add its own ending to the same
    // base.
    name.erase(name.size() - 4);
    return name;
}

constexpr size_t kBifHeaderBytes = 64;

} // namespace

int PreviewTileHeight(int tileWidthPx, PictureSize displaySize) {
    if (tileWidthPx <= 0 || displaySize.width <= 0 || displaySize.height <= 0) return 0;
    const double height = static_cast<double>(tileWidthPx) * displaySize.height / displaySize.width;
    // Rounding half the height and doubling it gives an even number: 160 wide for 1920x800 is
    // 66.67, half is 33.33, so the tile is 66 high.
    const int even = 2 * static_cast<int>(std::nearbyint(height / 2));
    return std::max(2, even);
}

std::string PreviewGridError(SheetGrid grid, int tileWidthPx) {
    if (grid.columns < 1 || grid.rows < 1) return "the grid has no tiles";
    if (tileWidthPx < kMinPreviewTileWidthPx)
        return "tiles must be at least " + std::to_string(kMinPreviewTileWidthPx) + " pixels wide";
    // Widened to 64 bits so that a huge column count cannot overflow the product. At 160 pixels,
    // 25 columns (4000) pass and 26 (4160) are refused.
    if (static_cast<int64_t>(grid.columns) * tileWidthPx > kMaxPreviewSheetSidePx)
        return std::to_string(grid.columns) + " tiles of " + std::to_string(tileWidthPx) +
               " pixels make a sheet wider than " + std::to_string(kMaxPreviewSheetSidePx) +
               " pixels, more than TV boxes load";
    return {};
}

int PreviewSheetLayout::sheetCount() const {
    const int perSheet = tilesPerSheet();
    // Rounds up, so a partly filled last sheet counts: 123 tiles at 100 a sheet make 2. An empty
    // layout gives 0 instead of dividing by zero.
    return perSheet > 0 ? (tileCount + perSheet - 1) / perSheet : 0;
}

// Tiles fill a sheet row by row from the left. With a 10 x 10 grid of 160x90 tiles, tile 123 is
// number 23 on sheet 1, so its box starts at x = 480, y = 180. The layout must have columns and
// rows, since both calculations divide by them.
PreviewSheetLayout::Box PreviewSheetLayout::tileBox(int tile) const {
    const int perSheet = tilesPerSheet();
    const int onSheet = tile % perSheet;
    return {tile / perSheet, (onSheet % columns) * tileWidthPx, (onSheet / columns) * tileHeightPx,
            tileWidthPx, tileHeightPx};
}

PictureSize PreviewSheetLayout::sheetSize(int sheet) const {
    const int perSheet = tilesPerSheet();
    const int tiles = std::min(perSheet, tileCount - sheet * perSheet);
    // A sheet past the last one has no size. An empty layout also leaves here, before the division
    // by its zero columns.
    if (tiles <= 0) return {0, 0};
    const int usedColumns = std::min(columns, tiles);
    // Rounds up to whole rows: 23 tiles in 10 columns need 3.
    const int usedRows = (tiles + columns - 1) / columns;
    return {usedColumns * tileWidthPx, usedRows * tileHeightPx};
}

PreviewLayoutResult LayoutPreviewSheets(SheetGrid grid, int tileWidthPx, PictureSize displaySize,
                                        int tileCount) {
    PreviewLayoutResult result;
    result.error = PreviewGridError(grid, tileWidthPx);
    if (!result.error.empty()) return result;
    const int tileHeight = PreviewTileHeight(tileWidthPx, displaySize);
    if (tileHeight <= 0) {
        result.error = "the video has no picture size";
        return result;
    }
    // Past this check at least one row fits, so the row count below cannot become 0.
    if (tileHeight > kMaxPreviewSheetSidePx) {
        result.error = "a tile " + std::to_string(tileWidthPx) + " pixels wide would be " +
                       std::to_string(tileHeight) + " pixels high, taller than a sheet may be";
        return result;
    }
    PreviewSheetLayout& l = result.layout;
    l.columns = grid.columns;
    // Tiles 320 wide of a 1080x1920 video are 568 high, and 4096 / 568 allows 7 rows, so 10 asked
    // rows become 7. The tiles that no longer fit move on to further sheets.
    l.rows = std::min(grid.rows, kMaxPreviewSheetSidePx / tileHeight);
    l.tileWidthPx = tileWidthPx;
    l.tileHeightPx = tileHeight;
    l.tileCount = std::max(0, tileCount);
    return result;
}

std::string VttTimeText(int64_t us) {
    // Negative times become 0. As an example, 3,723,004,567 us is cut to 3,723,004 ms and prints
    // as 01:02:03.004; hours are not wrapped and grow past two digits when needed.
    const int64_t ms = std::max<int64_t>(0, us) / 1000;
    char text[40];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld",
                  static_cast<long long>(ms / 3'600'000), static_cast<long long>(ms / 60'000 % 60),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    return text;
}

std::vector<PreviewCue> PreviewCues(int tileCount, int64_t intervalUs, int64_t durationUs) {
    std::vector<PreviewCue> cues;
    for (int k = 0; k < tileCount; ++k)
        cues.push_back({k * intervalUs, (k + 1) * intervalUs});
    // The last cue reaches the end, whether that lies inside its interval or (when the last
    // intervals hold no picture) after it.
    if (!cues.empty()) cues.back().endUs = std::max(cues.back().startUs + 1000, durationUs);
    return cues;
}

std::string UrlPathSegment(const std::string& fileName) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The byte is taken as unsigned because a negative char, as in UTF-8 names, would index
    // outside the hex table. "a #1.jpg" becomes "a%20%231.jpg".
    for (const unsigned char c : fileName) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Needs a name for each sheet the tiles use; at() throws std::out_of_range when one is lacking.
// The names must be bare file names, because UrlPathSegment would encode a slash too.
std::string BuildPreviewVtt(const PreviewSheetLayout& layout, const std::vector<PreviewCue>& cues,
                            const std::vector<std::string>& sheetNames) {
    std::string text = "WEBVTT\n";
    const int count = std::min<int>(layout.tileCount, static_cast<int>(cues.size()));
    for (int k = 0; k < count; ++k) {
        const PreviewSheetLayout::Box b = layout.tileBox(k);
        text += "\n" + VttTimeText(cues[k].startUs) + " --> " + VttTimeText(cues[k].endUs) + "\n" +
                UrlPathSegment(sheetNames.at(b.sheet)) + "#xywh=" + std::to_string(b.x) + "," +
                std::to_string(b.y) + "," + std::to_string(b.w) + "," + std::to_string(b.h) + "\n";
    }
    return text;
}

std::vector<uint8_t> BuildBif(const std::vector<std::vector<uint8_t>>& jpegs, uint32_t intervalMs) {
    const size_t indexBytes = (jpegs.size() + 1) * 8;
    // Summed in 64 bits, so the size check below sees the true total before offsets are narrowed
    // to 32 bits.
    uint64_t total = kBifHeaderBytes + indexBytes;
    for (const auto& j : jpegs)
        total += j.size();
    if (total > 0xffffffffull || jpegs.size() >= 0xffffffffull)
        throw std::length_error("the BIF file would be larger than 4 GiB");
    // Holds only the header and index at first, zero-filled, so header bytes not set below stay
    // zero.
    std::vector<uint8_t> out(kBifHeaderBytes + indexBytes);
    static const uint8_t magic[8] = {0x89, 0x42, 0x49, 0x46, 0x0d, 0x0a, 0x1a, 0x0a};
    std::copy(std::begin(magic), std::end(magic), out.begin());
    putU32(out, 8, 0); // version
    putU32(out, 12, static_cast<uint32_t>(jpegs.size()));
    putU32(out, 16, intervalMs);
    // The first picture starts right after the index. Two JPEGs of 1000 and 500 bytes have three
    // index entries, so their offsets are 88 and 1088, and the closing entry holds 1588.
    size_t offset = out.size();
    for (size_t k = 0; k < jpegs.size(); ++k) {
        putU32(out, kBifHeaderBytes + 8 * k, static_cast<uint32_t>(k));
        putU32(out, kBifHeaderBytes + 8 * k + 4, static_cast<uint32_t>(offset));
        offset += jpegs[k].size();
    }
    // The closing pair gives the last picture an end, so its length is the difference of two
    // offsets like the others'.
    putU32(out, kBifHeaderBytes + 8 * jpegs.size(), 0xffffffffu);
    putU32(out, kBifHeaderBytes + 8 * jpegs.size() + 4, static_cast<uint32_t>(offset));
    out.reserve(static_cast<size_t>(total));
    for (const auto& j : jpegs)
        out.insert(out.end(), j.begin(), j.end());
    return out;
}

std::string PreviewSheetPath(const std::string& outputFolder, const std::string& videoPath,
                             int sheet, PictureFormat format) {
    char number[16];
    // Three digits are a minimum: sheet 7 gives "_007." and sheet 1000 gives "_1000.". The number
    // is written as passed, while the layout counts sheets from 0.
    std::snprintf(number, sizeof number, "_%03d.", sheet);
    return basePath(outputFolder, videoPath) + number + std::string(pictureFormatExtension(format));
}

std::string PreviewVttPath(const std::string& outputFolder, const std::string& videoPath) {
    return basePath(outputFolder, videoPath) + ".vtt";
}

std::string PreviewBifPath(const std::string& outputFolder, const std::string& videoPath) {
    return basePath(outputFolder, videoPath) + ".bif";
}

bool IsWebSheetFormat(PictureFormat format) {
    return format == PictureFormat::Jpeg || format == PictureFormat::Png ||
           format == PictureFormat::WebP || format == PictureFormat::Avif;
}

} // namespace kv
