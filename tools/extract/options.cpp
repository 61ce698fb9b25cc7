/*
 * Reads the command line in two steps. ParseCommandLine walks the arguments, looks each option up
 * in one table and lets its entry store the value in a CommandLine; the same table prints --help,
 * so the two cannot drift apart. CheckCommandLine must run afterwards: it tests what depends on
 * several options together, fills in the folder and size, and derives the RunChoices that decide
 * which kind of run follows. Every error goes through usageError, which ends the process, so the
 * code after such a check may rely on the value being good.
 */
#include "options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "output/repeat_filter.h"
#include "output/scene_detect.h"
#include "range/time_parse.h"

namespace kv::extract {

// Never returns, and callers depend on that: pick, for one, reads its iterator right after the
// check. Status 2 is the one --help gives for bad arguments.
void usageError(const std::string& message) {
    std::fprintf(stderr, "kestrova-extract: %s (try --help)\n", message.c_str());
    std::exit(2);
}

namespace {

// The decimal mark is a point whatever the locale. Infinity and NaN are refused here because NaN
// compares false with everything and would slip through the range tests of the callers.
bool parseNumber(const std::string& text, double& value) {
    return ParseDecimal(text, ".", value) && std::isfinite(value);
}

// A colon decides the form: "1:30" is read as clock time, "90.5" as plain seconds. The result is
// in microseconds; `what` only names the option's side in the message.
int64_t parseTime(const std::string& text, const char* what) {
    if (text.find(':') != std::string::npos) {
        const int64_t t = ParseTimeText(text);
        if (t < 0) usageError(std::string("bad ") + what + " time '" + text + "'");
        return t;
    }
    double seconds = 0;
    // The upper limit keeps the product below within 64 bits: 9.2e12 seconds are 9.2e18
    // microseconds, and the type ends near 9.22e18.
    if (!parseNumber(text, seconds) || seconds < 0 || seconds > 9.2e12)
        usageError(std::string("bad ") + what + " time '" + text + "'");
    // Rounded rather than cut, since most decimal fractions have no exact binary form and a
    // product just under a whole number would lose a microsecond.
    return static_cast<int64_t>(std::nearbyint(seconds * 1e6));
}

// Looks a word up in the option's own table; the match is exact, so capitals count. The type is
// taken from the table, which lets one function serve enums, sizes and on/off switches.
template <typename T>
T pick(const std::map<std::string, T>& table, const std::string& value, const char* option) {
    auto it = table.find(value);
    if (it == table.end()) usageError(std::string("bad value '") + value + "' for " + option);
    return it->second;
}

// A seek preview interval: seconds with a point, whole milliseconds from 0.1 s to an hour.
int64_t parseInterval(const std::string& text, const char* option) {
    double seconds = 0;
    // The half millisecond on each side admits values that round into the range: 0.0996 s is 99.6
    // ms, passes, and becomes 100.
    if (!parseNumber(text, seconds) || seconds * 1000 < kMinPreviewIntervalMs - 0.5 ||
        seconds * 1000 > kMaxPreviewIntervalMs + 0.5)
        usageError(std::string("bad ") + option + " '" + text + "' (seconds, 0.1..3600)");
    return std::llround(seconds * 1000);
}
// One option: its name, the name of its value (nullptr for a flag), its --help text (lines
// after the first are indented under it) and what it does with its value.
struct OptionSpec {
    const char* name;
    const char* valueName;
    const char* help;
    // Empty for --help and --version, which the parser handles before it looks at the table; they
    // are listed for the help text only. An entry with no function counts as unknown when the
    // parser reaches it, as with "--help=x".
    std::function<void(const std::string& value)> apply;
    // The value may be left out (--name alone) or given as --name=VALUE, or as the next
    // argument when that is a number; valueName is then shown as [=NAME].
    bool valueOptional = false;
};

const char* const kUsageHead = R"(usage: kestrova-extract [options] [--] VIDEO... OUTPUT_FOLDER
Writes pictures of each VIDEO into OUTPUT_FOLDER/OutputPics/, named after the video. A
folder given as VIDEO stands for the video files in it. After --, every argument is a
VIDEO or the OUTPUT_FOLDER, also one that begins with a dash.

)";

const char* const kUsageTail = R"(
Seek previews for a web page: a tile every 10 s, on sheets of 10x10 tiles of 160 pixels,
  kestrova-extract --vtt 10 talk.mp4 site/
writes site/OutputPics/talk.vtt and talk_001.jpg, talk_002.jpg ...; serve them together
and name the track in the player: video.js with videojs-vtt-thumbnails,
  player.vttThumbnails({ src: '/OutputPics/talk.vtt' });
Plyr (also when it plays HLS through hls.js),
  new Plyr(video, { previewThumbnails: { enabled: true, src: '/OutputPics/talk.vtt' } });
Seek previews for a media library: one picture 320 pixels wide every 10 s, for each video
of a folder, two videos at a time, keeping the indexes made before,
  kestrova-extract --bif 10 --jobs 2 --overwrite skip Movies/ /srv/media
writes /srv/media/OutputPics/<name>.bif; name it in a Roku channel's content
(HDBifUrl), or place it beside its video as <name>-320-10.bif for Emby.
--fast decodes key frames only: much faster, but tiles are not exact.

Exit status: 0 every picture written, 1 a picture is missing (not taken or written),
2 bad arguments or unreadable video, 3 an output file exists (with --overwrite fail),
130 stopped by Ctrl+C (SIGINT), 143 stopped by SIGTERM. A stopped run ends like Cancel in
the window: the picture in hand is finished or left out, no partial file remains. A video
that fails does not stop the others; with several videos the status is the highest of
theirs, and a summary at the end names each failed video and why.
)";

