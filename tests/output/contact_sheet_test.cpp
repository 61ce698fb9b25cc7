// kestrova-extract --sheet: the sheet's size, which frame each cell shows (fixture frames
// tell their index), that every shown picture is labelled (with tenths where whole seconds
// would read alike), and the refusals. Cells are found through the layout the core
// publishes; the frame each cell must show is worked out here from the frame rate alone:
// the first frame at or after the centre of the cell's slot of the range.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "output/contact_sheet.h"
#include "output/readback.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

using namespace kv;

namespace {

// Runs the extractor with `args`; output holds standard output and standard error.
test::ShellRun extract(const std::vector<std::string>& args) {
    return test::runShell(test::extractorCommand(args) + " 2>&1");
}

// The part of a read-back sheet inside `box`, as a BGR picture.
Picture crop(const test::Rgb& sheet, const IntRect& box) {
    Picture p(box.width(), box.height(), 3);
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x) {
            const uint8_t* rgb = sheet.at(box.left + x, box.top + y);
            uint8_t* bgr = p.pixel(x, y);
            bgr[0] = rgb[2];
            bgr[1] = rgb[1];
            bgr[2] = rgb[0];
        }
    return p;
}

int brightPixels(const test::Rgb& sheet, const IntRect& box) {
    int count = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            count += sheet.at(x, y)[0] > 150 ? 1 : 0;
    return count;
}

struct Case {
    const char* name;
    const char* fixture;
    std::vector<std::string> args; // besides the video, the folder and --format png
    int status;
    const char* message; // part of the refusal; nullptr for a sheet
    // For a sheet: the fixture's picture size, frame rate, frames and the range in seconds.
    int width = 0, height = 0, columns = 0, rows = 0;
    int fps = 25, frames = 0;
    double startS = 0, endS = 0;
    int sheetWidth = kDefaultSheetWidth;
};

} // namespace

