// kestrova-extract --vtt and --bif: the WebVTT track and the BIF index are parsed back
// here with readers of their own, and every tile is checked against the frame its cue asks
// for (fixture frames tell their index; NAME.frames lists ffprobe's times for them).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "output/readback.h"
#include "output/seek_previews.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

using namespace kv;

namespace {

using test::StreamPicture;
using test::streamPictures;

test::ShellRun extract(const std::vector<std::string>& args) {
    return test::runShell(test::extractorCommand(args) + " 2>&1");
}

// The picture a tile whose cue starts at t must show: the first at or after t. Frame
// times are whole microseconds of a decimal time, ours may differ from them by one.
const StreamPicture* pictureAtOrAfter(const std::vector<StreamPicture>& pictures, int64_t t) {
    for (const StreamPicture& p : pictures)
        if (p.timeUs >= t - 1) return &p;
    return nullptr;
}

int64_t parseVttTime(const std::string& text) {
    int h = 0, m = 0, s = 0, ms = 0;
    EXPECT_EQ(std::sscanf(text.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms), 4) << text;
    return ((h * 60LL + m) * 60 + s) * 1'000'000 + ms * 1000LL;
}

struct Cue {
    int64_t startUs, endUs;
    std::string sheet;
    int x, y, w, h;
};

// The cues of a thumbnail track; fails the test on any line that is not one.
std::vector<Cue> readVtt(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "WEBVTT");
    const std::regex timing(R"((\d\d:\d\d:\d\d\.\d\d\d) --> (\d\d:\d\d:\d\d\.\d\d\d))");
    const std::regex target(R"(([^#\s]+)#xywh=(\d+),(\d+),(\d+),(\d+))");
    std::vector<Cue> cues;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::smatch t, b;
        EXPECT_TRUE(std::regex_match(line, t, timing)) << line;
        std::string text;
        std::getline(in, text);
        EXPECT_TRUE(std::regex_match(text, b, target)) << text;
        if (t.empty() || b.empty()) break;
        cues.push_back({parseVttTime(t[1]), parseVttTime(t[2]), b[1], std::stoi(b[2]),
                        std::stoi(b[3]), std::stoi(b[4]), std::stoi(b[5])});
    }
    return cues;
}

Picture crop(const test::Rgb& sheet, int left, int top, int width, int height) {
    Picture p(width, height, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* rgb = sheet.at(left + x, top + y);
            uint8_t* bgr = p.pixel(x, y);
            bgr[0] = rgb[2];
            bgr[1] = rgb[1];
            bgr[2] = rgb[0];
        }
    return p;
}

test::Rgb toRgbFile(const std::string& path) {
    const test::Bytes bytes = test::readBytes(path);
    if (path.ends_with(".png")) return test::readPngPixels(bytes);
    return test::readJpeg(bytes).pixels;
}

// How the tile of a cue starting at t may differ from the first frame at or after t.
enum class Rule {
    AtOrAfter, // exactly that frame
    Sharpest,  // a frame within half an interval (at most a second) of t, the last
               // tile's up to the end
    KeyFrame,  // a frame at or before it
};

struct VttCase {
    const char* name;
    const char* fixture;
    std::vector<std::string> args;
    Rule rule;
    int intervalMs, tileWidth, tileHeight, columns, rows;
};

} // namespace

