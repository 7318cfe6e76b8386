// The C runtime's wide-path calls. Streams from _wfopen are glibc cookie streams so that text mode
// behaves as on Windows (CR LF read as LF, byte 26 ending the input, LF written as CR LF) and so that
// every stream takes part in the process's sharing rules as the Windows runtime's opens do.
#include "platform/posix/internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace zelk_platform {
namespace {

constexpr unsigned char kCtrlZ = 26;

// Binary streams buffer this much instead of the stdio default of 8 KiB. Stdio takes every read of a
// cookie stream through its buffer, a buffer at a time, so a large read costs one system call per buffer.
constexpr size_t kBinaryBufferBytes = 64 * 1024;

struct Stream {
    int fd = -1;
    bool text = false;
    ShareKey key{};
    bool shared = false;
    int64_t pos = 0; // where the next read from the file starts
    // Text mode reads ahead into this buffer; the stream's position is pos minus what is still unread here.
    unsigned char raw[4096];
    size_t rawPos = 0;
    size_t rawLen = 0;
    bool ctrlZ = false; // input ended at a byte 26
    FILE* file = nullptr;
    std::unique_ptr<char[]> ioBuffer; // the FILE's buffer for binary streams; stdio lets go of it before closing
};

// glibc keeps its own idea of the file position, advanced by the bytes each read or write hands over.
// Text mode hands over fewer bytes than it reads (and more than it writes), so that cache is dropped
// after each transfer and glibc asks the stream instead. Together with a collapsed line end only ever
// opening a transfer, this keeps ftell at the physical offset, as on Windows.
void ForgetCachedPosition(Stream* s) {
    if (s->text && s->file) s->file->_offset = -1;
}

// Reads at the stream's own position, so seeking costs no system call.
ssize_t ReadSome(Stream* s, void* buf, size_t n) {
    ssize_t r;
    do {
        r = pread(s->fd, buf, n, s->pos);
    } while (r < 0 && errno == EINTR);
    if (r > 0) s->pos += r;
    return r;
}

bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Moves unread bytes to the front and reads more after them; false at the end or on error.
bool Refill(Stream* s, bool& error) {
    if (s->rawPos > 0) {
        std::memmove(s->raw, s->raw + s->rawPos, s->rawLen - s->rawPos);
        s->rawLen -= s->rawPos;
        s->rawPos = 0;
    }
    ssize_t r = ReadSome(s, s->raw + s->rawLen, sizeof s->raw - s->rawLen);
    if (r < 0) {
        error = true;
        return false;
    }
    s->rawLen += static_cast<size_t>(r);
    return r > 0;
}

// Gives back read-ahead and puts the descriptor where the stream stands, ready for a write.
bool PrepareWrite(Stream* s) {
    s->pos -= static_cast<int64_t>(s->rawLen - s->rawPos);
    s->rawPos = s->rawLen = 0;
    return lseek(s->fd, s->pos, SEEK_SET) >= 0;
}

// After a write (which may have gone to the end in append mode) the stream stands where it ended.
void AfterWrite(Stream* s) {
    off_t at = lseek(s->fd, 0, SEEK_CUR);
    if (at >= 0) s->pos = at;
}

ssize_t CookieRead(void* cookie, char* buf, size_t size) {
    auto* s = static_cast<Stream*>(cookie);
    if (!s->text) return ReadSome(s, buf, size);
    ForgetCachedPosition(s);
    size_t out = 0;
    bool error = false;
    while (out < size && !s->ctrlZ) {
        if (s->rawPos == s->rawLen && !Refill(s, error)) break;
        unsigned char c = s->raw[s->rawPos];
        if (c == kCtrlZ) {
            s->ctrlZ = true; // stays unread: the position remains at the byte 26
            break;
        }
        if (c == '\r') {
            if (s->rawPos + 1 == s->rawLen) Refill(s, error);
            if (error) break;
            if (s->rawPos + 1 < s->rawLen && s->raw[s->rawPos + 1] == '\n') {
                if (out > 0) break; // the collapsed pair opens the next transfer
                buf[out++] = '\n';
                s->rawPos += 2;
                continue;
            }
        }
        buf[out++] = static_cast<char>(c);
        ++s->rawPos;
    }
    if (error && out == 0) return -1;
    return static_cast<ssize_t>(out);
}

ssize_t CookieWrite(void* cookie, const char* buf, size_t size) {
    auto* s = static_cast<Stream*>(cookie);
    ForgetCachedPosition(s);
    if (!PrepareWrite(s)) return -1;
    bool ok = true;
    if (!s->text) {
        ok = WriteAll(s->fd, buf, size);
    } else {
        char chunk[8192];
        size_t used = 0;
        for (size_t i = 0; i < size && ok; ++i) {
            if (used + 2 > sizeof chunk) {
                ok = WriteAll(s->fd, chunk, used);
                used = 0;
            }
            if (buf[i] == '\n') chunk[used++] = '\r';
            chunk[used++] = buf[i];
        }
        if (ok) ok = WriteAll(s->fd, chunk, used);
    }
    AfterWrite(s);
    return ok ? static_cast<ssize_t>(size) : -1;
}

int CookieSeek(void* cookie, off64_t* offset, int whence) {
    auto* s = static_cast<Stream*>(cookie);
    const off64_t current = s->pos - static_cast<off64_t>(s->rawLen - s->rawPos);
    off64_t target;
    bool overflow = false;
    switch (whence) {
    case SEEK_SET: target = *offset; break;
    case SEEK_CUR: overflow = __builtin_add_overflow(current, *offset, &target); break;
    case SEEK_END: {
        struct stat st;
        if (fstat(s->fd, &st) != 0) return -1;
        overflow = __builtin_add_overflow(static_cast<off64_t>(st.st_size), *offset, &target);
        break;
    }
    default: errno = EINVAL; return -1;
    }
    // An offset that leaves the range (stdio's own adjustment for buffered bytes may wrap it) is refused.
    if (overflow || target < 0) {
        errno = EINVAL;
        return -1;
    }
    s->pos = target;
    s->rawPos = s->rawLen = 0;
    s->ctrlZ = false;
    *offset = target;
    return 0;
}

int CookieClose(void* cookie) {
    auto* s = static_cast<Stream*>(cookie);
    if (s->shared) ReleaseShare(s->key, s);
    int r = close(s->fd);
    delete s;
    return r;
}

bool HasExecutableExtension(const std::string& path) {
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return ext == "exe" || ext == "com" || ext == "bat" || ext == "cmd";
}

} // namespace
} // namespace zelk_platform