TEST(ContactSheet, SizeFramesLabelsAndRefusals) {
    ASSERT_TRUE(test::haveFfmpeg());
    const std::vector<Case> cases = {
        {"4x4 over the whole clip",
         "clip25.mp4",
         {"--sheet", "4x4"},
         0,
         nullptr,
         320,
         240,
         4,
         4,
         25,
         100,
         0,
         4},
        {"one cell: the middle of the range",
         "clip25.mp4",
         {"--sheet", "1x1"},
         0,
         nullptr,
         320,
         240,
         1,
         1,
         25,
         100,
         0,
         4},
        {"a range, narrow sheet",
         "clip25.mp4",
         {"--sheet", "5X2", "--start", "1", "--end", "00:00:03", "--sheet-width", "640"},
         0,
         nullptr,
         320,
         240,
         5,
         2,
         25,
         100,
         1,
         3,
         640},
        {"seeks inside a 10 s key-frame interval",
         "longgop.mp4",
         {"--sheet", "3x3"},
         0,
         nullptr,
         160,
         120,
         3,
         3,
         25,
         300,
         0,
         12},
        {"portrait, fewer frames than cells",
         "portrait.mp4",
         {"--sheet", "6x5"},
         0,
         nullptr,
         1080,
         1920,
         6,
         5,
         25,
         25,
         0,
         1},
        {"no rows", "clip25.mp4", {"--sheet", "3x0"}, 2, "bad --sheet '3x0'"},
        {"not a grid", "clip25.mp4", {"--sheet", "4*4"}, 2, "bad --sheet '4*4'"},
        {"too many columns", "clip25.mp4", {"--sheet", "101x1"}, 2, "bad --sheet '101x1'"},
        {"cells too narrow",
         "clip25.mp4",
         {"--sheet", "20x2", "--sheet-width", "400"},
         2,
         "cannot hold 20 columns"},
        {"width without a sheet",
         "clip25.mp4",
         {"--sheet-width", "800"},
         2,
         "--sheet-width needs --sheet"},
        {"picks its own pictures",
         "clip25.mp4",
         {"--sheet", "2x2", "--ips", "3"},
         2,
         "--sheet does not take --ips"},
        {"animated GIF",
         "clip25.mp4",
         {"--sheet", "2x2", "--format", "agif"},
         2,
         "not an animated GIF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::vector<std::string> args = {"--quiet", "--format", "png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(test::fixture(c.fixture));
        args.push_back(dir.path().string());
        const test::ShellRun run = extract(args);
        ASSERT_EQ(run.status, c.status) << run.output;
        const fs::path sheetPath =
            dir.path() / "OutputPics" / (fs::path(c.fixture).stem().string() + "_sheet.png");
        if (c.message) {
            EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
            EXPECT_FALSE(fs::exists(dir.path() / "OutputPics"));
            continue;
        }
        const test::Rgb sheet = test::readPngPixels(test::readBytes(sheetPath.string()));
        const SheetLayoutResult laid =
            LayoutContactSheet(SheetGrid{c.columns, c.rows}, c.sheetWidth, {c.width, c.height});
        ASSERT_TRUE(laid.error.empty()) << laid.error;
        const SheetLayout& layout = laid.layout;
        ASSERT_EQ(sheet.width, c.sheetWidth);
        ASSERT_EQ(sheet.height, layout.height);
        const int cells = c.columns * c.rows;
        ASSERT_EQ(static_cast<int>(layout.cells.size()), cells);
        int previous = -1;
        for (int i = 0; i < cells; ++i) {
            SCOPED_TRACE("cell " + std::to_string(i));
            const double pickS = c.startS + (c.endS - c.startS) * (2 * i + 1) / (2.0 * cells);
            ASSERT_GT(pickS, c.startS);
            ASSERT_LT(pickS, c.endS);
            const int expected =
                std::min(c.frames - 1, static_cast<int>(std::ceil(pickS * c.fps - 1e-6)));
            const IntRect shown = FitRect({0, 0, c.width, c.height}, layout.cells[i]);
            const int index = test::frameIndexOf(crop(sheet, shown));
            EXPECT_EQ(index, expected);
            EXPECT_GE(index, previous);
            previous = index;
            EXPECT_GT(brightPixels(sheet, layout.labels[i]), 10) << "no time label";
        }
        EXPECT_GT(brightPixels(sheet, layout.title), 10) << "no file name";
        EXPECT_GT(brightPixels(sheet, layout.details), 10) << "no details";

        // A second run finds the sheet there and keeps it unless told to replace it.
        const test::ShellRun again = extract(args);
        EXPECT_EQ(again.status, 3) << again.output;
        EXPECT_NE(again.output.find("exists (see --overwrite)"), std::string::npos);
    }
}

TEST(ContactSheet, PickTimesLieInsideTheRangeEvenlySpread) {
    EXPECT_EQ(SheetPickTimes(0, 4'000'000, 4),
              (std::vector<int64_t>{500'000, 1'500'000, 2'500'000, 3'500'000}));
    EXPECT_EQ(SheetPickTimes(7, 7, 3), (std::vector<int64_t>{7, 7, 7}));
    // A range of hours at microsecond precision does not overflow.
    const int64_t end = int64_t{1} << 62;
    for (const int64_t t : SheetPickTimes(0, end, 10000)) {
        ASSERT_GT(t, 0);
        ASSERT_LT(t, end);
    }
}

TEST(ContactSheet, LabelsThatWouldReadAlikeShowTenths) {
    const std::string none;
    struct Case {
        const char* name;
        std::vector<int64_t> shown;
        std::vector<std::string> labels;
    } cases[] = {
        {"seconds apart", {0, 1'000'000, 2'000'000}, {"00:00:00", "00:00:01", "00:00:02"}},
        {"half a second apart",
         {0, 500'000, 1'000'000},
         {"00:00:00.0", "00:00:00.5", "00:00:01.0"}},
        {"close but in different seconds", {1'960'000, 2'040'000}, {"00:00:01", "00:00:02"}},
        {"alike but not neighbours",
         {1'000'000, 3'000'000, 1'000'000},
         {"00:00:01", "00:00:03", "00:00:01"}},
        // Cells without a picture keep no label and do not part their neighbours.
        {"a gap between alike labels",
         {-1, 400'000, -1, 960'000},
         {none, "00:00:00.4", none, "00:00:00.9"}},
        // Tenths are cut off like the seconds: 1,999,000 us is not "00:00:02.0".
        {"tenths cut off", {1'100'000, 1'999'000}, {"00:00:01.1", "00:00:01.9"}},
        {"one cell", {1'500'000}, {"00:00:01"}},
        {"no cells", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SheetLabelTexts(c.shown), c.labels) << c.name;
}

TEST(ContactSheet, GridTexts) {
    EXPECT_EQ(ParseSheetGrid("4x3"), (SheetGrid{4, 3}));
    EXPECT_EQ(ParseSheetGrid("100X1"), (SheetGrid{100, 1}));
    for (const char* bad :
         {"", "4", "x4", "4x", "0x3", "4x-1", "4x3x2", " 4x3", "4x3 ", "1e1x2", "101x1", "+4x3"})
        EXPECT_FALSE(ParseSheetGrid(bad)) << bad;
}
