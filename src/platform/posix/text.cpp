// Code pages: UTF-8, UTF-7, Windows-1252 (the ANSI code page) and 437 (the OEM code page), with
// Windows' answers for invalid input, unmappable characters and short buffers.
#include "platform/posix/internal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace zelk_platform {
namespace {

// Converts text between byte encodings and wide characters, for the two public conversion calls
// and for the platform layer's own paths. Each public call checks its arguments and flags,
// converts the whole input into a growing string, and only then compares the length with the
// caller's buffer, so size queries and real conversions share one path. UTF-8 and UTF-7 are
// computed, while the single-byte pages are read from tables. The internal helpers use the same
// UTF-8 routines but replace bad input instead of reporting it.
struct BestFit {
    uint16_t wc;
    uint8_t byte;
};
#include "platform/posix/codepage_tables.inc"

// toUnicode is indexed by any byte value and so needs 256 entries. bestFit must be sorted by wc,
// since FindBestFit searches it by halves.
struct SingleByteCodePage {
    const uint16_t* toUnicode;
    const BestFit* bestFit;
    size_t bestFitCount;
};

// The count comes from sizeof, which works only while the table is a real array and not a pointer.
const SingleByteCodePage kCp1252 = {kCp1252ToUnicode, kCp1252BestFit, sizeof kCp1252BestFit / sizeof *kCp1252BestFit};
const SingleByteCodePage kCp437 = {kCp437ToUnicode, kCp437BestFit, sizeof kCp437BestFit / sizeof *kCp437BestFit};

// Null means that the page is not table-driven. That includes UTF-8 and UTF-7, so callers must
// test for those before treating null as an unknown page.
const SingleByteCodePage* SingleByte(UINT cp) {
    switch (cp) {
    case CP_ACP:
    case 3: // CP_THREAD_ACP
    case 1252: return &kCp1252;
    case CP_OEMCP:
    case 437: return &kCp437;
    default: return nullptr;
    }
}

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Reads one character of wide text: a code point, or a UTF-16 pair as one. Lone surrogates and values
// beyond Unicode come back as themselves with valid = false.
uint32_t NextWide(const wchar_t* s, size_t n, size_t& i, bool& valid) {
    // Needs i < n. At least one unit is consumed even for invalid input, so the callers' loops
    // come to an end.
    uint32_t u = static_cast<uint32_t>(s[i++]);
    valid = true;
    if (IsHighSurrogate(u) && i < n && IsLowSurrogate(static_cast<uint32_t>(s[i]))) {
        uint32_t lo = static_cast<uint32_t>(s[i++]);
        // Each half carries ten bits: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        return 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
    }
    if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) valid = false;
    return u;
}

// Writes one to four bytes and checks nothing, so callers must first replace surrogates and values
// above 0x10FFFF. For example 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-8 to code points; each maximal invalid subsequence becomes one U+FFFD.
bool DecodeUtf8(const unsigned char* s, size_t n, std::wstring& out) {
    bool clean = true;
    size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        if (b < 0x80) {
            out += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        int need;
        // Allowed range of the next continuation byte. Some lead bytes narrow it for the byte
        // right after them, which rejects bad sequences before they are decoded.
        unsigned char lo = 0x80, hi = 0xBF;
        uint32_t cp;
        // C0 and C1 are left out because they could only begin overlong forms of ASCII.
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            // A lower second byte would encode a value below 0x800, which fits in two bytes.
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F; // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            // The lower limit excludes values below 0x10000, the upper one below excludes values
            // above 0x10FFFF.
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            // A stray continuation byte or a byte that cannot start a sequence is replaced on its
            // own.
            out += static_cast<wchar_t>(kReplacement);
            clean = false;
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            if (j >= n || s[j] < lo || s[j] > hi) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (s[j] & 0x3F);
            // The narrowed range holds for the first continuation byte only.
            lo = 0x80;
            hi = 0xBF;
        }
        if (ok) {
            out += static_cast<wchar_t>(cp);
        } else {
            out += static_cast<wchar_t>(kReplacement);
            clean = false;
        }
        // After a failure j is at the offending byte, which has not been consumed and is read
        // again as a possible start. So E2 82 41 gives one U+FFFD and then 'A', and a truncated
        // sequence at the end gives a single U+FFFD.
        i = j;
    }
    return clean;
}

// A character's position is its six-bit value; Base64Value is the inverse and must be kept in
// step.
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Characters Windows writes as themselves in UTF-7: the RFC's set D, space, tab, CR, LF and NUL.
bool Utf7Direct(uint32_t c) {
    // This test must come first: strchr narrows its argument to a char, so 0x128 would otherwise
    // be taken for '('.
    if (c >= 0x80) return false;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return c == 0 || std::strchr("'(),-./:? \t\r\n", static_cast<int>(c)) != nullptr;
}

// UTF-16 units to wide text: pairs become one code point here.
void AppendUnits(const std::vector<uint16_t>& units, std::wstring& out) {
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t u = units[i];
        // A surrogate without its partner is passed through unchanged.
        if (IsHighSurrogate(u) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            out += static_cast<wchar_t>(u);
        }
    }
}

