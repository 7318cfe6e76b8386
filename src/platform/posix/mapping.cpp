// Read-only file mapping over mmap.
#include "platform/posix/internal.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace zelk_platform {
namespace {

// Windows places views on 64 KiB boundaries; offsets must be multiples of it.
constexpr uint64_t kAllocationGranularity = 65536;

// What a mapping handle points at. It holds only the descriptor and the size; views are tracked
// separately by address, so they stay valid after this object is deleted, as mmap keeps its own
// reference to the file.
struct MappingObject : Object {
    MappingObject() : Object(Kind::Mapping) {}
    ~MappingObject() override {
        if (fd >= 0) close(fd);
    }
    int fd = -1; // our own descriptor: the mapping outlives the file handle it was made from
    // Length in bytes, fixed at creation and not 0; views must lie inside it.
    uint64_t size = 0;
    bool copyOnWrite = false;
};

// Each view's length, so UnmapViewOfFile can unmap exactly what was mapped.
std::mutex viewMutex;
// Keyed by start address, in the order UnmapViewOfFile's lookup depends on. Hold viewMutex while
// using it. The map is not destroyed at exit, so static destructors can still unmap views.
std::map<const void*, size_t>& Views() {
    static auto* views = new std::map<const void*, size_t>();
    return *views;
}

} // namespace
} // namespace zelk_platform

using namespace zelk_platform;

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maxHigh, DWORD maxLow, LPCSTR) {
    if (file == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_PARAMETER); // no page-file sections here
        return nullptr;
    }
    DWORD access = 0;
    int fd = FileDescriptor(file, &access);
    if (fd < 0) return nullptr;
    // Only the low byte selects the protection; higher bits are ignored.
    const DWORD page = protect & 0xFF;
    if (page != PAGE_READONLY && page != PAGE_WRITECOPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!(access & kReadData)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        SetLastError(ErrnoToWin32(errno));
        return nullptr;
    }
    // Both halves zero ask for the whole file. High 1 and low 0 mean 4294967296 bytes.
    uint64_t size = (static_cast<uint64_t>(maxHigh) << 32) | maxLow;
    if (size == 0) size = static_cast<uint64_t>(st.st_size);
    if (size == 0) {
        SetLastError(ERROR_FILE_INVALID); // an empty file cannot be mapped
        return nullptr;
    }
    if (size > static_cast<uint64_t>(st.st_size)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY); // a read-only mapping cannot grow the file
        return nullptr;
    }
    // The duplicate lets the caller close the file handle at once, and close-on-exec keeps it out
    // of programs started later.
    int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        SetLastError(ErrnoToWin32(errno));
        return nullptr;
    }
    auto* m = new MappingObject();
    m->fd = own;
    m->size = size;
    m->copyOnWrite = page == PAGE_WRITECOPY;
    // Callers conventionally test for ERROR_ALREADY_EXISTS after success, so an old error must not
    // linger.
    SetLastError(ERROR_SUCCESS);
    return m;
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
    auto* m = static_cast<MappingObject*>(ObjectOf(mapping, Kind::Mapping));
    if (!m) return nullptr;
    const bool copy = (access & FILE_MAP_COPY) != 0;
    // Write access is refused unless copy access is also asked for, in which case the view is
    // private.
    if ((access & FILE_MAP_WRITE) && !copy) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (!(access & (FILE_MAP_READ | FILE_MAP_COPY))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
    if (offset % kAllocationGranularity != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    // The offset is tested first so that the subtraction cannot wrap, and comparing with the
    // remainder avoids overflow in offset + bytes. With size 100000 and offset 65536, at most
    // 34464 bytes are left, which is also the length used when bytes is 0.
    if (offset >= m->size || (bytes != 0 && bytes > m->size - offset)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const size_t length = bytes ? bytes : static_cast<size_t>(m->size - offset);
    // A private mapping may be writable though the descriptor was opened for reading: changes go
    // to copied pages and do not reach the file.
    void* p = mmap(nullptr, length, copy ? PROT_READ | PROT_WRITE : PROT_READ, copy ? MAP_PRIVATE : MAP_SHARED, m->fd,
                   static_cast<off_t>(offset));
    if (p == MAP_FAILED) {
        SetLastError(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ErrnoToWin32(errno));
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(viewMutex);
    Views()[p] = length;
    return p;
}

BOOL UnmapViewOfFile(LPCVOID address) {
    const void* base;
    size_t length;
    {
        // Like Windows, any address inside a view names that view.
        std::lock_guard<std::mutex> lock(viewMutex);
        // upper_bound finds the first view starting after address, so the one before it is the
        // only candidate. For a view at 0x10000 of length 0x2000, address 0x11000 steps back to it
        // and lies below its end, 0x12000.
        auto it = Views().upper_bound(address);
        if (it == Views().begin()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        --it;
        const char* start = static_cast<const char*>(it->first);
        if (static_cast<const char*>(address) >= start + it->second) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        base = it->first;
        length = it->second;
        // The record goes before the memory does. Once unmapped, the address can be given to a new
        // view on another thread, whose fresh record must not be the one erased.
        Views().erase(it);
    }
    munmap(const_cast<void*>(base), length);
    return TRUE;
}
