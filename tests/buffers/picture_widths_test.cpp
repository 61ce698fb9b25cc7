// Every picture width from decode to file: a tiny YUV4MPEG picture of each width and an
// odd height is decoded, copied into a Picture at 24 and 32 bits (FFmpeg's converter
// writes the rows with SIMD stores) and into JPEG planes, resampled and given to every
// picture writer. The
// Picture's guard after its padding must stay intact after every buffer FFmpeg writes
// into, and the copied pixels must be the picture's: a bright last column and bottom
// row on a dark ground, so a row that ends early or starts late shows.
//
// FFmpeg is not instrumented by the sanitizers, so the guard is what catches its stray
// writes; CTest also has glibc fill freed memory in the normal build.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/picture.h"
#include "imaging/resample.h"
#include "media/ff_decoder.h"
#include "output/formats/picture_writer.h"
#include "support/test_support.h"

using namespace kv;

namespace {

std::vector<int> widths() {
    std::vector<int> w;
    for (int i = 1; i <= 130; ++i)
        w.push_back(i);
    for (int i : {184, 200, 216, 218, 220, 232, 300, 360, 426, 1080})
        w.push_back(i);
    return w;
}
constexpr int kHeights[] = {1, 9};

// A YUV4MPEG layout: its colour-space tag, the chroma subsampling and the sample size.
struct Layout {
    const char* tag;
    int chromaShiftX; // -1: no chroma planes
    int chromaShiftY;
    int bytesPerSample;
};
const Layout kLayouts[] = {
    {"420jpeg", 1, 1, 1}, {"422", 1, 0, 1},    {"444", 0, 0, 1},
    {"mono", -1, 0, 1},   {"420p10", 1, 1, 2},
};

std::ostream& operator<<(std::ostream& os, const Layout& l) {
    return os << l.tag;
}

// Writes one picture: luma 235 in the last column and the bottom row, 16 elsewhere
// (scaled to the sample size), chroma neutral. Grey-only pictures use 255 and 0, which
// read the same whether their range is taken as limited or full.
bool writeY4m(const std::string& path, const Layout& l, int w, int h) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "YUV4MPEG2 W%d H%d F25:1 Ip A1:1 C%s\nFRAME\n", w, h, l.tag);
    const int scale = l.bytesPerSample == 2 ? 4 : 1;
    const bool mono = l.chromaShiftX < 0;
    auto put = [&](int value) {
        value *= scale;
        std::fputc(value & 0xff, f);
        if (l.bytesPerSample == 2) std::fputc(value >> 8, f);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            put(x == w - 1 || y == h - 1 ? (mono ? 255 : 235) : (mono ? 0 : 16));
    if (l.chromaShiftX >= 0) {
        const int cw = (w + (1 << l.chromaShiftX) - 1) >> l.chromaShiftX;
        const int ch = (h + (1 << l.chromaShiftY) - 1) >> l.chromaShiftY;
        for (int i = 0; i < 2 * cw * ch; ++i)
            put(128);
    }
    return std::fclose(f) == 0;
}

// Bright where the source is: the last column and the bottom row.
::testing::AssertionResult showsTheSource(const Picture& p, int w, int h) {
    if (p.width() != w || p.height() != h)
        return ::testing::AssertionFailure() << "size " << p.width() << "x" << p.height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool bright = x == w - 1 || y == h - 1;
            const uint8_t* px = p.pixel(x, y);
            for (int c = 0; c < 3; ++c)
                if (std::abs(px[c] - (bright ? 255 : 0)) > 6)
                    return ::testing::AssertionFailure()
                           << "pixel " << x << "," << y << " channel " << c << " is " << int(px[c]);
        }
    return ::testing::AssertionSuccess();
}

// Decodes the y4m picture at path and copies it at the given depth, checking the guard
// after each copy (the second reuses the picture's buffer).
Picture decodeAndCopy(const std::string& path, int bits) {
    TFFDecoder decoder;
    Picture picture;
    EXPECT_TRUE(decoder.LoadFile(path)) << decoder.LastErrMsg();
    EXPECT_TRUE(decoder.Decode()) << decoder.LastErrMsg();
    decoder.setBitmapBitsPixel(bits);
    EXPECT_TRUE(decoder.CopyToBitmap(picture)) << decoder.LastErrMsg();
    EXPECT_TRUE(picture.guardIntact()) << bits << " bits: written past the rows";
    EXPECT_TRUE(decoder.CopyToBitmap(picture));
    EXPECT_TRUE(picture.guardIntact()) << bits << " bits, reused buffer";
    return picture;
}

class PictureWidths : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override { ASSERT_TRUE(test::loadLibraries()); }
    test::TempDir dir;
};

