// Files: CreateFileW and the calls on its handles, with Windows' sharing rules and error codes.
#include "platform/posix/internal.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <new>
#include <unordered_set>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zelk_platform {
namespace {

// Emulates Win32 file handles on POSIX descriptors. A handle is the address of a FileObject, which
// its base constructor enters in a live set; the calls look it up there before using it, and a
// value that is not found gives ERROR_INVALID_HANDLE. CreateFileW opens the descriptor, claims a
// sharing entry and only then truncates, and the object's destructor gives back the entry and the
// descriptor. Reads and writes run at a position kept in the object, not in the descriptor. Error
// codes land in this per-thread variable, so one thread's failure does not overwrite another's.
thread_local DWORD lastError = 0;

// Windows keeps the share access of every open of a file on the file itself; within one process a table
// keyed by device and inode gives the same answers.
struct ShareEntry {
    // Serves only as an identity for ReleaseShare to match and is not dereferenced, so file
    // objects and stdio streams can share the table.
    const void* owner;
    DWORD access; // kReadData | kWriteData | kDeleteAccess
    DWORD share;  // FILE_SHARE_*
};

// Guards the table and the vectors in it; AcquireShare and ReleaseShare hold it for their whole
// lookup and change.
std::mutex shareMutex;
std::map<ShareKey, std::vector<ShareEntry>>& ShareTable() {
    // Allocated once and not freed, so a handle or stream closed during static destruction still
    // finds the table.
    static auto* table = new std::map<ShareKey, std::vector<ShareEntry>>();
    return *table;
}

// The test runs both ways: the first three lines hold the new open's access against what the
// existing one shares, the last three the reverse. If a file is already open with only
// FILE_SHARE_READ, a new open for writing fails at the second line, whatever it shares itself.
bool Conflicts(DWORD access, DWORD share, const ShareEntry& e) {
    if ((access & kReadData) && !(e.share & FILE_SHARE_READ)) return true;
    if ((access & kWriteData) && !(e.share & FILE_SHARE_WRITE)) return true;
    if ((access & kDeleteAccess) && !(e.share & FILE_SHARE_DELETE)) return true;
    if ((e.access & kReadData) && !(share & FILE_SHARE_READ)) return true;
    if ((e.access & kWriteData) && !(share & FILE_SHARE_WRITE)) return true;
    if ((e.access & kDeleteAccess) && !(share & FILE_SHARE_DELETE)) return true;
    return false;
}

struct FileObject : Object {
    FileObject() : Object(Kind::File) {}
    ~FileObject() override {
        // The entry goes before the descriptor. While the descriptor is open the inode number
        // cannot be reused, so no new file can meet this entry under the same key.
        if (shared) ReleaseShare(key, this);
        if (fd >= 0) close(fd);
    }
    int fd = -1;
    // The access asked for, in kReadData, kWriteData and kDeleteAccess bits; ReadFile and
    // WriteFile check it themselves.
    DWORD access = 0;
    bool directory = false;
    bool shared = false;
    ShareKey key{};
    // The handle's file pointer. Transfers use pread and pwrite with it, so the descriptor's own
    // offset plays no part.
    int64_t position = 0;
};

FileObject* AsFile(HANDLE h) { return static_cast<FileObject*>(ObjectOf(h, Kind::File)); }

// Folds the Windows rights into the three bits the sharing check knows; execute rights count as
// reading. A request for attributes alone yields 0, which lets CreateFileW open without read
// permission and skip the sharing entry.
DWORD DataAccess(DWORD desired) {
    DWORD a = 0;
    if (desired & (GENERIC_READ | GENERIC_ALL | GENERIC_EXECUTE | FILE_READ_DATA | FILE_EXECUTE)) a |= kReadData;
    if (desired & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) a |= kWriteData;
    if (desired & (DELETE | GENERIC_ALL)) a |= kDeleteAccess;
    return a;
}

} // namespace

