// Independent readers for the writer tests: the libraries' own decoders (libjpeg, libpng,
// libtiff, giflib, libexif, libwebp, libavif with its dav1d decoder), the ffmpeg command for our
// own formats, and small helpers to compare pixels and read header fields.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <avif/avif.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <libexif/exif-data.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include "imaging/picture.h"

// Turns image files in several formats into one tightly packed form, Rgb, so that a test can
// compare what a writer produced with its source Picture. The source goes through toRgb, the
// written file through the reader for its format, and the two results meet in operator==,
// meanError or psnr. Failure is reported by value, as empty pixels, an empty list or ok left
// false, so check that before trusting the other fields. Readers that find EXIF data hand it on as
// an APP1 payload, which exifText can search. The environment declared here is passed on to the
// ffmpeg child process.
extern char** environ;

namespace kv::test {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Low byte first: 34 12 (hex) reads as 0x1234. Access through at() throws std::out_of_range when
// the field runs past the end, so a truncated header fails the test instead of reading stray
// memory.
inline unsigned u16le(const Bytes& b, size_t at) {
    return b.at(at) | (b.at(at + 1) << 8);
}
// The upper half is widened to unsigned 32 bits before the shift, so a value with its top bit set
// stays well defined.
inline uint32_t u32le(const Bytes& b, size_t at) {
    return u16le(b, at) | (static_cast<uint32_t>(u16le(b, at + 2)) << 16);
}
// Only the first byte needs the cast: shifted by 24, a byte of 0x80 or more would not fit a signed
// int. Bytes 00 00 01 02 give 258.
inline uint32_t u32be(const Bytes& b, size_t at) {
    return (uint32_t{b.at(at)} << 24) | (b.at(at + 1) << 16) | (b.at(at + 2) << 8) | b.at(at + 3);
}

// Pixels as R, G, B bytes, row after row, top row first.
struct Rgb {
    int width = 0;
    int height = 0;
    Bytes pixels;
    // Rows have no padding, so in a picture 4 wide the pixel (1, 2) starts at byte (2 * 4 + 1) * 3
    // = 27. x and y must lie inside the picture.
    const uint8_t* at(int x, int y) const {
        return pixels.data() + (static_cast<size_t>(y) * width + x) * 3;
    }
    // Exact equality of both sizes and every byte, which suits lossless formats. Two empty results
    // also compare equal, so make sure that the decode worked first.
    bool operator==(const Rgb&) const = default;
};

// The source picture (BGR or palette) as Rgb.
inline Rgb toRgb(const Picture& p) {
    Rgb out{p.width(), p.height(), Bytes(static_cast<size_t>(p.width()) * p.height() * 3)};
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            uint8_t* d = out.pixels.data() + (static_cast<size_t>(y) * p.width() + x) * 3;
            const uint8_t* s = p.pixel(x, y);
            // One byte per pixel is an index into the palette; otherwise the first three bytes are
            // blue, green, red and are swapped below.
            if (p.bytesPerPixel() == 1) {
                const PaletteEntry c = p.palette.at(*s);
                d[0] = c.r;
                d[1] = c.g;
                d[2] = c.b;
            } else {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
        }
    return out;
}

// Mean absolute difference per channel value; 1e9 when the sizes differ.
inline double meanError(const Rgb& a, const Rgb& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size() ||
        a.pixels.empty())
        return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        sum += std::abs(a.pixels[i] - b.pixels[i]);
    return sum / static_cast<double>(a.pixels.size());
}

