// Minimal native files, text conversion and CRT calls; to be completed.
#include "platform/win32.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
thread_local DWORD lastError = 0;

struct FileObject {
    int fd;
};

DWORD ErrnoToWin32(int e) {
    switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    default: return ERROR_INVALID_FUNCTION;
    }
}

std::string NarrowPath(const wchar_t* path) {
    std::string out;
    for (; path && *path; ++path) {
        uint32_t c = static_cast<uint32_t>(*path);
        if (c == '\\') c = '/';
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

FileObject* AsFile(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
    return static_cast<FileObject*>(h);
}
} // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD e) { lastError = e; }

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                   HANDLE) {
    int flags = O_CLOEXEC;
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) flags |= O_RDWR;
    else if (access & GENERIC_WRITE) flags |= O_WRONLY;
    else flags |= O_RDONLY;
    switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: break;
    }
    std::string p = NarrowPath(name);
    int fd = open(p.c_str(), flags, 0666);
    if (fd < 0) {
        SetLastError(ErrnoToWin32(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return new FileObject{fd};
}

BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD bytes, LPDWORD read, LPOVERLAPPED) {
    FileObject* f = AsFile(h);
    if (read) *read = 0;
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD total = 0;
    while (total < bytes) {
        ssize_t n = ::read(f->fd, static_cast<char*>(buffer) + total, bytes - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastError(ErrnoToWin32(errno));
            if (read) *read = total;
            return FALSE;
        }
        if (n == 0) break;
        total += static_cast<DWORD>(n);
    }
    if (read) *read = total;
    return TRUE;
}

BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD bytes, LPDWORD written, LPOVERLAPPED) {
    FileObject* f = AsFile(h);
    if (written) *written = 0;
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD total = 0;
    while (total < bytes) {
        ssize_t n = ::write(f->fd, static_cast<const char*>(buffer) + total, bytes - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastError(ErrnoToWin32(errno));
            if (written) *written = total;
            return FALSE;
        }
        total += static_cast<DWORD>(n);
    }
    if (written) *written = total;
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, PLARGE_INTEGER newPos, DWORD method) {
    FileObject* f = AsFile(h);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    off_t r = lseek(f->fd, static_cast<off_t>(distance.QuadPart), whence);
    if (r < 0) {
        SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrnoToWin32(errno));
        return FALSE;
    }
    if (newPos) newPos->QuadPart = r;
    return TRUE;
}

DWORD SetFilePointer(HANDLE h, LONG distance, PLONG high, DWORD method) {
    LARGE_INTEGER d;
    d.QuadPart = high ? (static_cast<LONGLONG>(*high) << 32) | static_cast<DWORD>(distance) : distance;
    LARGE_INTEGER n;
    if (!SetFilePointerEx(h, d, &n, method)) return INVALID_SET_FILE_POINTER;
    if (high) *high = n.u.HighPart;
    SetLastError(ERROR_SUCCESS);
    return n.u.LowPart;
}

