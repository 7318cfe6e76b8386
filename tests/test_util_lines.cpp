// Lines of texts and text files: line ends, text mode, the line readers.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32.h"
#include "support/temp_dir.h"
#include "util/lines.h"

using testing_support::TempDir;
using Lines = std::vector<std::string>;

// CR and LF are removed one by one wherever they stand, so the reversed pair \n\r goes as well.
// The narrow and wide overloads behave alike.
TEST(Lines, RemoveNewlines) {
    std::string text = "a\r\nb\n\rc";
    RemoveNewlines(text);
    EXPECT_EQ(text, "abc");
    std::string plain = "no line ends";
    RemoveNewlines(plain);
    EXPECT_EQ(plain, "no line ends");
    std::wstring wide = L"\r\r\u00e9\n";
    RemoveNewlines(wide);
    EXPECT_EQ(wide, L"\u00e9");
}

// CR, LF and CRLF each end one line, and an end at the very end of the text starts no further
// line. A single final zero byte is dropped, but still counts as a last line: "a\n\0" gives "a"
// and "", where "a\n" gives only "a". The result is false when a non-empty text leaves no lines,
// as "\n" does with skipEmpty; the empty text returns true.
TEST(Lines, SplitLines) {
    struct Case {
        std::string text;
        bool skipEmpty;
        Lines lines;
        bool result;
    } cases[] = {
        {"", false, {}, true},
        {"a\nb", false, {"a", "b"}, true},
        {"a\n", false, {"a"}, true},
        {"a\r\nb\r\n", false, {"a", "b"}, true},
        {"a\n\nb", false, {"a", "", "b"}, true},
        {"a\n\nb", true, {"a", "b"}, true},
        {"\n", false, {""}, true},
        {"\n", true, {}, false},
        {"a\rb", false, {"a", "b"}, true},
        {"a\r\rb", false, {"a", "", "b"}, true},
        {"a\r\rb", true, {"a", "b"}, true},
        {"a\r", false, {"a"}, true},
        {std::string("ab\0", 3), false, {"ab"}, true},
        {std::string("a\0b", 3), false, {std::string("a\0b", 3)}, true},
        {std::string("\0", 1), false, {""}, true},
        {std::string("\0", 1), true, {}, false},
        {std::string("a\n\0", 3), false, {"a", ""}, true},
    };
    for (const Case& c : cases) {
        // SplitLines replaces the old contents, unlike the file readers below, which append.
        Lines lines{"stale"};
        EXPECT_EQ(SplitLines(c.text, lines, c.skipEmpty), c.result) << testing::PrintToString(c.text);
        EXPECT_EQ(lines, c.lines) << testing::PrintToString(c.text) << " skip " << c.skipEmpty;
    }
}

// In "y\r\r\n" the first CR ends y and the CRLF then ends an empty line. A final CR yields no
// extra line. The byte \xFF is data, although as a signed char it would equal EOF.
TEST(Lines, GetLineOverBinaryStream) {
    // Binary mode, so GetLine sees every CR itself.
    struct Case {
        std::string bytes;
        std::vector<std::pair<std::string, bool>> calls; // the last one is always ("", false)
    } cases[] = {
        {"x\ny", {{"x", true}, {"y", true}, {"", false}, {"", false}}},
        {"\n\n", {{"", true}, {"", true}, {"", false}}},
        {"x\ry", {{"x", true}, {"y", true}, {"", false}}},
        {"x\r", {{"x", true}, {"", false}, {"", false}}},
        {"x\r\ny\r\r\nz", {{"x", true}, {"y", true}, {"", true}, {"z", true}, {"", false}}},
        {"", {{"", false}}},
        {std::string("a\0b\n\xFF", 5), {{std::string("a\0b", 3), true}, {"\xFF", true}, {"", false}}},
    };
    TempDir dir;
    int i = 0;
    for (const Case& c : cases) {
        std::wstring path = dir.Write("g" + std::to_string(i++), c.bytes);
        FILE* f = _wfopen(path.c_str(), L"rb");
        ASSERT_NE(f, nullptr);
        // The string is overwritten on each call, also at the end of input, where it must come
        // back empty along with false.
        std::string line = "stale";
        for (const auto& call : c.calls) {
            EXPECT_EQ(GetLine(f, line), call.second) << testing::PrintToString(c.bytes);
            EXPECT_EQ(line, call.first) << testing::PrintToString(c.bytes);
        }
        std::fclose(f);
    }
}

// A lone CR ends a line in these readers too, and a last line without an end is kept. A leading
// byte order mark is not removed; it stays at the front of the first line.
TEST(Lines, FileReadersUseTextMode) {
    TempDir dir;
    struct Case {
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"a\nb\x1A" "c\nd", {"a", "b"}}, // Ctrl-Z ends the input
        {"\x1A" "hidden", {}},
        {"\xEF\xBB\xBF" "x\n", {"\xEF\xBB\xBF" "x"}},
        {"", {}},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::wstring path = dir.Write("t" + std::to_string(i++), c.bytes);
        // The readers add to the vector, so earlier lines must stay in front of the new ones.
        Lines lines{"kept"};
        // An empty file, or one that starts with Ctrl-Z, is still a success with no lines added.
        EXPECT_TRUE(ReadLinesNarrow(path, lines));
        Lines expected{"kept"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(lines, expected) << testing::PrintToString(c.bytes);
    }
}

