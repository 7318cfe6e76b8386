// VirtualAlloc and VirtualFree for new regions (no address given) and their release as a whole.
#include "platform/posix/internal.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace zelk_platform {
namespace {

// Regions this large are placed on large-page boundaries and offered to transparent huge pages:
// filling one then takes a fault per 2 MiB instead of one per 4 KiB page.
constexpr size_t kLargePage = size_t(2) << 20;

std::mutex regionMutex;
std::map<const void*, size_t>& Regions() {
    static auto* regions = new std::map<const void*, size_t>();
    return *regions;
}

void* MapAligned(size_t length, int prot) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    if (length < kLargePage || prot == PROT_NONE || length > SIZE_MAX - kLargePage)
        return mmap(nullptr, length, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const size_t span = length + kLargePage - page;
    void* raw = mmap(nullptr, span, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return raw;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t base = (start + kLargePage - 1) & ~(uintptr_t(kLargePage) - 1);
    if (base > start) munmap(raw, base - start);
    const uintptr_t end = base + length;
    if (start + span > end) munmap(reinterpret_cast<void*>(end), start + span - end);
    void* region = reinterpret_cast<void*>(base);
#ifdef MADV_HUGEPAGE
    madvise(region, length, MADV_HUGEPAGE); // only advice: without huge pages the region still works
#endif
    return region;
}

} // namespace
} // namespace zelk_platform

using namespace zelk_platform;

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
    // Only new regions: committing inside a reserved region is not offered.
    if (address) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    if (size == 0 || (type & ~(MEM_COMMIT | MEM_RESERVE)) != 0 || !(type & (MEM_COMMIT | MEM_RESERVE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int prot;
    switch (protect) {
    case PAGE_NOACCESS: prot = PROT_NONE; break;
    case PAGE_READONLY: prot = PROT_READ; break;
    case PAGE_READWRITE: prot = PROT_READ | PROT_WRITE; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
    if (!(type & MEM_COMMIT)) prot = PROT_NONE; // reserved address space is not accessible
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    if (size > SIZE_MAX - page) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const size_t length = (size + page - 1) & ~(page - 1);
    void* region = MapAligned(length, prot);
    if (region == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(regionMutex);
    Regions()[region] = length;
    return region;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type) {
    if (type != MEM_RELEASE || size != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t length;
    {
        std::lock_guard<std::mutex> lock(regionMutex);
        auto it = Regions().find(address);
        if (it == Regions().end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        length = it->second;
        Regions().erase(it);
    }
    munmap(address, length);
    return TRUE;
}