// Collects UTF-16 units first and joins surrogate pairs at the end. In "+AGE-" the values 0, 6 and
// 4 form 18 bits; the upper 16 are 0x61, 'a', and the other two are dropped at the '-'.
void DecodeUtf7(const unsigned char* s, size_t n, std::wstring& out) {
    std::vector<uint16_t> units;
    // Declared outside the loop because a run ended by a byte of 0x80 or more passes its leftover
    // bits on to the next run.
    uint32_t bits = 0;
    int count = 0; // pending bits
    size_t i = 0;
    while (i < n) {
        if (s[i] != '+') {
            // Bytes outside a run become units of the same value, even those above 0x7F.
            units.push_back(s[i++]);
            continue;
        }
        ++i;
        if (i >= n) break; // a lone '+' at the end is dropped
        if (s[i] == '-') {
            units.push_back('+');
            ++i;
            continue;
        }
        while (i < n) {
            unsigned char c = s[i];
            if (c == '-') {
                ++i; // the '-' ends the run; leftover bits are dropped
                count = 0;
                break;
            }
            if (c >= 0x80) break; // ends the run, Windows keeps the leftover bits
            int v = Base64Value(c);
            // The character that ends the run is not consumed; the outer loop reads it as plain
            // text or, for '+', as the start of another run.
            if (v < 0) {
                count = 0;
                break;
            }
            bits = (bits << 6) | static_cast<uint32_t>(v);
            count += 6;
            if (count >= 16) {
                count -= 16;
                units.push_back(static_cast<uint16_t>(bits >> count));
            }
            // Drops what has been emitted along with stale bits from an earlier run. At most 15
            // bits stay pending, so the next shift by six fits easily.
            bits &= (1u << count) - 1;
            ++i;
        }
    }
    AppendUnits(units, out);
}

// Writes direct characters as they are and the rest in base64 runs. U+00E9 gives the six-bit
// groups 0, 14 and, padded with two zero bits, 36, hence "+AOk-".
void EncodeUtf7(const wchar_t* s, size_t n, std::string& out) {
    size_t i = 0;
    while (i < n) {
        uint32_t c = static_cast<uint32_t>(s[i]);
        // '+' opens a run, so it needs its own escape and is tested before anything else.
        if (c == '+') {
            out += "+-";
            ++i;
            continue;
        }
        if (Utf7Direct(c)) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        out += '+';
        uint32_t bits = 0;
        int count = 0;
        // A run goes on over every character that is not written directly, except '+', which Windows
        // ends the run for and writes as "+-".
        while (i < n && !Utf7Direct(static_cast<uint32_t>(s[i])) && s[i] != L'+') {
            uint32_t u = static_cast<uint32_t>(s[i++]);
            // Values beyond Unicode have no UTF-16 form and are replaced; lone surrogates are
            // encoded as they are.
            if (u > 0x10FFFF) u = kReplacement;
            uint16_t units[2];
            int m = 1;
            if (u >= 0x10000) {
                units[0] = static_cast<uint16_t>(0xD800 + ((u - 0x10000) >> 10));
                units[1] = static_cast<uint16_t>(0xDC00 + ((u - 0x10000) & 0x3FF));
                m = 2;
            } else {
                units[0] = static_cast<uint16_t>(u);
            }
            for (int k = 0; k < m; ++k) {
                // No more than four bits are left over from the unit before, so 16 more fit in the
                // 32-bit accumulator.
                bits = (bits << 16) | units[k];
                count += 16;
                while (count >= 6) {
                    count -= 6;
                    out += kBase64[(bits >> count) & 0x3F];
                }
                bits &= (1u << count) - 1;
            }
        }
        // The last group is filled up with zero bits on the right.
        if (count > 0) out += kBase64[(bits << (6 - count)) & 0x3F];
        out += '-'; // Windows always closes the run
    }
}

// Returns the byte of a similar character, or -1. It is asked only after DirectByte has found no
// exact one.
int FindBestFit(const SingleByteCodePage& page, uint32_t c) {
    const BestFit* begin = page.bestFit;
    const BestFit* end = page.bestFit + page.bestFitCount;
    const BestFit* it = std::lower_bound(begin, end, c, [](const BestFit& b, uint32_t v) { return b.wc < v; });
    if (it != end && it->wc == c) return it->byte;
    return -1;
}

// Returns the byte that stands for exactly c, or -1. ASCII is answered without a search; otherwise
// the upper half is scanned first, so a character present in both halves gets its high byte.
int DirectByte(const SingleByteCodePage& page, uint32_t c) {
    if (c < 0x80 && page.toUnicode[c] == c) return static_cast<int>(c);
    for (int b = 0x80; b < 0x100; ++b)
        if (page.toUnicode[b] == c) return b;
    for (int b = 0; b < 0x80; ++b)
        if (page.toUnicode[b] == c) return b;
    return -1;
}

} // namespace

std::string WideToUtf8(const wchar_t* s, size_t n) {
    std::string out;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        bool valid;
        uint32_t c = NextWide(s, n, i, valid);
        AppendUtf8(out, valid ? c : kReplacement);
    }
    return out;
}

