// Shared pieces of the native platform layer; not part of its interface.
#pragma once

#include "platform/win32.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace zelk_platform {

// Every HANDLE we give out points at one of these, so CloseHandle can tell kinds apart.
enum class Kind : uint32_t { File = 1, Mapping = 2, Find = 3 };

// Live objects are registered, so a stale or foreign handle is refused with ERROR_INVALID_HANDLE as
// Windows refuses it, instead of being used.
struct Object {
    explicit Object(Kind k);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    const Kind kind;
};

// The object behind h when it is a live one of kind k; null (with ERROR_INVALID_HANDLE) otherwise.
Object* ObjectOf(HANDLE h, Kind k);

// Access rights as the sharing rules see them.
enum : DWORD { kReadData = 1, kWriteData = 2, kDeleteAccess = 4 };

// Sharing within the process: records an open with its data access and share mode under the file's
// device and inode; false when it conflicts with an open already recorded (Windows' sharing rules).
// An open without data access is not recorded and never conflicts.
struct ShareKey {
    dev_t dev;
    ino_t ino;
    bool operator<(const ShareKey& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};
bool AcquireShare(const ShareKey& key, DWORD dataAccess, DWORD share, const void* owner, DWORD recorded = ~0u);
void ReleaseShare(const ShareKey& key, const void* owner);

// The descriptor and data access of an open file handle; -1 (with the error set) otherwise.
int FileDescriptor(HANDLE file, DWORD* dataAccess);

DWORD ErrnoToWin32(int e);
// ENOENT means ERROR_PATH_NOT_FOUND when a directory on the way is missing.
DWORD OpenErrorFor(const std::string& nativePath, int e);
// open(2) that returns at once where it would wait (a FIFO without a writer), leaving the
// descriptor blocking as usual afterwards, and its status in *st; -1 with errno set on failure.
int OpenWithoutWaiting(const std::string& nativePath, int oflags, mode_t mode, struct stat* st);

// Wide text to UTF-8 (UTF-32 code points, or UTF-16 pairs, each to one character).
std::string WideToUtf8(const wchar_t* s, size_t n);
// A wide path for the OS: UTF-8 with both separators as '/'.
std::string NativePath(const wchar_t* path);
std::wstring Utf8ToWideLossy(const char* s, size_t n);

// 100-ns intervals since 1601-01-01 UTC.
uint64_t FileTimeFromTimespec(const struct timespec& ts);
inline FILETIME MakeFileTime(uint64_t v) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(v);
    ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
    return ft;
}
// Creation time where the file system keeps one, else the last write time.
struct timespec BirthTime(int dirfd, const char* path, int flags, const struct stat& st);

} // namespace zelk_platform
