// How the programs read numbers from their command lines: one reading for all three.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "programs/common/arguments.h"

namespace s3m2qrn {
namespace {

// whole_number accepts a value only when all of the text is read as a number lying within low and
// high inclusive: a leading sign or white space is read, anything trailing is refused, so "0x10"
// stops at the x and fails, and leading zeros are fine ("00044100" gives 44100).
TEST(ProgramArguments, WholeNumbersAreTheWholeTextWithinTheRange) {
    struct Case {
        std::string text;
        long low, high;
        std::optional<long> value;
    };
    const Case cases[] = {
        {"5", 1, 128, 5},
        {"128", 1, 128, 128},
        {"1", 1, 128, 1},
        {"0", 0, 255, 0},
        {"129", 1, 128, std::nullopt},
        {"0", 1, 128, std::nullopt},
        {"-1", 0, 255, std::nullopt},
        {"+5", 1, 128, 5},  // as the C library reads it
        {" 5", 1, 128, 5},  // leading white space too
        {"5 ", 1, 128, std::nullopt},
        {"5x", 1, 128, std::nullopt},
        {"0x10", 0, 255, std::nullopt},
        {"", 0, 255, std::nullopt},
        {"-", 0, 255, std::nullopt},
        {"99999999999999999999", 0, 255, std::nullopt},  // saturates, then out of range
        {"00044100", 8000, 192000, 44100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(whole_number(c.text, c.low, c.high), c.value) << '"' << c.text << '"';
    }
}

// qrninfo's options (4 digits) and the comparison's -maxinstr (6) take digits alone, as they
// always have: a sign or white space is refused there.
TEST(ProgramArguments, DigitsNumbersTakeDigitsAlone) {
    // max_digits counts leading zeros as digits: "00005" has five and fails at 4, while "000005"
    // has six and passes at 6; the range is fixed at 1 to 128 below, so "0" and "129" fail on
    // range.
    struct Case {
        std::string text;
        size_t max_digits;
        std::optional<long> value;
    };
    const Case cases[] = {
        {"5", 4, 5},
        {"0128", 4, 128},
        {"128", 4, 128},
        {"00005", 4, std::nullopt},
        {"000005", 6, 5},
        {"0000005", 6, std::nullopt},
        {"+5", 4, std::nullopt},
        {" 5", 4, std::nullopt},
        {"-0", 4, std::nullopt},
        {"5 ", 4, std::nullopt},
        {"", 4, std::nullopt},
        {"129", 4, std::nullopt},
        {"0", 4, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(digits_number(c.text, 1, 128, c.max_digits), c.value) << '"' << c.text << '"';
    }
}

// used counts every character consumed, leading spaces and sign included: "  -7z" uses two spaces,
// the sign and the 7, giving 4. Text beyond int32_t still counts all its digits but clamps to
// INT32_MAX or INT32_MIN; no digit at all, as in a bare "+", gives no number.
TEST(ProgramArguments, LeadingNumbersIgnoreWhatFollowsAndSaturate) {
    struct Case {
        std::string text;
        std::optional<int32_t> value;
        size_t used;
    };
    const Case cases[] = {
        {"12abc", 12, 2},
        {"  -7z", -7, 4},
        {"99", 99, 2},
        {"99999999999", INT32_MAX, 11},
        {"-99999999999", INT32_MIN, 12},
        {"abc", std::nullopt, 0},
        {"+", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const std::optional<LeadingNumber> n = leading_number(c.text);
        ASSERT_EQ(n.has_value(), c.value.has_value()) << c.text;
        if (!n) continue;
        EXPECT_EQ(n->value, *c.value) << c.text;
        EXPECT_EQ(n->used, c.used) << c.text;
    }
}

// The whole text must be read, and a value that overflows a double is refused rather than given as
// infinity.
TEST(ProgramArguments, DecimalNumbers) {
    EXPECT_EQ(decimal_number("2.5"), 2.5);
    EXPECT_EQ(decimal_number("1e3"), 1000.0);
    EXPECT_EQ(decimal_number("2x"), std::nullopt);
    EXPECT_EQ(decimal_number(""), std::nullopt);
    EXPECT_EQ(decimal_number("1e999"), std::nullopt);  // beyond a double
}

// value() takes the token after the one just returned as that option's value, so after "-o" it
// consumes "out" and the next token is "song.s3m"; with nothing left it returns nullptr. A lone
// "-" does not count as an option.
TEST(ProgramArguments, OptionsTakeTheirValues) {
    const std::vector<std::string> line = {"-o", "out", "song.s3m", "--seconds"};
    Arguments args(line);
    ASSERT_TRUE(args.more());
    EXPECT_EQ(args.next(), "-o");
    ASSERT_NE(args.value(), nullptr);
    EXPECT_EQ(args.next(), "song.s3m");
    EXPECT_EQ(args.next(), "--seconds");
    EXPECT_EQ(args.value(), nullptr);  // the option ends the line
    EXPECT_FALSE(args.more());
    EXPECT_TRUE(is_option("-o"));
    EXPECT_FALSE(is_option("-"));
    EXPECT_FALSE(is_option("song.s3m"));
}

}  // namespace
}  // namespace s3m2qrn