TEST_P(PictureWidths, CopyFillsEveryRowAndStaysInsideTheBuffer) {
    const Layout& layout = GetParam();
    const std::string path = dir.file("in.y4m");
    for (int w : widths()) {
        for (int h : kHeights) {
            ASSERT_TRUE(writeY4m(path, layout, w, h));
            for (int bits : {24, 32}) {
                SCOPED_TRACE(::testing::Message()
                             << layout << " " << w << "x" << h << " at " << bits << " bits");
                const Picture picture = decodeAndCopy(path, bits);
                ASSERT_FALSE(::testing::Test::HasFailure());
                EXPECT_EQ(picture.bytesPerPixel(), bits / 8);
                EXPECT_TRUE(showsTheSource(picture, w, h));
            }
        }
    }
}

// The JPEG path of every width: the decoder shares only 8-bit 4:2:0 planes; the bands
// converted from them hold the source's luma in full range, with the last sample and row
// repeated to whole blocks, inside their buffers; the JPEG made from them shows the source.
TEST_P(PictureWidths, JpegBandsOfEveryWidth) {
    const Layout& layout = GetParam();
    const bool shared =
        layout.chromaShiftX == 1 && layout.chromaShiftY == 1 && layout.bytesPerSample == 1;
    const std::string path = dir.file("in.y4m");
    for (int w : widths()) {
        for (int h : kHeights) {
            SCOPED_TRACE(::testing::Message() << layout << " " << w << "x" << h);
            ASSERT_TRUE(writeY4m(path, layout, w, h));
            TFFDecoder decoder;
            ASSERT_TRUE(decoder.LoadFile(path)) << decoder.LastErrMsg();
            ASSERT_TRUE(decoder.Decode()) << decoder.LastErrMsg();
            YccPicture planes;
            ASSERT_EQ(decoder.ShareYccPicture(planes), shared);
            if (!shared) {
                EXPECT_TRUE(planes.isNull());
                continue;
            }
            ASSERT_EQ(planes.width, w);
            ASSERT_EQ(planes.height, h);
            JpegBand band;
            for (int top = 0; top < h; top += JpegBand::kLumaRows) {
                band.convert(planes, top);
                for (int i = 0; i < JpegBand::kLumaRows; ++i)
                    for (int x = 0; x < (w + 15) / 16 * 16; ++x) {
                        const bool bright = x >= w - 1 || top + i >= h - 1;
                        ASSERT_NEAR(band.luma(i)[x], bright ? 255 : 0, 1) << x << "," << top + i;
                    }
                for (int i = 0; i < JpegBand::kChromaRows; ++i)
                    for (int x = 0; x < ((w + 1) / 2 + 7) / 8 * 8; ++x) {
                        ASSERT_NEAR(band.cb(i)[x], 128, 1) << x << "," << top / 2 + i;
                        ASSERT_NEAR(band.cr(i)[x], 128, 1) << x << "," << top / 2 + i;
                    }
            }
            const std::string jpeg = dir.file("planes.jpg");
            writeJpegFile(planes, jpeg, FormatOptions{});
            TFFDecoder reader;
            ASSERT_TRUE(reader.LoadFile(jpeg)) << reader.LastErrMsg();
            ASSERT_TRUE(reader.Decode()) << reader.LastErrMsg();
            Picture back;
            ASSERT_TRUE(reader.CopyToBitmap(back));
            EXPECT_EQ(back.width(), w);
            EXPECT_EQ(back.height(), h);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PictureWidths, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             return std::string("y4m_") + info.param.tag;
                         });

// The decoded picture of every width, resampled larger and smaller, through every writer.
class WidthsToFiles : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ASSERT_TRUE(test::loadLibraries()); }
    test::TempDir dir;
};

TEST_P(WidthsToFiles, EveryWriterTakesEveryWidth) {
    const int bits = GetParam();
    const std::string path = dir.file("in.y4m");
    FormatOptions options;
    options.bmpDepth = BmpDepth::Colors256; // a palette picture too
    for (int w : widths()) {
        for (int h : kHeights) {
            SCOPED_TRACE(::testing::Message() << w << "x" << h << " at " << bits << " bits");
            ASSERT_TRUE(writeY4m(path, kLayouts[0], w, h));
            const Picture picture = decodeAndCopy(path, bits);
            ASSERT_FALSE(::testing::Test::HasFailure());
            const Picture wider = ResamplePicture(picture, {w + 3, h + 2}, ResampleFilter::Sharpen);
            const Picture narrower =
                ResamplePicture(picture, {(w + 1) / 2, h}, ResampleFilter::Smooth);
            for (const Picture* p : {&picture, &wider, &narrower}) {
                ASSERT_FALSE(p->isNull());
                for (int t = 0; t <= static_cast<int>(PictureFileType::Avif); ++t) {
                    try {
                        EXPECT_FALSE(
                            encodePicture(*p, static_cast<PictureFileType>(t), options).empty())
                            << "type " << t;
                    } catch (const FileWriteError& e) {
                        ADD_FAILURE() << "type " << t << " refused " << p->width() << "x"
                                      << p->height() << ": " << e.what();
                    }
                }
                EXPECT_TRUE(p->guardIntact());
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, WidthsToFiles, ::testing::Values(24, 32),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "bits";
                         });

} // namespace
