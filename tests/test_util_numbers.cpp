// Number parsing in the library's own arithmetic, and formatting by magnitude.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "util/numbers.h"

namespace {

// What one ParseDouble call must produce. end is an offset from the start of the text, so skipped
// leading characters count: "  -3 " ends at 4. It is 0 when no number was found, even after
// blanks.
struct ParseCase {
    std::string text;
    double value;
    size_t end; // characters consumed
    bool rangeError;
};

void ExpectParse(const ParseCase& c) {
    // ParseDouble does not clear errno, so a range error from an earlier case would otherwise be
    // taken for this one's.
    errno = 0;
    const char* end = nullptr;
    double value = ParseDouble(c.text.c_str(), &end);
    SCOPED_TRACE(testing::PrintToString(c.text));
    // Bit-exact: the parse's own rounding is the point.
    EXPECT_EQ(value, c.value);
    // -0.0 compares equal to 0.0, so the sign needs its own check.
    EXPECT_EQ(std::signbit(value), std::signbit(c.value));
    EXPECT_EQ(static_cast<size_t>(end - c.text.c_str()), c.end);
    EXPECT_EQ(errno == ERANGE, c.rangeError);
}

} // namespace

// The value for "0.3" is not the double nearest to 0.3, so swapping in the standard parser would
// fail here. A comma also serves as decimal point, but only one separator is taken: "1,234.5"
// stops at offset 5 with 1.234. D works as an exponent letter, and an exponent without digits is
// given back, so "5e+" ends at 1.
TEST(ParseDouble, SyntaxAndArithmetic) {
    const ParseCase cases[] = {
        {"0.3", 0.30000000000000004, 3, false},
        {"3.14159", 3.1415900000000003, 7, false},
        {"1.5", 1.5, 3, false},
        {"42", 42.0, 2, false},
        {"12,5", 12.5, 4, false},
        {"-2.5E3", -2500.0, 6, false},
        {"1D2", 100.0, 3, false},
        {"1d2", 100.0, 3, false},
        {"2e+2", 200.0, 4, false},
        {"5.", 5.0, 2, false},
        {".5", 0.5, 2, false},
        {",5", 0.5, 2, false},
        {"+7", 7.0, 2, false},
        {"-0", -0.0, 2, false},
        {"5e", 5.0, 1, false},
        {"5e+", 5.0, 1, false},
        {"5E-x", 5.0, 1, false},
        {"1.5.5", 1.5, 3, false},
        {"1,234.5", 1.234, 5, false},
        {"-.", 0.0, 0, false},
        {".", 0.0, 0, false},
        {"", 0.0, 0, false},
        {"   ", 0.0, 0, false},
        {"abc", 0.0, 0, false},
        {"+-1", 0.0, 0, false},
        {"0x10", 0.0, 1, false},
        {"inf", 0.0, 0, false},
        {"\t\n\x01\x7F 8", 8.0, 6, false},
        {"\xA0" "8", 0.0, 0, false},
        {"  -3 ", -3.0, 4, false},
    };
    for (const ParseCase& c : cases) ExpectParse(c);
}

// Overflow yields 4294967295.0 with the number's sign, not infinity, and underflow yields 0; both
// set ERANGE. Zero with a negative exponent is reported too ("0e-1"), while "0e5" is not. The
// exponent 4294967297 would wrap to 1 in 32 bits and give 10, so it has to be caught as too large.
TEST(ParseDouble, ExponentRange) {
    const ParseCase cases[] = {
        {"1e308", 9.999999999999998e307, 5, false},
        {"1e309", 4294967295.0, 5, true},
        {"1e400", 4294967295.0, 5, true},
        {"-1e400", -4294967295.0, 6, true},
        {"1e-307", 1.0000000000000171e-307, 6, false},
        {"1e-308", 0.0, 6, true},
        {"0e-1", 0.0, 4, true},
        {"0e5", 0.0, 3, false},
        {"0e2147483647", 0.0, 12, false},
        {"1e2147483647", 4294967295.0, 12, true},
        {"1e-2147483647", 0.0, 13, true},
        {"1e3000000000", 4294967295.0, 12, true},
        {"1e4294967297", 4294967295.0, 12, true},
        {"1e-3000000000", 4294967295.0, 13, true},
        {"-1e99999999999999999999999", -4294967295.0, 26, true},
    };
    for (const ParseCase& c : cases) ExpectParse(c);
}

