#include "text/text.h"

#include "platform/win32.h"

std::string WideToNarrow(const std::wstring& text, TextEncoding) {
    if (text.empty()) return std::string();
    char buffer[4096];
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) return "TAVSConv_ERROR1";
    return std::string(buffer);
}

std::wstring Utf8ToWide(const std::string& text) {
    if (text.empty()) return std::wstring();
    wchar_t buffer[1024];
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, buffer, 1024);
    if (n <= 0) return L"TAVSConv_ERROR3";
    return std::wstring(buffer);
}

std::wstring Utf8CStringToWide(const char* text) { return text ? Utf8ToWide(text) : std::wstring(); }
