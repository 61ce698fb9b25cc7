// Option strings of the transcoding engine: splitting and reading them.
#include "media/ff_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "media/ff_api.h"
#include "media/ff_loader.h"
#include "media/log.h"

namespace kv {
namespace {

// Compares with six ASCII characters directly, so the result does not depend on the locale, and
// the bytes of non-ASCII text, which can be negative as char, simply count as ordinary characters.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The side goes with the settings pointers handed to parse: Input comes with in set and out null,
// Output with the reverse.
enum class Side { Input, Output };

// One option the engine knows: its names, whether it takes a value, and where it applies.
struct OptionDef {
    // Spelled without the leading dash and compared whole, so "b" does not match "b:v" unless both
    // are listed.
    std::vector<std::string_view> names;
    bool takesValue;
    // parse checks these two flags before calling apply, which is why the appliers of output-only
    // options use out without a null check.
    bool input;
    bool output;
    // Applies the value; returns the error text or "".
    std::function<std::string(const std::string& name, const std::string& value, InputSettings* in,
                              OutputSettings* out)>
        apply;
};

// Reads the value as a duration in microseconds, so "1:30" gives 90000000. Despite its name,
// mustBePositive refuses only values below zero; 0 passes. On an error us keeps its old value.
std::string parseTime(const std::string& name, const std::string& value, int64_t& us,
                      bool mustBePositive) {
    int64_t t = 0;
    if (ff().av_parse_time(&t, value.c_str(), 1) < 0 || (mustBePositive && t < 0))
        return "Invalid duration for " + name + ": " + value;
    us = t;
    return {};
}

// A decimal integer or number with an optional k/M/G suffix (powers of 1000), as the
// tool reads bit rates and counts.
bool parseNumber(const std::string& value, double& out, bool allowSuffix) {
    if (value.empty()) return false;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(value.c_str(), &end);
    if (end == value.c_str() || errno == ERANGE) return false;
    // Only one suffix letter is consumed: "2.5M" gives 2500000, while "5Mb" leaves the "b" behind
    // and is refused by the check after the switch. A lowercase "m" is refused too.
    if (allowSuffix && *end) {
        switch (*end) {
        case 'k':
        case 'K':
            v *= 1e3;
            break;
        case 'M':
            v *= 1e6;
            break;
        case 'G':
            v *= 1e9;
            break;
        default:
            return false;
        }
        ++end;
    }
    if (*end) return false;
    out = v;
    return true;
}

// A time option (-ss, -t, -to) that applies to the input or to the output alike.
OptionDef timeOption(std::string_view name, int64_t InputSettings::*inField,
                     int64_t OutputSettings::*outField, bool mustBePositive) {
    return {
        {name},
        true,
        true,
        true,
        [=](const std::string& n, const std::string& v, InputSettings* in, OutputSettings* out) {
            // Whichever settings pointer is set picks the field, and parseTime writes straight
            // into it through the reference. The member pointers are captured by value because the
            // table outlives this call.
            return parseTime(n, v, in ? in->*inField : out->*outField, mustBePositive);
        }};
}

const std::vector<OptionDef>& optionTable() {
    // Built once, on the first call, with the thread-safe initialization of a local static. The
    // table is const afterwards, so the pointers findOption returns into it stay valid.
    static const std::vector<OptionDef> table = {
        timeOption("ss", &InputSettings::startUs, &OutputSettings::startUs, false),
        timeOption("t", &InputSettings::durationUs, &OutputSettings::durationUs, true),
        timeOption("to", &InputSettings::stopUs, &OutputSettings::stopUs, true),
        {{"f"},
         true,
         true,
         true,
         [](const std::string&, const std::string& v, InputSettings* in,
            OutputSettings* out) -> std::string {
             if (in) {
                 // The lookup only proves that the demuxer exists; the settings keep its name, not
                 // the pointer found.
                 if (!ff().av_find_input_format(v.c_str()))
                     return "Unknown input format: '" + v + "'";
                 in->format = v;
             } else {
                 // With no file name given, the allocation succeeds only if the muxer name itself
                 // is known. The context serves just this test and is freed at once.
                 AVFormatContext* probe = nullptr;
                 if (ff().avformat_alloc_output_context2(&probe, nullptr, v.c_str(), nullptr) < 0 ||
                     !probe)
                     return "Requested output format '" + v + "' is not a suitable output format";
                 ff().avformat_free_context(probe);
                 out->format = v;
             }
             return {};
         }},
        {{"y"},
         false,
         true,
         true,
         [](const std::string&, const std::string&, InputSettings*, OutputSettings*) {
             // An existing output file is always replaced.
             return std::string();
         }},
        {{"an"},
         false,
         false,
         true,
         [](const std::string&, const std::string&, InputSettings*, OutputSettings* out) {
             out->noAudio = true;
             return std::string();
         }},
        {{"vn"},
         false,
         false,
         true,
         [](const std::string&, const std::string&, InputSettings*, OutputSettings* out) {
             out->noVideo = true;
             return std::string();
         }},
        {{"r"},
         true,
         false,
         true,
         [](const std::string&, const std::string& v, InputSettings*,
            OutputSettings* out) -> std::string {
             // The rate stays an exact fraction: "30000/1001" is stored as 30000 and 1001, with no
             // rounding to 29.97.
             AVRational q{0, 1};
             if (ff().av_parse_video_rate(&q, v.c_str()) < 0 || q.num <= 0 || q.den <= 0)
                 return "Invalid framerate value: " + v;
             out->rateNum = q.num;
             out->rateDen = q.den;
             return {};
         }},
        {{"s"},
         true,
         false,
         true,
         [](const std::string&, const std::string& v, InputSettings*,
            OutputSettings* out) -> std::string {
             // Either a size abbreviation ("hd720") or width, "x", height in digits.
             bool digits = !v.empty() && v[0] >= '0' && v[0] <= '9';
             // A value that starts with a digit must have exactly the form digits, "x", digits. In
             // "640x480" the first non-digit is the "x" at index 3 and none follows it; "640:480"
             // and "640x480p" are refused here, before the library's parser sees them.
             if (digits) {
                 const size_t x = v.find('x');
                 digits = x != std::string::npos && x > 0 && x + 1 < v.size() &&
                          v.find_first_not_of("0123456789") == x &&
                          v.find_first_not_of("0123456789", x + 1) == std::string::npos;
                 if (!digits) return "Invalid frame size: " + v + ".";
             }
             int w = 0, h = 0;
             // "0x480" passes the form test above but is refused here, which keeps 0 free to mean
             // that no size was asked for.
             if (ff().av_parse_video_size(&w, &h, v.c_str()) < 0 || w <= 0 || h <= 0)
                 return "Invalid frame size: " + v + ".";
             out->width = w;
             out->height = h;
             return {};
         }},
        {{"c:v", "codec:v", "vcodec"},
         true,
         false,
         true,
         [](const std::string&, const std::string& v, InputSettings*,
            OutputSettings* out) -> std::string {
             // "copy" is not the name of an encoder, so it skips the lookup and is stored as it
             // stands.
             if (v != "copy") {
                 const AVCodec* c = ff().avcodec_find_encoder_by_name(v.c_str());
                 if (!c) return "Unknown encoder '" + v + "'";
                 // The lookup by name covers every kind of encoder, so an audio one such as "aac"
                 // would be found and has to be turned away by its type.
                 if (c->type != AVMEDIA_TYPE_VIDEO)
                     return "Encoder '" + v + "' is not a video encoder";
             }
             out->videoCodec = v;
             return {};
         }},
        {{"pix_fmt"},
         true,
         false,
         true,
         [](const std::string&, const std::string& v, InputSettings*,
            OutputSettings* out) -> std::string {
             // AV_PIX_FMT_NONE is -1, the same value that stands for "no choice" in the settings,
             // so storing it would silently drop the request.
             const AVPixelFormat f = ff().av_get_pix_fmt(v.c_str());
             if (f == AV_PIX_FMT_NONE) return "Unknown pixel format requested: " + v + ".";
             out->pixelFormat = f;
             return {};
         }},
        {{"vf", "filter:v"},
         true,
         false,
         true,
         [](const std::string&, const std::string& v, InputSettings*, OutputSettings* out) {
             out->filters = v;
             return std::string();
         }},
        {{"frames:v", "vframes"},
         true,
         false,
         true,
         [](const std::string& n, const std::string& v, InputSettings*,
            OutputSettings* out) -> std::string {
             // Whole numbers in any notation strtod reads are accepted: "1e3" gives 1000, while
             // "12.5" differs from its truncation and is refused.
             double d = 0;
             // std::trunc, not a cast: converting a value beyond 64 bits is undefined.
             if (!parseNumber(v, d, false) || d != std::trunc(d))
                 return "Expected number for " + n + " but found: " + v;
             // 9.2e18 lies just below the largest int64_t (about 9.223e18), so the cast that
             // follows is defined. Zero is allowed, as only negative values mean no limit.
             if (d < 0 || d > 9.2e18)
                 return "The value for " + n + " was " + v + " which is not within range";
             out->maxFrames = static_cast<int64_t>(d);
             return {};
         }},
        {{"b:v", "b"},
         true,
         false,
         true,
         [](const std::string& n, const std::string& v, InputSettings*,
            OutputSettings* out) -> std::string {
             // Suffixes count here: "800k" becomes 800000. The cast drops a fraction that is left
             // after scaling.
             double d = 0;
             if (!parseNumber(v, d, true) || d <= 0 || d > 9.2e18)
                 return "Invalid value '" + v + "' for option '" + n + "'";
             out->bitRate = static_cast<int64_t>(d);
             return {};
         }},
        {{"q:v", "qscale:v", "q"},
         true,
         false,
         true,
         [](const std::string& n, const std::string& v, InputSettings*,
            OutputSettings* out) -> std::string {
             // The scale may be fractional and may be 0; negative values are refused because they
             // mean "none" in the settings.
             double d = 0;
             if (!parseNumber(v, d, false) || d < 0 || d > 1e6)
                 return "Expected number for " + n + " but found: " + v;
             out->quality = d;
             return {};
         }},
    };
    return table;
}

// Returns the entry that owns the name, for an alias as well as for the first spelling, or null
// for an unknown name.
const OptionDef* findOption(std::string_view name) {
    for (const OptionDef& d : optionTable())
        for (std::string_view n : d.names)
            if (n == name) return &d;
    return nullptr;
}

// Applies options from left to right, so a repeated option overrides the earlier one. Nothing is
// rolled back: when parsing stops at an error, the options before it have already changed the
// settings.
bool parse(std::string_view text, Side side, InputSettings* in, OutputSettings* out,
           std::vector<std::string>& errors, bool haltOnInvalid) {
    const std::vector<std::string> words = SplitCommandLine(text);
    bool ok = true;
    // In halting mode this records the text and clears ok, and the caller must then leave the
    // loop. Otherwise it only logs: errors stays untouched and ok stays true.
    auto fail = [&](std::string message) {
        if (haltOnInvalid) {
            errors.push_back(std::move(message));
            ok = false;
        } else {
            log::warning(message + " (ignored)");
        }
    };
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.size() < 2 || word[0] != '-') {
            fail("Unexpected argument '" + word + "': only options may be given here");
            if (!ok) return false;
            continue;
        }
        const std::string name = word.substr(1);
        const OptionDef* def = findOption(name);
        if (!def) {
            // Whether an unknown option takes a value cannot be told, so only its name is skipped.
            // In "-foo 3" without halting, "3" is then reported as an unexpected argument.
            fail("Unrecognized option '" + name + "'.");
            if (!ok) return false;
            continue;
        }
        if ((side == Side::Input && !def->input) || (side == Side::Output && !def->output)) {
            fail("Option " + name + " cannot be applied to " +
                 (side == Side::Input ? "an input file." : "an output file."));
            if (!ok) return false;
            // The option is known here, so its value is skipped with it; otherwise the 25 of a
            // misplaced "-r 25" would be reported a second time.
            if (def->takesValue) ++i;
            continue;
        }
        std::string value;
        if (def->takesValue) {
            if (i + 1 >= words.size()) {
                fail("Missing argument for option '" + name + "'.");
                // The option was the last word, so nothing is left to read; the final return gives
                // false only in halting mode.
                break;
            }
            // The next word is taken whatever it looks like, so "-ss -5" passes "-5" as the value,
            // not as an option.
            value = words[++i];
        }
        // The name is passed as it was typed, so that an error text quotes the alias used, such as
        // "vframes".
        std::string error = def->apply(name, value, in, out);
        if (!error.empty()) fail(std::move(error));
        if (!ok) return false;
    }
    return ok;
}

} // namespace

