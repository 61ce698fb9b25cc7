// The JPEG made from the decoder's 4:2:0 planes against the one made from its BGR picture:
// over the matrices and ranges a video states or leaves to the guess, both must show the
// decoder's own picture, the planes' one at least as closely.
#include <gtest/gtest.h>

#include "media/ff_decoder.h"
#include "output/formats/picture_writer.h"
#include "readback.h"
#include "support/test_support.h"

namespace kv::test {
namespace {

struct ColourCase {
    const char* clip;
    int red, green, blue; // the colour in the middle of the picture; -1: not one colour
};

// The solid clips show (192,48,32) coded with BT.709 limited range at HD size, BT.601 full
// range (a 4:2:0 JPEG stream), BT.709 stated at SD size and BT.601 stated at HD size;
// colouredges has sharp colour edges at odd chroma sizes; the band clips are grey.
const ColourCase kCases[] = {
    {"colour709.mp4", 192, 48, 32},    {"colour601full.avi", 192, 48, 32},
    {"tagged709_sd.mp4", 192, 48, 32}, {"tagged601_hd.mp4", 192, 48, 32},
    {"colouredges.mp4", -1, 0, 0},     {"clip25.mp4", -1, 0, 0},
    {"width218.mp4", -1, 0, 0},        {"portrait.mp4", -1, 0, 0},
};

TEST(JpegFromPlanes, ShowsTheDecodedPictureAsTheBgrPathDoes) {
    ASSERT_TRUE(loadLibraries());
    TempDir dir;
    for (const ColourCase& c : kCases) {
        SCOPED_TRACE(c.clip);
        TFFDecoder decoder;
        ASSERT_TRUE(decoder.LoadFile(fixture(c.clip))) << decoder.LastErrMsg();
        // Picture 12: the bands show bright and dark.
        for (int i = 0; i <= 12; ++i)
            ASSERT_TRUE(decoder.Decode()) << decoder.LastErrMsg();
        decoder.setBitmapBitsPixel(24);
        Picture bgr;
        ASSERT_TRUE(decoder.CopyToBitmap(bgr));
        YccPicture planes;
        ASSERT_TRUE(decoder.ShareYccPicture(planes));
        ASSERT_EQ(planes.width, bgr.width());
        ASSERT_EQ(planes.height, bgr.height());

        FormatOptions options;
        options.jpegQuality = 90;
        const std::string fromBgr = dir.file("bgr.jpg"), fromPlanes = dir.file("planes.jpg");
        WritePicture(bgr, fromBgr, PictureFormat::Jpeg, options);
        writeJpegFile(planes, fromPlanes, options);
        const JpegInfo a = readJpeg(readBytes(fromBgr)), b = readJpeg(readBytes(fromPlanes));
        ASSERT_TRUE(a.ok && b.ok);
        // The two files look the same, within the JPEG's loss and rounding.
        const Rgb source = toRgb(bgr);
        EXPECT_LT(meanError(a.pixels, b.pixels), 2.0);
        if (c.red < 0) {
            // As close to the decoder's picture as the file made from it.
            EXPECT_GT(psnr(b.pixels, source), psnr(a.pixels, source) - 0.5);
            continue;
        }
        // The colour the clip was made from (the BGR conversion is off by up to 4 levels).
        const uint8_t* p = b.pixels.at(b.pixels.width / 2, b.pixels.height / 2);
        EXPECT_NEAR(p[0], c.red, 3);
        EXPECT_NEAR(p[1], c.green, 3);
        EXPECT_NEAR(p[2], c.blue, 3);
    }
}

// Pictures the BGR path must turn, stretch or tone-map, and 10-bit ones, are not shared.
TEST(JpegFromPlanes, OnlyPicturesThatNeedNothingMoreAreShared) {
    ASSERT_TRUE(loadLibraries());
    for (const char* clip :
         {"rotate90.mp4", "rotate180.mp4", "sar64x45.mp4", "hevc10.mp4", "hdr_pq.mp4"}) {
        SCOPED_TRACE(clip);
        TFFDecoder decoder;
        ASSERT_TRUE(decoder.LoadFile(fixture(clip))) << decoder.LastErrMsg();
        YccPicture planes;
        EXPECT_FALSE(decoder.ShareYccPicture(planes)); // nothing decoded yet
        ASSERT_TRUE(decoder.Decode()) << decoder.LastErrMsg();
        EXPECT_FALSE(decoder.ShareYccPicture(planes));
        EXPECT_TRUE(planes.isNull());
    }
}

// The shared planes stay the picture they were while the decoder goes on.
TEST(JpegFromPlanes, SharedPlanesOutliveTheDecodersNextPictures) {
    ASSERT_TRUE(loadLibraries());
    TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(fixture("clip25.mp4")));
    ASSERT_TRUE(decoder.Decode());
    YccPicture planes;
    ASSERT_TRUE(decoder.ShareYccPicture(planes));
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(decoder.Decode());
    decoder.CloseFile();
    TempDir dir;
    writeJpegFile(planes, dir.file("first.jpg"), FormatOptions{});
    TFFDecoder reader;
    ASSERT_TRUE(reader.LoadFile(dir.file("first.jpg")));
    ASSERT_TRUE(reader.Decode());
    Picture back;
    ASSERT_TRUE(reader.CopyToBitmap(back));
    EXPECT_EQ(frameIndexOf(back), 0);
}

} // namespace
} // namespace kv::test
