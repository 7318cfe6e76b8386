// A table of a file's Windows Media attributes on standard output.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "wm/wm_reader.h"

namespace {

unsigned Hex(HRESULT hr) { return static_cast<unsigned>(hr); }

std::string Utf8Of(const wchar_t* text, int length) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string narrow(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, &narrow[0], bytes, nullptr, nullptr);
    if (length < 0) narrow.resize(narrow.size() - 1); // the NUL
    return narrow;
}

// wprintf. Elsewhere than on Windows the wide text is written as UTF-8 through the narrow
// stream, which keeps stdout usable for narrow output afterwards.
void PrintWide(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
#if defined(_WIN32)
    vwprintf(format, args);
#else
    // vswprintf only says that a line did not fit, not how long it is: grow until it fits. A row
    // holds at most a 65535-character name and a 256-character value.
    std::vector<wchar_t> text(2048);
    for (;;) {
        va_list attempt;
        va_copy(attempt, args);
        const int n = vswprintf(text.data(), text.size(), format, attempt);
        va_end(attempt);
        if (n >= 0) {
            std::string narrow = Utf8Of(text.data(), n);
            std::fwrite(narrow.data(), 1, narrow.size(), stdout);
            break;
        }
        if (text.size() >= (size_t(1) << 20)) break; // not a length problem: an unencodable argument
        text.resize(text.size() * 2);
    }
#endif
    va_end(args);
}

void AppendDecimal(wchar_t* text, size_t room, uint64_t value) {
    wchar_t digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value);
    size_t used = std::wcslen(text);
    while (n > 0 && used + 1 < room) text[used++] = digits[--n];
    text[used] = 0;
}

template <class T>
T ValueOf(const uint8_t* value, uint32_t length) {
    T v{};
    if (value) std::memcpy(&v, value, length < sizeof v ? length : sizeof v);
    return v;
}

} // namespace

HRESULT OpenMetadataEditor(const wchar_t* path, IWMMetadataEditor** editor, IWMHeaderInfo3** header) {
    if (!path || !editor) return E_INVALIDARG;
    // The entry point is loaded the way a Windows Media open loads it; never called while absent.
    if (!LoadWindowsMediaRuntime()) return E_FAIL;
    HRESULT hr = wmCreateEditor(editor);
    if (FAILED(hr)) {
        LogMessage(LogLevelError, "Could not create Metadata Editor ( hr=0x%08x ).", Hex(hr));
        return hr;
    }
    hr = (*editor)->Open(path);
    if (FAILED(hr)) {
        std::string narrow = Utf8Of(path, -1);
        LogMessage(LogLevelError, "Could not open the file %s ( hr=0x%08x ).", narrow.c_str(), Hex(hr));
        return hr;
    }
    if (!header) return hr;
    hr = (*editor)->QueryInterface(wmguid::IID_IWMHeaderInfo3, reinterpret_cast<void**>(header));
    if (FAILED(hr)) LogMessage(LogLevelError, "Could not QI for IWMHeaderInfo3 ( hr=0x%08x ).", Hex(hr));
    return hr;
}

void PrintAttributeHeader() {
    PrintWide(L"*\n");
    PrintWide(L"* Idx  Name                   Stream Language Type  Value\n");
    PrintWide(L"* ---  ----                   ------ -------- ----  -----\n");
}

