// Code-page conversion through the platform.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Converts text between code pages and wide strings and compares the results with known encodings,
// error codes and round trips. ToWide and ToNarrow first ask for the length without a buffer, then
// convert into a string of exactly that size and expect the same count. A count of zero or less
// becomes "<fail>", which callers can tell from converted text. Tests of buffer limits, flags and
// refusals call the platform functions directly, because they need the return value and the last
// error.
std::wstring ToWide(UINT cp, const std::string& s, DWORD flags = 0) {
    int n = MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (n <= 0) return L"<fail>";
    std::wstring w(static_cast<size_t>(n), L'\0');
    EXPECT_EQ(MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), &w[0], n), n);
    return w;
}

// Passing the length explicitly keeps embedded NULs and counts no terminator. The default
// character and the flag pointer go to both calls, so the measured length allows for the same
// substitutions as the conversion.
std::string ToNarrow(UINT cp, const std::wstring& w, DWORD flags = 0, const char* defaultChar = nullptr,
                     BOOL* usedDefault = nullptr) {
    int n = WideCharToMultiByte(cp, flags, w.data(), static_cast<int>(w.size()), nullptr, 0, defaultChar, usedDefault);
    if (n <= 0) return "<fail>";
    std::string s(static_cast<size_t>(n), '\0');
    EXPECT_EQ(WideCharToMultiByte(cp, flags, w.data(), static_cast<int>(w.size()), &s[0], n, defaultChar, usedDefault),
              n);
    return s;
}

// Byte b stands at index b, so after decoding with a single-byte page, element b is the character
// for that byte. The counter is an int because a char could not reach 256.
std::string AllBytes() {
    std::string s;
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
}

} // namespace

TEST(PlatformText, Utf8RoundTrips) {
    // The last sample is built with a count, as a string made from a literal would end at its
    // leading NUL.
    const std::wstring samples[] = {L"plain", L"\u00e4\u00f6\u00fc \u20ac \u65e5\u672c", L"\U0001F3B5 note",
                                    std::wstring(1, L'\0') + L"x"};
    for (const std::wstring& w : samples) EXPECT_EQ(ToWide(CP_UTF8, ToNarrow(CP_UTF8, w)), w);
    // Fixed bytes catch errors that both directions share and that a round trip would hide.
    EXPECT_EQ(ToNarrow(CP_UTF8, L"\u20ac"), "\xe2\x82\xac");
    EXPECT_EQ(ToWide(CP_UTF8, "\xf0\x9f\x8e\xb5"), std::wstring(L"\U0001F3B5")); // one or two units per target
}

TEST(PlatformText, LengthsAndBuffers) {
    wchar_t w[8];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4); // the NUL counts
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, w, 8), 4);
    EXPECT_EQ(w[3], L'\0');
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, w, 8), 3);

    SetLastError(0);
    // Six letters and the NUL need seven units; with room for three the call fails instead of
    // returning a shortened count.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdef", -1, w, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    char s[8];
    SetLastError(0);
    // The euro sign takes three bytes in UTF-8, one more than the buffer holds.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u20ac", 1, s, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // Three bytes for the character and one for the NUL.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u20ac", -1, nullptr, 0, nullptr, nullptr), 4);

    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 0, w, 8), 0); // empty input is refused
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, nullptr, 3, s, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(PlatformText, InvalidUtf8) {
    // The literals are split because a hex escape takes in all hex digits that follow: "\xc0A"
    // would be read as one escape. Each bad byte becomes one U+FFFD, and the valid letters around
    // it survive.
    struct Case {
        std::string in;
        std::wstring out;
    } cases[] = {
        {"\xc0"
         "A",
         L"\xfffd"
         L"A"},
        {"a\x80"
         "b",
         L"a\xfffd"
         L"b"},
        {"\xff", L"\xfffd"},
        {"\xfe\xfe", L"\xfffd\xfffd"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToWide(CP_UTF8, c.in), c.out);
        wchar_t w[8];
        SetLastError(0);
        // The same input that was repaired above must be refused as a whole once the strict flag
        // is set.
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.in.data(), static_cast<int>(c.in.size()), w, 8),
                  0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    }
}