// Goes through the shell, with all output discarded; a missing command makes the shell return a
// non-zero status.
inline bool haveFfmpeg() {
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

// Runs the ffmpeg command with `args` (no shell: each one argument) and returns what it
// wrote to standard output; empty when it could not run or failed.
inline Bytes ffmpegOutput(std::vector<std::string> args) {
    // The list is taken by value because the program name and common options go in front, and
    // because argv needs writable strings. With -nostdin ffmpeg leaves the test's own standard
    // input alone.
    args.insert(args.begin(), {"ffmpeg", "-v", "error", "-nostdin"});
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must not be changed or moved until the
    // spawn has returned. The list ends with a null pointer, as exec requires.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe. Its standard error is left as
    // it is, so ffmpeg's messages appear in the test output.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end before reading: while one is still open, read would
    // never report the end of the data.
    close(pipeFds[1]);
    Bytes data;
    if (spawned == 0) {
        uint8_t buffer[65536];
        ssize_t n;
        // The pipe is emptied before waiting for the child. A raw picture can exceed what a pipe
        // holds, so waiting first would leave ffmpeg blocked on its write and the test blocked on
        // ffmpeg.
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            data.insert(data.end(), buffer, buffer + n);
        int status = 0;
        waitpid(pid, &status, 0);
        // Output from a run that failed or was killed is dropped, so callers never see part of a
        // picture as a result.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) data.clear();
    }
    close(pipeFds[0]);
    return data;
}

// Decodes the first picture of `path` with the ffmpeg command. Empty pixels when ffmpeg
// fails.
inline Rgb decodeWithFfmpeg(const std::string& path, int width, int height) {
    Bytes data =
        ffmpegOutput({"-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    // The size comes from the caller, not from the file, and the number of bytes is checked
    // against it: 160 x 120 needs 57600.
    if (data.size() != static_cast<size_t>(width) * height * 3) return {};
    return {width, height, std::move(data)};
}

// Decodes the first picture of each file with one run of the ffmpeg command (its concat
// filter joins them, every picture kept whatever its time; all must be width x height).
// Empty when ffmpeg fails.
inline std::vector<Rgb> decodeAllWithFfmpeg(const std::vector<std::string>& paths, int width,
                                            int height) {
    if (paths.empty()) return {};
    std::vector<std::string> args;
    std::string graph;
    for (size_t i = 0; i < paths.size(); ++i) {
        args.insert(args.end(), {"-i", paths[i]});
        graph += "[" + std::to_string(i) + ":v]format=rgb24[v" + std::to_string(i) + "];";
    }
    for (size_t i = 0; i < paths.size(); ++i)
        graph += "[v" + std::to_string(i) + "]";
    graph += "concat=n=" + std::to_string(paths.size()) + ":v=1:a=0";
    // Passthrough stops ffmpeg from dropping or repeating frames to even out their times, which
    // would break the one-picture-per-file layout of the output.
    args.insert(args.end(), {"-filter_complex", graph, "-fps_mode", "passthrough", "-f", "rawvideo",
                             "-pix_fmt", "rgb24", "-"});
    const Bytes data = ffmpegOutput(std::move(args));
    const size_t one = static_cast<size_t>(width) * height * 3;
    // A file that yields more or fewer pictures than one changes the total, and then the whole
    // batch is rejected, since the slices below could no longer be matched to their files.
    if (data.size() != one * paths.size()) return {};
    std::vector<Rgb> pictures;
    for (size_t i = 0; i < paths.size(); ++i)
        pictures.push_back(
            {width, height, Bytes(data.begin() + i * one, data.begin() + (i + 1) * one)});
    return pictures;
}

// ---- JPEG (libjpeg) ----

struct JpegInfo {
    bool ok = false;
    int width = 0, height = 0, components = 0;
    J_COLOR_SPACE colourSpace = JCS_UNKNOWN;
    int lumaDcQuant = 0; // first entry of quantisation table 0
    Bytes app1;          // payload of the first APP1 marker
    Rgb pixels;
};

// The manager must stay the first member: libjpeg only knows a pointer to it, and the error
// handler casts that pointer back to the whole struct to find the jump buffer.
struct JpegReadError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default ends the process. Jumping to
// the setjmp in decodeJpegInto turns a fatal error into a failed read.
inline void onJpegReadError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegReadError*>(cinfo->err)->jump, 1);
}

// Trivial locals only: libjpeg may jump out of here.
inline bool decodeJpegInto(jpeg_decompress_struct* cinfo, JpegReadError* error, const Bytes* file,
                           JpegInfo* info) {
    // Set before the first libjpeg call, because even creating the decoder can raise an error. A
    // fatal error in any call below lands here a second time with a non-zero value.
    if (setjmp(error->jump)) return false;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, file->data(), file->size());
    // Has to come before the header is read, or the APP1 markers are skipped. The limit 0xffff
    // covers the longest payload a marker can have.
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(cinfo, TRUE);
    info->width = static_cast<int>(cinfo->image_width);
    info->height = static_cast<int>(cinfo->image_height);
    info->components = cinfo->num_components;
    info->colourSpace = cinfo->jpeg_color_space;
    if (cinfo->quant_tbl_ptrs[0]) info->lumaDcQuant = cinfo->quant_tbl_ptrs[0]->quantval[0];
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && info->app1.empty())
            info->app1.assign(m->data, m->data + m->data_length);
    // Set between reading the header, which picks a default, and starting the decoder, which fixes
    // the choice. The buffer size and row step below count on three bytes per pixel.
    cinfo->out_color_space = JCS_RGB;
    jpeg_start_decompress(cinfo);
    info->pixels.width = info->width;
    info->pixels.height = info->height;
    info->pixels.pixels.resize(static_cast<size_t>(info->width) * info->height * 3);
    // Each pass asks for one row, and libjpeg advances output_scanline itself, so the row address
    // is worked out afresh from it.
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = info->pixels.pixels.data() +
                       static_cast<size_t>(cinfo->output_scanline) * info->width * 3;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

