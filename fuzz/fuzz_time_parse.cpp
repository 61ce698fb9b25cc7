// Fuzzes the reading of typed times: ParseTimeText with both decimal points, and the
// splitting and number reading under it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "range/time_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    for (std::string_view point : {".", ","}) {
        const int64_t t = kv::ParseTimeText(text, point);
        // Texts shorter than 8 characters are never times.
        if (text.size() < 8 && t != -1) std::abort();
    }
    for (char delimiter : {':', ','}) {
        for (const std::string& piece : kv::SplitDelimitedText(text, delimiter)) {
            double value = 0;
            kv::ParseDecimal(piece, ".", value);
        }
    }
    double value = 0;
    kv::ParseDecimal(text, ",", value);
    return 0;
}