TEST(SeekPreviews, WebVttTrackOverSheetsShowsEachCuesFrame) {
    ASSERT_TRUE(test::haveFfmpeg());
    // clang-format off
    const std::vector<VttCase> cases = {
        // Tiles 4 s apart are each reached by a seek; the key frames lie 10 s apart, so the
        // seeks land far before the tiles' times.
        {"long interval, long key-frame interval", "longgop.mp4",
         {"--vtt", "4", "--tile-grid", "2x1"}, Rule::AtOrAfter, 4000, 160, 120, 2, 1},
        // Tiles 1 s apart or less are reached by decoding forward.
        {"decoding forward", "longgop.mp4",
         {"--vtt", "1", "--tile-grid", "4x2"}, Rule::AtOrAfter, 1000, 160, 120, 4, 2},
        {"short interval, between frames", "rate25.mp4",
         {"--vtt", "0.3", "--tile-grid", "5x1"}, Rule::AtOrAfter, 300, 160, 120, 5, 1},
        // Time stamps from 10 s on, B-frames: cue times count from the video's start.
        {"non-zero start", "ts_bframes_gop25.ts",
         {"--vtt", "3.5", "--tile-grid", "2x1"}, Rule::AtOrAfter, 3500, 160, 120, 2, 1},
        {"non-zero start, decoding forward", "ts_bframes_gop25.ts",
         {"--vtt", "1.5", "--tile-grid", "2x2"}, Rule::AtOrAfter, 1500, 160, 120, 2, 2},
        // Stored sideways with a display matrix: tiles are upright, 4:3.
        {"rotated", "rotate90.mp4",
         {"--vtt", "2", "--tile-grid", "3x1", "--tile-width", "96"}, Rule::AtOrAfter, 2000, 96, 72, 3, 1},
        // 720x576 pixels of 64:45: shown 1024x576, tiles 16:9.
        {"anamorphic", "sar64x45.mp4",
         {"--vtt", "0.5", "--tile-grid", "2x2"}, Rule::AtOrAfter, 500, 160, 90, 2, 2},
        // 10-bit HEVC, PQ: tone-mapped to SDR like every picture.
        {"HDR", "hdr_pq.mp4",
         {"--vtt", "0.25", "--tile-grid", "2x2"}, Rule::AtOrAfter, 250, 160, 120, 2, 2},
        {"sharpest", "longgop.mp4", {"--vtt", "2", "--sharpest"}, Rule::Sharpest, 2000, 160, 120, 10, 10},
        {"key frames only", "ts_bframes_gop25.ts", {"--vtt", "1", "--fast"}, Rule::KeyFrame, 1000, 160, 120, 10, 10},
    };
    // clang-format on
    for (const VttCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // A name that is no plain URL: the track must still point at its sheets.
        const std::string video = dir.file("my clip#1" + fs::path(c.fixture).extension().string());
        fs::copy_file(test::fixture(c.fixture), video);
        std::vector<std::string> args = c.args;
        for (const std::string a : {"--format", "png", "--json"})
            args.push_back(a);
        args.push_back(video);
        args.push_back(dir.path().string());
        const test::ShellRun run = extract(args);
        ASSERT_EQ(run.status, 0) << run.output;

        const std::string out = dir.file("OutputPics");
        const std::vector<Cue> cues = readVtt(out + "/my clip#1.vtt");
        EXPECT_NE(run.output.find("my clip#1.vtt\""), std::string::npos) << "--json names it";
        const std::vector<StreamPicture> stream = streamPictures(c.fixture);
        ASSERT_FALSE(stream.empty());
        const int64_t lastUs = stream.back().timeUs;
        // One cue per interval that begins at or before the last frame.
        ASSERT_EQ(static_cast<int64_t>(cues.size()), lastUs / (c.intervalMs * 1000LL) + 1);
        const int perSheet = c.columns * c.rows;
        std::string sheetName;
        test::Rgb sheet;
        for (size_t k = 0; k < cues.size(); ++k) {
            SCOPED_TRACE("cue " + std::to_string(k));
            const Cue& cue = cues[k];
            // Continuous from 0 to the end: each cue starts where the last one ended.
            EXPECT_EQ(cue.startUs, k == 0 ? 0 : cues[k - 1].endUs);
            EXPECT_EQ(cue.startUs, static_cast<int64_t>(k) * c.intervalMs * 1000);
            EXPECT_GT(cue.endUs, cue.startUs);
            const int onSheet = static_cast<int>(k) % perSheet;
            char expectedName[64];
            std::snprintf(expectedName, sizeof expectedName, "my%%20clip%%231_%03d.png",
                          static_cast<int>(k) / perSheet + 1);
            EXPECT_EQ(cue.sheet, expectedName);
            // Each sheet's boxes count from its own corner.
            EXPECT_EQ(cue.x, onSheet % c.columns * c.tileWidth);
            EXPECT_EQ(cue.y, onSheet / c.columns * c.tileHeight);
            EXPECT_EQ(cue.w, c.tileWidth);
            EXPECT_EQ(cue.h, c.tileHeight);
            if (cue.sheet != sheetName) {
                sheetName = cue.sheet;
                sheet = toRgbFile(out + "/my clip#1_" + sheetName.substr(sheetName.size() - 7));
                ASSERT_GT(sheet.width, 0) << sheetName;
            }
            ASSERT_LE(cue.x + cue.w, sheet.width);
            ASSERT_LE(cue.y + cue.h, sheet.height);
            const int shown = test::frameIndexOf(crop(sheet, cue.x, cue.y, cue.w, cue.h));
            if (std::string(c.fixture).starts_with("hdr")) {
                // Made from mid grey and (192,48,32) at SDR white; an untouched PQ signal
                // gives a grey near 85 and a washed-out colour.
                const uint8_t* grey = sheet.at(cue.x + cue.w / 4, cue.y + cue.h / 6);
                const uint8_t* red = sheet.at(cue.x + 3 * cue.w / 4, cue.y + cue.h / 6);
                EXPECT_NEAR(grey[1], 128, 25);
                EXPECT_GE(red[0] - red[1], 100) << "the colour is washed out";
            }
            const StreamPicture* exact = pictureAtOrAfter(stream, cue.startUs);
            ASSERT_NE(exact, nullptr);
            switch (c.rule) {
            case Rule::AtOrAfter:
                EXPECT_EQ(shown, exact->index);
                break;
            case Rule::Sharpest: {
                const auto p =
                    std::find_if(stream.begin(), stream.end(),
                                 [&](const StreamPicture& s) { return s.index == shown; });
                ASSERT_NE(p, stream.end()) << shown;
                // Half an interval, at most a second, either side; the last window
                // reaches the end.
                const int64_t half = std::min<int64_t>(c.intervalMs * 500, 1'000'000);
                EXPECT_GE(p->timeUs, cue.startUs - half) << shown;
                EXPECT_LT(p->timeUs, k + 1 == cues.size() ? cue.endUs : cue.startUs + half)
                    << shown;
                break;
            }
            case Rule::KeyFrame:
                EXPECT_GE(shown, 0);
                EXPECT_LE(shown, exact->index);
                break;
            }
        }
        EXPECT_GE(cues.back().endUs, lastUs);
        EXPECT_EQ(run.output.find("--fast: tiles show key frames only") != std::string::npos,
                  c.rule == Rule::KeyFrame);
    }
}