// The decoder and error state live here, not in decodeJpegInto, so they outlast a jump and are
// destroyed on success and failure alike. Zeroing cinfo lets the destroy call work even if
// creation failed early.
inline JpegInfo readJpeg(const Bytes& file) {
    JpegInfo info;
    jpeg_decompress_struct cinfo{};
    JpegReadError error{};
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onJpegReadError;
    info.pixels.pixels.reserve(1 << 16);
    info.app1.reserve(1 << 12);
    info.ok = decodeJpegInto(&cinfo, &error, &file, &info);
    jpeg_destroy_decompress(&cinfo);
    return info;
}

// The ASCII value of an IFD0 tag of an APP1 payload, read with libexif.
inline std::string exifText(const Bytes& app1, ExifTag tag) {
    ExifData* data = exif_data_new_from_data(app1.data(), static_cast<unsigned>(app1.size()));
    if (!data) return {};
    std::string text;
    if (ExifEntry* e = exif_content_get_entry(data->ifd[EXIF_IFD_0], tag);
        e && e->format == EXIF_FORMAT_ASCII && e->data)
        text.assign(reinterpret_cast<const char*>(e->data),
                    strnlen(reinterpret_cast<const char*>(e->data), e->size));
    exif_data_unref(data);
    return text;
}

// ---- PNG (libpng simplified reader) ----

inline Rgb readPngPixels(const Bytes& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
    // The format must be chosen before the buffer is sized, since PNG_IMAGE_SIZE depends on it:
    // three bytes per pixel here, whatever the file stores.
    image.format = PNG_FORMAT_RGB;
    Rgb out{static_cast<int>(image.width), static_cast<int>(image.height),
            Bytes(PNG_IMAGE_SIZE(image))};
    // A row stride of 0 means rows packed without gaps, top row first, which is the layout of Rgb.
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    return out;
}

// ---- TIFF (libtiff) ----

struct TiffInfo {
    // Set only when the pixels were read; the tag values may be filled without it.
    bool ok = false;
    uint32_t width = 0, height = 0;
    uint16_t bitsPerSample = 0, samplesPerPixel = 0, compression = 0, predictor = 1,
             photometric = 0;
    int directories = 0;
    Bytes jpegTables;
    Rgb pixels;
};