// --format's help: the words of the format table, in the list's order.
const char* formatWordsHelp() {
    // Static, because the table holds a bare pointer to this text, which must outlive the call. It
    // is built once, from the same list that the --format option is matched against.
    static const std::string text = [] {
        std::string words;
        for (const PictureFormatInfo& f : pictureFormats())
            words += (words.empty() ? "" : ", ") + std::string(f.cliWord);
        return words + "\n(default jpg)";
    }();
    return text.c_str();
}

// The options, each declared once: the parser and --help both come from this table.
std::vector<OptionSpec> optionTable(CommandLine& c) {
    // The entries' functions refer to c and to parts of it, so the CommandLine must neither move
    // nor end while the table is in use. ParseCommandLine keeps both as locals and calls no entry
    // after its return.
    JobSettings& s = c.settings;
    FormatOptions& f = s.options;
    return {
        {"--start", "TIME", "range start: hh:mm:ss, or seconds with a point (default 0)",
         [&c](const std::string& v) { c.startText = v; }},
        {"--end", "TIME", "range end, as --start (default: the end of the video)",
         [&c](const std::string& v) { c.endText = v; }},
        {"--ips", "RATE", "images per second (default 1)",
         [&c](const std::string& v) {
             // The text is kept beside the number because the encoder's GIF run takes the rate as
             // text. ipsGiven tells "--ips 1" from the default of 1, which matters with --scenes.
             c.ipsText = v;
             c.ipsGiven = true;
             // Options that add themselves here are refused together with --sheet, and with --vtt
             // and --bif as well. Whether they clash is known only once all arguments are read, so
             // the name is noted now and CheckCommandLine reports the first.
             c.notWithSheet.push_back("--ips");
             if (!parseNumber(v, c.rate) || c.rate <= 0) usageError("bad --ips");
         }},
        {"--format", "NAME", formatWordsHelp(),
         [&s](const std::string& v) {
             const std::optional<PictureFormat> format = pictureFormatFromCliWord(v);
             if (!format) usageError("bad value '" + v + "' for --format");
             s.format = *format;
         }},
        {"--size", "WxH", "output size (default: the video's)",
         [&c](const std::string& v) {
             // Only stored here; CheckCommandLine splits it and checks the numbers.
             c.sizeText = v;
             c.notWithSheet.push_back("--size");
         }},
        {"--filter", "NAME", "smooth, sharpen, sawtooth (default sharpen)",
         [&s](const std::string& v) {
             s.size.filter = pick<ResampleFilter>({{"smooth", ResampleFilter::Smooth},
                                                   {"sharpen", ResampleFilter::Sharpen},
                                                   {"sawtooth", ResampleFilter::Sawtooth}},
                                                  v, "--filter");
         }},
        {"--effect", "NAME",
         "None, Black/White, GrayScale, Emboss, Invert, Blur, Sharpen,\nNoise, Brighten, Red, "
         "Green, Blue (default None)",
         [&s](const std::string& v) {
             s.effect = effectFromCaption(v);
             // An unknown name also yields Effect::None, so None is accepted only when the word
             // itself was "None".
             if (s.effect == Effect::None && v != "None") usageError("unknown effect '" + v + "'");
         }},
        {"--quality", "N", "JPEG, WebP and AVIF quality 1..100 (default JPEG 90, WebP 89, AVIF 70)",
         [&f](const std::string& v) {
             double q = 0;
             // The comparison with floor refuses fractions: 85.5 fails, 85 passes.
             if (!parseNumber(v, q) || q < 1 || q > 100 || q != std::floor(q))
                 usageError("bad --quality");
             // Stored for all three formats, so that it does not matter whether --format comes
             // before or after --quality.
             f.jpegQuality = f.webpQuality = f.avifQuality = static_cast<int>(q);
         }},
        {"--bmp-depth", "D", "bw, bw-dither, 16, 256, 24 (default 24)",
         [&f](const std::string& v) {
             f.bmpDepth = pick<BmpDepth>({{"bw", BmpDepth::BlackWhite},
                                          {"bw-dither", BmpDepth::BlackWhiteDithered},
                                          {"16", BmpDepth::Colors16},
                                          {"256", BmpDepth::Colors256},
                                          {"24", BmpDepth::TrueColor24}},
                                         v, "--bmp-depth");
         }},
        {"--tga-depth", "D", "mono, 256, 24 (default 24)",
         [&f](const std::string& v) {
             f.targaDepth = pick<TargaDepth>({{"mono", TargaDepth::Monochrome},
                                              {"256", TargaDepth::Colors256},
                                              {"24", TargaDepth::TrueColor24}},
                                             v, "--tga-depth");
         }},
        {"--tga-rle", nullptr, "Targa run-length compression",
         [&f](const std::string&) { f.targaCompression = true; }},
        {"--tif-depth", "D", "mono, 256, 24 (default 24)",
         [&f](const std::string& v) {
             f.tiffDepth = pick<TiffDepth>({{"mono", TiffDepth::Monochrome},
                                            {"256", TiffDepth::Colors256},
                                            {"24", TiffDepth::TrueColor24}},
                                           v, "--tif-depth");
         }},
        {"--tif-compression", "C", "none, lzw, jpeg, zip (default none)",
         [&f](const std::string& v) {
             f.tiffCompression = pick<TiffCompression>({{"none", TiffCompression::None},
                                                        {"lzw", TiffCompression::Lzw},
                                                        {"jpeg", TiffCompression::Jpeg},
                                                        {"zip", TiffCompression::Zip}},
                                                       v, "--tif-compression");
         }},
        {"--ico-size", "N", "16, 32, 64 (default 32)",
         [&f](const std::string& v) {
             f.iconSizePx = pick<int>({{"16", 16}, {"32", 32}, {"64", 64}}, v, "--ico-size");
         }},
        {"--ico-depth", "D", "16, 256, 32 (default 256)",
         [&f](const std::string& v) {
             f.iconDepth = pick<IconDepth>({{"16", IconDepth::Colors16},
                                            {"256", IconDepth::Colors256},
                                            {"32", IconDepth::TrueColor32}},
                                           v, "--ico-depth");
         }},
        {"--ico-transparent", "RRGGBB", "make exactly this colour transparent",
         [&f](const std::string& v) {
             char* end = nullptr;
             const unsigned long rgb = std::strtoul(v.c_str(), &end, 16);
             if (v.size() != 6 || *end) usageError("bad --ico-transparent (RRGGBB)");
             f.iconTransparent = true;
             // Each cast keeps the lowest eight bits of the shifted number: FF8000 gives 255, 128,
             // 0.
             f.iconTransparentColor = {static_cast<uint8_t>(rgb >> 16),
                                       static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
         }},
        {"--webp-lossless", nullptr, "WebP keeps every pixel exactly (--quality is not used)",
         [&f](const std::string&) { f.webpLossless = true; }},
        {"--avif-speed", "N", "AVIF encoder speed 0..10: lower is slower and smaller\n(default 6)",
         [&f](const std::string& v) {
             double speed = 0;
             // The limits are those of the encoder's speed constants; a lower number is slower, so
             // the slowest speed is the lower bound.
             if (!parseNumber(v, speed) || speed < kAvifSlowestSpeed || speed > kAvifFastestSpeed ||
                 speed != std::floor(speed))
                 usageError("bad --avif-speed");
             f.avifSpeed = static_cast<int>(speed);
         }},
        {"--gif-quality", "Q",
         "best, windows256, netscape216, gray, windows20, gray4, mono\n(default best; "
         "windows256 is made by the transcoding engine)",
         [&f](const std::string& v) {
             f.gifQuality = pick<GifQuality>({{"best", GifQuality::Best},
                                              {"windows256", GifQuality::Windows256},
                                              {"netscape216", GifQuality::Netscape216},
                                              {"gray", GifQuality::GrayScale},
                                              {"windows20", GifQuality::Windows20},
                                              {"gray4", GifQuality::Windows4Gray},
                                              {"mono", GifQuality::Monochrome}},
                                             v, "--gif-quality");
         }},
        {"--gif-dither", "on|off", "dithering of the animated GIF (default on)",
         [&f](const std::string& v) {
             f.gifDither = pick<bool>({{"on", true}, {"off", false}}, v, "--gif-dither");
         }},
        {"--gif-delay", "SECONDS", "delay of each animated GIF picture (default 0.1)",
         [&f](const std::string& v) {
             // Zero is allowed, only a negative delay is refused. The number is written straight
             // into the options, which does no harm on failure because usageError ends the run.
             if (!parseNumber(v, f.gifDelaySeconds) || f.gifDelaySeconds < 0)
                 usageError("bad --gif-delay");
         }},
        {"--overwrite", "skip|replace|fail",
         "an existing file: keep it, replace it, or stop before\nwriting anything (default "
         "fail, exit 3)",
         [&c](const std::string& v) {
             c.overwrite = pick<ExistingFiles>({{"fail", ExistingFiles::Fail},
                                                {"skip", ExistingFiles::Skip},
                                                {"replace", ExistingFiles::Replace}},
                                               v, "--overwrite");
         }},
        {"--deinterlace", "auto|on|off",
         "deinterlace the pictures: those the video marks\ninterlaced, all, or none (default auto)",
         [&c](const std::string& v) {
             c.deinterlace = pick<DeinterlaceMode>({{"auto", DeinterlaceMode::Auto},
                                                    {"on", DeinterlaceMode::On},
                                                    {"off", DeinterlaceMode::Off}},
                                                   v, "--deinterlace");
         }},
        {"--jobs", "N", "videos extracted at once (default: one per two cores, at\nleast one)",
         [&c](const std::string& v) {
             double n = 0;
             if (!parseNumber(v, n) || n < 1 || n > 64 || n != std::floor(n))
                 usageError("bad --jobs (1..64)");
             // Batch reads a count above 0 as the user's choice and otherwise works one out from
             // the cores; it also lowers the count to the number of videos.
             c.jobs = static_cast<int>(n);
         }},
        {"--name-time", nullptr,
         "name each picture <base>_<hh-mm-ss.mmm>.<ext> by its time\nin the video instead of "
         "by its number",
         [&c](const std::string&) {
             // Naming is a setting of single pictures. Sheets and previews have names of their
             // own, hence the note for the later check.
             c.settings.naming = PictureNaming::Time;
             c.notWithSheet.push_back("--name-time");
         }},
        {"--exif-time", nullptr,
         "JPEG, WebP, AVIF: EXIF DateTimeOriginal = the video's\ncreation time (UTC) + the "
         "picture's time, when the\nvideo records one",
         [&c](const std::string&) {
             c.exifTime = true;
             c.notWithSheet.push_back("--exif-time");
         }},
        {"--scenes", "T",
         "take the first whole picture of the range and the first\nof each new scene: hard "
         "cuts, fades through black or\nwhite, dissolves; not camera motion or flashes. T "
         "0..1:\nhow much more than twice the usual change around it a\nframe's change must "
         "be (mean colour difference on a\n16x9 grid; default 0.04, lower finds more); with "
         "--ips,\nat most that many per second",
         [&c](const std::string& v) {
             // The default goes in first and stays when the option came without a value, which
             // arrives as an empty string. A threshold of 0 or more is also what switches scene
             // mode on in CheckCommandLine, so "--scenes 0" is a valid choice and not the same as
             // leaving it out.
             c.sceneThreshold = kDefaultSceneThreshold;
             if (!v.empty() && (!parseNumber(v, c.sceneThreshold) || c.sceneThreshold < 0 ||
                                c.sceneThreshold > 1))
                 usageError("bad --scenes (0..1)");
             c.notWithSheet.push_back("--scenes");
         },
         true},
        {"--sharpest", nullptr,
         "for each wanted time take the sharpest frame within half\na step either side (at "
         "most 1 s), never a near-black or\nnear-white one unless all are; names and --json "
         "times\nare the chosen frame's; with --sheet, for each cell",
         [&c](const std::string&) { c.sharpest = true; }},
        {"--dedupe", "T",
         "leave out a picture nearly the same as the last one kept;\nT 0..1: the share of the "
         "picture that must change\nclearly (default 0.003); grain does not count",
         [&c](const std::string& v) {
             // Works like --scenes: the default first, then the value if one came. A threshold of
             // 0 or more turns the filter on.
             c.dedupeThreshold = kDefaultRepeatThreshold;
             if (!v.empty() && (!parseNumber(v, c.dedupeThreshold) || c.dedupeThreshold < 0 ||
                                c.dedupeThreshold > 1))
                 usageError("bad --dedupe (0..1)");
             c.notWithSheet.push_back("--dedupe");
         },
         true},
        {"--sheet", "COLSxROWS",
         "write one contact sheet per video instead of single\npictures: COLS x ROWS pictures "
         "spread evenly over the\nrange, each labelled with its time, under a header with\n"
         "the video's facts; named <base>_sheet.<ext>",
         [&c](const std::string& v) {
             // An empty result means the text was no grid. A grid that is present is what marks
             // the run as a sheet run from here on.
             c.sheet = ParseSheetGrid(v);
             if (!c.sheet)
                 usageError("bad --sheet '" + v + "' (COLSxROWS, each 1.." +
                            std::to_string(kMaxSheetSide) + ", e.g. 4x4)");
         }},
        {"--sheet-width", "PIXELS", "the contact sheet's width (default 1920)",
         [&c](const std::string& v) {
             double w = 0;
             if (!parseNumber(v, w) || w < 1 || w > kMaxResampleSide || w != std::floor(w))
                 usageError("bad --sheet-width (1.." + std::to_string(kMaxResampleSide) + ")");
             c.sheetWidth = static_cast<int>(w);
             // Noted apart from the width, because the width has a default and could not show
             // whether the option was used without --sheet.
             c.sheetWidthGiven = true;
         }},
        {"--vtt", "SECONDS",
         "write seek previews for web players instead of single\npictures: a WebVTT track "
         "<base>.vtt whose cues follow\none another from the start to the end of the video, "
         "one\nevery SECONDS, each pointing at its tile on a sprite sheet\n<base>_NNN.jpg "
         "(or --format png, webp, avif) as\nsheet#xywh=x,y,w,h; each tile shows the first frame "
         "at\nor after its cue's start",
         [&c](const std::string& v) { c.vttIntervalMs = parseInterval(v, "--vtt"); }},
        {"--bif", "SECONDS",
         "write a BIF index <base>.bif for TV boxes and media\nservers instead of single "
         "pictures: one JPEG every SECONDS\n(default 320 pixels wide)",
         [&c](const std::string& v) { c.bifIntervalMs = parseInterval(v, "--bif"); }},
        {"--tile-width", "PIXELS",
         "the width of each preview tile (default 160 for --vtt,\n320 for --bif); its height "
         "follows from the picture's\nshown proportions, rounded to an even number",
         [&c](const std::string& v) {
             double w = 0;
             // Only the width's own limits are tested here. Whether the columns fit at this width
             // depends on --tile-grid, which may come later, so CheckCommandLine tests the two
             // together.
             if (!parseNumber(v, w) || w != std::floor(w) || w < kMinPreviewTileWidthPx ||
                 w > kMaxPreviewSheetSidePx)
                 usageError("bad --tile-width (" + std::to_string(kMinPreviewTileWidthPx) + ".." +
                            std::to_string(kMaxPreviewSheetSidePx) + ")");
             c.tileWidth = static_cast<int>(w);
         }},
        {"--tile-grid", "CxR",
         "tiles per --vtt sprite sheet: C columns, R rows (default\n10x10); no sheet is wider "
         "or taller than 4096 pixels,\nthe largest picture many TV boxes load (fewer rows are\n"
         "used when R would pass it)",
         [&c](const std::string& v) {
             // Read by the same function as --sheet, so the form is the same, columns first. It
             // stays empty when not given, and the default grid is filled in during the check.
             c.tileGrid = ParseSheetGrid(v);
             if (!c.tileGrid) usageError("bad --tile-grid '" + v + "' (CxR, e.g. 10x10)");
         }},
        {"--fast", nullptr,
         "--vtt and --bif decode key frames only: much faster, but\nNOT EXACT: a tile shows the "
         "key frame at or before its\ntime, which may lie a whole key-frame interval earlier",
         [&c](const std::string&) { c.fast = true; }},
        {"--stream", "N",
         "take the pictures from the file's stream N (numbered as\nffprobe numbers them; default: "
         "the video stream a player\nshows, which --json names)",
         [&c](const std::string& v) {
             double n = 0;
             // Zero is valid, since streams are numbered from 0. The upper limit also keeps the
             // conversion to int within range.
             if (!parseNumber(v, n) || n < 0 || n > 10000 || n != std::floor(n))
                 usageError("bad --stream");
             c.streamIndex = static_cast<int>(n);
         }},
        {"--json", nullptr,
         "print one JSON object per written picture (path, time,\nsize), one per video with "
         "its facts (\"clip\": the stream\nused, codec, size, length) and a final summary on\n"
         "standard output",
         [&c](const std::string&) { c.json = true; }},
        {"--quiet", nullptr, "no progress bar", [&c](const std::string&) { c.quiet = true; }},
        {"--help", nullptr, "this text", nullptr},
        {"--version", nullptr, "print the version and exit", nullptr},
    };
}

// --help: the head, one entry per option in the table's order, the exit statuses.
std::string usageText(const std::vector<OptionSpec>& table) {
    // The help texts start at this column, counted from 0. "  --ips RATE" is 12 characters long
    // and is filled with 17 spaces to reach it.
    const size_t column = 29;
    std::string text = kUsageHead;
    for (const OptionSpec& o : table) {
        std::string first = std::string("  ") + o.name;
        if (o.valueName && o.valueOptional)
            first += std::string("[=") + o.valueName + "]";
        else if (o.valueName)
            first += std::string(" ") + o.valueName;
        // At least two spaces must separate the option from its text: 27 characters still fit, 28
        // do not. "  --overwrite skip|replace|fail" has 31, so its text starts on the next line,
        // at the same column.
        if (first.size() + 2 > column) {
            text += first + "\n" + std::string(column, ' ');
        } else {
            text += first + std::string(column - first.size(), ' ');
        }
        // Copied character by character so that each line break within a help text is followed by
        // the indent.
        for (const char* p = o.help; *p; ++p) {
            text += *p;
            if (*p == '\n') text += std::string(column, ' ');
        }
        text += '\n';
    }
    return text + kUsageTail;
}

// --version: the program, the package and the version, then the copyright and licence, as
// GNU tools print them.
std::string versionText() {
    // The version macro has to be a string literal, as it is joined to its neighbours by standing
    // next to them.
    return "kestrova-extract (Kestrova) " KESTROVA_VERSION "\n"
           "Copyright (C) 2026 Orvalle Studio. All rights reserved.\n"
           "Proprietary software; see /usr/share/doc/kestrova/copyright.\n";
}

} // namespace

