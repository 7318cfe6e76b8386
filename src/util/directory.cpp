#include "util/directory.h"

#include <cstring>

#include "platform/win32.h"

namespace {

enum class Walk { Files, FilesEx, Directories };

bool Aborted(const uint32_t* flag) {
    // Another thread may set the flag while we walk: read it anew every time.
    return flag && *static_cast<const volatile uint32_t*>(flag) != 0;
}

// One open search, closed exactly once, also when an allocation failure unwinds the walk.
class Search {
public:
    Search(const std::wstring& text, bool ex) {
        if (ex)
            handle_ = FindFirstFileExW(text.c_str(), FindExInfoBasic, &data_, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH);
        else
            handle_ = FindFirstFileW(text.c_str(), &data_);
    }
    ~Search() {
        if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
    }
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    bool Started() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool Next() { return FindNextFileW(handle_, &data_) != 0; }
    const WIN32_FIND_DATAW& Entry() const { return data_; }

private:
    WIN32_FIND_DATAW data_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

bool IsDirectoryEntry(const WIN32_FIND_DATAW& e) { return (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
// Symbolic links and junctions; other reparse points (cloud placeholders and the like) are real
// directories. The record carries the tag when the attribute is set.
constexpr DWORD kTagMountPoint = 0xA0000003u, kTagSymlink = 0xA000000Cu;
bool IsLink(const WIN32_FIND_DATAW& e) {
    return (e.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (e.dwReserved0 == kTagMountPoint || e.dwReserved0 == kTagSymlink);
}

// Collapses the first "\\" pair unless it starts the path (a network path keeps its prefix).
void CollapseFirstPair(std::wstring& path) {
    size_t at = path.find(L"\\\\");
    if (at != std::wstring::npos && at != 0) path.replace(at, 2, L"\\");
}

void InsertDirectory(std::wstring path, WideStringSet& result) {
    CollapseFirstPair(path);
    result.insert(path);
}

// The walk shared by the three listings; see the header for what each inserts.
void RunWalk(Walk kind, const std::wstring& start, const std::vector<std::wstring>& patterns,
             WideStringSet& result, const uint32_t* abortFlag) {
    const bool ex = kind == Walk::FilesEx;
    const bool directories = kind == Walk::Directories;
    std::vector<std::wstring> current{start}, next;
    bool startingDirectory = true;
    while (!current.empty()) {
        for (const std::wstring& dir : current) {
            // The directory listing only heeds the flag inside the first subdirectory search.
            const bool testAbort = !directories || startingDirectory;
            if (!directories && Aborted(abortFlag)) return;

            {
                Search sub(dir + L"\\*", ex);
                if (sub.Started()) {
                    bool first = true;
                    do {
                        if (!first && testAbort && Aborted(abortFlag)) return;
                        first = false;
                        const WIN32_FIND_DATAW& e = sub.Entry();
                        if (!IsDirectoryEntry(e) || e.cFileName[0] == L'.') continue;
                        std::wstring path = dir + L"\\" + e.cFileName;
                        // A link is seen but never entered: no loops, no tree reached twice.
                        if (IsLink(e)) {
                            if (directories) InsertDirectory(path, result);
                            continue;
                        }
                        next.push_back(std::move(path));
                    } while (sub.Next());
                }
            }
            startingDirectory = false;

            if (directories) {
                Search entries(dir + L"\\*.*", false);
                if (!entries.Started()) continue;
                std::wstring working = dir;
                do {
                    if (entries.Entry().cFileName[0] != L'.') continue;
                    // The collapse stays in the working copy, so a second dot entry finds the next pair.
                    CollapseFirstPair(working);
                    result.insert(working);
                } while (entries.Next());
                continue;
            }

            for (const std::wstring& pattern : patterns) {
                if (ex && Aborted(abortFlag)) return;
                Search entries(dir + L"\\" + pattern, ex);
                if (!entries.Started()) continue;
                bool first = true;
                do {
                    if (!first && Aborted(abortFlag)) return;
                    first = false;
                    const WIN32_FIND_DATAW& e = entries.Entry();
                    if (!IsDirectoryEntry(e)) result.insert(dir + L"\\" + e.cFileName);
                } while (entries.Next());
            }
        }
        current.clear(); // keeps its storage for the level after next
        current.swap(next);
    }
}

} // namespace

void ListFiles(const std::wstring& start, const std::wstring& pattern, WideStringSet& result, uint64_t,
               const uint32_t* abortFlag) {
    RunWalk(Walk::Files, start, std::vector<std::wstring>{pattern}, result, abortFlag);
}

void ListFilesEx(const std::wstring& start, const std::vector<std::wstring>& patterns,
                 WideStringSet& result, const uint32_t* abortFlag) {
    RunWalk(Walk::FilesEx, start, patterns, result, abortFlag);
}

void ListDirectories(const std::wstring& start, WideStringSet& result, const uint32_t* abortFlag) {
    RunWalk(Walk::Directories, start, {}, result, abortFlag);
}

uint64_t GetDirectorySize(const std::wstring& start) {
    WideStringSet files;
    ListFiles(start, L"*.*", files, 0, nullptr);
    uint64_t total = 0;
    for (const std::wstring& path : files) {
        struct _stat64 st;
        std::memset(&st, 0, sizeof st);
        if (_wstat64(path.c_str(), &st) == 0) total += static_cast<uint64_t>(st.st_size); // else adds 0
    }
    return total;
}

int DirectoryScanStub() { return 0; }
