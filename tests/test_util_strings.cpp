// Splitting, replacing and the small text transforms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/strings.h"

using Pieces = std::vector<std::string>;

TEST(SplitString, Pieces) {
    struct Case {
        std::string text, delimiter;
        Pieces before, after;
    } cases[] = {
        {"a,b,c", ",", {}, {"a", "b", "c"}},
        {"a,,b", ",", {}, {"a", "", "b"}},
        {",a,", ",", {}, {"", "a", ""}},
        {",", ",", {}, {"", ""}},
        {"a--b--", "--", {}, {"a", "b", ""}},
        {"aaa", "aa", {}, {"", "a"}},
        {"abc", "x", {}, {"abc"}},
        {"abc", "x", {"old"}, {"old"}},
        {"", ",", {}, {""}},
        {"", ",", {"old"}, {"old"}},
        {"ab", "abc", {}, {"ab"}},
        {"a,b", ",", {"old"}, {"old", "a", "b"}},
        {"abc", "", {}, {"abc"}}, // an empty delimiter is never found
    };
    for (const Case& c : cases) {
        Pieces pieces = c.before;
        SplitString(c.text, c.delimiter, pieces);
        EXPECT_EQ(pieces, c.after) << c.text << " / " << c.delimiter;
    }
}

TEST(SplitString, WideMatchesNarrow) {
    std::vector<std::wstring> pieces;
    SplitWideString(L"x\u00e9\u00e9y\u00e9", L"\u00e9", pieces);
    EXPECT_EQ(pieces, (std::vector<std::wstring>{L"x", L"", L"y", L""}));
    std::vector<std::wstring> kept{L"k"};
    SplitWideString(L"none", L";", kept);
    EXPECT_EQ(kept, (std::vector<std::wstring>{L"k"}));
}

TEST(ReplaceAll, Cases) {
    struct Case {
        std::string text, from, to, expected;
    } cases[] = {
        {"a.b.c", ".", "::", "a::b::c"},
        {"cat", "a", "aa", "caat"}, // text brought in by to is not searched
        {"xax", "a", "", "xx"},
        {"a", "a", "bcd", "bcd"},
        {"abc", "z", "y", "abc"},
        {"", "a", "b", ""},
        {"aaaa", "aa", "b", "bb"},
        {"abc", "", "z", "abc"},
    };
    for (const Case& c : cases) {
        std::string out = "junk";
        ReplaceAll(c.text, out, c.from, c.to);
        EXPECT_EQ(out, c.expected) << c.text;
        std::string same = c.text;
        ReplaceAll(same, same, c.from, c.to);
        EXPECT_EQ(same, c.expected) << c.text;
    }
    std::wstring wide = L"a\\b\\c";
    ReplaceAllWide(wide, wide, L"\\", L"\\\\");
    EXPECT_EQ(wide, L"a\\\\b\\\\c");
}

TEST(TextTransforms, CopyAndInPlaceAgree) {
    using Transform = void (*)(const std::string&, std::string&);
    struct Case {
        Transform transform;
        std::string input, expected;
    } cases[] = {
        {ToForwardSlashes, "\\\\server\\share\\x", "//server/share/x"},
        {ToForwardSlashes, "", ""},
        {TrimLeft, "  a b  ", "a b  "},
        {TrimRight, "  a b  ", "  a b"},
        {Trim, "  a b  ", "a b"},
        {TrimLeft, "    ", ""},
        {TrimRight, "    ", ""},
        {Trim, "    ", ""},
        {TrimLeft, "\t\t", "\t\t"},
        {TrimRight, "\t\t", "\t\t"},
        {Trim, "\t\t", ""},
        {Trim, std::string("\0\r\n x \x1F\x20", 8), "x"},
        {Trim, "\x7F" "a\x80", "\x7F" "a\x80"},
        {Trim, "", ""},
        {ToLower, "MiXeD 123 \xC9", "mixed 123 \xC9"},
        {ToUpper, "MiXeD 123 \xE9", "MIXED 123 \xE9"},
        {ToLower, "", ""},
    };
    for (const Case& c : cases) {
        std::string out = "junk";
        c.transform(c.input, out);
        EXPECT_EQ(out, c.expected) << testing::PrintToString(c.input);
        std::string same = c.input;
        c.transform(same, same);
        EXPECT_EQ(same, c.expected) << testing::PrintToString(c.input);
    }
}

TEST(TextTransforms, WideAndCStringForms) {
    std::wstring w = L"A\\b\\C";
    std::wstring out;
    ToForwardSlashes(w, out);
    EXPECT_EQ(out, L"A/b/C");
    ToLower(w, w);
    EXPECT_EQ(w, L"a\\b\\c");
    ToUpper(w, out);
    EXPECT_EQ(out, L"A\\B\\C");

    std::string narrow = "junk";
    ToForwardSlashes("c:\\x\\y", narrow);
    EXPECT_EQ(narrow, "c:/x/y");
}

TEST(TextTransforms, XmlEscape) {
    EXPECT_EQ(XmlEscape(""), "");
    EXPECT_EQ(XmlEscape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
    EXPECT_EQ(XmlEscape("&lt;"), "&amp;lt;");
    EXPECT_EQ(XmlEscape("caf\xC3\xA9\x01"), "caf\xC3\xA9\x01");
    EXPECT_STREQ(xmlEntities[0].entity, "&amp;");
    EXPECT_STREQ(xmlEntities[4].character, "'");
}

TEST(TextTransforms, InPlaceReplacements) {
    char text[] = "1,5,,x";
    CommaToPoint(text);
    EXPECT_STREQ(text, "1.5..x");
    char plain[] = "abc";
    CommaToPoint(plain);
    EXPECT_STREQ(plain, "abc");

    wchar_t name[] = L"a b c\0 d";
    ReplaceWithUnderscore(L' ', name);
    EXPECT_EQ(std::wstring(name, 8), std::wstring(L"a_b_c\0 d", 8)); // stops at the terminator
    ReplaceWithUnderscore(L'_', name);
    EXPECT_EQ(std::wstring(name), L"a_b_c");
    ReplaceWithUnderscore(L'\0', name);
    EXPECT_EQ(std::wstring(name, 8), std::wstring(L"a_b_c\0 d", 8));
}
