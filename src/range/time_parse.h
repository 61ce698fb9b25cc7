// Reading a typed time "h:m:s" back into microseconds. The TimeSet dialog composes its
// six two-digit fields into such a text; the pieces are plain decimal numbers and are not
// limited to 59, so "00:90:00" is an hour and a half.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// Splits `text` into pieces at each `delimiter` the way a delimited-text list reads
// itself: characters 1-32 (space and the control characters) also end a piece and are
// skipped around pieces; a piece that starts with a double quote runs to the closing quote
// (two quotes in a row stand for one quote) and the quotes are dropped; a delimiter at the
// very end adds an empty last piece; a NUL ends the text.
std::vector<std::string> SplitDelimitedText(std::string_view text, char delimiter);

// The decimal number a piece states: optional sign, digits with at most one
// `decimalPoint`, optional exponent (e or E, optional sign, digits); nothing else, no
// surrounding spaces. Returns false when the piece is not such a number.
bool ParseDecimal(std::string_view piece, std::string_view decimalPoint, double& value);

// The time a text "hours:minutes:seconds" states, in microseconds (UTF-8 text; the pieces
// are decimal numbers written with `decimalPoint`). Each piece's product (hours x 3.6e9,
// minutes x 6e7, seconds x 1e6) is rounded on its own to the nearest integer, halves to
// even, and the products are added. Returns -1 when the text is no valid time: shorter
// than 8 characters, not exactly three pieces (SplitDelimitedText at ':'), a piece that is
// not a number or that states exactly -1, or a result beyond the signed 64-bit range.
// Other negative pieces count as they are.
int64_t ParseTimeText(std::string_view text, std::string_view decimalPoint = ".");

} // namespace kv