// Goes through the arguments once, from left to right. When an option is repeated, the later value
// replaces the earlier. Errors end the process at the first bad argument, before later ones are
// looked at.
CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine c;
    const std::vector<OptionSpec> table = optionTable(c);
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Only the first "--" is a separator; a second one is taken as a VIDEO or the folder, like
        // everything after it.
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Acts as soon as it is reached, so a bad option before it is reported instead. As the
        // value of another option it is not seen here: in "--size --help" it is the size's text.
        if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            std::fputs(usageText(table).c_str(), stdout);
            std::exit(0);
        }
        if (!optionsEnded && arg == "--version") {
            std::fputs(versionText().c_str(), stdout);
            std::exit(0);
        }
        // The length is tested before the first character, so an empty argument is never indexed;
        // it and a lone "-" count as positional.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            c.positional.push_back(arg);
            continue;
        }
        // --name=VALUE gives an option's value in the same argument.
        const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        // Without an equals sign the position is npos and the whole argument is the name.
        // "--ips=2" gives "--ips". An argument with a single dash is looked up whole, equals sign
        // included, and so ends as unknown.
        const std::string name = arg.substr(0, equals);
        const auto option = std::find_if(table.begin(), table.end(),
                                         [&](const OptionSpec& o) { return name == o.name; });
        if (option == table.end() || !option->apply) usageError("unknown option " + arg);
        if (!option->valueName) {
            // A flag given as "--fast=1" is refused rather than having its value dropped.
            if (equals != std::string::npos) usageError(name + " takes no value");
            option->apply({});
            continue;
        }
        if (equals != std::string::npos) {
            // An equals sign promises a value. For --scenes and --dedupe, "--scenes=" is therefore
            // an error, while plain "--scenes" means the default.
            if (equals + 1 == arg.size()) usageError("missing value for " + name);
            option->apply(arg.substr(equals + 1));
            continue;
        }
        if (option->valueOptional) {
            double number = 0;
            // The next argument is used only if it is a number: "--scenes 0.1 a.mp4 out" takes
            // 0.1, "--scenes a.mp4 out" leaves a.mp4 as a video. A number out of range is still
            // taken and then refused by the option. A video whose name is a number can follow
            // after "--".
            const bool numberNext = i + 1 < argc && parseNumber(argv[i + 1], number);
            option->apply(numberNext ? argv[++i] : std::string());
            continue;
        }
        if (i + 1 >= argc) usageError("missing value for " + arg);
        // The next argument is taken whatever it looks like, even with a leading dash, so "--start
        // -5" gets as far as parseTime and is refused there as a negative time.
        option->apply(argv[++i]);
    }
    return c;
}

