// COM and USER32 calls of the Windows Media reader, as Windows documents them.
#include "platform/posix/com.h"

#include <cstdarg>
#include <cwchar>
#include <string>
#include <vector>

HRESULT CoInitialize(LPVOID) { return S_OK; }

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    const int length = 39; // "{8-4-4-4-12}" and the NUL
    if (!lpsz || cchMax < length) return 0;
    const GUID& g = rguid;
    swprintf(lpsz, static_cast<size_t>(cchMax), L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
             static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3),
             g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return length;
}

namespace {

// Rewrites one Windows conversion into the C library's spelling for the same argument.
// Returns false for a conversion wsprintf does not know (written out as text, as Windows does).
bool TranslateConversion(const wchar_t*& f, std::wstring& out) {
    std::wstring spec = L"%";
    while (*f == L'-' || *f == L'#' || *f == L'0' || *f == L' ' || *f == L'+') spec += *f++;
    while (*f >= L'0' && *f <= L'9') spec += *f++;
    if (*f == L'.') {
        spec += *f++;
        while (*f >= L'0' && *f <= L'9') spec += *f++;
    }
    enum { Default, Short, Long, Wide64 } size = Default;
    if (*f == L'h') {
        size = Short;
        ++f;
    } else if (*f == L'l') {
        size = Long;
        ++f;
    } else if (f[0] == L'I' && f[1] == L'6' && f[2] == L'4') {
        size = Wide64;
        f += 3;
    }
    wchar_t c = *f;
    if (!c) return false;
    ++f;
    switch (c) {
    case L'd': case L'i': case L'u': case L'x': case L'X':
        if (size == Short) spec += L"h";
        else if (size == Wide64) spec += L"ll";
        spec += c;
        break;
    case L's':
    case L'S':
        // wsprintfW: %s and %ls are wide, %hs and %S narrow.
        spec += (size == Short || (c == L'S' && size != Long)) ? L"s" : L"ls";
        break;
    case L'c':
    case L'C':
        spec += (size == Short || (c == L'C' && size != Long)) ? L"c" : L"lc";
        break;
    default: return false;
    }
    out = spec;
    return true;
}

} // namespace

int wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...) {
    const size_t limit = 1024;
    va_list args;
    va_start(args, lpFmt);
    size_t used = 0;
    std::vector<wchar_t> piece;
    for (const wchar_t* f = lpFmt; *f && used < limit;) {
        if (*f != L'%') {
            lpOut[used++] = *f++;
            continue;
        }
        ++f;
        if (*f == L'%') {
            lpOut[used++] = *f++;
            continue;
        }
        const wchar_t* start = f;
        std::wstring spec;
        if (!TranslateConversion(f, spec)) {
            for (const wchar_t* p = start; p < f && used < limit; ++p) lpOut[used++] = *p;
            continue;
        }
        int n = -1;
        piece.resize(limit + 64);
        wchar_t last = spec.back();
        bool isShort = spec.size() >= 2 && spec[spec.size() - 2] == L'h';
        bool isWide64 = spec.size() >= 3 && spec.compare(spec.size() - 3, 2, L"ll") == 0;
        if (last == L's') {
            if (spec.size() >= 2 && spec[spec.size() - 2] == L'l') {
                const wchar_t* s = va_arg(args, const wchar_t*);
                if (!s) s = L"(null)";
                piece.resize(limit + std::wcslen(s) + 1);
                n = swprintf(piece.data(), piece.size(), spec.c_str(), s);
            } else {
                const char* s = va_arg(args, const char*);
                if (!s) s = "(null)";
                piece.resize(limit + std::strlen(s) + 1);
                n = swprintf(piece.data(), piece.size(), spec.c_str(), s);
            }
        } else if (last == L'c') {
            int ch = va_arg(args, int);
            if (spec.size() >= 2 && spec[spec.size() - 2] == L'l')
                n = swprintf(piece.data(), piece.size(), spec.c_str(), static_cast<wint_t>(ch));
            else n = swprintf(piece.data(), piece.size(), spec.c_str(), ch);
        } else if (isWide64) {
            long long v = va_arg(args, long long);
            n = swprintf(piece.data(), piece.size(), spec.c_str(), v);
        } else {
            int v = va_arg(args, int);
            if (isShort) v = (last == L'd' || last == L'i') ? static_cast<short>(v) : static_cast<unsigned short>(v);
            n = swprintf(piece.data(), piece.size(), spec.c_str(), v);
        }
        for (int i = 0; i < n && used < limit; ++i) lpOut[used++] = piece[i];
    }
    va_end(args);
    lpOut[used] = 0;
    return static_cast<int>(used);
}