TEST(PlatformText, LoneSurrogatesToUtf8) {
    // A high surrogate without its partner. By default it is replaced by U+FFFD, whose UTF-8 form
    // is ef bf bd; with the strict flag the conversion fails.
    const std::wstring lone(1, static_cast<wchar_t>(0xD800));
    EXPECT_EQ(ToNarrow(CP_UTF8, lone + L"x"), "\xef\xbf\xbdx");
    char s[8];
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone.data(), 1, s, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(PlatformText, Utf7TakesNoFlagsAndNoDefaultCharacter) {
    wchar_t w[8];
    char s[8];
    BOOL used = FALSE;
    SetLastError(0);
    // In these calls the text is a plain "a" and the buffer has room, so the flag or the default
    // argument is the only ground for refusal.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF7, MB_ERR_INVALID_CHARS, "a", 1, w, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF7, WC_ERR_INVALID_CHARS, L"a", 1, s, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF7, 0, L"a", 1, s, 8, "?", nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF7, 0, L"a", 1, s, 8, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

#if !defined(_WIN32)
// Windows documents these refusals for UTF-8 too; Wine accepts the calls, so they are checked here only.
TEST(PlatformText, NativeOnly_Utf8TakesOnlyItsFlagAndNoDefaultCharacter) {
    wchar_t w[8];
    char s[8];
    BOOL used = FALSE;
    SetLastError(0);
    // MB_PRECOMPOSED is valid for other code pages, so this checks the flag against the code page
    // and not just against known flags.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, w, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, L"a", 1, s, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", 1, s, 8, "?", nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", 1, s, 8, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}
#endif

TEST(PlatformText, Utf7) {
    // Each row is checked in both directions. A run holds UTF-16 bits in groups of six: U+263A is
    // 001001 100011 1010, padded with two zero bits to 9, 35 and 40, which are the letters J, j
    // and o. U+1F3B5 goes in as the surrogates D83C DFB5, whose 32 bits fill six letters.
    struct Case {
        std::wstring text;
        std::string utf7;
    } cases[] = {
        {L"Hi Mom -\u263a-!", "Hi Mom -+Jjo--+ACE-"}, // Windows writes '!' in base64 and always closes a run
        {L"A+B", "A+-B"},
        {L"\u00e5+\u00e1", "+AOU-+-+AOE-"}, // '+' ends a run
        {L"\u65e5\u672c\u8a9e", "+ZeVnLIqe-"},
        {L"A\u2262\u0391.", "A+ImIDkQ-."},
        {L"\U0001F3B5", "+2DzftQ-"},
        {L"line\r\n", "line\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToNarrow(CP_UTF7, c.text), c.utf7);
        EXPECT_EQ(ToWide(CP_UTF7, c.utf7), c.text);
    }
    // Decoding: a run also ends at any character outside base64, which is kept.
    EXPECT_EQ(ToWide(CP_UTF7, "A+ImIDkQ."), L"A\u2262\u0391.");
    // Here the input ends inside the run, with no closing '-'. Eight letters carry 48 bits,
    // exactly three units.
    EXPECT_EQ(ToWide(CP_UTF7, "+AGEAYgBj"), L"abc");
}

TEST(PlatformText, Windows1252) {
    const std::string all = AllBytes();
    const std::wstring wide = ToWide(1252, all);
    ASSERT_EQ(wide.size(), 256u);
    EXPECT_EQ(wide[0x80], L'\u20ac');
    EXPECT_EQ(wide[0x9f], L'\u0178');
    EXPECT_EQ(wide[0xe9], L'\u00e9');
    // These bytes have no printable character in the page and decode to the control code of the
    // same number, such as 0x81 to U+0081. That keeps the round trip below complete.
    for (int b : {0x81, 0x8d, 0x8f, 0x90, 0x9d}) EXPECT_EQ(static_cast<int>(wide[static_cast<size_t>(b)]), b);
    // Starts as TRUE, so the check for FALSE also proves that the call wrote the flag.
    BOOL used = TRUE;
    EXPECT_EQ(ToNarrow(1252, wide, 0, nullptr, &used), all);
    EXPECT_FALSE(used);
}

TEST(PlatformText, CodePage437) {
    const std::string all = AllBytes();
    const std::wstring wide = ToWide(437, all);
    ASSERT_EQ(wide.size(), 256u);
    EXPECT_EQ(wide[0x41], L'A');
    EXPECT_EQ(wide[0x82], L'\u00e9');
    EXPECT_EQ(wide[0xb0], L'\u2591');
    EXPECT_EQ(wide[0xe1], L'\u00df');
    EXPECT_EQ(wide[0xff], L'\u00a0');
    BOOL used = TRUE;
    // This can only succeed if no two bytes decode to the same character.
    EXPECT_EQ(ToNarrow(437, wide, 0, nullptr, &used), all);
    EXPECT_FALSE(used);
}

TEST(PlatformText, UnmappableCharactersInSingleBytePages) {
    for (UINT cp : {1252u, 437u}) {
        SCOPED_TRACE(cp);
        BOOL used = FALSE;
        EXPECT_EQ(ToNarrow(cp, L"a\u4e00b", 0, nullptr, &used), "a?b");
        EXPECT_TRUE(used);
        // Reset to the opposite of the expected value, so a flag left over from the previous call
        // cannot satisfy the check.
        used = FALSE;
        EXPECT_EQ(ToNarrow(cp, L"a\u4e00b", 0, "#", &used), "a#b");
        EXPECT_TRUE(used);
        // Best fit: a letter with a mark the page lacks falls back to the plain letter.
        used = TRUE;
        EXPECT_EQ(ToNarrow(cp, L"\u0100", 0, nullptr, &used), "A");
        EXPECT_FALSE(used);
        used = FALSE;
        EXPECT_EQ(ToNarrow(cp, L"\u0100", WC_NO_BEST_FIT_CHARS, nullptr, &used), "?");
        EXPECT_TRUE(used);
        // A character outside the BMP is two units on Windows, each without a byte.
        EXPECT_EQ(ToNarrow(cp, L"\U0001F3B5"), "??");
    }
}

#if !defined(_WIN32)
TEST(PlatformText, NativeOnly_AnsiIs1252AndOemIs437) {
    const std::string all = AllBytes();
    EXPECT_EQ(ToWide(CP_ACP, all), ToWide(1252, all));
    EXPECT_EQ(ToWide(CP_OEMCP, all), ToWide(437, all));
    // In page 1252 the euro sign is byte 0x80, while U+0100 is absent and falls back to "A".
    EXPECT_EQ(ToNarrow(CP_ACP, L"\u20ac\u0100"), "\x80" "A");
    EXPECT_EQ(ToNarrow(CP_OEMCP, L"\u00e9\u2591"), "\x82\xb0");
}
#endif

TEST(PlatformText, ArbitraryBytesDecodeToTextThatRoundTrips) {
    // A fixed seed repeats the same inputs on each run, so a round number in a failure message is
    // enough to reproduce it.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short cycles, so the upper sixteen are
        // used.
        return seed >> 16;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string bytes(next() % 40 + 1, '\0');
        for (char& c : bytes) {
            // Mostly high bytes and base64 letters, where the decoders have the most to get wrong.
            unsigned r = next();
            c = static_cast<char>(r % 3 == 0 ? "+-AZaz09/"[r % 9] : 0x80 | (r & 0x7F));
        }
        for (UINT cp : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_UTF7), 1252u, 437u}) {
            SCOPED_TRACE(testing::Message() << "code page " << cp << " round " << round);
            // ToWide reports a zero count as "<fail>", which would stop the test at the assertion
            // below.
            if (cp == CP_UTF7 && MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0) == 0)
                continue; // only a shift sequence: no characters at all
            const std::wstring wide = ToWide(cp, bytes);
            ASSERT_NE(wide, L"<fail>");
            if (cp == 1252 || cp == 437) {
                // Each byte has its own character in these pages, so even the bytes must come back
                // unchanged.
                EXPECT_EQ(ToNarrow(cp, wide), bytes);
            } else if (cp == CP_UTF8) {
                // Bytes cannot be compared here: an invalid one became U+FFFD and is encoded as
                // three. The decoded text has to stay the same instead.
                EXPECT_EQ(ToWide(cp, ToNarrow(cp, wide)), wide);
            } else {
                // UTF-7 allows several spellings of one text, such as "!" and "+ACE-", so again
                // only the text is compared.
                EXPECT_EQ(ToWide(cp, ToNarrow(cp, wide)), wide);
            }
        }
    }
}