// Checks and records under one lock, so two conflicting opens cannot both pass. It returns false
// on a conflict without setting an error, which is left to the caller, and std::bad_alloc can
// escape from the table's growth.
bool AcquireShare(const ShareKey& key, DWORD access, DWORD share, const void* owner, DWORD recorded) {
    if (access == 0) return true;
    std::lock_guard<std::mutex> lock(shareMutex);
    // Indexing creates an empty list for a file not yet in the table; a conflict can only come
    // from a list that already has entries, so the early return leaves no empty one behind.
    auto& entries = ShareTable()[key];
    for (const ShareEntry& e : entries) {
        if (Conflicts(access, share, e)) return false;
    }
    // The value ~0u means "record what was checked". CreateFileW passes the two separately,
    // because a truncating open is checked as a writer but recorded with the access it asked for.
    if (recorded == ~0u) recorded = access;
    // With nothing to record, as when CREATE_ALWAYS empties an existing file for a caller that
    // asked for no data access, the check still ran but no entry stays. The later ReleaseShare
    // then finds nothing and returns.
    if (recorded != 0) entries.push_back({owner, recorded, share});
    else if (entries.empty()) ShareTable().erase(key);
    return true;
}

void ReleaseShare(const ShareKey& key, const void* owner) {
    std::lock_guard<std::mutex> lock(shareMutex);
    auto it = ShareTable().find(key);
    if (it == ShareTable().end()) return;
    auto& v = it->second;
    for (size_t i = 0; i < v.size(); ++i) {
        // Removes one entry per call, matching the one that a successful acquire adds.
        if (v[i].owner == owner) {
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    if (v.empty()) ShareTable().erase(it);
}

std::mutex objectMutex;
// Holds the addresses of live objects, guarded by objectMutex. Like the share table it is not
// freed, so destructors that run late can still use it.
std::unordered_set<const Object*>& LiveObjects() {
    static auto* live = new std::unordered_set<const Object*>();
    return *live;
}

// The address is entered before the derived constructor has run, so a derived class must not give
// out its handle until it is fully built.
Object::Object(Kind k) : kind(k) {
    std::lock_guard<std::mutex> lock(objectMutex);
    LiveObjects().insert(this);
}

Object::~Object() {
    std::lock_guard<std::mutex> lock(objectMutex);
    // Erasing by value tolerates an absent address: CloseHandle has already removed it, while a
    // direct delete in CreateFileW has not.
    LiveObjects().erase(this);
}

// The value is only compared with known addresses until it is found, so an arbitrary handle is not
// dereferenced. The lock covers the lookup alone; the caller must keep the handle open while it
// uses the returned object.
Object* ObjectOf(HANDLE h, Kind k) {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) {
        std::lock_guard<std::mutex> lock(objectMutex);
        auto it = LiveObjects().find(static_cast<const Object*>(h));
        if (it != LiveObjects().end() && (*it)->kind == k) return static_cast<Object*>(h);
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

// The descriptor still belongs to the handle: callers must not close it, and it ends with
// CloseHandle. On -1 the last error is already set.
int FileDescriptor(HANDLE file, DWORD* dataAccess) {
    FileObject* f = AsFile(file);
    if (!f) return -1;
    if (dataAccess) *dataAccess = f->access;
    return f->fd;
}

DWORD ErrnoToWin32(int e) {
    switch (e) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case ENOSPC: return ERROR_DISK_FULL;
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    default: return ERROR_GEN_FAILURE;
    }
}

// POSIX reports ENOENT both for a missing file and for a missing folder, which Windows tells
// apart, so the parent is looked at. For /a/b.txt without /a, the parent /a fails stat and the
// answer is ERROR_PATH_NOT_FOUND; if /a is a directory it is ERROR_FILE_NOT_FOUND.
DWORD OpenErrorFor(const std::string& path, int e) {
    if (e != ENOENT) return ErrnoToWin32(e);
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;
    std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    struct stat st;
    if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
}

// O_NONBLOCK keeps the open from hanging on a FIFO that has no peer. On success st describes the
// opened descriptor itself, so callers need no second query by path; on failure errno holds the
// cause.
int OpenWithoutWaiting(const std::string& path, int oflags, mode_t mode, struct stat* st) {
    int fd;
    do {
        fd = open(path.c_str(), oflags | O_NONBLOCK, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    int e = 0;
    if (fstat(fd, st) != 0) {
        // O_PATH descriptors are left out because F_SETFL fails on them with EBADF.
        e = errno;
    } else if (!(oflags & O_PATH) && !S_ISREG(st->st_mode)) {
        // The flag means nothing to a regular file, so only other kinds pay for clearing it.
        // F_SETFL changes only the status flags (O_APPEND, O_NONBLOCK and the like), so the
        // flags asked for, less O_NONBLOCK, restore them without first reading them back.
        if (fcntl(fd, F_SETFL, oflags & ~O_NONBLOCK) == -1) e = errno;
    }
    // The code is kept in e because close may overwrite errno.
    if (e) {
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

} // namespace zelk_platform

using namespace zelk_platform;

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD e) { lastError = e; }

HANDLE CreateFileW(LPCWSTR name, DWORD desired, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                   HANDLE) {
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (!name || !*name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const std::string path = NativePath(name);
    DWORD access = DataAccess(desired);
    const bool backup = (flags & FILE_FLAG_BACKUP_SEMANTICS) != 0;
    // Tests the raw rights, since DataAccess also turns FILE_APPEND_DATA into kWriteData and
    // append access alone does not permit truncation here.
    if (disposition == TRUNCATE_EXISTING && !(desired & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }

    int oflags = O_CLOEXEC;
    if (access == 0 && disposition == OPEN_EXISTING) {
        oflags |= O_PATH; // attributes only: needs no read permission, like a Windows query open
    } else {
        // Access 0 also arrives here when the disposition is not OPEN_EXISTING, as does
        // delete-only access; both open read-only.
        if ((access & kReadData) && (access & kWriteData)) oflags |= O_RDWR;
        else if (access & kWriteData) oflags |= O_WRONLY;
        else oflags |= O_RDONLY;
        // No case adds O_TRUNC: the file is emptied further down, after the sharing check, so a
        // refused open leaves its contents alone.
        switch (disposition) {
        case CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS:
        case OPEN_ALWAYS: oflags |= O_CREAT; break;
        default: break;
        }
    }
    struct stat st;
    int fd = -1;
    bool existed = false;
    // An existing file that is not a directory opens in one call. The path is looked at first only
    // where the answer depends on what it names: a disposition that may create, or an open that
    // failed or met a directory, which then starts over.
    if (disposition == OPEN_EXISTING) {
        fd = OpenWithoutWaiting(path, oflags, 0, &st);
        // A directory can open with these flags too; it is closed here so that the path below
        // applies the backup-semantics rule and reopens it.
        if (fd >= 0 && S_ISDIR(st.st_mode)) {
            close(fd);
            fd = -1;
        }
        existed = fd >= 0;
    }
    if (fd < 0) {
        struct stat before;
        existed = stat(path.c_str(), &before) == 0;
        if (existed && S_ISDIR(before.st_mode)) {
            // A directory opens only for its attributes, and only when asked with backup semantics.
            if (!backup || disposition == CREATE_NEW || disposition == CREATE_ALWAYS ||
                disposition == TRUNCATE_EXISTING) {
                SetLastError(disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
                return INVALID_HANDLE_VALUE;
            }
            // Replaces the flags outright, since O_CREAT and write modes fail on a directory.
            oflags = O_CLOEXEC | O_PATH | O_DIRECTORY;
        }
        // The mode matters only if the file is created, and the umask still applies. A file
        // created as 0444 remains writable through this handle, because permissions are checked at
        // open.
        mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
        fd = OpenWithoutWaiting(path, oflags, mode, &st);
        if (fd < 0) {
            SetLastError(OpenErrorFor(path, errno));
            return INVALID_HANDLE_VALUE;
        }
        // Catches a path that turned into a directory between the stat and the open.
        if (S_ISDIR(st.st_mode) && !(oflags & O_DIRECTORY)) {
            close(fd);
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
    }

    const bool truncate = existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
    DWORD checked = access | (truncate ? static_cast<DWORD>(kWriteData) : 0u);
    // Running out of memory is a failed call, as on Windows, and leaves nothing open.
    FileObject* f = nullptr;
    try {
        f = new FileObject();
    } catch (const std::bad_alloc&) {
        close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    // From here on deleting f closes the descriptor and, once shared is set, drops the sharing
    // entry, so the failure paths below do neither by hand.
    f->fd = fd;
    f->access = access;
    f->directory = S_ISDIR(st.st_mode);
    f->key = {st.st_dev, st.st_ino};
    if (checked != 0) {
        // Truncating counts as writing for the check, but the handle keeps only the access it asked for.
        bool acquired;
        try {
            acquired = AcquireShare(f->key, checked, share, f, access);
        } catch (const std::bad_alloc&) {
            delete f;
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return INVALID_HANDLE_VALUE;
        }
        if (!acquired) {
            delete f;
            SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
        f->shared = true;
    }
    if (truncate && ftruncate(fd, 0) != 0) {
        // Translated before the delete, whose close may overwrite errno.
        DWORD e = ErrnoToWin32(errno);
        delete f;
        SetLastError(e);
        return INVALID_HANDLE_VALUE;
    }
    // Windows reports whether an "always" disposition found the file already there.
    SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                          : ERROR_SUCCESS);
    // The handle is this address as a void pointer, and ObjectOf casts it straight to Object, so
    // Object must stay at the start of FileObject.
    return f;
}

// Loops until the request is filled or the file ends; reaching the end is success with a short
// count. At position 8 of a 10-byte file, a request for 4 bytes returns TRUE with 2, and the next
// one TRUE with 0.
BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD bytes, LPDWORD read, LPOVERLAPPED overlapped) {
    if (read) *read = 0;
    FileObject* f = AsFile(h);
    if (!f) return FALSE;
    if (overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!(f->access & kReadData)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (f->directory) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if (bytes > 0 && !buffer) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    DWORD total = 0;
    while (total < bytes) {
        ssize_t n = pread(f->fd, static_cast<char*>(buffer) + total, bytes - total, f->position);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastError(ErrnoToWin32(errno));
            // Bytes that arrived before the error are reported, and the position already stands
            // after them.
            if (read) *read = total;
            return FALSE;
        }
        if (n == 0) break;
        total += static_cast<DWORD>(n);
        f->position += n;
    }
    if (read) *read = total;
    return TRUE;
}

BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped) {
    if (written) *written = 0;
    FileObject* f = AsFile(h);
    if (!f) return FALSE;
    if (overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!(f->access & kWriteData) || f->directory) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (bytes > 0 && !buffer) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    DWORD total = 0;
    while (total < bytes) {
        // Writing beyond the end of a regular file is allowed; the gap reads back as zeros.
        ssize_t n = pwrite(f->fd, static_cast<const char*>(buffer) + total, bytes - total, f->position);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastError(ErrnoToWin32(errno));
            if (written) *written = total;
            return FALSE;
        }
        total += static_cast<DWORD>(n);
        f->position += n;
    }
    if (written) *written = total;
    return TRUE;
}

// Only the stored position changes, with no lseek, so moving past the end succeeds and the file
// does not grow until something is written there.
BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, PLARGE_INTEGER newPos, DWORD method) {
    FileObject* f = AsFile(h);
    if (!f) return FALSE;
    int64_t base;
    switch (method) {
    case FILE_BEGIN: base = 0; break;
    case FILE_CURRENT: base = f->position; break;
    case FILE_END: {
        struct stat st;
        if (fstat(f->fd, &st) != 0) {
            SetLastError(ErrnoToWin32(errno));
            return FALSE;
        }
        base = st.st_size;
        break;
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
    const int64_t d = distance.QuadPart;
    // Tested before adding, because signed overflow is undefined. With base 10 and d at INT64_MAX
    // the limit is 0, and 10 exceeds it.
    if ((d > 0 && base > INT64_MAX - d) || (d < 0 && base < INT64_MIN - d)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t target = base + d;
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return FALSE;
    }
    f->position = target;
    if (newPos) newPos->QuadPart = target;
    return TRUE;
}

DWORD SetFilePointer(HANDLE h, LONG distance, PLONG high, DWORD method) {
    LARGE_INTEGER d;
    // Both halves go through unsigned types so that a negative low word does not smear into the
    // high one: high 1 with distance -1 gives 0x1FFFFFFFF. Without a high word the distance is
    // sign-extended, so -1 moves back one byte.
    if (high) d.QuadPart = static_cast<LONGLONG>((static_cast<uint64_t>(static_cast<uint32_t>(*high)) << 32) |
                                                 static_cast<uint32_t>(distance));
    else d.QuadPart = distance;
    FileObject* f = AsFile(h);
    if (!f) return INVALID_SET_FILE_POINTER;
    // Saved because SetFilePointerEx has already stored the new position by the time the 32-bit
    // limit can be tested.
    const int64_t previous = f->position;
    LARGE_INTEGER n;
    if (!SetFilePointerEx(h, d, &n, method)) return INVALID_SET_FILE_POINTER;
    // The limit stops one short of 0xFFFFFFFF, which is the failure value.
    if (!high && n.QuadPart > 0xFFFFFFFELL) {
        // Without a high word the new position must fit in 32 bits.
        f->position = previous;
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (high) *high = n.u.HighPart;
    // A position whose low word looks like the failure value is told apart by a cleared error.
    if (n.u.LowPart == INVALID_SET_FILE_POINTER) SetLastError(ERROR_SUCCESS);
    return n.u.LowPart;
}

BOOL GetFileSizeEx(HANDLE h, PLARGE_INTEGER size) {
    FileObject* f = AsFile(h);
    if (!f) return FALSE;
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat st;
    if (fstat(f->fd, &st) != 0) {
        SetLastError(ErrnoToWin32(errno));
        return FALSE;
    }
    // The size stat gives for a directory depends on the file system, so 0 is reported instead.
    size->QuadPart = f->directory ? 0 : st.st_size;
    return TRUE;
}

// Without a high pointer the upper half is dropped silently: a 5 GiB file returns 0x40000000,
// which is 1 GiB. A low word equal to INVALID_FILE_SIZE is a real size when the last error is
// ERROR_SUCCESS.
DWORD GetFileSize(HANDLE h, LPDWORD high) {
    LARGE_INTEGER s;
    if (!GetFileSizeEx(h, &s)) return INVALID_FILE_SIZE;
    if (high) *high = static_cast<DWORD>(s.u.HighPart);
    if (s.u.LowPart == INVALID_FILE_SIZE) SetLastError(ERROR_SUCCESS);
    return s.u.LowPart;
}

DWORD GetFileType(HANDLE h) {
    FileObject* f = AsFile(h);
    if (!f) return FILE_TYPE_UNKNOWN;
    struct stat st;
    if (fstat(f->fd, &st) != 0) {
        SetLastError(ErrnoToWin32(errno));
        return FILE_TYPE_UNKNOWN;
    }
    // Cleared so that FILE_TYPE_UNKNOWN with ERROR_SUCCESS means an unclassified kind of file, and
    // with another code a failed call.
    SetLastError(ERROR_SUCCESS);
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISBLK(st.st_mode)) return FILE_TYPE_DISK;
    if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
    return FILE_TYPE_UNKNOWN;
}

// Accepts a live object of whatever kind, with the virtual destructor doing the cleanup. Lookup
// and removal share one lock, so of two threads closing the same handle only one gets the object.
BOOL CloseHandle(HANDLE h) {
    Object* o = nullptr;
    {
        std::lock_guard<std::mutex> lock(objectMutex);
        auto it = LiveObjects().find(static_cast<const Object*>(h));
        if (it != LiveObjects().end()) {
            o = static_cast<Object*>(h);
            LiveObjects().erase(it); // from here on no other call finds it
        }
    }
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Runs after the lock is released, since the Object destructor takes objectMutex again and the
    // mutex is not recursive.
    delete o;
    return TRUE;
}