inline TiffInfo readTiff(const std::string& path) {
    TiffInfo info;
    // This setting holds for the whole process, so libtiff warnings stay off for later tests as
    // well.
    TIFFSetWarningHandler(nullptr);
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return info;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &info.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &info.height);
    // The Defaulted calls supply the TIFF default when a file omits the tag, so an absent tag and
    // one stating the default look the same here.
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &info.bitsPerSample);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &info.samplesPerPixel);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &info.compression);
    // Only the LZW and Deflate codecs know the predictor tag.
    if (info.compression == COMPRESSION_LZW || info.compression == COMPRESSION_DEFLATE ||
        info.compression == COMPRESSION_ADOBE_DEFLATE)
        TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &info.predictor);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &info.photometric);
    uint32_t tablesSize = 0;
    void* tables = nullptr;
    // The tables belong to libtiff and are copied before the directory changes or the file is
    // closed.
    if (TIFFGetField(t, TIFFTAG_JPEGTABLES, &tablesSize, &tables) && tables)
        info.jpegTables.assign(static_cast<uint8_t*>(tables),
                               static_cast<uint8_t*>(tables) + tablesSize);
    std::vector<uint32_t> raster(static_cast<size_t>(info.width) * info.height);
    // Top-left orientation is requested because libtiff's plain RGBA reader puts the bottom row
    // first. Each raster entry packs a whole pixel, which the macros below take apart.
    if (TIFFReadRGBAImageOriented(t, info.width, info.height, raster.data(), ORIENTATION_TOPLEFT,
                                  0)) {
        info.pixels = {static_cast<int>(info.width), static_cast<int>(info.height),
                       Bytes(raster.size() * 3)};
        for (size_t i = 0; i < raster.size(); ++i) {
            info.pixels.pixels[3 * i] = static_cast<uint8_t>(TIFFGetR(raster[i]));
            info.pixels.pixels[3 * i + 1] = static_cast<uint8_t>(TIFFGetG(raster[i]));
            info.pixels.pixels[3 * i + 2] = static_cast<uint8_t>(TIFFGetB(raster[i]));
        }
        info.ok = true;
    }
    // The first directory is already loaded, hence a count of at least 1. TIFFReadDirectory
    // replaces the current directory, so this must follow all tag and pixel reads.
    do {
        ++info.directories;
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return info;
}

// ---- GIF (giflib) ----

struct GifInfo {
    bool ok = false;
    int images = 0;
    int colours = 0; // entries of the colour table the image uses
    Rgb pixels;      // first image
};

inline GifInfo readGif(const std::string& path) {
    GifInfo info;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) return info;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        info.images = gif->ImageCount;
        const SavedImage& image = gif->SavedImages[0];
        // An image's own colour table takes precedence over the screen's shared one. With neither,
        // the indexes have no colours and ok stays false.
        const ColorMapObject* map =
            image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        if (map) {
            info.colours = map->ColorCount;
            // The size is that of the image's rectangle, which may be smaller than the GIF screen.
            const int w = image.ImageDesc.Width, h = image.ImageDesc.Height;
            info.pixels = {w, h, Bytes(static_cast<size_t>(w) * h * 3)};
            for (int i = 0; i < w * h; ++i) {
                // The remainder keeps an index inside the table: index 5 with 4 colours reads
                // entry 1.
                const GifColorType c = map->Colors[image.RasterBits[i] % map->ColorCount];
                info.pixels.pixels[3 * i] = c.Red;
                info.pixels.pixels[3 * i + 1] = c.Green;
                info.pixels.pixels[3 * i + 2] = c.Blue;
            }
            info.ok = true;
        }
    }
    DGifCloseFile(gif, &error);
    return info;
}

// ---- EXIF in WebP and AVIF: the TIFF structure alone ----

// The TIFF structure as a JPEG APP1 payload, which is what libexif reads.
inline Bytes asApp1(const uint8_t* tiff, size_t size) {
    Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff, tiff + size);
    return app1;
}

// ---- WebP (libwebp) ----

