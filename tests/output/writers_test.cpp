// Every still format and option, written to a file and read back with a reader that is
// not ours: the format's own library, or the ffmpeg command for the formats we encode
// ourselves. Checks the header fields each format must carry and the pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <zlib.h>

#include "output/formats/encode_support.h"
#include "output/formats/picture_writer.h"
#include "readback.h"
#include "support/test_support.h"

namespace kv::test {
namespace {

// A small picture with gradients, a flat block (runs for the RLE coders) and odd sides
// (row padding, bit packing).
Picture makeTestPicture(int w = 37, int h = 23) {
    // Three bytes a pixel, stored blue, green, red: px[2] takes the red ramp and px[0] the blue
    // pattern.
    Picture p(w, h, 3);
    // The ramps divide by w - 1 and h - 1, so the last column and row reach 255 exactly; both
    // sides must be at least 2 or this divides by zero. With w = 37, x = 18 gives 4590 / 36 = 127.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = p.pixel(x, y);
            // The flat block is nine pixels wide and seven high and replaces the gradients there,
            // so it gives equal neighbours along a row whatever the ramps do.
            const bool flat = x < 9 && y < 7;
            px[2] = flat ? 200 : static_cast<uint8_t>(x * 255 / (w - 1));
            px[1] = flat ? 40 : static_cast<uint8_t>(y * 255 / (h - 1));
            // Blue steps by 5 along a row and by 11 down a column and wraps at 256. At x = 36, y =
            // 22 it is 422 - 256 = 166.
            px[0] = flat ? 90 : static_cast<uint8_t>((x * 5 + y * 11) % 256);
        }
    return p;
}

// The black-and-white result the program's rule gives: white when 77R + 150G + 29B > 32512.
Rgb expectedBlackWhite(const Rgb& source) {
    // The copy brings the width and height along; the loop then overwrites the pixel bytes.
    Rgb out = source;
    for (size_t i = 0; i < out.pixels.size(); i += 3) {
        // The weights add up to 256, so a grey of value v sums to 256 × v. The flat block (200,
        // 40, 90) gives 15400 + 6000 + 2610 = 24010 and turns black.
        const int sum =
            77 * source.pixels[i] + 150 * source.pixels[i + 1] + 29 * source.pixels[i + 2];
        const uint8_t v = sum > 32512 ? 255 : 0;
        out.pixels[i] = out.pixels[i + 1] = out.pixels[i + 2] = v;
    }
    return out;
}

// How close the read-back pixels must be to the source.
enum class Fidelity { Exact, BlackWhite, OnlyBlackAndWhite, Colours16, Colours256, Lossy };

// Compares a decoded picture with its source by the rule that fits the format's loss. The ASSERT
// checks return from this helper alone, so a caller goes on with its own statements after a fatal
// failure here.
void expectPixels(const Rgb& decoded, const Picture& source, Fidelity fidelity) {
    ASSERT_FALSE(decoded.pixels.empty()) << "the file did not decode";
    const Rgb src = toRgb(source);
    // The sizes are settled before the pixels, so a file of the wrong shape is reported as that
    // and not as a pixel difference.
    ASSERT_EQ(decoded.width, src.width);
    ASSERT_EQ(decoded.height, src.height);
    switch (fidelity) {
    case Fidelity::Exact:
        EXPECT_EQ(decoded.pixels, src.pixels);
        break;
    case Fidelity::BlackWhite:
        EXPECT_EQ(decoded.pixels, expectedBlackWhite(src).pixels);
        break;
    // The exact dither pattern is not predicted. This asks just that no sample lies between 0 and
    // 255; whether the brightness is kept is tested by StuckiDitheringKeepsTheAverageBrightness.
    case Fidelity::OnlyBlackAndWhite:
        // ASSERT stops at the first bad sample, where EXPECT would print a message for each of
        // them.
        for (uint8_t v : decoded.pixels)
            ASSERT_TRUE(v == 0 || v == 255) << int(v);
        break;
    // Sixteen colours cannot follow the test picture's gradients closely, so this limit is three
    // times the one for 256 colours.
    case Fidelity::Colours16:
        EXPECT_LT(meanError(decoded, src), 24.0);
        break;
    case Fidelity::Colours256:
        EXPECT_LT(meanError(decoded, src), 8.0);
        break;
    case Fidelity::Lossy:
        EXPECT_LT(meanError(decoded, src), 10.0);
        break;
    }
}

// Decodes with the ffmpeg command and hands the result to expectPixels. The callers do their
// header checks first, so those still run on a machine without ffmpeg.
void expectFfmpegPixels(const std::string& path, const Picture& source, Fidelity fidelity) {
    // GTEST_SKIP returns from this helper and marks the test as skipped, but a header check that
    // has already failed still makes the test fail.
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    expectPixels(decodeWithFfmpeg(path, source.width(), source.height()), source, fidelity);
}

// ---- per-format checks ----

void checkBmp(const std::string& path, const Picture& src, int bitCount, size_t maxColours,
              Fidelity fidelity) {
    // Checks the 14-byte file header and the 40-byte info header at their fixed offsets, then the
    // pixels. For 24 bits `maxColours` is not looked at.
    const Bytes f = readBytes(path);
    // The 54 bytes are both headers together. The fields read below lie inside them, apart from
    // the two palette entries of the 1-bit case.
    ASSERT_GE(f.size(), 54u);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(u32le(f, 2), f.size());
    EXPECT_EQ(u32le(f, 14), 40u);
    EXPECT_EQ(u32le(f, 18), static_cast<uint32_t>(src.width()));
    // The height must be stored as a positive number, which in a BMP means that the bottom row
    // comes first.
    EXPECT_EQ(u32le(f, 22), static_cast<uint32_t>(src.height()));
    EXPECT_EQ(u16le(f, 28), static_cast<unsigned>(bitCount));
    EXPECT_EQ(u32le(f, 30), 0u); // uncompressed
    // The number of palette entries the file claims to have. It may be smaller than the bit depth
    // allows, so the check is a range and not an equality.
    const uint32_t used = u32le(f, 46);
    if (bitCount <= 8) {
        EXPECT_GE(used, 2u);
        EXPECT_LE(used, maxColours);
    }
    if (bitCount == 1) { // black first, then white
        // Palette entries are blue, green, red and a zero byte, so white read as a little-endian
        // number is 0x00ffffff. The order fixes the meaning of the bits: 0 is black and 1 is
        // white.
        EXPECT_EQ(u32le(f, 54), 0x00000000u);
        EXPECT_EQ(u32le(f, 58), 0x00ffffffu);
    }
    // The pixel data must start right after the palette: at 54 with no palette, at 62 with 2
    // entries and at 1078 with 256.
    EXPECT_EQ(u32le(f, 10), 54u + 4 * used);
    expectFfmpegPixels(path, src, fidelity);
}

// Checks the Targa header and the pixels. `maxMapEntries` of 0 stands for a file without a colour
// map; any other value is the most entries the map may have.
void checkTga(const std::string& path, const Picture& src, int imageType, int pixelDepth,
              size_t maxMapEntries, Fidelity fidelity) {
    const Bytes f = readBytes(path);
    // An 18-byte header and the 26 bytes of a version 2 footer are the least such a file can hold.
    // The footer's content is not examined here.
    ASSERT_GE(f.size(), 18u + 26u);
    // Types 1 and 2 are plain colour-mapped and plain true-colour pictures; 9 and 10 are their
    // run-length encoded forms.
    EXPECT_EQ(f[2], imageType);
    EXPECT_EQ(f[1], maxMapEntries ? 1 : 0);
    if (maxMapEntries) {
        EXPECT_GE(u16le(f, 5), 2u);
        EXPECT_LE(u16le(f, 5), maxMapEntries);
        // Bits in one colour map entry: the map holds 24-bit colours even though the pixels are
        // 8-bit indices.
        EXPECT_EQ(f[7], 24);
    }
    EXPECT_EQ(u16le(f, 12), static_cast<unsigned>(src.width()));
    EXPECT_EQ(u16le(f, 14), static_cast<unsigned>(src.height()));
    EXPECT_EQ(f[16], pixelDepth);
    expectFfmpegPixels(path, src, fidelity);
}

// Reads the file back with readTiff and compares the tags that decide how a reader must interpret
// the data. A `predictor` of 1 means no differencing.
void checkTiff(const std::string& path, const Picture& src, uint16_t compression,
               uint16_t predictor, uint16_t bits, uint16_t samples, uint16_t photometric,
               Fidelity fidelity) {
    const TiffInfo t = readTiff(path);
    ASSERT_TRUE(t.ok);
    // One directory means one picture: no thumbnail and no second page.
    EXPECT_EQ(t.directories, 1);
    EXPECT_EQ(t.compression, compression);
    EXPECT_EQ(t.predictor, predictor);
    EXPECT_EQ(t.bitsPerSample, bits);
    EXPECT_EQ(t.samplesPerPixel, samples);
    EXPECT_EQ(t.photometric, photometric);
    expectPixels(t.pixels, src, fidelity);
}

// The first value of the first quantisation table in a JPEG stream: 3 for quality 90.
int firstQuantValue(const Bytes& stream) {
    // After the two marker bytes come two length bytes and one byte with the table's precision and
    // number, so the first value is at i + 5. The loop bound keeps that index inside the stream.
    for (size_t i = 0; i + 5 < stream.size(); ++i)
        if (stream[i] == 0xff && stream[i + 1] == 0xdb) return stream[i + 5];
    // No table found. -1 cannot equal a real quantiser, so a comparison with an expected value
    // fails instead of reading past the end.
    return -1;
}

// Checks a one-image icon whose parts lie one after the other: 6 bytes of directory, a 16-byte
// entry, a 40-byte bitmap header, then palette, colour rows and mask rows.
void checkIcon(const std::string& path, int size, int bitCount) {
    const Bytes f = readBytes(path);
    // 6 + 16 + 40 = 62 bytes, so the fixed offsets read below exist.
    ASSERT_GE(f.size(), 62u);
    EXPECT_EQ(u16le(f, 0), 0u);
    EXPECT_EQ(u16le(f, 2), 1u); // icon
    EXPECT_EQ(u16le(f, 4), 1u); // one image
    EXPECT_EQ(f[6], size);
    EXPECT_EQ(f[7], size);
    // The colour count is a single byte. It can state 16, but 256 does not fit, so 8-bit and
    // 32-bit images carry 0.
    EXPECT_EQ(f[8], bitCount == 4 ? 16 : 0);
    EXPECT_EQ(u16le(f, 12), static_cast<unsigned>(bitCount));
    const uint32_t bytes = u32le(f, 14), offset = u32le(f, 18);
    EXPECT_EQ(offset, 22u);
    // The image must run exactly to the end of the file, with nothing missing and nothing after
    // it.
    EXPECT_EQ(offset + bytes, f.size());
    EXPECT_EQ(u32le(f, 22), 40u);
    EXPECT_EQ(u32le(f, 26), static_cast<uint32_t>(size));
    EXPECT_EQ(u32le(f, 30), static_cast<uint32_t>(2 * size)); // colour rows + mask rows
    EXPECT_EQ(u16le(f, 36), static_cast<unsigned>(bitCount));
    // Four bytes for each possible index: 4 << 4 = 64 bytes for 16 colours, 4 << 8 = 1024 for 256.
    // A full palette is expected here, however few colours the picture uses.
    const size_t palette = bitCount <= 8 ? (size_t{4} << bitCount) : 0;
    // Rows are padded to whole 32-bit words. At 4 bits a pixel, 16 pixels are 64 bits, which makes
    // 8 bytes.
    const size_t colourRow = ((static_cast<size_t>(size) * bitCount + 31) / 32) * 4;
    // The mask has one bit a pixel with the same padding, so 16 pixels take 4 bytes and not 2.
    const size_t maskRow = ((static_cast<size_t>(size) + 31) / 32) * 4;
    // For 32 pixels at 8 bits: 40 + 1024 + (32 + 4) × 32 = 2216 bytes. The mask rows are counted
    // for 32-bit icons too, although those also carry alpha.
    EXPECT_EQ(bytes, 40 + palette + (colourRow + maskRow) * size);
}

// The make, model and software every photo-like file names.
void expectExif(const Bytes& app1) {
    // A missing block stops here with one clear message rather than three failed text comparisons.
    ASSERT_FALSE(app1.empty()) << "no EXIF block";
    EXPECT_EQ(exifText(app1, EXIF_TAG_MAKE), "Dax");
    EXPECT_EQ(exifText(app1, EXIF_TAG_MODEL), "Orvalle Digital Studio");
    EXPECT_EQ(exifText(app1, EXIF_TAG_SOFTWARE), "Kestrova");
}

// The least PSNR (dB over R, G and B) the lossy web formats keep of the test picture. Its
// blue channel changes at every pixel, colour detail that 4:2:0 sampling cannot keep, so
// both stay near 24 dB at any quality; a wrong channel order, size or colour matrix falls
// far below these.
constexpr double kWebpQ90Psnr = 23.5;
// The floors belong to the pictures these tests encode. Changing makeTestPicture changes what the
// encoders can keep, and the numbers then have to be measured again.
constexpr double kWebpQ40Psnr = 21;
// Also used for the small black-and-white picture, which is encoded with the default AVIF options.
constexpr double kAvifQ80Psnr = 23.5;
constexpr double kAvifQ100Psnr = 24;
constexpr double kAvifQ30Psnr = 20;

// WebP: a lossless file decodes to exactly the source (a lossy one within `minPsnr`) and
// carries the EXIF chunk.
void checkWebp(const std::string& path, const Picture& src, bool lossless, double minPsnr) {
    // Checks the container first, then the decoded content. `minPsnr` plays no part when
    // `lossless` is set.
    const Bytes f = readBytes(path);
    // 12 bytes of RIFF header, 8 of chunk header and the 10-byte VP8X payload make 30.
    ASSERT_GE(f.size(), 30u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
    // VP8X is the extended form of the container. A plain WebP file has no place for an EXIF
    // chunk, so the writer has to use this one.
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WEBPVP8X");
    // The RIFF size does not count the tag and the size field themselves, hence the 8.
    EXPECT_EQ(u32le(f, 4) + 8, f.size());
    const WebpInfo w = readWebp(f);
    ASSERT_TRUE(w.ok);
    // The coding is checked as well as the pixels, because a lossy file could otherwise pass the
    // PSNR test when lossless coding leaked into that path, or the reverse.
    EXPECT_EQ(w.lossless, lossless);
    expectExif(w.exif);
    if (lossless)
        expectPixels(w.pixels, src, Fidelity::Exact);
    else
        EXPECT_GE(psnr(w.pixels, toRgb(src)), minPsnr);
}

// AVIF: 10-bit 4:2:0, the EXIF item, the pixels within `minPsnr`.
void checkAvif(const std::string& path, const Picture& src, double minPsnr) {
    // Checks the leading box, the sampling and depth the decoder reports, the EXIF text, and then
    // the pixels by PSNR, since no AVIF case here is expected to be exact.
    const Bytes f = readBytes(path);
    ASSERT_GE(f.size(), 12u);
    // The first four bytes are the size of the box and may vary, so the comparison starts at byte
    // 4 with the box type and the major brand.
    EXPECT_EQ(std::string(f.begin() + 4, f.begin() + 12), "ftypavif");
    const AvifInfo a = readAvif(f);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.yuvFormat, AVIF_PIXEL_FORMAT_YUV420);
    EXPECT_EQ(a.depth, 10u);
    expectExif(a.exif);
    // PSNR compares pixel with pixel, so the sizes are asserted before it is worked out.
    ASSERT_EQ(a.pixels.width, src.width());
    ASSERT_EQ(a.pixels.height, src.height());
    EXPECT_GE(psnr(a.pixels, toRgb(src)), minPsnr);
}

// One row of the test table: how to set the options for a file and how to judge the file that
// results.
struct FormatCase {
    // Becomes both the test's name and part of the file name. GoogleTest accepts letters, digits
    // and underscores here and needs the names to be unique within the suite.
    const char* name;
    PictureFileType type;
    // Receives default-made options and changes what the case is about. A row with an empty
    // function therefore tests the defaults.
    std::function<void(FormatOptions&)> options;
    std::function<void(const std::string& path, const Picture& source)> check;
    bool blackWhiteSource = false; // the 1-byte black/white picture the B/W effect leaves
};

// Thirteen columns are not a multiple of eight or four, and the pixels are palette indices rather
// than colours.
Picture blackWhiteSource() {
    Picture p(13, 5, 1);
    // Index 0 is black and 1 is white. The comparison below stores 0 or 1, so a writer that took
    // the byte for a grey level would give 1 where 255 is expected.
    p.palette = {{0, 0, 0}, {255, 255, 255}};
    // White falls on diagonals, where x + y is a multiple of three: in row 0 at x = 0, 3, 6, 9 and
    // 12.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x)
            *p.pixel(x, y) = (x + y) % 3 == 0;
    return p;
}

// The table of cases. It is a function-local static, built at the first call, so it is ready when
// the suite below asks for its size during registration, and the references into it stay valid for
// the whole run.
const std::vector<FormatCase>& formatCases() {
    using T = PictureFileType;
    static const std::vector<FormatCase> cases = {
        {"Jpeg_q90", T::Jpeg, [](FormatOptions&) {},
         [](const std::string& path, const Picture& src) {
             const JpegInfo j = readJpeg(readBytes(path));
             ASSERT_TRUE(j.ok);
             EXPECT_EQ(j.components, 3);
             EXPECT_EQ(j.colourSpace, JCS_YCbCr);
             EXPECT_EQ(j.lumaDcQuant, 3); // 16 × (200 − 2 × 90) / 100, rounded
             EXPECT_EQ(exifText(j.app1, EXIF_TAG_MAKE), "Dax");
             EXPECT_EQ(exifText(j.app1, EXIF_TAG_MODEL), "Orvalle Digital Studio");
             EXPECT_EQ(exifText(j.app1, EXIF_TAG_SOFTWARE), "Kestrova");
             expectPixels(j.pixels, src, Fidelity::Lossy);
         }},
        {"Jpeg_q1", T::Jpeg, [](FormatOptions& o) { o.jpegQuality = 1; },
         [](const std::string& path, const Picture&) {
             // Here the quantiser and the EXIF text are checked and the source is left unnamed: at
             // quality 1 the pixels are not held to any limit.
             const JpegInfo j = readJpeg(readBytes(path));
             ASSERT_TRUE(j.ok);
             EXPECT_EQ(j.lumaDcQuant, 255); // 16 × 5000 / 100, capped for baseline
             EXPECT_EQ(exifText(j.app1, EXIF_TAG_SOFTWARE), "Kestrova");
         }},
        {"Jpeg_q100", T::Jpeg, [](FormatOptions& o) { o.jpegQuality = 100; },
         [](const std::string& path, const Picture& src) {
             const JpegInfo j = readJpeg(readBytes(path));
             ASSERT_TRUE(j.ok);
             // 16 × (200 − 2 × 100) / 100 is 0, which is no valid quantiser, so it is raised to 1.
             EXPECT_EQ(j.lumaDcQuant, 1);
             EXPECT_EQ(exifText(j.app1, EXIF_TAG_MAKE), "Dax");
             // Even with quantisers of 1 a JPEG is not exact, because colour conversion and the
             // transform round, so the lossy limit applies.
             expectPixels(j.pixels, src, Fidelity::Lossy);
         }},
        {"Bmp_bw", T::Bmp, [](FormatOptions& o) { o.bmpDepth = BmpDepth::BlackWhite; },
         [](const std::string& p, const Picture& s) {
             checkBmp(p, s, 1, 2, Fidelity::BlackWhite);
         }},
        {"Bmp_bwDithered", T::Bmp,
         [](FormatOptions& o) { o.bmpDepth = BmpDepth::BlackWhiteDithered; },
         [](const std::string& p, const Picture& s) {
             checkBmp(p, s, 1, 2, Fidelity::OnlyBlackAndWhite);
         }},
        {"Bmp_16", T::Bmp, [](FormatOptions& o) { o.bmpDepth = BmpDepth::Colors16; },
         [](const std::string& p, const Picture& s) {
             checkBmp(p, s, 4, 16, Fidelity::Colours16);
         }},
        {"Bmp_256", T::Bmp, [](FormatOptions& o) { o.bmpDepth = BmpDepth::Colors256; },
         [](const std::string& p, const Picture& s) {
             checkBmp(p, s, 8, 256, Fidelity::Colours256);
         }},
        {"Bmp_24", T::Bmp, [](FormatOptions&) {},
         [](const std::string& p, const Picture& s) { checkBmp(p, s, 24, 0, Fidelity::Exact); }},
        {"Os2Bmp", T::Os2Bmp, [](FormatOptions& o) { o.bmpDepth = BmpDepth::BlackWhite; },
         [](const std::string& path, const Picture& src) {
             // The case asks for a black-and-white BMP, yet the checks expect 24 bits and exact
             // pixels: `bmpDepth` must not reach the OS/2 writer.
             const Bytes f = readBytes(path);
             // 14 bytes of file header and 12 of the short OS/2 header.
             ASSERT_GE(f.size(), 26u);
             EXPECT_EQ(u32le(f, 14), 12u); // the OS/2 1.x header
             // In this header the width and height are 16-bit fields next to each other, unlike
             // the 32-bit ones checkBmp reads.
             EXPECT_EQ(u16le(f, 18), static_cast<unsigned>(src.width()));
             EXPECT_EQ(u16le(f, 20), static_cast<unsigned>(src.height()));
             EXPECT_EQ(u16le(f, 24), 24u);
             expectFfmpegPixels(path, src, Fidelity::Exact);
         }},
        {"Gif", T::Gif, [](FormatOptions&) {},
         [](const std::string& path, const Picture& src) {
             const Bytes f = readBytes(path);
             ASSERT_GE(f.size(), 6u);
             EXPECT_EQ(std::string(f.begin(), f.begin() + 6), "GIF89a");
             const GifInfo g = readGif(path);
             ASSERT_TRUE(g.ok);
             // A still picture must hold one frame, not an animation of one or more extra frames.
             EXPECT_EQ(g.images, 1);
             EXPECT_LE(g.colours, 256);
             expectPixels(g.pixels, src, Fidelity::Colours256);
         }},
        {"Targa_mono", T::Targa, [](FormatOptions& o) { o.targaDepth = TargaDepth::Monochrome; },
         [](const std::string& p, const Picture& s) {
             // Monochrome Targa is written as a colour-mapped picture with 8-bit indices and a map
             // of two entries, not as a 1-bit or grey image.
             checkTga(p, s, 1, 8, 2, Fidelity::BlackWhite);
         }},
        {"Targa_monoCompressionStaysPlain", T::Targa,
         [](FormatOptions& o) {
             o.targaDepth = TargaDepth::Monochrome;
             o.targaCompression = true;
         },
         [](const std::string& p, const Picture& s) {
             // The same expectations as for Targa_mono although compression is switched on: the
             // type has to stay 1 and not become 9.
             checkTga(p, s, 1, 8, 2, Fidelity::BlackWhite);
         }},
        {"Targa_256", T::Targa, [](FormatOptions& o) { o.targaDepth = TargaDepth::Colors256; },
         [](const std::string& p, const Picture& s) {
             checkTga(p, s, 1, 8, 256, Fidelity::Colours256);
         }},
        {"Targa_256Rle", T::Targa,
         [](FormatOptions& o) {
             o.targaDepth = TargaDepth::Colors256;
             o.targaCompression = true;
         },
         [](const std::string& p, const Picture& s) {
             checkTga(p, s, 9, 8, 256, Fidelity::Colours256);
         }},
        {"Targa_24", T::Targa, [](FormatOptions&) {},
         [](const std::string& p, const Picture& s) { checkTga(p, s, 2, 24, 0, Fidelity::Exact); }},
        {"Targa_24Rle", T::Targa, [](FormatOptions& o) { o.targaCompression = true; },
         [](const std::string& p, const Picture& s) {
             checkTga(p, s, 10, 24, 0, Fidelity::Exact);
         }},
        {"Tiff_24None", T::Tiff, [](FormatOptions&) {},
         [](const std::string& p, const Picture& s) {
             checkTiff(p, s, COMPRESSION_NONE, 1, 8, 3, PHOTOMETRIC_RGB, Fidelity::Exact);
         }},
        {"Tiff_24Lzw", T::Tiff, [](FormatOptions& o) { o.tiffCompression = TiffCompression::Lzw; },
         [](const std::string& p, const Picture& s) {
             // With LZW the 24-bit picture stores the differences between neighbouring pixels. The
             // tag must say so, or a reader would show the differences as colours.
             checkTiff(p, s, COMPRESSION_LZW, PREDICTOR_HORIZONTAL, 8, 3, PHOTOMETRIC_RGB,
                       Fidelity::Exact);
         }},
        {"Tiff_24Zip", T::Tiff, [](FormatOptions& o) { o.tiffCompression = TiffCompression::Zip; },
         [](const std::string& p, const Picture& s) {
             // The Zip option must be recorded under this tag value, and unlike LZW it goes
             // without the differencing predictor.
             checkTiff(p, s, 32946, 1, 8, 3, PHOTOMETRIC_RGB, Fidelity::Exact);
         }},
        {"Tiff_24JpegIgnoresJpegQuality", T::Tiff,
         [](FormatOptions& o) {
             o.tiffCompression = TiffCompression::Jpeg;
             o.jpegQuality = 10;
         },
         [](const std::string& p, const Picture& s) {
             // At quality 10 the first quantiser would be 16 × 500 / 100 = 80, so the 3 expected
             // below shows that the JPEG option did not reach the TIFF writer.
             checkTiff(p, s, COMPRESSION_JPEG, 1, 8, 3, PHOTOMETRIC_YCBCR, Fidelity::Lossy);
             EXPECT_EQ(firstQuantValue(readTiff(p).jpegTables), 3); // quality 90
         }},
        {"Tiff_256Lzw", T::Tiff,
         [](FormatOptions& o) {
             o.tiffDepth = TiffDepth::Colors256;
             o.tiffCompression = TiffCompression::Lzw;
         },
         [](const std::string& p, const Picture& s) {
             // The differencing predictor is for the 24-bit picture only.
             checkTiff(p, s, COMPRESSION_LZW, 1, 8, 1, PHOTOMETRIC_PALETTE, Fidelity::Colours256);
         }},
        {"Tiff_256None", T::Tiff, [](FormatOptions& o) { o.tiffDepth = TiffDepth::Colors256; },
         [](const std::string& p, const Picture& s) {
             // One 8-bit sample a pixel, used as an index into the file's palette.
             checkTiff(p, s, COMPRESSION_NONE, 1, 8, 1, PHOTOMETRIC_PALETTE, Fidelity::Colours256);
         }},
        {"Tiff_monoZip", T::Tiff,
         [](FormatOptions& o) {
             o.tiffDepth = TiffDepth::Monochrome;
             o.tiffCompression = TiffCompression::Zip;
         },
         [](const std::string& p, const Picture& s) {
             // One bit a pixel, with 0 meaning black.
             checkTiff(p, s, 32946, 1, 1, 1, PHOTOMETRIC_MINISBLACK, Fidelity::BlackWhite);
         }},
        {"Tiff_monoJpeg", T::Tiff,
         [](FormatOptions& o) {
             o.tiffDepth = TiffDepth::Monochrome;
             o.tiffCompression = TiffCompression::Jpeg;
         },
         [](const std::string& p, const Picture&) {
             // JPEG coding works on 8-bit samples, so a monochrome picture becomes one grey sample
             // of 8 bits instead of 1 bit. The pixel values are not compared here.
             const TiffInfo t = readTiff(p);
             ASSERT_TRUE(t.ok);
             EXPECT_EQ(t.compression, COMPRESSION_JPEG);
             EXPECT_EQ(t.bitsPerSample, 8);
             EXPECT_EQ(t.samplesPerPixel, 1);
         }},
        {"Tiff_256Jpeg", T::Tiff,
         [](FormatOptions& o) {
             o.tiffDepth = TiffDepth::Colors256;
             o.tiffCompression = TiffCompression::Jpeg;
         },
         [](const std::string& p, const Picture& s) {
             // With JPEG the 256-colour choice yields three YCbCr samples and no palette: lossy
             // coding would shift indices, and a shifted index is an unrelated colour.
             checkTiff(p, s, COMPRESSION_JPEG, 1, 8, 3, PHOTOMETRIC_YCBCR, Fidelity::Lossy);
         }},
        {"Pcx", T::Pcx, [](FormatOptions&) {},
         [](const std::string& path, const Picture& src) {
             const Bytes f = readBytes(path);
             // The 128-byte header plus 769 bytes at the end: a marker byte and 256 colours of
             // three bytes.
             ASSERT_GE(f.size(), 128u + 769u);
             EXPECT_EQ(f[0], 10);
             EXPECT_EQ(f[1], 5);
             EXPECT_EQ(f[2], 1); // run-length encoded
             EXPECT_EQ(f[3], 8);
             // The header stores the last column and row, not the size, so 37 pixels are written
             // as 36.
             EXPECT_EQ(u16le(f, 8), static_cast<unsigned>(src.width() - 1));
             EXPECT_EQ(u16le(f, 10), static_cast<unsigned>(src.height() - 1));
             EXPECT_EQ(f[65], 1);              // one plane
             EXPECT_EQ(u16le(f, 66) % 2, 0u);  // even bytes per line
             EXPECT_EQ(f[f.size() - 769], 12); // palette marker
             expectFfmpegPixels(path, src, Fidelity::Colours256);
         }},
        {"Png_afterOtherOptions", T::Png,
         [](FormatOptions& o) {
             // Settings for other formats, each of which would spoil the result if the PNG writer
             // took notice of it.
             o.bmpDepth = BmpDepth::Colors256;
             o.tiffDepth = TiffDepth::Monochrome;
             o.jpegQuality = 1;
         },
         [](const std::string& path, const Picture& src) {
             const Bytes f = readBytes(path);
             // The 8-byte signature and the whole IHDR chunk: length, type, 13 bytes of data and
             // checksum.
             ASSERT_GE(f.size(), 33u);
             EXPECT_EQ(u32be(f, 8), 13u);
             EXPECT_EQ(std::string(f.begin() + 12, f.begin() + 16), "IHDR");
             EXPECT_EQ(u32be(f, 16), static_cast<uint32_t>(src.width()));
             EXPECT_EQ(u32be(f, 20), static_cast<uint32_t>(src.height()));
             EXPECT_EQ(f[24], 8); // bit depth
             EXPECT_EQ(f[25], 2); // RGB
             EXPECT_EQ(f[26], 0);
             EXPECT_EQ(f[27], 0);
             EXPECT_EQ(f[28], 0); // not interlaced
             // Gather the IDAT stream, check zlib's level field and every row's filter byte.
             Bytes z;
             // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, so the
             // next one starts 12 + length further on. The IDAT chunks are parts of one zlib
             // stream and have to be joined in file order before they can be unpacked.
             for (size_t at = 8; at + 12 <= f.size();) {
                 const uint32_t length = u32be(f, at);
                 if (std::string(f.begin() + at + 4, f.begin() + at + 8) == "IDAT")
                     z.insert(z.end(), f.begin() + at + 8, f.begin() + at + 8 + length);
                 at += 12 + length;
             }
             ASSERT_GE(z.size(), 2u);
             EXPECT_EQ(z[1] >> 6, 3); // FLEVEL 3: maximum compression
             // Each row is preceded by one filter byte: 37 × 3 + 1 = 112 bytes for the test
             // picture, 2576 for its 23 rows.
             const size_t stride = static_cast<size_t>(src.width()) * 3 + 1;
             Bytes raw(stride * src.height());
             uLongf rawSize = raw.size();
             // uncompress fails if the data needs more room than `raw` has, and sets `rawSize` to
             // the bytes it wrote. Together with the next check this proves the length is exact in
             // both directions.
             ASSERT_EQ(uncompress(raw.data(), &rawSize, z.data(), z.size()), Z_OK);
             ASSERT_EQ(rawSize, raw.size());
             // The first byte of a row names its filter, and 4 is the Paeth filter.
             for (int y = 0; y < src.height(); ++y)
                 EXPECT_EQ(raw[y * stride], 4) << "row " << y;
             expectPixels(readPngPixels(f), src, Fidelity::Exact);
         }},
        {"Png_fromBlackWhitePicture", T::Png, [](FormatOptions&) {},
         [](const std::string& path, const Picture& src) {
             const Bytes f = readBytes(path);
             ASSERT_GE(f.size(), 33u);
             EXPECT_EQ(f[25], 2); // still RGB
             // The one-byte source is compared after toRgb, so the writer must have turned the
             // indices into palette colours.
             expectPixels(readPngPixels(f), src, Fidelity::Exact);
         },
         true},
        {"Ppm", T::Ppm, [](FormatOptions&) {},
         [](const std::string& path, const Picture& src) {
             const Bytes f = readBytes(path);
             EXPECT_EQ(std::string(f.begin(), f.begin() + 3), "P6\n");
             expectFfmpegPixels(path, src, Fidelity::Exact);
         }},
        {"Pxm", T::Pxm, [](FormatOptions&) {},
         [](const std::string& path, const Picture& src) {
             const Bytes f = readBytes(path);
             // The header is spelled out with the default size of makeTestPicture; a change to
             // that size has to be made here and in the Pgm case too.
             const std::string header = "P6\n37 23\n255\n";
             // Three bytes a pixel and no padding at the end of the odd-length rows.
             ASSERT_EQ(f.size(), header.size() + 37 * 23 * 3);
             EXPECT_EQ(std::string(f.begin(), f.begin() + header.size()), header);
             // What follows the header is already in red, green, blue order, so it can be compared
             // as it stands, without a decoder.
             const Rgb rgb{37, 23, Bytes(f.begin() + header.size(), f.end())};
             expectPixels(rgb, src, Fidelity::Exact);
         }},
        {"Pgm", T::Pgm, [](FormatOptions&) {},
         [](const std::string& path, const Picture& src) {
             const Bytes f = readBytes(path);
             const std::string header = "P5\n37 23\n255\n";
             ASSERT_EQ(f.size(), header.size() + 37 * 23);
             EXPECT_EQ(std::string(f.begin(), f.begin() + header.size()), header);
             // One sample stands for the grey conversion. At (20, 10) the source is R 141, G 115,
             // B 210, so the sum is 10857 + 17250 + 6090 = 34197 and the grey 133, found 10 × 37 +
             // 20 = 390 bytes after the header.
             const uint8_t* p = src.pixel(20, 10);
             EXPECT_EQ(f[header.size() + 10 * 37 + 20], (77 * p[2] + 150 * p[1] + 29 * p[0]) / 256);
         }},
        {"Pbm", T::Pbm, [](FormatOptions&) {},
         [](const std::string& path, const Picture& src) {
             // at() throws on a file shorter than two bytes, which fails the test. The 4 marks the
             // packed binary bitmap.
             EXPECT_EQ(readBytes(path).at(1), '4');
             expectFfmpegPixels(path, src, Fidelity::BlackWhite);
         }},
        {"Jp2", T::Jp2, [](FormatOptions&) {},
         [](const std::string& path, const Picture& src) {
             const Bytes f = readBytes(path);
             ASSERT_GE(f.size(), 12u);
             EXPECT_EQ(u32be(f, 0), 12u); // signature box
             EXPECT_EQ(u32be(f, 4), 0x6a502020u);
             expectFfmpegPixels(path, src, Fidelity::Exact); // lossless
         }},
        {"J2k", T::J2k, [](FormatOptions&) {},
         [](const std::string& path, const Picture& src) {
             const Bytes f = readBytes(path);
             ASSERT_GE(f.size(), 4u);
             // The bare code stream has no boxes around it, so its first two markers must be the
             // first four bytes of the file.
             EXPECT_EQ(u32be(f, 0), 0xff4fff51u); // SOC, SIZ
             expectFfmpegPixels(path, src, Fidelity::Exact);
         }},
        {"Dcx", T::Dcx, [](FormatOptions&) {},
         [](const std::string& path, const Picture& src) {
             const Bytes f = readBytes(path);
             ASSERT_GE(f.size(), 4104u + 128u);
             EXPECT_EQ(u32le(f, 0), 987654321u);
             // The first entry of the page table, which gives the position of the page in the
             // file. The zero entry after it ends the table.
             const uint32_t page = u32le(f, 4);
             EXPECT_EQ(u32le(f, 8), 0u); // one page
             // The offset comes from the file itself, so it is checked before it is used as an
             // index.
             ASSERT_LT(page, f.size());
             EXPECT_EQ(f[page], 10); // a PCX page
             EXPECT_EQ(f[page + 1], 5);
             EXPECT_EQ(u16le(f, page + 8), static_cast<unsigned>(src.width() - 1));
             // The page alone is a PCX file: decode it as one.
             const std::string pcx = path + ".pcx";
             // The stream is a temporary that is closed at the end of this statement. The bytes
             // are therefore on disk before ffmpeg opens the file.
             std::ofstream(pcx, std::ios::binary)
                 .write(reinterpret_cast<const char*>(f.data() + page),
                        static_cast<std::streamsize>(f.size() - page));
             expectFfmpegPixels(pcx, src, Fidelity::Colours256);
         }},
        {"WebP_q90", T::WebP, [](FormatOptions& o) { o.webpQuality = 90; },
         [](const std::string& path, const Picture& src) {
             checkWebp(path, src, false, kWebpQ90Psnr);
         }},
        {"WebP_q40", T::WebP, [](FormatOptions& o) { o.webpQuality = 40; },
         [](const std::string& path, const Picture& src) {
             checkWebp(path, src, false, kWebpQ40Psnr);
         }},
        {"WebP_losslessIgnoresQuality", T::WebP,
         [](FormatOptions& o) {
             // Quality 1 would be far from exact in a lossy file, so the exact comparison shows
             // that the lossless choice wins.
             o.webpLossless = true;
             o.webpQuality = 1;
         },
         [](const std::string& path, const Picture& src) { checkWebp(path, src, true, 0); }},
        {"WebP_losslessFromBlackWhitePicture", T::WebP,
         [](FormatOptions& o) { o.webpLossless = true; },
         [](const std::string& path, const Picture& src) { checkWebp(path, src, true, 0); }, true},
        {"Avif_q80", T::Avif, [](FormatOptions& o) { o.avifQuality = 80; },
         [](const std::string& path, const Picture& src) { checkAvif(path, src, kAvifQ80Psnr); }},
        {"Avif_q100Slowest", T::Avif,
         [](FormatOptions& o) {
             // Quality and speed are set together here and in the q30 case, so both ends of the
             // speed range are run through the 10-bit 4:2:0 checks.
             o.avifQuality = 100;
             o.avifSpeed = kAvifSlowestSpeed;
         },
         [](const std::string& path, const Picture& src) { checkAvif(path, src, kAvifQ100Psnr); }},
        {"Avif_q30Fastest", T::Avif,
         [](FormatOptions& o) {
             o.avifQuality = 30;
             o.avifSpeed = kAvifFastestSpeed;
         },
         [](const std::string& path, const Picture& src) { checkAvif(path, src, kAvifQ30Psnr); }},
        {"Avif_fromBlackWhitePicture", T::Avif, [](FormatOptions&) {},
         [](const std::string& path, const Picture& src) { checkAvif(path, src, kAvifQ80Psnr); },
         true},
        {"Icon_256_32", T::Icon, [](FormatOptions&) {},
         [](const std::string& path, const Picture&) { checkIcon(path, 32, 8); }},
        {"Icon_16_16", T::Icon,
         [](FormatOptions& o) {
             o.iconDepth = IconDepth::Colors16;
             o.iconSizePx = 16;
         },
         [](const std::string& path, const Picture&) { checkIcon(path, 16, 4); }},
        {"Icon_32bit_64", T::Icon,
         [](FormatOptions& o) {
             o.iconDepth = IconDepth::TrueColor32;
             o.iconSizePx = 64;
         },
         [](const std::string& path, const Picture&) { checkIcon(path, 64, 32); }},
    };
    return cases;
}

// The extension only names the test's file; the writer is told the type separately. The switch has
// no default label, so a compiler that warns about unhandled enumerators can point out a new type.
const char* extensionFor(PictureFileType type) {
    using T = PictureFileType;
    switch (type) {
    case T::Jpeg:
        return "jpg";
    case T::Bmp:
    case T::Os2Bmp:
        return "bmp";
    case T::Gif:
        return "gif";
    case T::Targa:
        return "tga";
    case T::Tiff:
        return "tif";
    case T::Pcx:
        return "pcx";
    case T::Png:
        return "png";
    case T::Icon:
        return "ico";
    case T::Pxm:
        return "pxm";
    case T::Ppm:
        return "ppm";
    case T::Pgm:
        return "pgm";
    case T::Pbm:
        return "pbm";
    case T::Jp2:
        return "jp2";
    case T::J2k:
        return "j2k";
    case T::Dcx:
        return "dcx";
    case T::WebP:
        return "webp";
    case T::Avif:
        return "avif";
    }
    // Reached only for a value that none of the labels above handles.
    return "bin";
}

// The parameter is an index into formatCases(), not the case itself, so GoogleTest has just a
// number to copy and print.
class WriterFormats : public ::testing::TestWithParam<size_t> {};

// Runs one row of the table: pick the source, apply the row's options, write the file, and let the
// row's own function judge it. An exception from the writer fails the test.
TEST_P(WriterFormats, WritesAndReadsBack) {
    const FormatCase& c = formatCases()[GetParam()];
    // Has to stay in scope until the check is done, because the check reads the file from this
    // directory and may write another one beside it.
    TempDir dir;
    const Picture source = c.blackWhiteSource ? blackWhiteSource() : makeTestPicture();
    FormatOptions options;
    c.options(options);
    const std::string path =
        dir.file(std::string("picture_") + c.name + "." + extensionFor(c.type));
    writePictureFile(source, path, c.type, options);
    c.check(path, source);
}

// The range leaves out its end, so the indices run from 0 to size - 1. A new row in the table
// becomes a new test without any change here.
INSTANTIATE_TEST_SUITE_P(AllFormats, WriterFormats,
                         ::testing::Range<size_t>(0, formatCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(formatCases()[info.param].name);
                         });

// Each format of the Format dialog goes to its writer, and the file names its format.
TEST(WritePicture, EachStillFormatWritesItsFileType) {
    TempDir dir;
    const Picture source = makeTestPicture();
    const FormatOptions options;
    struct Row {
        PictureFormat format;
        // A std::string and not a plain pointer, because some of these signatures contain zero
        // bytes.
        std::string magic;
    };
    // The rows with zero bytes give their length explicitly. Without it the string would end at
    // the first zero, be empty, and match any file.
    const Row rows[] = {
        {PictureFormat::Jpeg, "\xff\xd8"},
        {PictureFormat::Bmp, "BM"},
        {PictureFormat::StillGif, "GIF89a"},
        {PictureFormat::Tiff, "II*"},
        {PictureFormat::Pcx, "\x0a\x05"},
        {PictureFormat::Png, "\x89PNG"},
        {PictureFormat::Icon, std::string("\0\0\1\0", 4)},
        {PictureFormat::WebP, "RIFF"},
        {PictureFormat::Avif, std::string("\0\0\0", 3)}, // then the size and "ftypavif"
    };
    for (const Row& row : rows) {
        const std::string path = dir.file("p." + std::string(pictureFormatExtension(row.format)));
        WritePicture(source, path, row.format, options);
        const Bytes f = readBytes(path);
        // Guards the range taken below, which would otherwise run past the end of a short file.
        ASSERT_GE(f.size(), row.magic.size());
        EXPECT_EQ(std::string(f.begin(), f.begin() + row.magic.size()), row.magic)
            << pictureFormatCaption(row.format);
    }
    // Targa has no signature at its start, so it is checked apart from the rows: byte 2 must say
    // plain true colour, which is what the default options give.
    WritePicture(source, dir.file("p.tga"), PictureFormat::Targa, options);
    EXPECT_EQ(readBytes(dir.file("p.tga")).at(2), 2);
    // Asking this function for an animated GIF is a wrong argument, not a failed write, hence
    // another exception type than FileWriteError.
    EXPECT_THROW(WritePicture(source, dir.file("a.gif"), PictureFormat::AnimatedGif, options),
                 std::invalid_argument);
}

// The format table agrees with itself: a still format's writer is the one its extension
// names, and the extractor's word for each format gives that format back.
TEST(WritePicture, EachFormatsWriterExtensionAndWordAgree) {
    // Goes through the whole table, so a format added later is checked without a change here.
    for (const PictureFormatInfo& f : pictureFormats()) {
        SCOPED_TRACE(std::string(f.caption));
        EXPECT_EQ(pictureFormatFromCliWord(f.cliWord), f.format);
        // The file type is optional, and the animated GIF is the one format allowed to be without
        // it.
        if (f.fileType)
            EXPECT_EQ(pictureFileTypeForPath("x." + std::string(f.extension)), f.fileType);
        else
            EXPECT_EQ(f.format, PictureFormat::AnimatedGif);
    }
    // The words are matched more strictly than extensions: "x.jpeg" is a JPEG path in the next
    // test, but "jpeg" is not a word for the format.
    EXPECT_EQ(pictureFormatFromCliWord("jpeg"), std::nullopt);
}

// Upper and lower case count as the same. Only a dot in the last path component starts an
// extension, so "dir.png/name" has none, and an unknown ending such as "mp4_" gives no type rather
// than a guess.
TEST(WritePicture, FileTypeFollowsTheExtension) {
    const std::pair<const char*, std::optional<PictureFileType>> rows[] = {
        {"/a/b/shot.JPG", PictureFileType::Jpeg}, {"x.jpeg", PictureFileType::Jpeg},
        {"x.bmp", PictureFileType::Bmp},          {"x.Gif", PictureFileType::Gif},
        {"x.tif", PictureFileType::Tiff},         {"x.pxm", PictureFileType::Pxm},
        {"x.pbm", PictureFileType::Pbm},          {"x.j2k", PictureFileType::J2k},
        {"x.dcx", PictureFileType::Dcx},          {"x.WebP", PictureFileType::WebP},
        {"x.avif", PictureFileType::Avif},        {"clip.mp4_", std::nullopt},
        {"dir.png/name", std::nullopt},           {"noextension", std::nullopt},
    };
    for (const auto& [path, type] : rows)
        EXPECT_EQ(pictureFileTypeForPath(path), type) << path;
}

// The quality setting trades bytes for fidelity in both web formats, and the AVIF speed
// changes the encoding but not what the file shows.
TEST(WebFormats, HigherQualityGivesMoreBytesAndAHigherPsnr) {
    const Picture source = makeTestPicture(96, 64);
    const Rgb expected = toRgb(source);
    // Binds an encoder's quality setting to the matching reader, so one loop can serve both
    // formats.
    struct Row {
        const char* name;
        PictureFileType type;
        std::function<void(FormatOptions&, int quality)> set;
        std::function<Rgb(const Bytes&)> decode;
    };
    const Row rows[] = {
        {"WebP", PictureFileType::WebP, [](FormatOptions& o, int q) { o.webpQuality = q; },
         [](const Bytes& f) { return readWebp(f).pixels; }},
        {"AVIF", PictureFileType::Avif, [](FormatOptions& o, int q) { o.avifQuality = q; },
         [](const Bytes& f) { return readAvif(f).pixels; }},
        {"AVIF fastest", PictureFileType::Avif,
         [](FormatOptions& o, int q) {
             o.avifQuality = q;
             o.avifSpeed = kAvifFastestSpeed;
         },
         [](const Bytes& f) { return readAvif(f).pixels; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both records start again for each row, because sizes and PSNR are comparable within one
        // encoder setting but not between them.
        size_t lastBytes = 0;
        double lastPsnr = 0;
        // The qualities must be listed in rising order: each result is compared with the one
        // before, and a tie fails as well.
        for (int quality : {10, 50, 95}) {
            FormatOptions options;
            row.set(options, quality);
            // Encodes in memory; no file is involved in this test.
            const Bytes file = encodePicture(source, row.type, options);
            const double p = psnr(row.decode(file), expected);
            EXPECT_GT(file.size(), lastBytes) << "quality " << quality;
            EXPECT_GT(p, lastPsnr) << "quality " << quality;
            lastBytes = file.size();
            lastPsnr = p;
        }
    }
}

// A picture of `bpp` bytes per pixel with a gentle luma slope and the colour `chroma(x, y)`
// returns (Cb and Cr offsets, full-range BT.601).
Picture colourPicture(int w, int h, int bpp,
                      const std::function<std::pair<double, double>(int, int)>& chroma) {
    // Works backwards from luma and colour offsets to RGB, so the tests decide exactly where the
    // colour changes.
    Picture p(w, h, bpp);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto [cb, cr] = chroma(x, y);
            // Luma rises from 110 at the top left to just under 150. With offsets of up to 60
            // either way blue stays between about 4 and 256, so the clamp below hardly alters a
            // colour.
            const double luma = 110 + 40.0 * (x + y) / (w + h);
            const double rgb[] = {luma + 1.402 * cr, luma - 0.344136 * cb - 0.714136 * cr,
                                  luma + 1.772 * cb};
            // The array is in red, green, blue order and the picture in the reverse, hence 2 - c.
            // With four bytes a pixel the fourth is not written here.
            for (int c = 0; c < 3; ++c)
                p.pixel(x, y)[2 - c] =
                    static_cast<uint8_t>(std::clamp(std::lround(rgb[c]), 0L, 255L));
        }
    return p;
}

// Random colour offsets, one pair per cell of `cellW` x `cellH` pixels whose grid starts
// `shift` pixels to the left of and above the picture.
std::function<std::pair<double, double>(int, int)> cellColours(int cellW, int cellH, int shift) {
    // Captures by value, since the returned function outlives these parameters. The seed depends
    // on the cell alone, so all pixels of a cell get the same pair and repeated runs give the same
    // picture.
    return [=](int x, int y) {
        // With cells of 2 and a shift of 1, columns 0, 1, 2, 3 fall in cells 0, 1, 1, 2, so the
        // first column stands alone. Both multipliers are prime and far larger than the cell
        // counts used here, so two cells never share a seed.
        uint32_t seed =
            static_cast<uint32_t>((x + shift) / cellW * 7919 + (y + shift) / cellH * 104729);
        // Holds the seed by reference, so a second call continues the sequence instead of
        // repeating the first number. The unsigned arithmetic wraps by definition.
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            seed ^= seed >> 13;
            seed = seed * 1664525u + 1013904223u;
            // The top eight bits, 0 to 255, are spread over the range -60 to 60.
            return static_cast<double>(seed >> 24) / 255 * 120 - 60;
        };
        // Drawn in a statement of its own, so Cb takes the first number and Cr the second.
        const double cb = next();
        return std::pair{cb, next()};
    };
}

// Video pictures taken at their own size carry their colour in 2 x 2 blocks; pictures
// drawn, scaled or given grain in RGB do not.
TEST(WebFormats, ColourInTwoByTwoBlocksIsTold) {
    // The rows include near misses: blocks that are only two wide, colour that drifts slowly, and
    // no colour at all.
    const struct {
        const char* name;
        Picture picture;
        bool blocks;
    } rows[] = {
        {"2 x 2 blocks", colourPicture(40, 30, 3, cellColours(2, 2, 0)), true},
        {"blocks from an odd row and column", colourPicture(40, 30, 3, cellColours(2, 2, 1)), true},
        {"blocks, 4 bytes a pixel", colourPicture(40, 30, 4, cellColours(2, 2, 0)), true},
        {"colour at every pixel", colourPicture(40, 30, 3, cellColours(1, 1, 0)), false},
        {"2 x 1 blocks (4:2:2)", colourPicture(40, 30, 3, cellColours(2, 1, 0)), false},
        {"smooth colour",
         colourPicture(40, 30, 3,
                       [](int x, int y) {
                           // Neighbouring pixels differ by just one step, inside a block as much
                           // as across its edge, so similar neighbours alone must not count as
                           // blocks.
                           return std::pair{x - 20.0, y - 15.0};
                       }),
         false},
        {"grey",
         colourPicture(40, 30, 3,
                       [](int, int) {
                           // Without colour the pixels of a block agree trivially, and the answer
                           // must still be no.
                           return std::pair{0.0, 0.0};
                       }),
         false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(detail::colourComesInTwoByTwoBlocks(row.picture), row.blocks) << row.name;
}

// Lossy WebP halves the colour again. For colour in 2 x 2 blocks, averaging each block and
// letting the decoder's smooth upsampling spread it loses much of it (about 20 dB here at
// any quality); the sharp conversion keeps it (about 22.5 dB).
TEST(WebFormats, WebpKeepsColourThatComesInTwoByTwoBlocks) {
    // The same kind of block picture as in the first row above, large enough for 48 × 32 colour
    // cells.
    const Picture source = colourPicture(96, 64, 3, cellColours(2, 2, 0));
    const Rgb expected = toRgb(source);
    for (int quality : {50, kWebpDefaultQuality}) {
        FormatOptions options;
        options.webpQuality = quality;
        const Bytes file = encodePicture(source, PictureFileType::WebP, options);
        // The limit lies between the two results named above, so it fails if the encoder goes back
        // to plain averaging.
        EXPECT_GE(psnr(readWebp(file).pixels, expected), 21.5) << "quality " << quality;
    }
}

// Sizes the format cannot hold are refused with a reason, before anything is written.
TEST(WebFormats, PictureTooLargeForTheFormatIsRefused) {
    // Each width is one more than the format's largest side. A height of 1 keeps the pictures
    // small in memory.
    const std::pair<PictureFileType, int> rows[] = {{PictureFileType::WebP, 16384},
                                                    {PictureFileType::Avif, 65537}};
    for (const auto& [type, width] : rows) {
        // Written as try and catch because the text of the reason has to be inspected as well. An
        // exception of another type is not caught here and fails the test.
        try {
            encodePicture(Picture(width, 1, 3), type, FormatOptions{});
            // Reached only when the encoder accepted the picture.
            ADD_FAILURE() << "no error for width " << width;
        } catch (const FileWriteError& e) {
            EXPECT_NE(e.reason().find("too large"), std::string::npos) << e.reason();
        }
    }
}

// 77·127 + 150·127 + 29·127 = 32512 is not above the threshold; 128 gives 32768.
TEST(BlackWhite, ThresholdBetweenGrey127And128InEveryBilevelWriter) {
    // Three of the four files are decoded with ffmpeg, so the whole test is skipped without it,
    // the TIFF part included.
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    Picture source(2, 1, 3);
    // Writes the three colour bytes of one pixel, making it an even grey.
    std::fill_n(source.pixel(0, 0), 3, 127);
    std::fill_n(source.pixel(1, 0), 3, 128);
    FormatOptions options;
    // One options object serves the four writers, as each depth setting belongs to one format. PBM
    // needs none, being black and white by nature.
    options.bmpDepth = BmpDepth::BlackWhite;
    options.targaDepth = TargaDepth::Monochrome;
    options.tiffDepth = TiffDepth::Monochrome;
    const std::pair<PictureFileType, const char*> writers[] = {{PictureFileType::Bmp, "bw.bmp"},
                                                               {PictureFileType::Targa, "bw.tga"},
                                                               {PictureFileType::Pbm, "bw.pbm"},
                                                               {PictureFileType::Tiff, "bw.tif"}};
    for (const auto& [type, name] : writers) {
        const std::string path = dir.file(name);
        writePictureFile(source, path, type, options);
        const Rgb rgb =
            type == PictureFileType::Tiff ? readTiff(path).pixels : decodeWithFfmpeg(path, 2, 1);
        // Two pixels of three bytes. Anything else means the file did not decode to the right
        // size.
        ASSERT_EQ(rgb.pixels.size(), 6u) << name;
        EXPECT_EQ(rgb.pixels, (Bytes{0, 0, 0, 255, 255, 255})) << name;
    }
}

// Dithering spreads the error: a flat grey becomes a mix whose share of white follows its
// brightness, where the plain rule makes it all black.
TEST(BlackWhite, StuckiDitheringKeepsTheAverageBrightness) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    Picture source(64, 64, 3);
    // Sets all bytes to 80, so the picture is the same grey throughout.
    std::fill(source.data(), source.data() + source.sizeBytes(), 80);
    // Grey 80 sums to 256 × 80 = 20480, below the threshold, so the plain rule gives no white at
    // all. Dithered, 80 / 255 of 4096 pixels, about 1285, should be white.
    for (const auto& [depth, expectedWhite] :
         {std::pair{BmpDepth::BlackWhite, 0.0}, {BmpDepth::BlackWhiteDithered, 80.0 / 255}}) {
        FormatOptions options;
        options.bmpDepth = depth;
        const std::string path = dir.file("grey.bmp");
        writePictureFile(source, path, PictureFileType::Bmp, options);
        const Rgb rgb = decodeWithFfmpeg(path, 64, 64);
        // Without this a file that did not decode would count as having no white and pass the
        // plain case.
        ASSERT_FALSE(rgb.pixels.empty());
        size_t white = 0;
        // Looks at the red byte alone, which is enough when the pixels are either black or white.
        for (size_t i = 0; i < rgb.pixels.size(); i += 3)
            white += rgb.pixels[i] == 255;
        // The tolerance of 0.02 is about 82 of the 4096 pixels, leaving room for error lost at the
        // picture's edges.
        EXPECT_NEAR(static_cast<double>(white) / (64 * 64), expectedWhite, 0.02);
    }
}

// The icon's mask and colours for a picture already at the icon's size (no scaling): left
// half exactly white, right half (254, 255, 255).
TEST(Icon, TransparencyIsExactlyTheChosenColour) {
    TempDir dir;
    constexpr int n = 16;
    // The two halves differ by one step in red, the smallest difference there is, so any tolerance
    // in the colour match would show.
    Picture source(n, n, 3);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            uint8_t* p = source.pixel(x, y);
            p[0] = 255;
            p[1] = 255;
            p[2] = x < n / 2 ? 255 : 254;
        }
    // Transparency has to behave alike with a palette and with true colour, so both settings are
    // tried at each depth.
    for (IconDepth depth : {IconDepth::Colors16, IconDepth::Colors256, IconDepth::TrueColor32}) {
        for (bool on : {true, false}) {
            SCOPED_TRACE(testing::Message() << "depth " << int(depth) << " transparency " << on);
            FormatOptions options;
            options.iconSizePx = n;
            options.iconDepth = depth;
            options.iconTransparent = on;
            const std::string path = dir.file("t.ico");
            writePictureFile(source, path, PictureFileType::Icon, options);
            const Bytes f = readBytes(path);
            // The depth is taken from the file's own bitmap header, and the positions of palette,
            // colours and mask are worked out from it.
            const int bits = u16le(f, 36);
            const size_t header = 22 + 40;
            const size_t palette = bits <= 8 ? (size_t{4} << bits) : 0;
            const size_t colourRow = ((size_t{n} * bits + 31) / 32) * 4;
            const size_t maskStart = header + palette + colourRow * n;
            // Each mask row is 16 bits padded to 4 bytes. For 16 colours the mask starts at 62 +
            // 64 + 8 × 16 = 254 and the file ends at 318.
            ASSERT_EQ(f.size(), maskStart + 4 * n);
            // Icon rows are stored bottom first, but the rows of this picture are identical, so
            // the order does not matter.
            for (int row = 0; row < n; ++row) {
                // Mask bits: 1 = transparent, leftmost pixel in the top bit.
                const uint32_t mask = u32be(f, maskStart + 4 * row);
                // The eight white pixels on the left set the top eight bits. The lower half of the
                // word is padding and must be zero.
                EXPECT_EQ(mask, on ? 0xff000000u : 0u) << "row " << row;
                for (int x = 0; x < n; ++x) {
                    const size_t at = header + palette + colourRow * row;
                    uint32_t colour = 0;
                    if (bits == 32) {
                        colour = u32le(f, at + 4 * x);
                        // Alpha must agree with the mask: 0 where the pixel is transparent and 255
                        // elsewhere.
                        EXPECT_EQ(colour >> 24, on && x < n / 2 ? 0u : 255u) << "alpha at " << x;
                    } else {
                        // At 4 bits two pixels share a byte with the left one in the high half:
                        // pixel 5 is the low half of byte 2.
                        const int index =
                            bits == 8 ? f[at + x] : (f[at + x / 2] >> (x % 2 ? 0 : 4)) & 15;
                        // The palette follows the header directly, four bytes an entry.
                        colour = u32le(f, header + 4 * index);
                    }
                    // A transparent pixel's colour bits are black, so it draws nothing.
                    const uint32_t expected = on && x < n / 2 ? 0u
                                              : x < n / 2     ? 0xffffffu
                                                              : 0xfeffffu;
                    // The top byte is alpha or an unused palette byte and is left out. 0xfeffff is
                    // red 254 with full green and blue, so even the 16-colour palette must keep it
                    // apart from white.
                    EXPECT_EQ(colour & 0xffffff, expected) << "x " << x;
                }
            }
        }
    }
}

// A 640 × 480 picture of four coloured quarters becomes a 32 × 32 icon that still shows
// all four: squeezed, not cropped.
TEST(Icon, WholePictureIsSqueezedToTheIconSize) {
    TempDir dir;
    Picture source(640, 480, 3);
    // In blue, green, red order: red and green above, blue and yellow below.
    const uint8_t quarters[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 255, 255}};
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            std::copy_n(quarters[(y >= 240) * 2 + (x >= 320)], 3, source.pixel(x, y));
    // The icon size is left at its default, which the checks below expect to be 32.
    FormatOptions options;
    options.iconDepth = IconDepth::TrueColor32;
    const std::string path = dir.file("squeeze.ico");
    writePictureFile(source, path, PictureFileType::Icon, options);
    const Bytes f = readBytes(path);
    // Proves the size and layout first, on which the offsets in `pixel` rely.
    checkIcon(path, 32, 32);
    auto pixel = [&](int x, int y) { // BGR of the 32-bit image, top row y = 0
        // 31 - y turns the picture round, as the bottom row is stored first: the top left pixel is
        // at 62 + 31 × 32 × 4 = 4030.
        const size_t at = 22 + 40 + (static_cast<size_t>(31 - y) * 32 + x) * 4;
        return std::array<uint8_t, 3>{f.at(at), f.at(at + 1), f.at(at + 2)};
    };
    // Tests the corners and the pixels on both sides of each middle line. An icon pixel covers 20
    // × 15 source pixels, so the quarters meet exactly between 15 and 16 and no pixel there may be
    // a mixture.
    for (int y : {0, 15, 16, 31})
        for (int x : {0, 15, 16, 31}) {
            const uint8_t* q = quarters[(y >= 16) * 2 + (x >= 16)];
            EXPECT_EQ(pixel(x, y), (std::array<uint8_t, 3>{q[0], q[1], q[2]})) << x << "," << y;
        }
}

// A default-made picture has no pixels. The writer must throw and must not leave an empty or
// partial file behind.
TEST(WritePicture, EmptyPictureIsAnError) {
    TempDir dir;
    EXPECT_THROW(writePictureFile(Picture(), dir.file("e.png"), PictureFileType::Png, {}),
                 FileWriteError);
    EXPECT_FALSE(std::filesystem::exists(dir.file("e.png")));
}

} // namespace
} // namespace kv::test