using namespace zelk_platform;

FILE* _wfopen(const wchar_t* path, const wchar_t* mode) {
    if (!path || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    // Mode: r, w or a, then any of '+', 'b', 't', 'x' and the runtime's hint letters.
    const wchar_t* m = mode;
    while (*m == L' ') ++m;
    int oflags;
    switch (*m) {
    case L'r': oflags = O_RDONLY; break;
    case L'w': oflags = O_WRONLY | O_CREAT; break; // truncated once the sharing check has passed
    case L'a': oflags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
    }
    const wchar_t kind = *m++;
    bool plus = false, binary = false, text = false;
    for (; *m; ++m) {
        switch (*m) {
        case L'+':
            if (plus) {
                errno = EINVAL;
                return nullptr;
            }
            plus = true;
            break;
        case L'b': binary = true; break;
        case L't': text = true; break;
        case L'x':
            if (kind != L'w') {
                errno = EINVAL;
                return nullptr;
            }
            oflags |= O_EXCL;
            break;
        case L'c':
        case L'n':
        case L'N':
        case L'S':
        case L'R':
        case L'T':
        case L'D':
        case L' ': break;
        default: errno = EINVAL; return nullptr;
        }
    }
    if (binary && text) {
        errno = EINVAL;
        return nullptr;
    }
    if (plus) oflags = (oflags & ~O_WRONLY & ~O_RDONLY) | O_RDWR;

    const std::string p = NativePath(path);
    struct stat st;
    // A directory is refused with EACCES, as the Windows runtime answers. A mode that may create
    // looks first, so that an exclusive create meets that answer too; the others learn it from
    // the descriptor.
    const bool creates = (oflags & O_CREAT) != 0;
    if (creates && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EACCES;
        return nullptr;
    }
    int fd = OpenWithoutWaiting(p, oflags | O_CLOEXEC, 0666, &st);
    if (fd < 0) {
        if (errno == EISDIR) errno = EACCES;
        return nullptr;
    }
    // Running out of memory is a failed call, as in the Windows runtime, and leaves nothing open.
    auto* s = new (std::nothrow) Stream();
    if (!s) {
        close(fd);
        errno = ENOMEM;
        return nullptr;
    }
    s->fd = fd;
    s->text = !binary;
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        delete s;
        errno = EACCES;
        return nullptr;
    }
    s->key = {st.st_dev, st.st_ino};
    DWORD access = kind == L'r' && !plus ? kReadData : plus ? (kReadData | kWriteData) : kWriteData;
    // The runtime opens share reading and writing with everyone.
    bool acquired;
    try {
        acquired = AcquireShare(s->key, access, FILE_SHARE_READ | FILE_SHARE_WRITE, s);
    } catch (const std::bad_alloc&) {
        close(fd);
        delete s;
        errno = ENOMEM;
        return nullptr;
    }
    if (!acquired) {
        close(fd);
        delete s;
        errno = EACCES;
        return nullptr;
    }
    s->shared = true;
    if (kind == L'w' && ftruncate(fd, 0) != 0) {
        int e = errno;
        CookieClose(s);
        errno = e;
        return nullptr;
    }
    if (s->text && kind == L'a' && plus && st.st_size > 0) {
        // Appending to a text file first drops a byte 26 that ends it.
        unsigned char last = 0;
        if (pread(fd, &last, 1, st.st_size - 1) == 1 && last == kCtrlZ) {
            if (ftruncate(fd, st.st_size - 1) != 0) {
                // keep the byte; the file is still usable
            }
        }
    }
    const char* cmode = kind == L'r' ? (plus ? "r+" : "r") : kind == L'w' ? (plus ? "w+" : "w") : (plus ? "a+" : "a");
    cookie_io_functions_t io = {CookieRead, CookieWrite, CookieSeek, CookieClose};
    FILE* f = fopencookie(s, cmode, io);
    if (!f) {
        int e = errno;
        CookieClose(s);
        errno = e;
        return nullptr;
    }
    s->file = f;
    if (!s->text) {
        s->ioBuffer.reset(new (std::nothrow) char[kBinaryBufferBytes]);
        if (s->ioBuffer) setvbuf(f, s->ioBuffer.get(), _IOFBF, kBinaryBufferBytes);
    }
    return f;
}

