// Directory search over opendir, with Windows' wildcard rules on the last path component.
#include "platform/posix/internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace zelk_platform {
namespace {

// Runs a wildcard search in one directory and hands out the results one at a time through a
// handle. Search cleans the path, splits off its last component, opens the directory and keeps the
// entries whose names match the translated pattern and whose status can be read. The results are
// sorted and stored in a heap object, so later calls read this snapshot and do not see changes
// made to the directory since. The first result goes out with the handle itself; FindNextFileW
// moves the stored position on, and FindClose frees the object.
struct FindObject : Object {
    FindObject() : Object(Kind::Find) {}
    std::vector<WIN32_FIND_DATAW> entries;
    size_t next = 0;
};

// Case folding for the comparison: Windows compares names through an upper-case table.
uint32_t Upper(uint32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c < 0x80) return c;
    // 0xF7 is the division sign, which sits among the small letters without being one. 0xFF has
    // its capital outside this block, hence the separate line below.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs upper/lower as even/odd, with a shifted stretch in the middle.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
        // Without this line the parity rule below would turn 0x131, 0x149 and 0x17F into the
        // letter before them, which is not their capital.
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        return (c % 2 == 1) ? c - 1 : c;
    }
    // 0x3C2, the final sigma, has no capital 32 places below it, so it stays as it is.
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;
    if (c >= 0x430 && c <= 0x44F) return c - 32;
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    return c;
}

// Windows turns a search pattern into the file system's expression: "*" and "*.*" match all; '?' becomes
// DOS_QM ('>'); a '.' before '?' or '*' becomes DOS_DOT ('"'); a final "*." becomes DOS_STAR ('<').
std::u32string TranslatePattern(const std::u32string& p) {
    if (p.empty() || p == U"*" || p == U"*.*") return U"*";
    std::u32string out;
    for (size_t i = 0; i < p.size(); ++i) {
        char32_t c = p[i];
        if (c == '.') {
            // For "foo*." the star is already in out, so it is overwritten and the result is
            // "foo<". The i >= 1 test also ensures that out has a character to overwrite.
            if (i >= 1 && i + 1 == p.size() && p[i - 1] == '*') out.back() = '<';
            else if (i + 1 < p.size() && (p[i + 1] == '?' || p[i + 1] == '*')) out += '"';
            else out += '.';
        } else if (c == '?') {
            out += '>';
        } else {
            out += c;
        }
    }
    return out;
}

// Matching as the file system does it, over the set of pattern positions reachable so far.
bool Matches(const std::u32string& expr, const std::u32string& name, bool caseSensitive) {
    // states[i] is set when the first i expression characters can account for the name read so
    // far, so states[n] stands for a complete match. Keeping all such positions at once avoids
    // backtracking when there are several stars.
    const size_t n = expr.size();
    size_t lastDot = name.rfind('.');
    std::vector<char> states(n + 1, 0), nextStates(n + 1, 0);
    // Positions reachable without consuming a name character from position i.
    auto close = [&](std::vector<char>& s, size_t at, bool atEnd, char32_t ch) {
        // One pass from left to right is enough, because each step leads only from i to i + 1: a
        // position set here is visited next in the same pass.
        for (size_t i = 0; i < n; ++i) {
            if (!s[i]) continue;
            char32_t e = expr[i];
            if (e == '*' || e == '<') s[i + 1] = 1;
            else if (e == '>' && (atEnd || ch == '.')) s[i + 1] = 1;
            else if (e == '"' && atEnd) s[i + 1] = 1;
        }
        (void)at;
    };
    states[0] = 1;
    // The extra round at k == name.size() consumes nothing. It lets trailing wildcards match
    // emptiness: "a.*" is translated to a, DOS_DOT, star, and for the name "a" the last round
    // steps over both, so "a.*" finds a file without an extension.
    for (size_t k = 0; k <= name.size(); ++k) {
        const bool atEnd = k == name.size();
        const char32_t ch = atEnd ? 0 : name[k];
        close(states, k, atEnd, ch);
        if (atEnd) break;
        std::fill(nextStates.begin(), nextStates.end(), 0);
        for (size_t i = 0; i < n; ++i) {
            if (!states[i]) continue;
            char32_t e = expr[i];
            switch (e) {
            case '*': nextStates[i] = 1; break;
            case '<':
                if (ch != '.' || k != lastDot) nextStates[i] = 1; // all but the final period
                break;
            case '?':
            case '>':
                // DOS_QM does not consume a period; the closing step has already moved past it
                // instead. So "a?.txt" matches "a.txt" as well as "ab.txt".
                if (e == '?' || ch != '.') nextStates[i + 1] = 1;
                break;
            case '"':
                if (ch == '.') nextStates[i + 1] = 1;
                break;
            default:
                if (caseSensitive ? e == ch : Upper(e) == Upper(ch)) nextStates[i + 1] = 1;
                break;
            }
        }
        states.swap(nextStates);
        bool any = false;
        for (char s : states) any = any || s;
        // With no position left, no later character can revive the match.
        if (!any) return false;
    }
    return states[n] != 0;
}

