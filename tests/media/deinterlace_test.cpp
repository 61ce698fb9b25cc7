// Deinterlacing of the decoder's pictures, against interlaced clips whose fields differ in
// a moving bar in the top quarter (see tools/make_fixtures.sh).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "media/ff_decoder.h"
#include "support/test_support.h"

using namespace kv;
using kv::test::fixture;
using kv::test::frameIndexOf;

namespace {

// How combed rows look in the top quarter of a picture (where the bar moves): the mean
// absolute difference between neighbouring rows, less that between rows two apart (the
// same field). Near 0 for a whole picture; large where the two fields disagree.
double combing(const uint8_t* data, size_t stride, int bytesPerPixel, int width, int height) {
    const int rows = height / 4 - 2;
    double near = 0, apart = 0;
    long n = 0;
    for (int y = 2; y < rows; ++y) {
        const uint8_t* a = data + static_cast<size_t>(y) * stride;
        const uint8_t* b = a + stride;
        const uint8_t* c = b + stride;
        for (int x = 0; x < width * bytesPerPixel; ++x, ++n) {
            near += std::abs(a[x] - b[x]);
            apart += std::abs(a[x] - c[x]);
        }
    }
    return (near - apart) / static_cast<double>(n);
}

double combing(const Picture& p) {
    return combing(p.data(), p.stride(), p.bytesPerPixel(), p.width(), p.height());
}

class DeinterlaceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::loadLibraries()); }

    // Every picture of the file as CopyToBitmap gives it under mode.
    static std::vector<Picture> allPictures(const std::string& file, DeinterlaceMode mode) {
        TFFDecoder dec;
        dec.Deinterlace = mode;
        std::vector<Picture> out;
        if (!dec.LoadFile(fixture(file))) return out;
        while (dec.Decode()) {
            out.emplace_back();
            if (!dec.CopyToBitmap(out.back())) out.back() = Picture();
        }
        return out;
    }
};

// The raw frames are combed in the moving part; every picture out of the decoder under
// Auto is not, and still shows its own frame. The first picture has no neighbour (the
// spatial filter), the rest have one (the temporal filter).
TEST_F(DeinterlaceTest, InterlacedClipsComeOutWithoutCombs) {
    for (const char* file :
         {"interlaced576.mp4", "interlaced1080.mp4", "interlaced576_mpeg2.mpg"}) {
        SCOPED_TRACE(file);
        const std::vector<Picture> raw = allPictures(file, DeinterlaceMode::Off);
        const std::vector<Picture> ours = allPictures(file, DeinterlaceMode::Auto);
        ASSERT_EQ(raw.size(), 25u);
        ASSERT_EQ(ours.size(), raw.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            SCOPED_TRACE("picture " + std::to_string(i));
            ASSERT_FALSE(ours[i].isNull());
            EXPECT_EQ(frameIndexOf(ours[i]), static_cast<int>(i));
            EXPECT_GT(combing(raw[i]), 4.0);
            EXPECT_LT(combing(ours[i]), 1.0);
        }
    }
}

// A picture never mixes in a frame from before a seek: after decoding on and seeking back
// to the start, the pictures are exactly those of a fresh decoder. The first pictures
// after a seek into the clip are whole too.
TEST_F(DeinterlaceTest, SeekStartsAfresh) {
    const std::vector<Picture> fresh = allPictures("interlaced576.mp4", DeinterlaceMode::Auto);
    ASSERT_GE(fresh.size(), 3u);
    TFFDecoder dec;
    ASSERT_TRUE(dec.LoadFile(fixture("interlaced576.mp4")));
    Picture p;
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(dec.Decode());
        ASSERT_TRUE(dec.CopyToBitmap(p));
    }
    ASSERT_TRUE(dec.Seek(0));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(dec.Decode());
        ASSERT_TRUE(dec.CopyToBitmap(p));
        EXPECT_TRUE(p == fresh[i]) << "picture " << i;
    }
    ASSERT_TRUE(dec.Seek(620000)); // frame 15, between key frames
    ASSERT_TRUE(dec.Decode());
    while (dec.FPicture.PTS < 600000)
        ASSERT_TRUE(dec.Decode());
    ASSERT_TRUE(dec.CopyToBitmap(p));
    EXPECT_EQ(frameIndexOf(p), 15);
    EXPECT_LT(combing(p), 1.0);
}

// The JPEG writer's planes are the deinterlaced picture too.
TEST_F(DeinterlaceTest, SharedPlanesAreDeinterlaced) {
    TFFDecoder dec;
    ASSERT_TRUE(dec.LoadFile(fixture("interlaced576.mp4")));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(dec.Decode());
    YccPicture planes;
    ASSERT_TRUE(dec.ShareYccPicture(planes));
    EXPECT_LT(combing(planes.planes[0], planes.strides[0], 1, planes.width, planes.height), 1.0);
    dec.Deinterlace = DeinterlaceMode::Off;
    ASSERT_TRUE(dec.Decode());
    ASSERT_TRUE(dec.ShareYccPicture(planes));
    EXPECT_GT(combing(planes.planes[0], planes.strides[0], 1, planes.width, planes.height), 4.0);
}

// Progressive video under Auto leaves the decoder exactly as with deinterlacing off; under
// On it goes through the filters and still shows its frames.
TEST_F(DeinterlaceTest, ProgressiveVideoIsUntouchedUnlessForced) {
    const std::vector<Picture> off = allPictures("clip25.mp4", DeinterlaceMode::Off);
    const std::vector<Picture> autoMode = allPictures("clip25.mp4", DeinterlaceMode::Auto);
    const std::vector<Picture> on = allPictures("clip25.mp4", DeinterlaceMode::On);
    ASSERT_EQ(off.size(), 100u);
    ASSERT_EQ(autoMode.size(), off.size());
    ASSERT_EQ(on.size(), off.size());
    for (size_t i = 0; i < off.size(); ++i) {
        EXPECT_TRUE(autoMode[i] == off[i]) << "picture " << i;
        EXPECT_EQ(frameIndexOf(on[i]), static_cast<int>(i));
    }
}

} // namespace
