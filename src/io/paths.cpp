#include "io/paths.h"

#include <cstring>

#include "platform/win32.h"

namespace {
// Index of the later of the last '\' and the last '/', or npos.
size_t LastSeparator(const std::wstring& path) { return path.find_last_of(L"\\/"); }

// Status of path, or a zero record when the query fails.
struct _stat64 StatOf(const std::wstring& path, bool* ok = nullptr) {
    struct _stat64 st;
    std::memset(&st, 0, sizeof st);
    bool good = _wstat64(path.c_str(), &st) == 0;
    if (!good) std::memset(&st, 0, sizeof st);
    if (ok) *ok = good;
    return st;
}
} // namespace

std::wstring GetExtension(const std::wstring& path) {
    size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) return std::wstring();
    return path.substr(dot + 1);
}

std::wstring RemoveExtension(const std::wstring& path) {
    size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) return path;
    return path.substr(0, dot);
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

void SanitizeFileName(std::wstring& text) {
    if (text.empty()) return;
    size_t end = text.find(L'\0');
    if (end != std::wstring::npos) text.resize(end);
    for (wchar_t& c : text) {
        switch (c) {
        case L'\\': case L'/': case L'*': case L'?': case L'>': case L'<': case L'|': case L':': case L' ':
            c = L'_';
            break;
        default: break;
        }
    }
}

bool IsDirectory(const std::wstring& path) { return (StatOf(path).st_mode & _S_IFDIR) != 0; }

bool IsDirectoryOrFile(const std::wstring& path, bool wantFile) {
    bool ok = false;
    struct _stat64 st = StatOf(path, &ok);
    if (!ok) return false;
    return (st.st_mode & (wantFile ? _S_IFREG : _S_IFDIR)) != 0;
}

int64_t GetModificationTime(const std::wstring& path) { return static_cast<int64_t>(StatOf(path).st_mtime); }

int64_t GetFileSizeByPath(const std::wstring& path) { return static_cast<int64_t>(StatOf(path).st_size); }
