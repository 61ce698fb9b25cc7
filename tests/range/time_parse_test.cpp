// The typed-time parser: its splitting (spaces and quotes included), pieces beyond 59, the
// -1 answers for short texts, wrong piece counts, non-numbers and a piece of exactly -1,
// rounding of each piece on its own, and the user's decimal separator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "range/time_parse.h"

namespace kv {
namespace {

TEST(ParseTimeText, Table) {
    struct Case {
        const char* text;
        int64_t expectedUs;
    };
    const Case cases[] = {
        {"00:00:00", 0},
        {"01:02:03", 3723000000},
        {"23:59:59", 86399000000},
        // Pieces are not limited to 59.
        {"00:90:00", 5400000000},
        {"00:01:30", 90000000},
        {"00:00:90", 90000000},
        {"99:99:99", 362439000000},
        // Too short: an edit emptied and left holds "0".
        {"0:00:00", -1},
        {"00:00:0", -1},
        {"", -1},
        // Not three pieces.
        {"00:00:00:00", -1},
        {"0000:000", -1},
        {"00000000", -1},
        {"00:00:00:", -1},
        // Non-numbers and empty pieces.
        {"aa:00:00", -1},
        {"00:0a:00", -1},
        {"00::0000", -1},
        {"00:00:inf", -1},
        {"00:00:0x10", -1},
        {"00:00:1e", -1},
        // A piece stating exactly -1 makes the whole text invalid, even before valid ones;
        // other negative pieces count as they are.
        {"-1:00:00", -1},
        {"00:-1:30", -1},
        {"-1.0:0:00", -1},
        {"00:-2:00", -120000000},
        {"+1:00:00", 3600000000},
        // Decimal pieces and exponents.
        {"1.5:00:00", 5400000000},
        {"00:00:1e1", 10000000},
        {"00:00:.5", 500000},
        {"00:00:1.", 1000000},
        // Each product is rounded on its own: 0.36 us and 0.4 us both round to 0, though
        // their sum would round to 1.
        {"00:0.000000006:0.0000004", 0},
        {"00:00:0.0000006", 1},
        // Spaces and control characters separate pieces too; quotes group a piece.
        {"00 00:00", 0},
        {"00:00: 07", 7000000},
        {"  01:00:00  ", 3600000000},
        {"00:00\t05:", -1},
        {"\"01\":02:03", 3723000000},
        {"\"1 2\":00:00", -1},
        // Beyond the signed 64-bit range.
        {"9999999999:00:00", -1},
        {"2562047788:00:55", -1},
        {"2562047788:00:54", 9223372036854000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        EXPECT_EQ(ParseTimeText(c.text), c.expectedUs);
    }
}

TEST(ParseTimeText, ReadsTheUsersDecimalSeparator) {
    EXPECT_EQ(ParseTimeText("1,5:00:00", ","), 5400000000);
    EXPECT_EQ(ParseTimeText("1.5:00:00", ","), -1);
    EXPECT_EQ(ParseTimeText("1,5:00:00", "."), -1);
    EXPECT_EQ(ParseTimeText("00:00:07", ","), 7000000);
}

TEST(ParseTimeText, CountsCharactersNotBytes) {
    // Seven characters, nine bytes: too short, whatever the pieces say.
    EXPECT_EQ(ParseTimeText("\xC3\xA9\xC3\xA9:00:0"), -1);
}

TEST(SplitDelimitedText, Table) {
    using Pieces = std::vector<std::string>;
    struct Case {
        std::string text;
        Pieces pieces;
    };
    const Case cases[] = {
        {"a:b:c", {"a", "b", "c"}},
        {"a::c", {"a", "", "c"}},
        {":a", {"", "a"}},
        {"a:", {"a", ""}},
        {"a: ", {"a"}},
        {"a b:c", {"a", "b", "c"}},
        {" a : b ", {"a", "b"}},
        {"\"a b\":c", {"a b", "c"}},
        {"\"a\"\"b\":c", {"a\"b", "c"}},
        {"\"a\"b:c", {"a", "b", "c"}},
        {"\"ab", {"ab"}},
        {std::string("a:b\0:c", 6), {"a", "b"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        EXPECT_EQ(SplitDelimitedText(c.text, ':'), c.pieces);
    }
}

} // namespace
} // namespace kv
