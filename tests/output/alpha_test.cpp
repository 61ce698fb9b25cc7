// Transparency from the video to the file: the writers of formats that hold alpha store a
// picture's alpha (read back with each format's own library), and a job over a transparent
// clip keeps it where the format can and flattens it elsewhere.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "media/ff_decoder.h"
#include "output/formats/picture_writer.h"
#include "output/readback.h"
#include "support/test_support.h"

using namespace kv;
using namespace kv::test;
namespace fs = std::filesystem;

namespace {

// The alpha of every pixel, row after row, top row first; empty when the file holds none.
Bytes alphaOf(PictureFileType type, const Bytes& file) {
    Bytes alpha;
    switch (type) {
    case PictureFileType::Png: {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
        if (!(image.format & PNG_FORMAT_FLAG_ALPHA)) {
            png_image_free(&image);
            return {};
        }
        image.format = PNG_FORMAT_RGBA;
        Bytes rgba(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
        for (size_t i = 3; i < rgba.size(); i += 4)
            alpha.push_back(rgba[i]);
        return alpha;
    }
    case PictureFileType::WebP: {
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK ||
            !features.has_alpha)
            return {};
        int w = 0, h = 0;
        uint8_t* rgba = WebPDecodeRGBA(file.data(), file.size(), &w, &h);
        if (!rgba) return {};
        for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
            alpha.push_back(rgba[4 * i + 3]);
        WebPFree(rgba);
        return alpha;
    }
    case PictureFileType::Avif: {
        avifDecoder* decoder = avifDecoderCreate();
        avifImage* image = avifImageCreateEmpty();
        if (avifDecoderReadMemory(decoder, image, file.data(), file.size()) == AVIF_RESULT_OK &&
            image->alphaPlane) {
            // Samples of more than 8 bits are 16-bit words, scaled back to 0..255 here.
            const uint32_t most = (1u << image->depth) - 1;
            for (uint32_t y = 0; y < image->height; ++y)
                for (uint32_t x = 0; x < image->width; ++x) {
                    const uint8_t* row = image->alphaPlane + y * image->alphaRowBytes;
                    uint32_t a = row[x];
                    if (image->depth > 8) {
                        uint16_t word = 0;
                        std::memcpy(&word, row + 2 * x, sizeof word);
                        a = word;
                    }
                    alpha.push_back(static_cast<uint8_t>((a * 255 + most / 2) / most));
                }
        }
        avifImageDestroy(image);
        avifDecoderDestroy(decoder);
        return alpha;
    }
    case PictureFileType::Targa: {
        // Uncompressed true colour, bottom row first: 32 bits with 8 alpha bits.
        if (file.at(2) != 2 || file.at(16) != 32 || (file.at(17) & 0x0f) != 8) return {};
        const int w = static_cast<int>(u16le(file, 12)), h = static_cast<int>(u16le(file, 14));
        for (int y = h - 1; y >= 0; --y)
            for (int x = 0; x < w; ++x)
                alpha.push_back(file.at(18 + (static_cast<size_t>(y) * w + x) * 4 + 3));
        return alpha;
    }
    case PictureFileType::Tiff: {
        const TempDir dir;
        const std::string path = dir.file("a.tif");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));
        TIFF* t = TIFFOpen(path.c_str(), "r");
        if (!t) return {};
        uint16_t count = 0;
        uint16_t* kinds = nullptr;
        uint32_t w = 0, h = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
        if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &count, &kinds) && count == 1 &&
            kinds[0] == EXTRASAMPLE_UNASSALPHA &&
            TIFFReadRGBAImageOriented(t, w, h, raster.data(), ORIENTATION_TOPLEFT, 0))
            for (uint32_t p : raster)
                alpha.push_back(static_cast<uint8_t>(TIFFGetA(p)));
        TIFFClose(t);
        return alpha;
    }
    default:
        return {};
    }
}

// A 64 x 48 picture: colour gradients, alpha 0 in the left quarter, 128 in the second,
// 255 in the right half.
Picture transparentPicture() {
    Picture p(64, 48, 4);
    p.alpha = true;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            uint8_t* px = p.pixel(x, y);
            px[0] = static_cast<uint8_t>(x * 4);
            px[1] = static_cast<uint8_t>(y * 5);
            px[2] = 200;
            px[3] = x < 16 ? 0 : x < 32 ? 128 : 255;
        }
    return p;
}

