// JPEG 2000 writer (capture only): OpenJPEG, lossless, as a JP2 file or a bare code
// stream, written into memory.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <openjpeg.h>

#include "output/formats/encode_support.h"
#include "output/formats/picture_encoders.h"

namespace kv::detail {
namespace {

// The output buffer with a write cursor, shared by the stream callbacks and the message handlers.
// The position may move back into written bytes or stand past their end; bytes grows only when
// something is written there.
struct MemorySink {
    std::vector<uint8_t> bytes;
    size_t position = 0;
    bool failed = false;
    std::string error;
};

// Resizes only when the write passes the end, so a write after a backward seek overwrites in
// place: with 100 bytes held, 4 bytes at position 10 leave the size at 100. No exception may
// unwind through the C library, so a failed allocation becomes OpenJPEG's error value of -1.
OPJ_SIZE_T writeProc(void* buffer, OPJ_SIZE_T count, void* user) {
    auto* sink = static_cast<MemorySink*>(user);
    try {
        if (sink->position + count > sink->bytes.size()) sink->bytes.resize(sink->position + count);
    } catch (...) {
        sink->failed = true;
        return static_cast<OPJ_SIZE_T>(-1);
    }
    std::memcpy(sink->bytes.data() + sink->position, buffer, count);
    sink->position += count;
    return count;
}

// Moves the cursor without storing anything; if it lands past the end, the resize in the next
// writeProc fills the gap with zeros. The count may be negative, but not beyond the start.
OPJ_OFF_T skipProc(OPJ_OFF_T count, void* user) {
    auto* sink = static_cast<MemorySink*>(user);
    const OPJ_OFF_T target = static_cast<OPJ_OFF_T>(sink->position) + count;
    if (target < 0) return -1;
    sink->position = static_cast<size_t>(target);
    return count;
}

OPJ_BOOL seekProc(OPJ_OFF_T offset, void* user) {
    if (offset < 0) return OPJ_FALSE;
    static_cast<MemorySink*>(user)->position = static_cast<size_t>(offset);
    return OPJ_TRUE;
}

// Keeps the first message only, so later ones cannot replace it, and trims line ends because the
// text goes into an exception.
void onError(const char* message, void* user) {
    auto* sink = static_cast<MemorySink*>(user);
    if (sink->error.empty() && message) {
        sink->error = message;
        while (!sink->error.empty() && sink->error.back() == '\n')
            sink->error.pop_back();
    }
}

void onMessage(const char*, void*) {}

struct CodecDeleter {
    void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct ImageDeleter {
    void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};

} // namespace

std::vector<uint8_t> encodeJpeg2000(const Picture& bgr, Jpeg2000Container container) {
    requireSize(bgr, 0x7fffffff, "JPEG 2000");
    const int w = bgr.width();
    const int h = bgr.height();

    opj_image_cmptparm_t components[3];
    std::memset(components, 0, sizeof components);
    for (auto& c : components) {
        c.dx = 1;
        c.dy = 1;
        c.w = static_cast<OPJ_UINT32>(w);
        c.h = static_cast<OPJ_UINT32>(h);
        c.prec = 8;
        c.sgnd = 0;
    }
    std::unique_ptr<opj_image_t, ImageDeleter> image(
        opj_image_create(3, components, OPJ_CLRSPC_SRGB));
    if (!image) throw EncodeError("JPEG 2000 encoder: out of memory");
    image->x0 = 0;
    image->y0 = 0;
    image->x1 = static_cast<OPJ_UINT32>(w);
    image->y1 = static_cast<OPJ_UINT32>(h);
    // Splits the interleaved B, G, R bytes into separate planes in R, G, B order, the order the
    // sRGB colour space and the colour transform expect.
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = bgr.row(y);
        const size_t base = static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x, s += 3) {
            image->comps[0].data[base + x] = s[2];
            image->comps[1].data[base + x] = s[1];
            image->comps[2].data[base + x] = s[0];
        }
    }

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    // A rate of 0 sets no size limit; the default reversible wavelet, left unchanged here, is
    // needed as well.
    parameters.tcp_rates[0] = 0; // lossless
    parameters.cp_disto_alloc = 1;
    parameters.tcp_mct = 1; // colour transform for RGB
    // Each resolution level halves the picture; a small picture allows fewer levels.
    int levels = 1;
    // A shorter side of 10 gives 5, 2, 1, then 0, so it stops at 4 levels; a side of 1 keeps a
    // single level. The library's default is the upper limit.
    while (levels < parameters.numresolution && (std::min(w, h) >> levels) > 0)
        ++levels;
    parameters.numresolution = levels;

    // Declared before the codec and the stream, which hold its address, so it is destroyed after
    // both.
    MemorySink sink;
    std::unique_ptr<opj_codec_t, CodecDeleter> codec(opj_create_compress(
        container == Jpeg2000Container::Jp2File ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec) throw EncodeError("JPEG 2000 encoder: cannot start");
    opj_set_error_handler(codec.get(), onError, &sink);
    opj_set_warning_handler(codec.get(), onMessage, &sink);
    opj_set_info_handler(codec.get(), onMessage, &sink);
    // Always throws, preferring the library's own message to the step name.
    auto fail = [&](const char* step) {
        throw EncodeError(std::string("JPEG 2000 encoder: ") +
                          (sink.error.empty() ? step : sink.error));
    };
    if (!opj_setup_encoder(codec.get(), &parameters, image.get())) fail("bad parameters");

    std::unique_ptr<opj_stream_t, StreamDeleter> stream(
        opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!stream) throw EncodeError("JPEG 2000 encoder: out of memory");
    // No free function is passed, since the sink is a local that the stream must not release.
    opj_stream_set_user_data(stream.get(), &sink, nullptr);
    opj_stream_set_write_function(stream.get(), writeProc);
    opj_stream_set_skip_function(stream.get(), skipProc);
    opj_stream_set_seek_function(stream.get(), seekProc);

    if (!opj_start_compress(codec.get(), image.get(), stream.get())) fail("cannot start");
    if (!opj_encode(codec.get(), stream.get())) fail("cannot encode");
    if (!opj_end_compress(codec.get(), stream.get())) fail("cannot finish");
    stream.reset();
    if (sink.failed) throw EncodeError("JPEG 2000 encoder: out of memory");
    // A member is not moved implicitly on return; without the move the whole file would be copied.
    return std::move(sink.bytes);
}

} // namespace kv::detail