TEST(ParseDouble, EndIsOptionalAndErrnoIsNeverCleared) {
    EXPECT_EQ(ParseDouble("2.5"), 2.5);
    errno = ERANGE;
    // A valid parse leaves the old ERANGE standing, so a caller who wants to test errno must zero
    // it first.
    EXPECT_EQ(ParseDouble("1"), 1.0);
    EXPECT_EQ(errno, ERANGE);
}

TEST(ParseDouble, HugeMantissaEndsWithoutHanging) {
    // 400 nines exceed the double range before any exponent is applied. The mantissa becomes
    // infinite and stays so under a negative exponent, while a positive one takes the overflow
    // path and gives 4294967295.0.
    std::string digits(400, '9');
    errno = 0;
    EXPECT_TRUE(std::isinf(ParseDouble(digits.c_str())));
    EXPECT_TRUE(std::isinf(ParseDouble((digits + "e-2000000000").c_str())));
    EXPECT_EQ(ParseDouble((digits + "e5").c_str()), 4294967295.0);
    EXPECT_EQ(errno, ERANGE);
}

// Success means that the parse reached the end of the text: leading blanks are fine, a trailing
// one is not. A range error does not count as failure, so "1e309" returns true.
TEST(StringToNumber, WholeTextOnly) {
    struct Case {
        const char* text;
        bool ok;
        double value; // stored even on false, unless marked untouched
        bool untouched;
    } cases[] = {
        {"  +7", true, 7.0, false},
        {"5 ", false, 5.0, false},
        {"1,234.5", false, 1.234, false},
        {"1e309", true, 4294967295.0, false},
        {"-2,5", true, -2.5, false},
        {"x", false, 0.0, false},
        {"", false, 0.0, true},
        {nullptr, false, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        // Matches no expected value, so a stored 0.0, as for "x", can be told from a variable that
        // was left alone.
        double value = 123.0;
        EXPECT_EQ(StringToDouble(c.text, value), c.ok);
        EXPECT_EQ(value, c.untouched ? 123.0 : c.value);
    }
}

// Unlike StringToDouble, a failed call stores nothing, so "5 " leaves 9. "1e39" fits a double but
// not a float and becomes infinity, still with true. "1e309" first becomes 4294967295.0, which
// rounds to 4294967296 as a float.
TEST(StringToNumber, FloatStoresOnlyOnSuccess) {
    struct Case {
        const char* text;
        bool ok;
        float value;
    } cases[] = {
        {"1e39", true, std::numeric_limits<float>::infinity()},
        {"-1e39", true, -std::numeric_limits<float>::infinity()},
        {"1e309", true, 4294967296.0f},
        {"0.5", true, 0.5f},
        {"3.4028235e38", true, std::numeric_limits<float>::max()},
        {"abc", false, 9.0f},
        {"5 ", false, 9.0f},
        {"", false, 9.0f},
        {nullptr, false, 9.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        float value = 9.0f;
        EXPECT_EQ(StringToFloat(c.text, value), c.ok);
        EXPECT_EQ(value, c.value);
    }
}

// Whole values get ".0" and others six decimals, until size or smallness forces an exponent with
// 16 decimals. 1e12 is still written out, but 1e12 + 0.5 is not. 1e19 takes the exponent form
// although it is whole, and 1e-17 is so close to zero that it prints as "0.0".
TEST(DoubleToString, FormatByMagnitude) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {3.0, "3.0"},
        {-7.0, "-7.0"},
        {2.5, "2.500000"},
        {123456.789, "123456.789000"},
        {0.00001, "0.000010"},
        {1e12, "1000000000000.0"},
        {1e12 + 0.5, "1.0000000000005000e+12"},
        {999999999999.5, "999999999999.500000"},
        {1e-6, "9.9999999999999995e-07"},
        {1e19, "1.0000000000000000e+19"},
        {-1e19, "-1.0000000000000000e+19"},
        {1e-17, "0.0"},
    };
    for (const Case& c : cases) {
        // The old text must be gone afterwards: the string is replaced, not appended to.
        std::string out = "old";
        DoubleToString(out, false, c.value);
        EXPECT_EQ(out, c.text) << c.value;
    }
    std::string out;
    DoubleToString(out, true, 2.5);
    EXPECT_EQ(out, "2.500000");
    DoubleToString(out, true, std::numeric_limits<double>::quiet_NaN());
    // Only "nan" is searched for, because C libraries differ in what they print around it.
    EXPECT_NE(out.find("nan"), std::string::npos) << out;
}
