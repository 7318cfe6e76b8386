// Text encoding detection and conversion between wide and narrow text.
#pragma once

#include <cstdint>
#include <string>

// Detects how bytes are encoded, from a BOM or from the byte values, and converts between wide and
// narrow strings. The TextEncoding found picks the code page in WideToNarrow. A failed conversion
// there or in Utf8ToWide returns a TAVSConv_ERROR text, not an empty string.
typedef uint32_t TextEncoding;
enum : TextEncoding {
    TextEncodingUTF8 = 0,
    TextEncodingUTF16BE = 1,
    TextEncodingUTF16LE = 2,
    TextEncodingUTF32BE = 3,
    TextEncodingUTF32LE = 4,
    TextEncodingUTF7 = 5,
    TextEncodingUTF1 = 6,
    TextEncodingUTF_EBCDIC = 7,
    TextEncodingSCSU = 8,
    TextEncodingBOCU1 = 9,
    TextEncodingUnknown8Bit = 10,
    TextEncodingASCII = 11,
    TextEncodingWindowsLatin = 12,
    TextEncodingOEM = 13,
};

// Just the first length bytes of bom are compared; the rest is padding.
struct BomEntry {
    uint32_t encoding;
    uint8_t bom[4];
    uint64_t length;
};

// Indexed by TextEncoding, so keep both in step: entry 11 is "ASCII".
extern const char* const encodingNames[14];
extern const BomEntry bomTable[10];

TextEncoding DetectEncoding(const uint8_t* data, uint64_t length, uint64_t* bomLength, std::string* log);
bool DetectFileBOM(const std::wstring& path, TextEncoding* code, uint64_t* bomLength);
std::string WideToNarrow(const std::wstring& text, TextEncoding code);
std::string WideToNarrowSized(const std::wstring& text, uint64_t size, TextEncoding code);
std::string WideToNarrowForward(const std::wstring& text, TextEncoding code);
std::wstring Utf8ToWide(const std::string& text);
std::wstring Utf8CStringToWide(const char* text);
std::string Ucs2ToUtf8(const std::wstring& text);
std::string WideCStringToUtf8(const wchar_t* text);
std::string Utf32ToUtf8(const int32_t* units);
