#include "io/paths.h"

namespace {
// Index of the later of the last '\' and the last '/', or npos.
size_t LastSeparator(const std::wstring& path) { return path.find_last_of(L"\\/"); }
} // namespace

std::wstring GetExtension(const std::wstring& path) {
    size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) return std::wstring();
    return path.substr(dot + 1);
}

std::wstring GetDirectory(const std::wstring& path) {
    if (path.empty()) return std::wstring();
    size_t sep = LastSeparator(path);
    if (sep == std::wstring::npos) return L".";
    return path.substr(0, sep);
}

std::wstring GetFileName(const std::wstring& path) {
    size_t sep = LastSeparator(path);
    if (sep == std::wstring::npos) return path;
    return path.substr(sep + 1);
}