int PrintAttributeRow(uint16_t index, uint16_t stream, const wchar_t* name, WMT_ATTR_DATATYPE type,
                      uint16_t language, const uint8_t* value, uint32_t length) {
    const wchar_t* label;
    switch (static_cast<uint32_t>(type)) {
    case 0: label = L"DWORD"; break;
    case 1: label = L"STRING"; break;
    case 2: label = L"BINARY"; break;
    case 3: label = L"BOOL"; break;
    case 4: label = L"QWORD"; break;
    case 5: label = L"WORD"; break;
    case 6: label = L"GUID"; break;
    default: label = L"Unknown"; break;
    }

    const size_t room = 256;
    wchar_t text[room];
    text[0] = 0;
    switch (static_cast<uint32_t>(type)) {
    case 0: {
        DWORD v = ValueOf<DWORD>(value, length);
        wsprintfW(text, L"%ld, 0x%08lx", static_cast<LONG>(v), v);
        break;
    }
    case 1: {
        // Lengths count bytes with the NUL; characters are the platform's wchar_t.
        const uint32_t unit = sizeof(wchar_t);
        std::vector<wchar_t> chars(length / unit + 1, 0);
        if (value && length >= unit) std::memcpy(chars.data(), value, (length / unit) * unit);
        if (length == 0) {
            std::wcscat(text, L"***** NULL *****");
        } else if (length >= unit && (chars[0] == 0xFEFF || chars[0] == 0xFFFE)) {
            std::wcscat(text, chars[0] == 0xFEFF ? L"UTF-16LE BOM+" : L"UTF-16BE BOM+");
            std::wcscat(text, L"\"");
            if (length >= 2 * unit) {
                size_t take = length / unit - 2;
                if (take > 236) take = 236;
                std::wcsncat(text, chars.data() + 1, take);
            }
            std::wcscat(text, L"\"");
        } else {
            std::wcscat(text, L"\"");
            if (length >= unit) {
                size_t take = length / unit - 1;
                if (take > 246) take = 246;
                std::wcsncat(text, chars.data(), take);
            }
            std::wcscat(text, L"\"");
        }
        break;
    }
    case 2:
        std::wcscat(text, L"[");
        AppendDecimal(text, room, length);
        std::wcscat(text, L" bytes]");
        break;
    case 3: std::wcscat(text, ValueOf<DWORD>(value, length) ? L"True" : L"False"); break;
    case 4: {
        uint64_t v = ValueOf<uint64_t>(value, length);
        AppendDecimal(text, room, v);
        wchar_t hex[64];
        wsprintfW(hex, L", 0x%08lx%08lx", static_cast<DWORD>(v >> 32), static_cast<DWORD>(v));
        std::wcscat(text, hex);
        break;
    }
    case 5: {
        WORD v = ValueOf<WORD>(value, length);
        wsprintfW(text, L"%d, 0x%04x", static_cast<int>(v), static_cast<unsigned>(v));
        break;
    }
    case 6: {
        GUID g = ValueOf<GUID>(value, length);
        if (StringFromGUID2(g, text, static_cast<int>(room)) == 0) {
            text[0] = 0;
            std::wcscat(text, L"ERROR");
        }
        break;
    }
    default: wsprintfW(text, L"Bad data type (%hu): value not displayed", static_cast<unsigned>(type)); break;
    }

    PrintWide(L"* %3u  %-25ls %3hu  %3hu  %7ls  %ls\n", static_cast<unsigned>(index), name ? name : L"",
              static_cast<unsigned short>(stream), static_cast<unsigned short>(language), label, text);
    return 0;
}

HRESULT DumpAttributes(const wchar_t* path, uint16_t stream) {
    if (!path) return E_INVALIDARG;
    IWMMetadataEditor* editor = nullptr;
    IWMHeaderInfo3* header = nullptr;
    std::vector<wchar_t> name;
    std::vector<uint8_t> value;
    HRESULT hr = OpenMetadataEditor(path, &editor, &header);
    if (SUCCEEDED(hr) && header) {
        WORD count = 0;
        hr = header->GetAttributeCountEx(stream, &count);
        if (FAILED(hr)) {
            PrintWide(L"GetAttributeCount failed for stream = %d ( hr=0x%08x ).\n", static_cast<int>(stream), Hex(hr));
        } else {
            PrintAttributeHeader();
            for (WORD i = 0; i < count; ++i) {
                WORD nameLength = 0, language = 0;
                WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
                DWORD valueLength = 0;
                hr = header->GetAttributeByIndexEx(stream, i, nullptr, &nameLength, &type, &language, nullptr,
                                                   &valueLength);
                if (SUCCEEDED(hr)) {
                    // One spare character and a few spare bytes keep a short answer terminated.
                    name.assign(static_cast<size_t>(nameLength) + 1, 0);
                    value.assign(static_cast<size_t>(valueLength) + 16, 0);
                    hr = header->GetAttributeByIndexEx(stream, i, name.data(), &nameLength, &type, &language,
                                                       value.data(), &valueLength);
                }
                if (FAILED(hr)) {
                    PrintWide(L"GetAttributeByIndexEx failed for index = %d ( hr=0x%08x ).\n", static_cast<int>(i),
                              Hex(hr));
                    break;
                }
                if (valueLength > value.size()) valueLength = static_cast<DWORD>(value.size());
                PrintAttributeRow(i, stream, name.data(), type, language, value.data(), valueLength);
            }
            hr = editor->Close();
            if (FAILED(hr))
                PrintWide(L"Could not close the file %ls ( hr=0x%08x ).\n", path, Hex(hr));
        }
    }
    if (header) header->Release();
    if (editor) editor->Release();
    return hr;
}
