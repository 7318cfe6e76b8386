// Allocation-failure injection for the fuzz targets: the program's operator new is
// replaced so that one chosen allocation fails (throwing, or null for the nothrow
// forms). Each input runs twice: once counting the allocations it makes, then with
// the one picked from the input's bytes failing, so that over a run every allocation
// site is failed. The sanitizers then see any leak or bad state left behind.
// Include from exactly one source file of a fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace alloc_failure {

inline bool armed = false;
inline uint64_t made = 0;
inline uint64_t failAt = 0; // 0: none fails

inline bool FailsNow() {
    if (!armed) return false;
    return ++made == failAt;
}

// The driver's own allocations (buffers, paths) neither count nor fail.
struct Paused {
    bool was = armed;
    Paused() { armed = false; }
    ~Paused() { armed = was; }
};

inline uint64_t Pick(const uint8_t* data, size_t size) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

// Runs body with counting on, then again with one of the allocations it made failing.
template <typename Body>
void RunTwice(const uint8_t* data, size_t size, Body body) {
    armed = true;
    made = 0;
    failAt = 0;
    body();
    const uint64_t count = made;
    if (count > 0) {
        made = 0;
        failAt = 1 + Pick(data, size) % count;
        body();
    }
    armed = false;
    failAt = 0;
}

inline void* Allocate(size_t n) {
    if (FailsNow()) return nullptr;
    return std::malloc(n ? n : 1);
}

inline void* AllocateAligned(size_t n, std::align_val_t a) {
    if (FailsNow()) return nullptr;
    const size_t align = static_cast<size_t>(a) < sizeof(void*) ? sizeof(void*) : static_cast<size_t>(a);
    void* p = nullptr;
    if (posix_memalign(&p, align, n ? n : 1) != 0) return nullptr;
    return p;
}

} // namespace alloc_failure

void* operator new(size_t n) {
    if (void* p = alloc_failure::Allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) {
    if (void* p = alloc_failure::Allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept { return alloc_failure::Allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return alloc_failure::Allocate(n); }
void* operator new(size_t n, std::align_val_t a) {
    if (void* p = alloc_failure::AllocateAligned(n, a)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n, std::align_val_t a) {
    if (void* p = alloc_failure::AllocateAligned(n, a)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return alloc_failure::AllocateAligned(n, a);
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return alloc_failure::AllocateAligned(n, a);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