TEST(SeekPreviews, BifIndexReadsBackWithEveryPictureAtItsTime) {
    ASSERT_TRUE(test::haveFfmpeg());
    test::TempDir dir;
    const test::ShellRun run =
        extract({"--bif", "3.5", test::fixture("longgop.mp4"), dir.path().string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const test::Bytes bif = test::readBytes(dir.file("OutputPics/longgop.bif"));
    ASSERT_GE(bif.size(), 64u);
    const test::Bytes magic = {0x89, 0x42, 0x49, 0x46, 0x0d, 0x0a, 0x1a, 0x0a};
    EXPECT_TRUE(std::equal(magic.begin(), magic.end(), bif.begin()));
    EXPECT_EQ(test::u32le(bif, 8), 0u);     // version
    EXPECT_EQ(test::u32le(bif, 16), 3500u); // interval in milliseconds
    for (size_t at = 20; at < 64; ++at)
        EXPECT_EQ(bif[at], 0) << "reserved byte " << at;
    const uint32_t count = test::u32le(bif, 12);
    const std::vector<StreamPicture> stream = streamPictures("longgop.mp4");
    ASSERT_EQ(count, stream.back().timeUs / 3'500'000 + 1);
    // The index: picture k at time k (in intervals), offsets rising from the end of the
    // index, closed by 0xffffffff and the end of the file.
    const size_t end = 64 + 8 * (count + 1);
    EXPECT_EQ(test::u32le(bif, 64 + 8 * count), 0xffffffffu);
    EXPECT_EQ(test::u32le(bif, 64 + 8 * count + 4), bif.size());
    for (uint32_t k = 0; k < count; ++k) {
        SCOPED_TRACE("picture " + std::to_string(k));
        EXPECT_EQ(test::u32le(bif, 64 + 8 * k), k);
        const uint32_t from = test::u32le(bif, 64 + 8 * k + 4);
        const uint32_t to = test::u32le(bif, 64 + 8 * (k + 1) + 4);
        if (k == 0) {
            EXPECT_EQ(from, end);
        }
        ASSERT_LT(from, to);
        ASSERT_LE(to, bif.size());
        const test::JpegInfo jpeg =
            test::readJpeg(test::Bytes(bif.begin() + from, bif.begin() + to));
        ASSERT_TRUE(jpeg.ok);
        EXPECT_EQ(jpeg.width, 320u); // the default width; 160x120 shown as 4:3
        EXPECT_EQ(jpeg.height, 240u);
        const Picture p = crop(jpeg.pixels, 0, 0, jpeg.pixels.width, jpeg.pixels.height);
        EXPECT_EQ(test::frameIndexOf(p), pictureAtOrAfter(stream, k * 3'500'000LL)->index);
    }
}

TEST(SeekPreviews, ExistingFilesAndRefusals) {
    ASSERT_TRUE(test::haveFfmpeg());
    test::TempDir dir;
    const std::string clip = test::fixture("clip25.mp4");
    const std::string folder = dir.path().string();
    ASSERT_EQ(extract({"--vtt", "1", clip, folder}).status, 0);
    const auto vttTime = fs::last_write_time(dir.file("OutputPics/clip25.vtt"));
    const test::ShellRun again = extract({"--vtt", "1", clip, folder});
    EXPECT_EQ(again.status, 3) << again.output;
    EXPECT_NE(again.output.find("clip25_001.jpg' exists"), std::string::npos) << again.output;
    EXPECT_EQ(extract({"--vtt", "1", "--overwrite", "skip", clip, folder}).status, 0);
    EXPECT_EQ(fs::last_write_time(dir.file("OutputPics/clip25.vtt")), vttTime);
    EXPECT_EQ(extract({"--vtt", "1", "--overwrite", "replace", clip, folder}).status, 0);

    // A replacing run that needs fewer sheets leaves none of the earlier run's behind (the
    // track no longer names them); sheets of another format are not its own.
    const auto sheetsIn = [&](const char* extension) {
        int count = 0;
        while (fs::exists(dir.file("OutputPics/clip25_00" + std::to_string(count + 1) + extension)))
            ++count;
        return count;
    };
    ASSERT_EQ(
        extract({"--vtt", "0.25", "--tile-grid", "2x2", "--overwrite", "replace", clip, folder})
            .status,
        0);
    const int before = sheetsIn(".jpg");
    ASSERT_GE(before, 3);
    ASSERT_EQ(extract({"--vtt", "0.25", "--tile-grid", "2x2", "--format", "png", "--overwrite",
                       "replace", clip, folder})
                  .status,
              0);
    ASSERT_EQ(extract({"--vtt", "1", "--tile-grid", "2x2", "--overwrite", "replace", clip, folder})
                  .status,
              0);
    EXPECT_EQ(sheetsIn(".jpg"), 1); // 4 tiles of 1 s
    EXPECT_FALSE(fs::exists(dir.file("OutputPics/clip25_00" + std::to_string(before) + ".jpg")));
    EXPECT_EQ(sheetsIn(".png"), before);

    struct Refusal {
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<Refusal> refusals = {
        {{"--vtt", "10", "--scenes"}, "--vtt and --bif do not take --scenes"},
        {{"--bif", "10", "--sheet", "2x2"}, "do not take --sheet"},
        {{"--vtt", "10", "--start", "1.0"}, "do not take --start"},
        {{"--vtt", "10", "--ips", "2"}, "do not take --ips"},
        {{"--fast"}, "--fast needs --vtt or --bif"},
        {{"--tile-grid", "4x4", "--bif", "5"}, "--tile-grid needs --vtt"},
        {{"--vtt", "5", "--fast", "--sharpest"}, "do not go together"},
        {{"--bif", "5", "--format", "png"}, "--bif holds JPEG pictures"},
        {{"--vtt", "5", "--format", "tga"}, "--vtt sheets are jpg, png, webp or avif"},
        {{"--vtt", "0.05"}, "bad --vtt"},
        {{"--bif", "x"}, "bad --bif"},
        {{"--vtt", "5", "--tile-grid", "30x2"}, "wider than 4096 pixels"},
        {{"--vtt", "5", "--tile-width", "8"}, "bad --tile-width"},
    };
    for (const Refusal& r : refusals) {
        std::vector<std::string> args = r.args;
        args.push_back(clip);
        args.push_back(folder);
        const test::ShellRun run = extract(args);
        EXPECT_EQ(run.status, 2) << r.message << ": " << run.output;
        EXPECT_NE(run.output.find(r.message), std::string::npos) << run.output;
    }
}

TEST(SeekPreviews, LayoutKeepsSheetsWithinTheLimit) {
    struct Case {
        SheetGrid grid;
        int tileWidth;
        PictureSize shown;
        int tiles;
        int tileHeight, rows, sheets;
        PictureSize lastSheet;
    };
    const std::vector<Case> cases = {
        {{10, 10}, 160, {1920, 1080}, 250, 90, 10, 3, {1600, 450}},
        {{10, 10}, 160, {1024, 576}, 7, 90, 10, 1, {1120, 90}}, // one short row
        {{4, 4}, 160, {1280, 720}, 16, 90, 4, 1, {640, 360}},   // exactly full
        {{3, 3}, 101, {640, 480}, 10, 76, 3, 2, {101, 76}},     // 75.75 rounds to an even 76
        // Portrait at 1:4: ten rows of 640 would pass 4096, six fit.
        {{2, 10}, 160, {270, 1080}, 13, 640, 6, 2, {160, 640}},
    };
    for (const Case& c : cases) {
        const PreviewLayoutResult r = LayoutPreviewSheets(c.grid, c.tileWidth, c.shown, c.tiles);
        ASSERT_TRUE(r.error.empty()) << r.error;
        const PreviewSheetLayout& l = r.layout;
        EXPECT_EQ(l.tileHeightPx, c.tileHeight);
        EXPECT_EQ(l.rows, c.rows);
        EXPECT_EQ(l.sheetCount(), c.sheets);
        EXPECT_EQ(l.sheetSize(c.sheets - 1), c.lastSheet) << c.tiles;
        for (int k = 0; k < c.tiles; ++k) {
            const auto box = l.tileBox(k);
            const PictureSize size = l.sheetSize(box.sheet);
            EXPECT_LE(box.x + box.w, size.width);
            EXPECT_LE(box.y + box.h, size.height);
            EXPECT_LE(size.height, kMaxPreviewSheetSidePx);
        }
    }
}