// Quotes may open and close inside a word: a" b"c is the single word "a bc". An empty pair of
// quotes gives an empty word, and a quote left open runs to the end of the text.
std::vector<std::string> SplitCommandLine(std::string_view text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSpace(text[i]))
            ++i;
        // Without this check, trailing white space would add an empty word to the end of the list.
        if (i >= text.size()) break;
        std::string word;
        bool quoted = false;
        while (i < text.size() && (quoted || !isSpace(text[i]))) {
            const char c = text[i];
            if (c == '"') {
                quoted = !quoted;
                ++i;
            } else if (quoted && c == '\\' && i + 1 < text.size() &&
                       (text[i + 1] == '"' || text[i + 1] == '\\')) {
                word += text[i + 1];
                i += 2;
            } else {
                // A backslash in quotes before any other character lands here and is kept, so
                // "C:\dir" needs no doubling.
                word += c;
                ++i;
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

std::string QuoteWord(std::string_view value) {
    // An empty value has to be quoted, since SplitCommandLine would see no word at all without the
    // quotes.
    bool plain = !value.empty();
    for (char c : value)
        if (isSpace(c) || c == '"' || c == '\\') plain = false;
    if (plain) return std::string(value);
    std::string quoted = "\"";
    for (char c : value) {
        // Backslashes are doubled too: a value ending in one would otherwise escape the closing
        // quote when it is split again.
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

int64_t OutputSettings::limitUs() const {
    // Zero counts as a real limit; only negative values mean that the option was not given.
    if (durationUs >= 0) return durationUs;
    if (stopUs >= 0) return stopUs;
    return -1;
}

// Settings are updated in place: fields whose options do not occur in the text keep the values
// they came with.
bool ParseInputOptions(std::string_view text, InputSettings& settings,
                       std::vector<std::string>& errors, bool haltOnInvalid) {
    return parse(text, Side::Input, &settings, nullptr, errors, haltOnInvalid);
}

bool ParseOutputOptions(std::string_view text, OutputSettings& settings,
                        std::vector<std::string>& errors, bool haltOnInvalid) {
    return parse(text, Side::Output, nullptr, &settings, errors, haltOnInvalid);
}

} // namespace kv