std::u32string ToU32(const std::wstring& w) {
    std::u32string s;
    for (wchar_t c : w) s += static_cast<char32_t>(c);
    return s;
}

// Lexical clean-up as Windows does before searching: both separators, "." and ".." components.
std::string Normalize(const std::string& path, bool& trailingSeparator) {
    // Noted before the clean-up, which drops empty components and would make "dir/" look like
    // "dir".
    trailingSeparator = !path.empty() && path.back() == '/';
    const bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    // The bound includes path.size() so that an empty path or an empty last part still gets one
    // round; i then ends one past the size.
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            // "a/../b" becomes "b". A ".." with nothing left to cancel is kept in a relative path
            // and dropped in an absolute one, so "/../x" becomes "/x". This works on the text
            // alone and does not follow symbolic links.
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!absolute) parts.push_back(part);
        } else {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '/';
        out += parts[k];
    }
    return out;
}

// The root of another mount below the searched directory. A bind mount of the same file system keeps
// the device number, so the kernel's mount-root mark is asked as well.
bool IsMountRoot(int dirfd, const char* name, const struct stat& st, const struct stat* searched) {
    // "." and ".." may themselves be on or across a mount boundary, but they are not folders below
    // the searched one.
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    if (searched && st.st_dev != searched->st_dev) return true;
    struct statx sx;
    // The mask says whether the kernel reports the attribute here at all. If statx fails or the
    // mask bit is clear, the entry counts as an ordinary directory.
    return statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_TYPE, &sx) == 0 &&
           (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// Fills d from the entry's own status, without following a link. On false d is untouched and the
// caller must drop it; this happens, for example, when the file vanished after readdir returned
// its name.
bool FillEntry(int dirfd, const struct stat* searched, const char* name, WIN32_FIND_DATAW& d) {
    struct stat st;
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    std::memset(&d, 0, sizeof d);
    DWORD attributes = 0;
    uint64_t size = 0;
    if (S_ISLNK(st.st_mode)) {
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        d.dwReserved0 = IO_REPARSE_TAG_SYMLINK;
        struct stat target;
        // Only this call follows the link, to learn whether it leads to a directory. A dangling
        // link fails here and stays a plain reparse point; link sizes are reported as 0.
        if (fstatat(dirfd, name, &target, 0) == 0 && S_ISDIR(target.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISDIR(st.st_mode)) {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
        // Windows shows a mounted folder as a reparse point, so walks do not enter it.
        if (IsMountRoot(dirfd, name, st, searched)) {
            attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
            d.dwReserved0 = IO_REPARSE_TAG_MOUNT_POINT;
        }
    } else {
        attributes |= FILE_ATTRIBUTE_ARCHIVE;
        size = static_cast<uint64_t>(st.st_size);
        // Read-only means that no write bit is set for owner, group or others; the rights of the
        // current user play no part.
        if (!(st.st_mode & 0222)) attributes |= FILE_ATTRIBUTE_READONLY;
    }
    d.dwFileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    d.ftCreationTime = MakeFileTime(FileTimeFromTimespec(BirthTime(dirfd, name, AT_SYMLINK_NOFOLLOW, st)));
    d.ftLastAccessTime = MakeFileTime(FileTimeFromTimespec(st.st_atim));
    d.ftLastWriteTime = MakeFileTime(FileTimeFromTimespec(st.st_mtim));
    d.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    d.nFileSizeLow = static_cast<DWORD>(size);
    std::wstring wide = Utf8ToWideLossy(name, std::strlen(name));
    // Longer names are cut to leave room for the terminator, which NameOrder and RankOf rely on.
    const size_t n = std::min(wide.size(), static_cast<size_t>(MAX_PATH - 1));
    std::wmemcpy(d.cFileName, wide.data(), n);
    d.cFileName[n] = 0;
    return true;
}

// Gives "." and ".." the first two places whatever other names sort before a period, such as "!a".
int RankOf(const WIN32_FIND_DATAW& d) {
    if (std::wcscmp(d.cFileName, L".") == 0) return 0;
    if (std::wcscmp(d.cFileName, L"..") == 0) return 1;
    return 2;
}

// Compares by folded value, so "ab" comes before "a_b": 'B' is 0x42 and '_' is 0x5F. A shorter
// name sorts first because its terminator is 0.
bool NameOrder(const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b) {
    int ra = RankOf(a), rb = RankOf(b);
    if (ra != rb) return ra < rb;
    for (size_t i = 0;; ++i) {
        uint32_t x = Upper(static_cast<uint32_t>(a.cFileName[i]));
        uint32_t y = Upper(static_cast<uint32_t>(b.cFileName[i]));
        if (x != y) return x < y;
        // Names equal but for case, which can coexist here, are ordered by their exact text, so
        // the result does not depend on readdir's order.
        if (x == 0) return std::wcscmp(a.cFileName, b.cFileName) < 0;
    }
}

// Returns the handle with the first match in *out, or INVALID_HANDLE_VALUE with the error set.
// Only the last component is a pattern; a wildcard earlier in the path reaches opendir as a
// literal character.
HANDLE Search(LPCWSTR pattern, bool caseSensitive, WIN32_FIND_DATAW* out) {
    if (!pattern || !*pattern || !out) {
        SetLastError(!out ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    bool trailing = false;
    const std::string path = Normalize(NativePath(pattern), trailing);
    if (trailing) {
        SetLastError(ERROR_FILE_NOT_FOUND); // a search needs a name after the last separator
        return INVALID_HANDLE_VALUE;
    }
    std::string dirPath, namePart;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        dirPath = ".";
        namePart = path;
    } else {
        dirPath = slash == 0 ? "/" : path.substr(0, slash);
        namePart = path.substr(slash + 1);
    }
    // Paths such as "." or "/." are cleaned down to nothing or to "/", which leaves no name to
    // search for.
    if (namePart.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    DIR* dir = opendir(dirPath.c_str());
    if (!dir) {
        const int e = errno;
        // A file where a directory should be is an invalid name to a search, as Windows answers.
        SetLastError(e == ENOENT ? ERROR_PATH_NOT_FOUND : e == ENOTDIR ? ERROR_INVALID_NAME : ErrnoToWin32(e));
        return INVALID_HANDLE_VALUE;
    }
    const std::u32string expr = TranslatePattern(ToU32(Utf8ToWideLossy(namePart.data(), namePart.size())));
    auto* find = new FindObject();
    const int dirfd = ::dirfd(dir);
    struct stat searchedStat;
    // If fstat fails, searched is null and mount detection relies on statx alone.
    const struct stat* searched = fstat(dirfd, &searchedStat) == 0 ? &searchedStat : nullptr;
    errno = 0;
    while (struct dirent* e = readdir(dir)) {
        const std::u32string name = ToU32(Utf8ToWideLossy(e->d_name, std::strlen(e->d_name)));
        if (!Matches(expr, name, caseSensitive)) continue;
        WIN32_FIND_DATAW d;
        // Entries are read relative to dirfd, which belongs to dir, so this must happen before
        // closedir.
        if (FillEntry(dirfd, searched, e->d_name, d)) find->entries.push_back(d);
    }
    closedir(dir);
    if (find->entries.empty()) {
        delete find;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::sort(find->entries.begin(), find->entries.end(), NameOrder);
    *out = find->entries[0];
    // Entry 0 has just been handed out, so FindNextFileW starts with the second.
    find->next = 1;
    SetLastError(ERROR_SUCCESS);
    return find;
}

} // namespace
} // namespace zelk_platform

using namespace zelk_platform;

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) { return Search(pattern, false, data); }

HANDLE FindFirstFileExW(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS op, LPVOID filter,
                        DWORD flags) {
    // Large fetch and on-disk-only are accepted but change nothing; only the case flag is passed
    // on.
    const DWORD known = FIND_FIRST_EX_CASE_SENSITIVE | FIND_FIRST_EX_LARGE_FETCH | FIND_FIRST_EX_ON_DISK_ENTRIES_ONLY;
    if ((level != FindExInfoStandard && level != FindExInfoBasic) ||
        (op != FindExSearchNameMatch && op != FindExSearchLimitToDirectories) || filter || (flags & ~known)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Limiting to directories is a hint that file systems may ignore, as NTFS does; there are no short
    // names here, so both information levels read the same.
    return Search(pattern, (flags & FIND_FIRST_EX_CASE_SENSITIVE) != 0, static_cast<WIN32_FIND_DATAW*>(data));
}

BOOL FindNextFileW(HANDLE h, LPWIN32_FIND_DATAW data) {
    auto* find = static_cast<FindObject*>(ObjectOf(h, Kind::Find));
    if (!find) return FALSE;
    // Tested before data, so an exhausted search reports its end even for a null buffer, and does
    // so again on each further call.
    if (find->next >= find->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *data = find->entries[find->next++];
    return TRUE;
}

BOOL FindClose(HANDLE h) {
    auto* find = static_cast<FindObject*>(ObjectOf(h, Kind::Find));
    if (!find) return FALSE;
    // The virtual destructor of Object runs too; the handle and its stored entries must not be
    // used afterwards.
    delete find;
    return TRUE;
}
