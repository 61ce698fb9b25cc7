// HDR pictures brought to SDR: colour patches against the ffmpeg tool's own zscale and
// tonemap chain on the same samples, the light-level rule, odd sizes, and frames that
// cannot be converted.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/ff_loader.h"
#include "media/tone_map.h"
#include "support/test_support.h"

extern "C" {
#include <libavutil/mastering_display_metadata.h>
}

using namespace kv;

namespace {

using Rgb = std::array<double, 3>;

// Light is in units of 100 cd/m2 throughout (SDR white = 1).
double pqSignal(double light) {
    constexpr double m1 = 2610.0 / 16384.0, m2 = 2523.0 / 4096.0 * 128.0;
    constexpr double c1 = 3424.0 / 4096.0, c2 = 2413.0 / 4096.0 * 32.0, c3 = 2392.0 / 4096.0 * 32.0;
    const double y = std::pow(std::max(light, 0.0) / 100.0, m1);
    return std::pow((c1 + c2 * y) / (1.0 + c3 * y), m2);
}

double luminance2020(const Rgb& c) {
    return 0.2627 * c[0] + 0.6780 * c[1] + 0.0593 * c[2];
}

// HLG signal of display light on a 1000 cd/m2 display (BT.2100: OOTF gamma 1.2).
Rgb hlgSignal(const Rgb& light) {
    constexpr double a = 0.17883277, b = 1 - 4 * a;
    const double c = 0.5 - a * std::log(4 * a);
    const double yd = luminance2020(light);
    const double ys = yd > 0 ? std::pow(yd / 10.0, 1 / 1.2) : 0.0;
    Rgb e{};
    for (int i = 0; i < 3; ++i) {
        const double scene = ys > 0 ? light[i] / (10.0 * std::pow(ys, 0.2)) : 0.0;
        e[i] = scene <= 1.0 / 12 ? std::sqrt(3 * scene) : a * std::log(12 * scene - b) + c;
    }
    return e;
}

Rgb bt709To2020(const Rgb& c) {
    return {0.627404 * c[0] + 0.329283 * c[1] + 0.043313 * c[2],
            0.069097 * c[0] + 0.919540 * c[1] + 0.011362 * c[2],
            0.016391 * c[0] + 0.088013 * c[1] + 0.895595 * c[2]};
}

// The light of an SDR colour as a BT.1886 display shows it.
Rgb sdrLight(int r, int g, int b) {
    return {std::pow(r / 255.0, 2.4), std::pow(g / 255.0, 2.4), std::pow(b / 255.0, 2.4)};
}

struct Patch {
    const char* name;
    Rgb light709; // what the patch shows, in BT.709 primaries
};

const Patch kPatches[] = {
    {"black", {0, 0, 0}},
    {"mid grey", {0.2, 0.2, 0.2}},
    {"SDR white", {1, 1, 1}},
    {"1000 cd/m2 white", {10, 10, 10}},
    {"red", sdrLight(200, 30, 30)},
    {"blue", sdrLight(40, 60, 200)},
    {"skin", sdrLight(225, 170, 140)},
};
constexpr int kPatchCount = static_cast<int>(std::size(kPatches));
constexpr int kPatchSide = 16;

struct FrameFree {
    void operator()(AVFrame* f) const { ff().av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// A 10-bit 4:2:0 BT.2020 limited-range frame of solid patches side by side.
FramePtr hdrFrame(AVColorTransferCharacteristic trc, const std::vector<Rgb>& light2020,
                  int patchW = kPatchSide, int h = kPatchSide) {
    FramePtr f(ff().av_frame_alloc());
    f->format = AV_PIX_FMT_YUV420P10LE;
    f->width = patchW * static_cast<int>(light2020.size());
    f->height = h;
    f->color_trc = trc;
    f->color_primaries = AVCOL_PRI_BT2020;
    f->colorspace = AVCOL_SPC_BT2020_NCL;
    f->color_range = AVCOL_RANGE_MPEG;
    EXPECT_GE(ff().av_frame_get_buffer(f.get(), 0), 0);
    for (size_t i = 0; i < light2020.size(); ++i) {
        Rgb e{};
        if (trc == AVCOL_TRC_ARIB_STD_B67) {
            e = hlgSignal(light2020[i]);
        } else {
            for (int k = 0; k < 3; ++k)
                e[k] = pqSignal(light2020[i][k]);
        }
        const double y = luminance2020(e);
        const auto code = [](double v) { return static_cast<uint16_t>(std::lround(v)); };
        const uint16_t Y = code(64 + 876 * y);
        const uint16_t Cb = code(512 + 896 * (e[2] - y) / 1.8814);
        const uint16_t Cr = code(512 + 896 * (e[0] - y) / 1.4746);
        const int x0 = static_cast<int>(i) * patchW;
        for (int yy = 0; yy < h; ++yy) {
            auto* row = reinterpret_cast<uint16_t*>(f->data[0] + yy * f->linesize[0]);
            for (int x = x0; x < x0 + patchW; ++x)
                row[x] = Y;
        }
        for (int yy = 0; yy < (h + 1) / 2; ++yy) {
            auto* cb = reinterpret_cast<uint16_t*>(f->data[1] + yy * f->linesize[1]);
            auto* cr = reinterpret_cast<uint16_t*>(f->data[2] + yy * f->linesize[2]);
            for (int x = x0 / 2; x < (x0 + patchW + 1) / 2; ++x) {
                cb[x] = Cb;
                cr[x] = Cr;
            }
        }
    }
    return f;
}

std::vector<Rgb> patchLight2020() {
    std::vector<Rgb> light;
    for (const Patch& p : kPatches)
        light.push_back(bt709To2020(p.light709));
    return light;
}

// The ffmpeg tool's conversion of the frame (its zscale, tonemap=mobius chain to 8-bit
// BT.709), read back as RGB at each patch's centre.
std::vector<Rgb> toolReference(const AVFrame* f, const char* trcName) {
    test::TempDir dir;
    const std::string in = dir.file("in.yuv"), out = dir.file("out.yuv");
    {
        std::ofstream file(in, std::ios::binary);
        for (int plane = 0; plane < 3; ++plane) {
            const int w = plane ? (f->width + 1) / 2 : f->width;
            const int h = plane ? (f->height + 1) / 2 : f->height;
            for (int y = 0; y < h; ++y)
                file.write(reinterpret_cast<const char*>(f->data[plane] + y * f->linesize[plane]),
                           w * 2);
        }
    }
    const std::string cmd =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv420p10le -s " +
        std::to_string(f->width) + "x" + std::to_string(f->height) + " -i " + in +
        " -vf setparams=range=tv:color_primaries=bt2020:colorspace=bt2020nc:color_trc=" + trcName +
        ",zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=mobius:desat=0,"
        "zscale=t=bt709:m=bt709:r=tv,format=yuv420p -f rawvideo " +
        out;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream file(out, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
    const size_t lumaSize = static_cast<size_t>(f->width) * f->height;
    const size_t chromaSize = lumaSize / 4;
    std::vector<Rgb> rgb;
    if (bytes.size() < lumaSize + 2 * chromaSize) return rgb;
    const auto at = [&bytes](size_t i) {
        return static_cast<double>(static_cast<uint8_t>(bytes[i]));
    };
    for (int i = 0; i < f->width / kPatchSide; ++i) {
        const int x = i * kPatchSide + kPatchSide / 2, y = f->height / 2;
        const double Y = (at(static_cast<size_t>(y) * f->width + x) - 16) / 219;
        const size_t c = static_cast<size_t>(y / 2) * (f->width / 2) + x / 2;
        const double Cb = (at(lumaSize + c) - 128) / 224;
        const double Cr = (at(lumaSize + chromaSize + c) - 128) / 224;
        const auto clip = [](double v) { return std::clamp(v * 255, 0.0, 255.0); };
        rgb.push_back({clip(Y + 1.5748 * Cr), clip(Y - 0.187324 * Cb - 0.468124 * Cr),
                       clip(Y + 1.8556 * Cb)});
    }
    return rgb;
}

Rgb ours(const Picture& p, int x, int y) {
    const uint8_t* px = p.pixel(x, y);
    return {static_cast<double>(px[2]), static_cast<double>(px[1]), static_cast<double>(px[0])};
}

class ToneMap : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::loadLibraries()); }
};

TEST_F(ToneMap, OnlyPqAndHlgAreHdr) {
    const std::pair<AVColorTransferCharacteristic, bool> cases[] = {
        {AVCOL_TRC_SMPTE2084, true}, {AVCOL_TRC_ARIB_STD_B67, true},
        {AVCOL_TRC_BT709, false},    {AVCOL_TRC_UNSPECIFIED, false},
        {AVCOL_TRC_LINEAR, false},   {AVCOL_TRC_BT2020_10, false},
    };
    for (auto [trc, hdr] : cases) {
        FramePtr f(ff().av_frame_alloc());
        f->color_trc = trc;
        EXPECT_EQ(IsHdrFrame(f.get()), hdr) << trc;
    }
    EXPECT_FALSE(IsHdrFrame(nullptr));
}

Picture toneMapped(const AVFrame* f, int bpp = 3) {
    Picture pic(f->width, f->height, bpp);
    EXPECT_TRUE(ToneMapFrameToBgr(f, pic));
    return pic;
}

Rgb patchOf(const Picture& pic, int i) {
    return ours(pic, i * kPatchSide + kPatchSide / 2, kPatchSide / 2);
}

// PQ: every patch within 4 of the tool's 8-bit result (which passes through 8-bit 4:2:0
// limited range). HLG: the greys likewise; the tool applies HLG's system gamma to each
// component alone, which saturates colours more than BT.2100's luminance form we use, so
// HLG colours are held to the next test instead.
TEST_F(ToneMap, PatchesMatchTheToolsChain) {
    const struct {
        AVColorTransferCharacteristic trc;
        const char* name;
        bool coloursToo;
    } transfers[] = {{AVCOL_TRC_SMPTE2084, "smpte2084", true},
                     {AVCOL_TRC_ARIB_STD_B67, "arib-std-b67", false}};
    for (const auto& t : transfers) {
        SCOPED_TRACE(t.name);
        FramePtr f = hdrFrame(t.trc, patchLight2020());
        const std::vector<Rgb> ref = toolReference(f.get(), t.name);
        ASSERT_EQ(ref.size(), static_cast<size_t>(kPatchCount));
        for (int bpp : {3, 4}) {
            const Picture pic = toneMapped(f.get(), bpp);
            for (int i = 0; i < kPatchCount; ++i) {
                const Rgb light = kPatches[i].light709;
                if (!t.coloursToo && (light[0] != light[1] || light[1] != light[2])) continue;
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(patchOf(pic, i)[k], ref[i][k], 4.0)
                        << kPatches[i].name << " channel "
                        << "RGB"[k] << " bpp " << bpp;
            }
        }
        // Not washed out: black is black, highlights reach white, colours keep saturation.
        const Picture pic = toneMapped(f.get());
        EXPECT_LE(patchOf(pic, 0)[1], 3.0);
        EXPECT_GE(patchOf(pic, 3)[1], 245.0);
        EXPECT_GT(patchOf(pic, 4)[0] - patchOf(pic, 4)[1], 100.0) << "red stays red";
        EXPECT_GT(patchOf(pic, 5)[2] - patchOf(pic, 5)[0], 80.0) << "blue stays blue";
    }
}

// Also: one conversion leaves nothing behind for the next (the converter is reused).
TEST_F(ToneMap, HlgAndPqOfTheSameLightLookAlike) {
    const Picture pq = toneMapped(hdrFrame(AVCOL_TRC_SMPTE2084, patchLight2020()).get());
    const Picture hlg = toneMapped(hdrFrame(AVCOL_TRC_ARIB_STD_B67, patchLight2020()).get());
    EXPECT_EQ(toneMapped(hdrFrame(AVCOL_TRC_SMPTE2084, patchLight2020()).get()), pq);
    EXPECT_EQ(toneMapped(hdrFrame(AVCOL_TRC_ARIB_STD_B67, patchLight2020()).get()), hlg);
    for (int i = 0; i < kPatchCount; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(patchOf(hlg, i)[k], patchOf(pq, i)[k], 3.0)
                << kPatches[i].name << " channel "
                << "RGB"[k];
}

TEST_F(ToneMap, ColoursOutsideBt709KeepTheirHue) {
    // Pure BT.2020 green and red: out of BT.709's range.
    FramePtr f = hdrFrame(AVCOL_TRC_SMPTE2084, {{0, 0.5, 0}, {0.5, 0, 0}});
    Picture pic(f->width, f->height, 3);
    ASSERT_TRUE(ToneMapFrameToBgr(f.get(), pic));
    const Rgb green = ours(pic, 8, 8), red = ours(pic, 24, 8);
    EXPECT_GT(green[1], 100.0);
    EXPECT_GT(green[1], std::max(green[0], green[2]) + 40) << "green stays green";
    EXPECT_GT(red[0], 100.0);
    EXPECT_GT(red[0], 2 * std::max(red[1], red[2])) << "red stays red";
    // Neither is clipped to BT.709's own primary: the luminance is kept instead.
    EXPECT_GT(green[2], 20.0);
    EXPECT_GT(red[2], 20.0);
}

TEST_F(ToneMap, TheContentsLightLevelSetsTheCurve) {
    // The content's peak lands on the display's white: 400 cd/m2 when its light level says
    // so, 1000 without one, 4000 when only its mastering display is known. Light below the
    // curve's knee stays as it is whatever the peak; highlights short of a high peak stay
    // short of white.
    AVContentLightMetadata cll{};
    cll.MaxCLL = 400;
    AVMasteringDisplayMetadata mastering{};
    mastering.has_luminance = 1;
    mastering.max_luminance = {4000, 1};
    AVFrameSideData cllData{}, masteringData{};
    cllData.type = AV_FRAME_DATA_CONTENT_LIGHT_LEVEL;
    cllData.data = reinterpret_cast<uint8_t*>(&cll);
    cllData.size = sizeof cll;
    masteringData.type = AV_FRAME_DATA_MASTERING_DISPLAY_METADATA;
    masteringData.data = reinterpret_cast<uint8_t*>(&mastering);
    masteringData.size = sizeof mastering;

    const auto shownWith = [&](AVFrameSideData* sd, double light) {
        FramePtr f = hdrFrame(AVCOL_TRC_SMPTE2084, {{light, light, light}});
        AVFrameSideData* list[1] = {sd};
        f->side_data = sd ? list : nullptr;
        f->nb_side_data = sd ? 1 : 0;
        Picture pic(f->width, f->height, 3);
        EXPECT_TRUE(ToneMapFrameToBgr(f.get(), pic));
        f->side_data = nullptr; // the side data is the test's, not the frame's
        f->nb_side_data = 0;
        return static_cast<int>(pic.pixel(8, 8)[1]);
    };
    for (AVFrameSideData* sd : {&cllData, static_cast<AVFrameSideData*>(nullptr), &masteringData})
        EXPECT_EQ(shownWith(sd, 0.2), shownWith(nullptr, 0.2)) << "below the knee";
    EXPECT_GE(shownWith(&cllData, 4.0), 252);
    EXPECT_GE(shownWith(nullptr, 10.0), 252);
    EXPECT_GE(shownWith(&masteringData, 40.0), 252);
    EXPECT_LT(shownWith(&masteringData, 10.0), shownWith(nullptr, 10.0));
    EXPECT_LT(shownWith(nullptr, 4.0), shownWith(&cllData, 4.0));
}

TEST_F(ToneMap, OddSizesStayInsideThePicture) {
    // A solid colour from an odd-sized frame into odd-sized pictures, larger and smaller.
    FramePtr f = hdrFrame(AVCOL_TRC_SMPTE2084, {bt709To2020(sdrLight(200, 120, 40))}, 35, 19);
    Picture reference(35, 19, 3);
    ASSERT_TRUE(ToneMapFrameToBgr(f.get(), reference));
    const Rgb colour = ours(reference, 17, 9);
    const struct {
        int w, h, bpp;
    } sizes[] = {{1, 1, 3}, {33, 17, 3}, {161, 91, 4}, {35, 19, 4}, {7, 240, 3}};
    for (const auto& s : sizes) {
        Picture pic(s.w, s.h, s.bpp);
        ASSERT_TRUE(ToneMapFrameToBgr(f.get(), pic)) << s.w << "x" << s.h;
        EXPECT_TRUE(pic.guardIntact()) << s.w << "x" << s.h;
        EXPECT_EQ(pic.width(), s.w);
        EXPECT_EQ(pic.bytesPerPixel(), s.bpp);
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) {
                const Rgb got = ours(pic, x, y);
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(got[k], colour[k], 2.0)
                        << s.w << "x" << s.h << " at " << x << "," << y;
            }
    }
}

TEST_F(ToneMap, FramesThatCannotBeConvertedLeaveBlack) {
    FramePtr sdr = hdrFrame(AVCOL_TRC_SMPTE2084, {{1, 1, 1}});
    sdr->color_trc = AVCOL_TRC_BT709;
    // A hardware frame: its planes are not in memory, no converter reads it.
    FramePtr hw = hdrFrame(AVCOL_TRC_SMPTE2084, {{1, 1, 1}});
    hw->format = AV_PIX_FMT_VAAPI;
    for (const AVFrame* f : {sdr.get(), hw.get()}) {
        Picture pic(16, 16, 4);
        EXPECT_FALSE(ToneMapFrameToBgr(f, pic));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16 * 4; ++x)
                ASSERT_EQ(pic.row(y)[x], 0);
    }
}

} // namespace
