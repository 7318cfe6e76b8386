#include "text/text.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/win32.h"

const char* const encodingNames[14] = {
    "UTF8",  "UTF16BE", "UTF16LE",      "UTF32BE", "UTF32LE", "UTF7",  "UTF1", "UTF_EBCDIC",
    "SCSU",  "BOCU1",   "UNKNOWN_8BIT", "ASCII",   "WINDOWS_LATIN/CP_ACP", "OEM",
};

const BomEntry bomTable[10] = {
    {TextEncodingUTF8, {0xEF, 0xBB, 0xBF, 0x00}, 3},
    {TextEncodingUTF16BE, {0xFE, 0xFF, 0x00, 0x00}, 2},
    {TextEncodingUTF16LE, {0xFF, 0xFE, 0x00, 0x00}, 2},
    {TextEncodingUTF32BE, {0x00, 0x00, 0xFE, 0xFF}, 4},
    {TextEncodingUTF32LE, {0xFF, 0xFE, 0x00, 0x00}, 4},
    {TextEncodingUTF7, {0x2B, 0x2F, 0x76, 0x00}, 3},
    {TextEncodingUTF1, {0xF7, 0x64, 0x4C, 0x00}, 3},
    {TextEncodingUTF_EBCDIC, {0xDD, 0x73, 0x66, 0x73}, 4},
    {TextEncodingSCSU, {0x0E, 0xFE, 0xFF, 0x00}, 3},
    {TextEncodingBOCU1, {0xFB, 0xEE, 0x28, 0x00}, 3},
};

namespace {

// Texts shorter than this (in units) convert through a stack buffer.
constexpr size_t kShortText = 1024;

// Bytes one wide unit can take in the narrow code pages we use. UTF-8 needs at most 3 per UTF-16
// unit (4 per pair); UTF-7 stays under 4 per UTF-16 unit on average. A 32-bit unit can be a whole
// supplementary character: 4 bytes in UTF-8, up to 8 alone in UTF-7 ("+" six digits "-").
constexpr size_t kNarrowBytesPerUnit = sizeof(wchar_t) == 2 ? 4 : 8;

UINT CodePageFor(TextEncoding code) {
    switch (code) {
    case TextEncodingUTF7: return CP_UTF7;
    case TextEncodingASCII:
    case TextEncodingWindowsLatin: return CP_ACP;
    case TextEncodingOEM: return CP_OEMCP;
    default: return CP_UTF8;
    }
}

// First bomTable row whose whole BOM starts data, or null.
const BomEntry* MatchBom(const uint8_t* data) {
    for (const BomEntry& row : bomTable)
        if (std::memcmp(data, row.bom, static_cast<size_t>(row.length)) == 0) return &row;
    return nullptr;
}

size_t RoundedCount(size_t length) { return (length + 2 + 15) / 16 * 16; }

// The converted text before its NUL, looking no further than the n units written.
template <typename C>
std::basic_string<C> UpToNul(const C* buffer, int n) {
    size_t len = 0;
    while (len < static_cast<size_t>(n) && buffer[len] != 0) ++len;
    return std::basic_string<C>(buffer, len);
}

} // namespace

TextEncoding DetectEncoding(const uint8_t* data, uint64_t length, uint64_t* bomLength, std::string* log) {
    if (bomLength) *bomLength = 0;
    if (length == 0 || !data) return TextEncodingASCII;
    if (length >= 5) {
        if (const BomEntry* row = MatchBom(data)) {
            if (bomLength) *bomLength = row->length;
            return row->encoding;
        }
    }
    uint64_t high = 0;
    while (high < length && data[high] < 0x80) ++high;
    if (high == length) return TextEncodingASCII;
    if (log) {
        *log += "Binary detected! off:";
        *log += std::to_string(high);
        *log += " = ";
        *log += std::to_string(static_cast<unsigned>(data[high]));
    }
    for (uint64_t i = 0; i + 1 < length; ++i) {
        if (data[i] >= 0xC0 && data[i + 1] >= 0x80) {
            if (log) *log += " brute force detected UTF-8!\n";
            return TextEncodingUTF8;
        }
    }
    if (log) *log += " Exhausted heuristics! Will use WINDOWS LATIN encoding!\n";
    return TextEncodingWindowsLatin;
}

bool DetectFileBOM(const std::wstring& path, TextEncoding* code, uint64_t* bomLength) {
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return false;
    uint8_t head[4];
    size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (got < sizeof head) return false;
    const BomEntry* row = MatchBom(head);
    if (!row) return false;
    if (code) *code = row->encoding;
    if (bomLength) *bomLength = row->length;
    return true;
}

std::string WideToNarrow(const std::wstring& text, TextEncoding code) {
    if (text.empty()) return std::string();
    UINT page = CodePageFor(code);
    // -1: up to the first NUL, which is converted too, so the buffer ends in one.
    if (text.size() < kShortText) {
        char buffer[kShortText * kNarrowBytesPerUnit];
        int n = WideCharToMultiByte(page, 0, text.c_str(), -1, buffer, static_cast<int>(sizeof buffer), nullptr,
                                    nullptr);
        if (n <= 0) return "TAVSConv_ERROR1";
        return UpToNul(buffer, n);
    }
    size_t bytes = kNarrowBytesPerUnit * RoundedCount(text.size());
    if (bytes > 0x7FFFFFFF) return "TAVSConv_ERROR2";
    std::unique_ptr<char[]> buffer(new char[bytes]());
    int n = WideCharToMultiByte(page, 0, text.c_str(), -1, buffer.get(), static_cast<int>(bytes), nullptr, nullptr);
    if (n <= 0) return "TAVSConv_ERROR2";
    return UpToNul(buffer.get(), n);
}

std::string WideToNarrowSized(const std::wstring& text, uint64_t, TextEncoding code) { return WideToNarrow(text, code); }

std::string WideToNarrowForward(const std::wstring& text, TextEncoding code) { return WideToNarrow(text, code); }

std::wstring Utf8ToWide(const std::string& text) {
    if (text.empty()) return std::wstring();
    // Every byte gives at most one unit (a 4-byte sequence gives a surrogate pair), so the
    // short buffer holds the longest result of a short text and its NUL.
    if (text.size() < kShortText) {
        wchar_t buffer[kShortText];
        int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, buffer, static_cast<int>(kShortText));
        if (n <= 0) return L"TAVSConv_ERROR3";
        return UpToNul(buffer, n);
    }
    size_t count = RoundedCount(text.size());
    if (count > 0x7FFFFFFF) return L"TAVSConv_ERROR4";
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[count]());
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, buffer.get(), static_cast<int>(count));
    if (n <= 0) return L"TAVSConv_ERROR4";
    return UpToNul(buffer.get(), n);
}

std::wstring Utf8CStringToWide(const char* text) { return text ? Utf8ToWide(std::string(text)) : std::wstring(); }

std::string Ucs2ToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (wchar_t w : text) {
        uint32_t c = static_cast<uint32_t>(w);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if ((c >= 0xD800 && c <= 0xDBFF) || c > 0xFFFF) {
            // A character outside the BMP (a pair's high half, or a whole 32-bit unit): not encoded.
            break;
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string WideCStringToUtf8(const wchar_t* text) { return text ? Ucs2ToUtf8(std::wstring(text)) : std::string(); }

std::string Utf32ToUtf8(const int32_t* units) {
    std::wstring text;
    if (units)
        for (const int32_t* p = units; *p != 0; ++p) text += static_cast<wchar_t>(static_cast<uint32_t>(*p) & 0xFFFF);
    return Ucs2ToUtf8(text);
}
