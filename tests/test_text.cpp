// Encoding detection and wide/narrow conversion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32.h"
#include "support/temp_dir.h"
#include "text/text.h"

using testing_support::TempDir;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::string Repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

std::wstring Repeat(const std::wstring& s, size_t n) {
    std::wstring out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

} // namespace

TEST(Text, NamesAndBomTable) {
    EXPECT_STREQ(encodingNames[0], "UTF8");
    EXPECT_STREQ(encodingNames[10], "UNKNOWN_8BIT");
    EXPECT_STREQ(encodingNames[12], "WINDOWS_LATIN/CP_ACP");
    EXPECT_STREQ(encodingNames[13], "OEM");
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(bomTable[i].encoding, i);
}

TEST(Text, DetectEncodingTable) {
    struct Case {
        std::string data;
        TextEncoding code;
        uint64_t bom;
    } cases[] = {
        {"", TextEncodingASCII, 0},
        {"plain 7-bit text\n", TextEncodingASCII, 0},
        {"\xEF\xBB\xBF" "AB", TextEncodingUTF8, 3},
        {"\xEF\xBB\xBF", TextEncodingUTF8, 0}, // too short for the BOM test, found by the scan
        {std::string("\xFF\xFE\0\0A\0\0\0", 8), TextEncodingUTF16LE, 2}, // never UTF32LE
        {std::string("\xFE\xFF\0A\0", 5), TextEncodingUTF16BE, 2},
        {std::string("\0\0\xFE\xFF\0", 5), TextEncodingUTF32BE, 4},
        {"+/v8-", TextEncodingUTF7, 3},
        {"\xF7\x64\x4C" "ab", TextEncodingUTF1, 3},
        {"\xDD\x73\x66\x73" "a", TextEncodingUTF_EBCDIC, 4},
        {"\x0E\xFE\xFF" "ab", TextEncodingSCSU, 3},
        {"\xFB\xEE\x28" "ab", TextEncodingBOCU1, 3},
        {"\xFE\xFF", TextEncodingUTF8, 0}, // short: scanned, FE then FF looks like UTF-8
        {"\xC3\xA9", TextEncodingUTF8, 0},
        {"caf\xC3\xA9 au lait", TextEncodingUTF8, 0},
        {"\xE9 ", TextEncodingWindowsLatin, 0},
        {"ab\x80\xC0", TextEncodingWindowsLatin, 0}, // a lead byte at the very end has no follower
    };
    for (const Case& c : cases) {
        uint64_t bom = 99;
        auto data = Bytes(c.data);
        EXPECT_EQ(DetectEncoding(data.data(), data.size(), &bom, nullptr), c.code) << testing::PrintToString(c.data);
        EXPECT_EQ(bom, c.bom) << testing::PrintToString(c.data);
    }
}

TEST(Text, DetectEncodingLogAppends) {
    std::string log = "before|";
    uint64_t bom = 0;
    const uint8_t latin[] = {0xE9, 0x20};
    EXPECT_EQ(DetectEncoding(latin, 2, &bom, &log), TextEncodingWindowsLatin);
    EXPECT_EQ(log, "before|Binary detected! off:0 = 233 Exhausted heuristics! Will use WINDOWS LATIN encoding!\n");

    log.clear();
    const uint8_t utf8[] = {'a', 'b', 0xC3, 0xA9};
    EXPECT_EQ(DetectEncoding(utf8, 4, &bom, &log), TextEncodingUTF8);
    EXPECT_EQ(log, "Binary detected! off:2 = 195 brute force detected UTF-8!\n");

    log.clear();
    const uint8_t ascii[] = {'a', 'b'};
    EXPECT_EQ(DetectEncoding(ascii, 2, &bom, &log), TextEncodingASCII);
    EXPECT_EQ(log, "");
}

TEST(Text, DetectFileBOM) {
    TempDir dir;
    struct Case {
        std::string bytes;
        bool found;
        TextEncoding code;
        uint64_t bom;
    } cases[] = {
        {"\xEF\xBB\xBF" "A", true, TextEncodingUTF8, 3},
        {std::string("\xFF\xFE\0\0", 4), true, TextEncodingUTF16LE, 2},
        {std::string("\0\0\xFE\xFF", 4), true, TextEncodingUTF32BE, 4},
        {"\xEF\xBB\xBF", false, 0, 0}, // fewer than four bytes
        {"abcd", false, 0, 0},
        {"", false, 0, 0},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::wstring path = dir.Write("f" + std::to_string(i++), c.bytes);
        TextEncoding code = 77;
        uint64_t bom = 77;
        EXPECT_EQ(DetectFileBOM(path, &code, &bom), c.found) << testing::PrintToString(c.bytes);
        EXPECT_EQ(code, c.found ? c.code : 77u);
        EXPECT_EQ(bom, c.found ? c.bom : 77u);
    }
    TextEncoding code = 77;
    uint64_t bom = 77;
    EXPECT_FALSE(DetectFileBOM(dir.WPath("missing"), &code, &bom));
    EXPECT_EQ(code, 77u);
    EXPECT_EQ(bom, 77u);
}