int _fseeki64(FILE* stream, int64_t offset, int origin) {
    if (!stream || origin < SEEK_SET || origin > SEEK_END) {
        errno = EINVAL;
        return -1;
    }
    return fseeko(stream, static_cast<off_t>(offset), origin) == 0 ? 0 : -1;
}

int64_t _ftelli64(FILE* stream) {
    if (!stream) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int64_t>(ftello(stream));
}

int _wstat64(const wchar_t* path, struct _stat64* out) {
    if (!path || !out) {
        errno = EINVAL;
        return -1;
    }
    std::string p = NativePath(path);
    // The Windows runtime refuses a trailing separator except on a root.
    if (p.size() > 1 && p.back() == '/') {
        errno = ENOENT;
        return -1;
    }
    if (p.empty()) {
        errno = ENOENT;
        return -1;
    }
    // One query for the status and the creation time together.
    struct stat st;
    struct timespec born;
    struct statx sx;
    if (statx(AT_FDCWD, p.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
        std::memset(&st, 0, sizeof st);
        st.st_mode = sx.stx_mode;
        st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        st.st_size = static_cast<off_t>(sx.stx_size);
        st.st_atim.tv_sec = static_cast<time_t>(sx.stx_atime.tv_sec);
        st.st_mtim.tv_sec = static_cast<time_t>(sx.stx_mtime.tv_sec);
        st.st_mtim.tv_nsec = static_cast<long>(sx.stx_mtime.tv_nsec);
        born = st.st_mtim;
        if (sx.stx_mask & STATX_BTIME) {
            born.tv_sec = static_cast<time_t>(sx.stx_btime.tv_sec);
            born.tv_nsec = static_cast<long>(sx.stx_btime.tv_nsec);
        }
    } else {
        // Also where the query is refused as such (an old kernel or a filter): stat answers, with
        // the same errno for a path that is not there.
        if (stat(p.c_str(), &st) != 0) return -1;
        born = BirthTime(AT_FDCWD, p.c_str(), 0, st);
    }
    std::memset(out, 0, sizeof *out);
    uint16_t mode = S_ISDIR(st.st_mode) ? _S_IFDIR : S_ISREG(st.st_mode) ? _S_IFREG : S_ISCHR(st.st_mode) ? _S_IFCHR : 0;
    uint16_t user = _S_IREAD;
    if (st.st_mode & 0222) user |= _S_IWRITE;
    if (S_ISDIR(st.st_mode) || HasExecutableExtension(p)) user |= _S_IEXEC;
    mode = static_cast<uint16_t>(mode | user | (user >> 3) | (user >> 6));
    out->st_dev = static_cast<uint32_t>(st.st_dev);
    out->st_rdev = out->st_dev;
    out->st_mode = mode;
    out->st_nlink = 1;
    out->st_size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    out->st_atime = st.st_atime;
    out->st_mtime = st.st_mtime;
    out->st_ctime = born.tv_sec;
    return 0;
}

void* _aligned_malloc(size_t size, size_t alignment) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
        errno = EINVAL;
        return nullptr;
    }
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    void* p = nullptr;
    if (posix_memalign(&p, alignment, size ? size : 1) != 0) {
        errno = ENOMEM;
        return nullptr;
    }
    return p;
}

void _aligned_free(void* block) { free(block); }