struct WebpInfo {
    bool ok = false;
    bool lossless = false; // a VP8L bitstream
    Bytes exif;            // the EXIF chunk as an APP1 payload
    Rgb pixels;
};

inline WebpInfo readWebp(const Bytes& file) {
    WebpInfo info;
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK) return info;
    // In libwebp's feature codes 2 is lossless, 1 lossy, and 0 undefined or mixed.
    info.lossless = features.format == 2;
    int w = 0, h = 0;
    uint8_t* rgb = WebPDecodeRGB(file.data(), file.size(), &w, &h);
    if (!rgb) return info;
    info.pixels = {w, h, Bytes(rgb, rgb + static_cast<size_t>(w) * h * 3)};
    WebPFree(rgb);
    // WebPData only borrows the bytes of file, and the chunk found below points into them, so
    // asApp1 makes the copy that outlives this call.
    const WebPData data{file.data(), file.size()};
    if (WebPDemuxer* demux = WebPDemux(&data)) {
        WebPChunkIterator chunk;
        // Chunk numbers start at 1. A file without EXIF leaves the field empty and still counts as
        // read.
        if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
            info.exif = asApp1(chunk.chunk.bytes, chunk.chunk.size);
            WebPDemuxReleaseChunkIterator(&chunk);
        }
        WebPDemuxDelete(demux);
    }
    info.ok = true;
    return info;
}

// ---- AVIF (libavif) ----

struct AvifInfo {
    bool ok = false;
    avifPixelFormat yuvFormat = AVIF_PIXEL_FORMAT_NONE;
    uint32_t depth = 0;
    Bytes exif; // the Exif item as an APP1 payload
    Rgb pixels;
};

inline AvifInfo readAvif(const Bytes& file) {
    AvifInfo info;
    avifDecoder* decoder = avifDecoderCreate();
    avifImage* image = avifImageCreateEmpty();
    // dav1d when libavif has it: not the library that encoded the file.
    if (decoder && avifCodecName(AVIF_CODEC_CHOICE_DAV1D, AVIF_CODEC_FLAG_CAN_DECODE))
        decoder->codecChoice = AVIF_CODEC_CHOICE_DAV1D;
    if (decoder && image &&
        avifDecoderReadMemory(decoder, image, file.data(), file.size()) == AVIF_RESULT_OK) {
        info.yuvFormat = image->yuvFormat;
        info.depth = image->depth;
        if (image->exif.size) info.exif = asApp1(image->exif.data, image->exif.size);
        const int w = static_cast<int>(image->width), h = static_cast<int>(image->height);
        info.pixels = {w, h, Bytes(static_cast<size_t>(w) * h * 3)};
        avifRGBImage rgb;
        // The defaults follow the image, such as 10 bits for a 10-bit file, and include an alpha
        // channel. Format and depth are therefore overridden afterwards to match the three-byte
        // buffer, while info.depth keeps the coded depth.
        avifRGBImageSetDefaults(&rgb, image);
        rgb.format = AVIF_RGB_FORMAT_RGB;
        rgb.depth = 8;
        rgb.pixels = info.pixels.pixels.data();
        rgb.rowBytes = static_cast<uint32_t>(w * 3);
        info.ok = avifImageYUVToRGB(image, &rgb) == AVIF_RESULT_OK;
        // After a failed conversion the buffer may be partly filled, so it is emptied and cannot
        // be compared by mistake.
        if (!info.ok) info.pixels = {};
    }
    if (image) avifImageDestroy(image);
    if (decoder) avifDecoderDestroy(decoder);
    return info;
}

// Peak signal-to-noise ratio over every R, G and B value; 0 when the sizes differ.
inline double psnr(const Rgb& a, const Rgb& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size() ||
        a.pixels.empty())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = static_cast<double>(a.pixels[i]) - b.pixels[i];
        sum += d * d;
    }
    // Identical pictures would divide by zero below, so 99 stands in for an infinite ratio.
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.pixels.size()) / sum);
}

} // namespace kv::test