BOOL GetFileSizeEx(HANDLE h, PLARGE_INTEGER size) {
    FileObject* f = AsFile(h);
    struct stat st;
    if (!f || fstat(f->fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    size->QuadPart = st.st_size;
    return TRUE;
}

DWORD GetFileSize(HANDLE h, LPDWORD high) {
    LARGE_INTEGER s;
    if (!GetFileSizeEx(h, &s)) return INVALID_FILE_SIZE;
    if (high) *high = static_cast<DWORD>(s.u.HighPart);
    SetLastError(ERROR_SUCCESS);
    return s.u.LowPart;
}

DWORD GetFileType(HANDLE h) {
    FileObject* f = AsFile(h);
    struct stat st;
    if (!f || fstat(f->fd, &st) != 0) return FILE_TYPE_UNKNOWN;
    if (S_ISREG(st.st_mode)) return FILE_TYPE_DISK;
    if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
    return FILE_TYPE_UNKNOWN;
}

BOOL CloseHandle(HANDLE h) {
    FileObject* f = AsFile(h);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    close(f->fd);
    delete f;
    return TRUE;
}

FILE* _wfopen(const wchar_t* path, const wchar_t* mode) {
    std::string m = NarrowPath(mode);
    std::string p = NarrowPath(path);
    struct stat st;
    if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EACCES;
        return nullptr;
    }
    return fopen(p.c_str(), m.c_str());
}

int _fseeki64(FILE* stream, int64_t offset, int origin) { return fseeko(stream, static_cast<off_t>(offset), origin); }

int64_t _ftelli64(FILE* stream) { return static_cast<int64_t>(ftello(stream)); }

int _wstat64(const wchar_t* path, struct _stat64* out) {
    std::string p = NarrowPath(path);
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return -1;
    std::memset(out, 0, sizeof *out);
    out->st_dev = static_cast<uint32_t>(st.st_dev);
    out->st_mode = static_cast<uint16_t>((S_ISDIR(st.st_mode) ? _S_IFDIR : 0) | (S_ISREG(st.st_mode) ? _S_IFREG : 0) |
                                         (S_ISCHR(st.st_mode) ? _S_IFCHR : 0) | (st.st_mode & 0777));
    out->st_nlink = static_cast<int16_t>(st.st_nlink);
    out->st_size = st.st_size;
    out->st_atime = st.st_atime;
    out->st_mtime = st.st_mtime;
    out->st_ctime = st.st_ctime;
    return 0;
}

void* _aligned_malloc(size_t size, size_t alignment) {
    void* p = nullptr;
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    if (posix_memalign(&p, alignment, size ? size : 1) != 0) {
        errno = ENOMEM;
        return nullptr;
    }
    return p;
}

void _aligned_free(void* block) { free(block); }

// Mapping: a mapping object remembers its file; the view is an mmap of it.
namespace {
struct MappingObject {
    int fd;
    uint64_t size;
};
} // namespace

HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD, DWORD, LPCSTR) {
    FileObject* f = AsFile(hFile);
    struct stat st;
    if (!f || protect != PAGE_READONLY || fstat(f->fd, &st) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (st.st_size == 0) {
        SetLastError(ERROR_FILE_INVALID);
        return nullptr;
    }
    int fd = dup(f->fd);
    if (fd < 0) {
        SetLastError(ErrnoToWin32(errno));
        return nullptr;
    }
    return new MappingObject{fd, static_cast<uint64_t>(st.st_size)};
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD, DWORD, DWORD, SIZE_T bytes) {
    MappingObject* m = static_cast<MappingObject*>(mapping);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    size_t len = bytes ? bytes : m->size;
    void* p = mmap(nullptr, len, PROT_READ, MAP_SHARED, m->fd, 0);
    if (p == MAP_FAILED) {
        SetLastError(ErrnoToWin32(errno));
        return nullptr;
    }
    return p;
}

BOOL UnmapViewOfFile(LPCVOID) { return TRUE; }

int MultiByteToWideChar(UINT, DWORD, LPCSTR src, int srcLen, LPWSTR dst, int dstLen) {
    if (srcLen < 0) srcLen = static_cast<int>(std::strlen(src)) + 1;
    std::wstring out;
    for (int i = 0; i < srcLen; ++i) out += static_cast<wchar_t>(static_cast<unsigned char>(src[i]));
    if (dstLen == 0) return static_cast<int>(out.size());
    if (static_cast<int>(out.size()) > dstLen) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::wmemcpy(dst, out.data(), out.size());
    return static_cast<int>(out.size());
}

int WideCharToMultiByte(UINT, DWORD, LPCWSTR src, int srcLen, LPSTR dst, int dstLen, LPCSTR, LPBOOL) {
    if (srcLen < 0) srcLen = static_cast<int>(std::wcslen(src)) + 1;
    std::wstring w(src, static_cast<size_t>(srcLen));
    std::string out;
    for (wchar_t c : w) {
        if (c == 0) out += '\0';
        else out += NarrowPath(std::wstring(1, c).c_str());
    }
    if (dstLen == 0) return static_cast<int>(out.size());
    if (static_cast<int>(out.size()) > dstLen) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, out.data(), out.size());
    return static_cast<int>(out.size());
}
