/*
 * Vets the text of a filter chain without building a graph. The text is first split into bare
 * filter names, then each name is tested in order of appearance, and the first one that fails ends
 * the check with a std::runtime_error. Filter arguments are skipped over, not examined. The lookup
 * goes through the shared FFmpeg entry points, so libavfilter must be loaded and resolved before a
 * chain with any filter in it is checked.
 */
#include "media/ff_filter_policy.h"

#include <stdexcept>
#include <vector>

#include "media/ff_loader.h"

namespace kv {
namespace {

[[noreturn]] void refuse(const std::string& text) {
    throw std::runtime_error(text);
}

// Filters that read or write files, load plugins or talk to the network, and are therefore
// refused in a -vf chain whatever the chain's author meant.
constexpr const char* kRefusedFilters[] = {"movie",
                                           "amovie",
                                           "sendcmd",
                                           "asendcmd",
                                           "zmq",
                                           "azmq",
                                           "subtitles",
                                           "ass",
                                           "lut3d",
                                           "haldclut",
                                           "frei0r",
                                           "frei0r_src",
                                           "ladspa",
                                           "lv2",
                                           "ocr",
                                           "signature",
                                           "vidstabdetect",
                                           "vidstabtransform",
                                           "libvmaf",
                                           "psnr",
                                           "ssim",
                                           "coreimage",
                                           "coreimagesrc",
                                           "opencl",
                                           "dnn_processing",
                                           "dnn_classify",
                                           "dnn_detect",
                                           "sr",
                                           "derain",
                                           "drawtext",
                                           "metadata",
                                           "ametadata",
                                           "qrencode",
                                           "libplacebo",
                                           "find_rect",
                                           "removelogo",
                                           "cover_rect"};

// The filter names of a filter chain description, as libavfilter's parser reads them:
// each filter starts the text or follows ',' or ';' outside quotes, after its [labels].
std::vector<std::string> filterNames(const std::string& desc) {
    // For "[in]scale=w='min(640,iw)',hflip[out]" the result is "scale" and "hflip": the quoted
    // comma does not split, and the one after the closing quote does. An empty text gives no names
    // and so passes the check.
    std::vector<std::string> names;
    size_t i = 0;
    bool atStart = true;
    while (i < desc.size()) {
        if (atStart) {
            // Loops because a filter may have several input labels, as in "[a][b]overlay". An
            // unclosed '[' runs to the end of the text and leaves an empty name, which the caller
            // refuses.
            for (;;) {
                while (i < desc.size() && (desc[i] == ' ' || desc[i] == '\t' || desc[i] == '\n'))
                    ++i;
                if (i < desc.size() && desc[i] == '[') {
                    while (i < desc.size() && desc[i] != ']')
                        ++i;
                    if (i < desc.size()) ++i;
                    continue;
                }
                break;
            }
            std::string name;
            // Stopping at '@' drops an instance name, so "scale@big=2:2" is checked as "scale".
            while (i < desc.size() && desc[i] != '=' && desc[i] != ',' && desc[i] != ';' &&
                   desc[i] != '[' && desc[i] != ' ' && desc[i] != '@')
                name += desc[i++];
            names.push_back(name);
            // The delimiter is left unread for the branch below. In "a,,b" the second comma yields
            // an empty name, and clearing the flag lets the scan move past it.
            atStart = false;
            continue;
        }
        const char c = desc[i];
        if (c == '\\') {
            i += 2;
        } else if (c == '\'') {
            ++i;
            // A backslash is an ordinary character inside quotes, so only the next quote ends the
            // section.
            while (i < desc.size() && desc[i] != '\'')
                ++i;
            ++i;
        } else {
            if (c == ',' || c == ';') atStart = true;
            ++i;
        }
    }
    return names;
}

} // namespace

void CheckUserFilters(const std::string& desc) {
    for (const std::string& name : filterNames(desc)) {
        if (name.empty()) refuse("Invalid filter chain: '" + desc + "'");
        // Tested before the lookup, so a listed filter is reported as not allowed even when the
        // loaded libavfilter lacks it.
        for (const char* r : kRefusedFilters)
            if (name == r) refuse("The filter '" + name + "' is not allowed");
        const AVFilter* f = ff().avfilter_get_by_name(name.c_str());
        if (!f) refuse("No such filter: '" + name + "'");
        // Filters with a variable number of inputs, such as hstack, also declare zero static
        // inputs; the flag tells them from true sources.
        if (f->nb_inputs == 0 && !(f->flags & AVFILTER_FLAG_DYNAMIC_INPUTS))
            refuse("The source filter '" + name + "' is not allowed");
    }
}

} // namespace kv
