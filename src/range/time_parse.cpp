// The time parser behind the TimeSet dialog. The text is split like a delimited-text list
// (so spaces also separate pieces), each piece is read as a decimal number in the user's
// notation, and the three products are rounded and summed in 64-bit integers.
#include "range/time_parse.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace kv {

namespace {

bool isBlank(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a quoted piece starting at the quote text[i]; returns the index after the closing
// quote (or the end of the text when the quote is never closed).
size_t readQuoted(std::string_view text, size_t i, std::string& piece) {
    ++i;
    while (i < text.size()) {
        if (text[i] != '"') {
            piece += text[i++];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
            piece += '"';
            i += 2;
        } else {
            return i + 1;
        }
    }
    return i;
}

// strtod in the "C" notation whatever the process locale is (a Qt program takes the
// user's locale at start, and strtod would follow it).
double strtodC(const std::string& text) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return strtod_l(text.c_str(), nullptr, cLocale);
}

// Characters of a UTF-8 text (its bytes that do not continue a character).
size_t characterCount(std::string_view text) {
    size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

// value x factor rounded halves to even into `out`; false when it does not fit.
bool roundedProduct(double value, double factor, int64_t& out) {
    const double product = std::nearbyint(value * factor);
    // 2^63 is the first double beyond the signed 64-bit range.
    constexpr double kLimit = 9223372036854775808.0;
    if (!(product >= -kLimit && product < kLimit)) return false;
    out = static_cast<int64_t>(product);
    return true;
}

} // namespace

std::vector<std::string> SplitDelimitedText(std::string_view text, char delimiter) {
    const size_t end = text.find('\0');
    if (end != std::string_view::npos) text = text.substr(0, end);

    std::vector<std::string> pieces;
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    while (i < text.size()) {
        std::string piece;
        if (text[i] == '"') {
            i = readQuoted(text, i, piece);
        } else {
            const size_t start = i;
            while (i < text.size() && !isBlank(text[i]) && text[i] != delimiter)
                ++i;
            piece.assign(text.substr(start, i - start));
        }
        pieces.push_back(std::move(piece));
        while (i < text.size() && isBlank(text[i]))
            ++i;
        if (i < text.size() && text[i] == delimiter) {
            if (i + 1 == text.size()) pieces.emplace_back();
            do {
                ++i;
            } while (i < text.size() && isBlank(text[i]));
        }
    }
    return pieces;
}

bool ParseDecimal(std::string_view piece, std::string_view decimalPoint, double& value) {
    // Checked by hand, then handed to strtod in the "C" notation: strtod alone would also
    // take "inf", "nan", hexadecimal numbers and leading spaces.
    std::string normalised;
    size_t i = 0;
    if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) normalised += piece[i++];
    bool mantissaDigits = false;
    bool pointSeen = false;
    while (i < piece.size()) {
        if (isDigit(piece[i])) {
            normalised += piece[i++];
            mantissaDigits = true;
        } else if (!pointSeen && !decimalPoint.empty() &&
                   piece.substr(i, decimalPoint.size()) == decimalPoint) {
            normalised += '.';
            i += decimalPoint.size();
            pointSeen = true;
        } else {
            break;
        }
    }
    if (!mantissaDigits) return false;
    if (i < piece.size() && (piece[i] == 'e' || piece[i] == 'E')) {
        normalised += 'e';
        ++i;
        if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) normalised += piece[i++];
        bool exponentDigits = false;
        while (i < piece.size() && isDigit(piece[i])) {
            normalised += piece[i++];
            exponentDigits = true;
        }
        if (!exponentDigits) return false;
    }
    if (i != piece.size()) return false;
    value = strtodC(normalised);
    return true;
}

int64_t ParseTimeText(std::string_view text, std::string_view decimalPoint) {
    if (characterCount(text) < 8) return -1;
    const std::vector<std::string> pieces = SplitDelimitedText(text, ':');
    if (pieces.size() != 3) return -1;

    constexpr double kFactorsUs[3] = {60.0 * 60.0 * 1000000.0, 60.0 * 1000000.0, 1000000.0};
    int64_t totalUs = 0;
    for (size_t k = 0; k < 3; ++k) {
        double value = 0.0;
        if (!ParseDecimal(pieces[k], decimalPoint, value)) value = -1.0;
        if (value == -1.0) return -1;
        int64_t partUs = 0;
        if (!roundedProduct(value, kFactorsUs[k], partUs)) return -1;
        if (__builtin_add_overflow(totalUs, partUs, &totalUs)) return -1;
    }
    return totalUs;
}

} // namespace kv
