// Fuzzes the transcoding engine's option strings: splitting into words, quoting a value
// so that splitting gives it back unchanged, and reading input and output options (as
// AddTask and SetOutput do), with and without stopping at the first invalid option.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "media/ff_loader.h"
#include "media/ff_options.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!kv::TFFLoader::instance().LoadAVLib("/nonexistent-LibAV", kv::EncoderLibraries)) {
        std::fprintf(stderr, "fuzz_options: %s\n", kv::TFFLoader::instance().LastErrMsg().c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // A quoted value reads back as exactly one word, the value itself.
    if (text.find('\0') == std::string_view::npos) {
        const std::vector<std::string> words = kv::SplitCommandLine(kv::QuoteWord(text));
        if (words.size() != 1 || words[0] != text) std::abort();
    }
    kv::SplitCommandLine(text);

    for (bool halt : {true, false}) {
        std::vector<std::string> errors;
        kv::InputSettings in;
        kv::ParseInputOptions(text, in, errors, halt);
        kv::OutputSettings out;
        kv::ParseOutputOptions(text, out, errors, halt);
    }
    return 0;
}