TEST(Alpha, WritersOfFormatsWithTransparencyKeepIt) {
    const Picture picture = transparentPicture();
    FormatOptions lossless;
    lossless.webpLossless = true;
    FormatOptions rle;
    rle.targaCompression = true;
    FormatOptions lzw;
    lzw.tiffCompression = TiffCompression::Lzw;
    const struct Case {
        PictureFileType type;
        FormatOptions options;
        int tolerance; // AVIF codes alpha lossily
    } cases[] = {
        {PictureFileType::Png, {}, 0},        {PictureFileType::WebP, {}, 0},
        {PictureFileType::WebP, lossless, 0}, {PictureFileType::Avif, {}, 8},
        {PictureFileType::Targa, {}, 0},      {PictureFileType::Tiff, {}, 0},
        {PictureFileType::Tiff, lzw, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        const Bytes alpha = alphaOf(c.type, encodePicture(picture, c.type, c.options));
        ASSERT_EQ(alpha.size(), 64u * 48u);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                ASSERT_NEAR(alpha[y * 64 + x], picture.pixel(x, y)[3], c.tolerance)
                    << x << "," << y;
    }
    // The Targa reader above reads plain files: compressed ones carry alpha bits too.
    EXPECT_EQ(encodePicture(picture, PictureFileType::Targa, rle).at(16), 32);

    // Without alpha, or where the depth or code has no room for it, it is dropped.
    Picture opaque = picture;
    opaque.alpha = false;
    FormatOptions tiffJpeg;
    tiffJpeg.tiffCompression = TiffCompression::Jpeg;
    FormatOptions tga256;
    tga256.targaDepth = TargaDepth::Colors256;
    EXPECT_TRUE(
        alphaOf(PictureFileType::Png, encodePicture(opaque, PictureFileType::Png, {})).empty());
    EXPECT_TRUE(
        alphaOf(PictureFileType::Tiff, encodePicture(picture, PictureFileType::Tiff, tiffJpeg))
            .empty());
    EXPECT_EQ(encodePicture(picture, PictureFileType::Targa, tga256).at(16), 8);
    EXPECT_FALSE(pictureFormatKeepsAlpha(PictureFormat::Jpeg, {}));
    EXPECT_FALSE(pictureFormatKeepsAlpha(PictureFormat::Tiff, tiffJpeg));
    EXPECT_TRUE(pictureFormatKeepsAlpha(PictureFormat::Avif, {}));
}

// Whole runs over transparent clips: VP9 whose alpha travels beside the picture, and RGBA
// PNG pictures in MOV. The top quarter of each frame is transparent.
TEST(Alpha, TransparentVideoKeepsItsAlphaInPngAndIsFlattenedInJpeg) {
    ASSERT_TRUE(loadLibraries());
    for (const char* clip : {"alpha_vp9.webm", "alpha_png.mov"}) {
        SCOPED_TRACE(clip);
        TFFDecoder dec;
        ASSERT_TRUE(dec.LoadFile(fixture(clip)));
        EXPECT_TRUE(dec.HasAlpha());
        for (const char* format : {"png", "jpg"}) {
            SCOPED_TRACE(format);
            const TempDir dir;
            const ShellRun run = runShell(extractorCommand({"--format", format, "--ips", "2",
                                                            fixture(clip), dir.path().string()}) +
                                          " 2>&1");
            ASSERT_EQ(run.status, 0) << run.output;
            int files = 0;
            for (const auto& entry : fs::directory_iterator(dir.path() / "OutputPics")) {
                ++files;
                const Bytes bytes = readBytes(entry.path().string());
                if (std::string(format) == "jpg") {
                    EXPECT_EQ(readJpeg(bytes).pixels.width, 320);
                    continue;
                }
                const Bytes alpha = alphaOf(PictureFileType::Png, bytes);
                ASSERT_EQ(alpha.size(), 320u * 240u);
                EXPECT_EQ(alpha[10 * 320 + 100], 0);    // top quarter
                EXPECT_EQ(alpha[200 * 320 + 100], 255); // below it
                EXPECT_EQ(std::set<uint8_t>(alpha.begin(), alpha.end()),
                          (std::set<uint8_t>{0, 255}));
            }
            EXPECT_EQ(files, 2);
        }
    }
    // An opaque video has no alpha to keep.
    TFFDecoder dec;
    ASSERT_TRUE(dec.LoadFile(fixture("clip25.mp4")));
    EXPECT_FALSE(dec.HasAlpha());
}

} // namespace