// A null path gives an empty string. Replacing after the conversion is sound because every byte of
// a multi-byte UTF-8 sequence is 0x80 or more, so no backslash can appear inside one.
std::string NativePath(const wchar_t* path) {
    std::string out = path ? WideToUtf8(path, std::wcslen(path)) : std::string();
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Names with invalid UTF-8 still convert, but each bad stretch becomes U+FFFD, so the result may
// not lead back to the same file name.
std::wstring Utf8ToWideLossy(const char* s, size_t n) {
    std::wstring out;
    DecodeUtf8(reinterpret_cast<const unsigned char*>(s), n, out);
    return out;
}

} // namespace zelk_platform

using namespace zelk_platform;

int MultiByteToWideChar(UINT cp, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen) {
    // A length of -1 means terminated text; other negative lengths and an empty input are errors.
    // Source and destination must not be the same buffer.
    if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst) ||
        (dst && static_cast<const void*>(src) == static_cast<const void*>(dst))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const SingleByteCodePage* page = SingleByte(cp);
    if (cp == CP_UTF8) {
        if (flags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
    } else if (cp == CP_UTF7) {
        if (flags != 0) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
    } else if (page) {
        if (flags & ~static_cast<DWORD>(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator is counted and converted like any other character, so the output is
    // terminated too. With an explicit length it is terminated only if the input included a NUL.
    const size_t n = srcLen < 0 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
    const auto* bytes = reinterpret_cast<const unsigned char*>(src);
    std::wstring out;
    out.reserve(n);
    if (cp == CP_UTF8) {
        if (!DecodeUtf8(bytes, n, out) && (flags & MB_ERR_INVALID_CHARS)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
    } else if (cp == CP_UTF7) {
        DecodeUtf7(bytes, n, out);
    } else {
        for (size_t i = 0; i < n; ++i) out += static_cast<wchar_t>(page->toUnicode[bytes[i]]);
    }
    if (out.size() > static_cast<size_t>(INT32_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int needed = static_cast<int>(out.size());
    // A zero length only asks for the size; dst is not written.
    if (dstLen == 0) return needed;
    // The part that fits is still written, without an added terminator, before the call fails.
    if (needed > dstLen) {
        std::wmemcpy(dst, out.data(), static_cast<size_t>(dstLen));
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::wmemcpy(dst, out.data(), out.size());
    return needed;
}

int WideCharToMultiByte(UINT cp, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen, LPCSTR defaultChar,
                        LPBOOL usedDefault) {
    if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst) ||
        (dst && static_cast<const void*>(src) == static_cast<const void*>(dst))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const SingleByteCodePage* page = SingleByte(cp);
    if (cp == CP_UTF8 || cp == CP_UTF7) {
        DWORD allowed = cp == CP_UTF8 ? static_cast<DWORD>(WC_ERR_INVALID_CHARS) : 0u;
        if (flags & ~allowed) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        // These two encodings have no default character, so asking for one, or asking whether one
        // was used, is an error.
        if (defaultChar || usedDefault) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    } else if (page) {
        if (flags & ~static_cast<DWORD>(WC_NO_BEST_FIT_CHARS)) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t n = srcLen < 0 ? std::wcslen(src) + 1 : static_cast<size_t>(srcLen);
    std::string out;
    out.reserve(n);
    bool used = false;
    if (cp == CP_UTF8) {
        size_t i = 0;
        while (i < n) {
            bool valid;
            uint32_t c = NextWide(src, n, i, valid);
            if (!valid) {
                // Fails before anything is written to dst or *usedDefault.
                if (flags & WC_ERR_INVALID_CHARS) {
                    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                    return 0;
                }
                c = kReplacement;
            }
            AppendUtf8(out, c);
        }
    } else if (cp == CP_UTF7) {
        EncodeUtf7(src, n, out);
    } else {
        // Only the first byte of defaultChar is used.
        const char fallback = defaultChar ? defaultChar[0] : '?';
        size_t i = 0;
        while (i < n) {
            bool valid;
            uint32_t c = NextWide(src, n, i, valid);
            int b = DirectByte(*page, c);
            // An approximate byte counts as a normal result: it does not set used. With
            // WC_NO_BEST_FIT_CHARS the character goes to the fallback instead.
            if (b < 0 && !(flags & WC_NO_BEST_FIT_CHARS)) b = FindBestFit(*page, c);
            if (b < 0) {
                out += fallback;
                if (c >= 0x10000 && valid) out += fallback; // one for each unit of the pair on Windows
                used = true;
            } else {
                out += static_cast<char>(b);
            }
        }
    }
    // Reported before the size checks, so a size query or a buffer that is too small still learns
    // whether the fallback was needed.
    if (usedDefault) *usedDefault = used ? TRUE : FALSE;
    if (out.size() > static_cast<size_t>(INT32_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int needed = static_cast<int>(out.size());
    if (dstLen == 0) return needed;
    // The cut is made at a byte count, so a multi-byte character may be split at the end of dst.
    if (needed > dstLen) {
        std::memcpy(dst, out.data(), static_cast<size_t>(dstLen));
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, out.data(), out.size());
    return needed;
}