TEST(Lines, WideReadersConvertFromUtf8) {
    TempDir dir;
    // Mixes CRLF and LF and repeats b, so that the vector reader can be seen to keep duplicates in
    // file order.
    std::wstring path = dir.Write("w.txt", std::string("\xEF\xBB\xBF" "caf\xC3\xA9\r\nb\na\nb\n"));
    std::vector<std::wstring> lines{L"kept"};
    EXPECT_TRUE(ReadLinesWide(path, lines));
    // The byte order mark is converted like any other character and becomes U+FEFF at the start of
    // the first line.
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"kept", L"\uFEFF" L"caf\u00e9", L"b", L"a", L"b"}));

    std::wstring setPath = dir.Write("s.txt", std::string("b\na\nb"));
    WideStringSet set{L"z"};
    EXPECT_TRUE(ReadLinesToWideSet(setPath, set));
    // The same reader rules feed a set here: the second b merges with the first, and z from before
    // the call remains.
    EXPECT_EQ(set, (WideStringSet{L"a", L"b", L"z"}));
}

TEST(Lines, WideSetOrdersBy16BitUnits) {
    // U+1F600 is the pair D83D DE00, so it sorts before U+E000 and U+FF01 on both targets.
    TempDir dir;
    // "ab" is written before "a", and the emoji with a trailing z comes last, so prefixes are
    // checked for sorting first as well.
    std::wstring path = dir.Write("o.txt", std::string("\xEF\xBC\x81\n\xF0\x9F\x98\x80\n\xEE\x80\x80\nab\na\n"
                                                        "\xF0\x9F\x98\x80z\n"));
    WideStringSet set;
    EXPECT_TRUE(ReadLinesToWideSet(path, set));
    // Read out through a vector, since comparing two sets would not expose a wrong order.
    EXPECT_EQ(std::vector<std::wstring>(set.begin(), set.end()),
              (std::vector<std::wstring>{L"a", L"ab", L"\U0001F600", L"\U0001F600z", L"\uE000", L"\uFF01"}));
}

// A prefix sorts before the longer text, and equal texts are not less than each other, which
// std::set needs to recognise duplicates. U+D7FF sorts before U+10000 because that character
// starts with the unit D800. U+1F600 starts with D83D and so sorts before U+FF01, though its code
// point is larger.
TEST(Lines, WideStringOrder) {
    struct Case {
        std::wstring a, b;
        bool less;
    } cases[] = {
        {L"", L"", false},
        {L"", L"a", true},
        {L"ab", L"a", false},
        {L"a", L"ab", true},
        {L"\U0001F600", L"\uFF01", true},
        {L"\uFF01", L"\U0001F600", false},
        {L"\uD7FF", L"\U00010000", true},
        {L"\U00010000", L"\U0010FFFF", true},
        {L"\U0001F600", L"\U0001F600", false},
        {L"\U0001F600", L"\U0001F600a", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WideStringLess()(c.a, c.b), c.less) << testing::PrintToString(c.a) << " < " << testing::PrintToString(c.b);
}

// The text is appended to what the string holds, and each line gets a "\n", the last one too:
// "a\r\nb" adds "a\nb\n". An empty file adds nothing, not even a line end.
TEST(Lines, ReadWholeText) {
    TempDir dir;
    std::string text = "pre|";
    EXPECT_TRUE(ReadWholeText(dir.Write("a.txt", std::string("a\r\nb")), text));
    EXPECT_EQ(text, "pre|a\nb\n");
    std::string same = "same";
    EXPECT_TRUE(ReadWholeText(dir.Write("empty.txt", std::string()), same));
    EXPECT_EQ(same, "same");
}

// A directory fails just as a missing file does. The outputs are reused for both paths and
// compared once after the loop, so a change made by either path would show.
TEST(Lines, UnopenablePathsLeaveOutputAlone) {
    TempDir dir;
    Lines narrow{"n"};
    std::vector<std::wstring> wide{L"w"};
    WideStringSet set{L"s"};
    std::string text = "t";
    for (const std::wstring& path : {dir.WPath("missing.txt"), testing_support::Widen(dir.Root())}) {
        EXPECT_FALSE(ReadLinesNarrow(path, narrow));
        EXPECT_FALSE(ReadLinesWide(path, wide));
        EXPECT_FALSE(ReadLinesToWideSet(path, set));
        EXPECT_FALSE(ReadWholeText(path, text));
    }
    EXPECT_FALSE(ReadLinesNarrowPath(dir.Path("missing.txt"), narrow));
    EXPECT_EQ(narrow, Lines{"n"});
    EXPECT_EQ(wide, std::vector<std::wstring>{L"w"});
    EXPECT_EQ(set, WideStringSet{L"s"});
    EXPECT_EQ(text, "t");
}

// This variant takes the path as a narrow string, hence dir.Path instead of dir.WPath; line
// handling is the same.
TEST(Lines, NarrowPathReader) {
    TempDir dir;
    dir.Write("n.txt", std::string("one\r\ntwo"));
    Lines lines;
    EXPECT_TRUE(ReadLinesNarrowPath(dir.Path("n.txt"), lines));
    EXPECT_EQ(lines, (Lines{"one", "two"}));
}