// Checks the combinations, which is possible only after parsing, so the order of the options on
// the command line plays no part. It also writes to cl: the output folder and the size end up in
// the settings that each video's request copies.
RunChoices CheckCommandLine(CommandLine& cl) {
    RunChoices run;
    JobSettings& settings = cl.settings;
    if (cl.positional.size() < 2) usageError("expected VIDEO... and OUTPUT_FOLDER");
    // The last positional argument is the folder and all before it are inputs. The test above
    // guarantees at least one input.
    run.inputs.assign(cl.positional.begin(), cl.positional.end() - 1);
    settings.outputFolder = cl.positional.back();
    if (!cl.sizeText.empty()) {
        const std::string& sizeText = cl.sizeText;
        // "640x360" is split at the first x into 640 and 360. Both sides must be whole numbers
        // from 1 to 32767.
        const size_t x = sizeText.find('x');
        double w = 0, h = 0;
        if (x == std::string::npos || !parseNumber(sizeText.substr(0, x), w) ||
            !parseNumber(sizeText.substr(x + 1), h) || w < 1 || h < 1 || w > 32767 || h > 32767 ||
            w != std::floor(w) || h != std::floor(h))
            usageError("bad --size (WxH)");
        settings.size.mode = SizeMode::UserDefined;
        // The settings hold the size as text, so the checked numbers are written back without any
        // decimals.
        settings.size.widthText = std::to_string(static_cast<int>(w));
        settings.size.heightText = std::to_string(static_cast<int>(h));
    }
    // A limit that was not given leaves the value RunChoices starts with. The start is not
    // compared with the end here.
    if (!cl.startText.empty()) run.startUs = parseTime(cl.startText, "start");
    if (!cl.endText.empty()) run.endUs = parseTime(cl.endText, "end");
    // This one GIF quality is made by the transcoding engine instead of the picture job. It is
    // left off for a sheet, so that a sheet asked for as an animated GIF gets the message about
    // --sheet further down, not the one about the engine.
    run.encoderPath = settings.format == PictureFormat::AnimatedGif &&
                      settings.options.gifQuality == GifQuality::Windows256 && !cl.sheet;
    run.scenes = cl.sceneThreshold >= 0;
    if (run.scenes && settings.format == PictureFormat::AnimatedGif)
        usageError("--scenes writes still pictures, not an animated GIF");
    if (run.scenes && cl.sharpest) usageError("--scenes and --sharpest do not go together");
    if (run.encoderPath && (cl.sharpest || cl.dedupeThreshold >= 0))
        usageError("--sharpest and --dedupe do not go with --gif-quality windows256");
    if (cl.sheetWidthGiven && !cl.sheet) usageError("--sheet-width needs --sheet");
    // An interval of 0 means that the option was not given; parseInterval accepts nothing that
    // rounds below 100 ms, so the two cannot be confused.
    run.previews = cl.vttIntervalMs || cl.bifIntervalMs;
    // These options only shape previews and would otherwise be ignored without a word. If several
    // were given, the message names one, with --fast first and --tile-width last.
    if (!run.previews && (cl.tileWidth > 0 || cl.tileGrid || cl.fast))
        usageError(std::string(cl.fast       ? "--fast"
                               : cl.tileGrid ? "--tile-grid"
                                             : "--tile-width") +
                   " needs --vtt or --bif");
    // The test above lets --tile-grid pass with --bif alone, but only --vtt has sprite sheets to
    // lay out.
    if (cl.tileGrid && !cl.vttIntervalMs) usageError("--tile-grid needs --vtt");
    if (run.previews) {
        // Previews cover the whole video at their own interval, one file set per video.
        const char* const alone = cl.sheet                          ? "--sheet"
                                  : run.scenes                      ? "--scenes"
                                  : !cl.startText.empty()           ? "--start"
                                  : !cl.endText.empty()             ? "--end"
                                  : settings.effect != Effect::None ? "--effect"
                                                                    : nullptr;
        // The chain gives the first option that clashes, or null if none does, so one message is
        // enough for all of them.
        if (alone)
            usageError(std::string("--vtt and --bif do not take ") + alone +
                       " (previews cover the whole video, one tile every interval)");
        if (!cl.notWithSheet.empty())
            usageError("--vtt and --bif do not take " + cl.notWithSheet.front() +
                       " (they pick their own pictures and names)");
        if (cl.fast && cl.sharpest) usageError("--fast and --sharpest do not go together");
        // The format applies to the --vtt sheets. With both --vtt and --bif, png is accepted for
        // the sheets; with --bif alone nothing would use it, so the next test refuses anything but
        // JPEG.
        if (cl.vttIntervalMs && !IsWebSheetFormat(settings.format))
            usageError("--vtt sheets are jpg, png, webp or avif: what a web page can show");
        if (!cl.vttIntervalMs && settings.format != PictureFormat::Jpeg)
            usageError("--bif holds JPEG pictures: --format does not apply to it");
        // Defaults are filled in before the test, because a grid that fits at one width may not
        // fit at another: 30 columns of 100 pixels take 3000, while at the default 160 they take
        // 4800, above the 4096 that --help names.
        if (cl.vttIntervalMs) {
            const std::string error =
                PreviewGridError(cl.tileGrid.value_or(kDefaultPreviewGrid),
                                 cl.tileWidth > 0 ? cl.tileWidth : kDefaultVttTileWidthPx);
            if (!error.empty()) usageError("--tile-grid: " + error);
        }
        // A notice, not an error. It goes to standard error, so the lines --json prints on
        // standard output stay readable by a program.
        if (cl.fast && !cl.quiet)
            std::fprintf(stderr, "kestrova-extract: --fast: tiles show key frames only, not "
                                 "exactly their times (up to one key-frame interval early)\n");
    }
    if (cl.sheet) {
        if (settings.format == PictureFormat::AnimatedGif)
            usageError("--sheet writes one still picture, not an animated GIF");
        // The list holds --ips, --size, --name-time, --exif-time, --scenes and --dedupe. --start
        // and --end are not in it, since the sheet spreads its pictures over that range, and
        // neither is --sharpest, which a sheet applies to each cell.
        if (!cl.notWithSheet.empty())
            usageError("--sheet does not take " + cl.notWithSheet.front() +
                       " (it picks its own pictures and names)");
        // Tested here and not in the option itself, because whether a width is enough depends on
        // the grid as well, and the default width must fit the grid too.
        const std::string widthError = SheetWidthError(*cl.sheet, cl.sheetWidth);
        if (!widthError.empty()) usageError("--sheet-width: " + widthError);
    }
    return run;
}

} // namespace kv::extract