TEST(Text, WideToNarrowCodePages) {
    struct Case {
        std::wstring text;
        TextEncoding code;
        std::string expected;
    } cases[] = {
        {L"", TextEncodingUTF8, ""},
        {L"caf\u00e9 \u20ac", TextEncodingUTF8, "caf\xC3\xA9 \xE2\x82\xAC"},
        {L"\U0001F600", TextEncodingUTF16LE, "\xF0\x9F\x98\x80"}, // every other code is UTF-8
        {std::wstring(L"ab\0cd", 5), TextEncodingUTF8, "ab"},     // cut at the first NUL
        {L"a+b", TextEncodingUTF7, "a+-b"},
        {L"caf\u00e9", TextEncodingASCII, "caf\xE9"},
        {L"caf\u00e9", TextEncodingWindowsLatin, "caf\xE9"},
        {L"caf\u00e9", TextEncodingOEM, "caf\x82"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WideToNarrow(c.text, c.code), c.expected) << c.code;
        EXPECT_EQ(WideToNarrowSized(c.text, 1, c.code), c.expected) << c.code;
        EXPECT_EQ(WideToNarrowForward(c.text, c.code), c.expected) << c.code;
    }
}

TEST(Text, WideToNarrowShortAndLongTexts) {
    // Around the 1024-unit switch from the stack buffer to the heap, with results of up to four
    // bytes per unit.
    for (size_t n : {1u, 1000u, 1023u, 1024u, 2000u}) {
        // Compared as booleans: a failure would otherwise print thousands of units.
        EXPECT_TRUE(WideToNarrow(std::wstring(n, L'x'), TextEncodingUTF8) == std::string(n, 'x')) << n;
        EXPECT_TRUE(WideToNarrow(std::wstring(n, L'\u20ac'), TextEncodingUTF8) == Repeat("\xE2\x82\xAC", n)) << n;
        EXPECT_TRUE(WideToNarrow(Repeat(L"\U0001F600", n), TextEncodingUTF8) == Repeat("\xF0\x9F\x98\x80", n)) << n;
    }
    std::wstring cut = std::wstring(1500, L'a') + L'\0' + std::wstring(600, L'b');
    EXPECT_TRUE(WideToNarrow(cut, TextEncodingUTF8) == std::string(1500, 'a'));
}

TEST(Text, WideToNarrowUtf7ExpandsWithoutFailing) {
    // UTF-7 is the widest code page: a lone supplementary character takes eight bytes and "+"
    // takes two. Short and long texts must both convert and read back unchanged.
    for (size_t n : {1u, 500u, 1000u}) {
        std::wstring text = Repeat(L"\U0001F600+", n);
        std::string narrow = WideToNarrow(text, TextEncodingUTF7);
        ASSERT_NE(narrow.rfind("TAVSConv_ERROR", 0), 0u) << narrow;
        wchar_t back[4096];
        int got = MultiByteToWideChar(CP_UTF7, 0, narrow.c_str(), -1, back, 4096);
        ASSERT_GT(got, 0) << n;
        EXPECT_TRUE(std::wstring(back) == text) << n;
    }
}

TEST(Text, Utf8ToWide) {
    struct Case {
        std::string text;
        std::wstring expected;
    } cases[] = {
        {"", L""},
        {"caf\xC3\xA9", L"caf\u00e9"},
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", L"\u20ac\U0001F600"},
        {std::string("ab\0cd", 5), L"ab"},
        {"a\xFF" "b", L"a\uFFFDb"}, // invalid bytes as the platform converts them
        {"\xEF\xBB\xBF" "x", L"\uFEFFx"},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8ToWide(c.text), c.expected) << testing::PrintToString(c.text);

    for (size_t n : {1u, 255u, 256u, 1023u, 1024u, 2000u}) {
        EXPECT_TRUE(Utf8ToWide(std::string(n, 'q')) == std::wstring(n, L'q')) << n;
        EXPECT_TRUE(Utf8ToWide(Repeat("\xC3\xA9", n)) == std::wstring(n, L'\u00e9')) << n;
        EXPECT_TRUE(Utf8ToWide(Repeat("\xF0\x9F\x98\x80", n)) == Repeat(L"\U0001F600", n)) << n;
    }
    EXPECT_EQ(Utf8CStringToWide(nullptr), L"");
    EXPECT_EQ(Utf8CStringToWide("\xC3\xA9t\xC3\xA9"), L"\u00e9t\u00e9");
}

TEST(Text, Ucs2ToUtf8) {
    struct Case {
        std::wstring text;
        std::string expected;
    } cases[] = {
        {L"", ""},
        {L"A\u00e9\u20ac", "A\xC3\xA9\xE2\x82\xAC"},
        {L"\u007f\u0080\u07ff\u0800\uffff", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {L"A\U00010000B", "A"}, // stops before a character outside the BMP
        {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(Ucs2ToUtf8(c.text), c.expected) << testing::PrintToString(c.expected);
    std::wstring lowSurrogate(1, static_cast<wchar_t>(0xDC00));
    EXPECT_EQ(Ucs2ToUtf8(L"x" + lowSurrogate), "x\xED\xB0\x80");
    std::wstring highSurrogate(1, static_cast<wchar_t>(0xDBFF));
    EXPECT_EQ(Ucs2ToUtf8(L"x" + highSurrogate + L"y"), "x");

    EXPECT_EQ(WideCStringToUtf8(nullptr), "");
    EXPECT_EQ(WideCStringToUtf8(L"\u00e9"), "\xC3\xA9");

    const int32_t units[] = {0x41, 0x10000 + 0x41, 0x20AC, 0, 0x42};
    EXPECT_EQ(Utf32ToUtf8(units), "AA\xE2\x82\xAC");
    const int32_t none[] = {0};
    EXPECT_EQ(Utf32ToUtf8(none), "");
}
