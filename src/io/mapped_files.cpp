#include "io/mapped_files.h"

#include "io/view_reads.h"

#include <cstdio>
#include <mutex>

#if !defined(_WIN32)
#include <atomic>
#include <csignal>
#include <sys/mman.h>
#include <unistd.h>
#endif

std::map<uintptr_t, MappedFile> mappedFiles;

namespace {
std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

#if !defined(_WIN32)
// Initial-exec, so that the handler reads it without any allocation.
__attribute__((tls_model("initial-exec"))) thread_local ViewRead* activeRead = nullptr;

struct sigaction previousBusAction;
bool busHandlerInstalled = false;
uintptr_t pageBytes = 4096;

void PassOn(int signal, siginfo_t* info, void* context) {
    const struct sigaction& prev = previousBusAction;
    if (prev.sa_flags & SA_SIGINFO) {
        if (prev.sa_sigaction) prev.sa_sigaction(signal, info, context);
        return;
    }
    if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
        prev.sa_handler(signal);
        return;
    }
    // The default course: a fault happens again when the handler returns, a sent
    // signal is sent again.
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    if (info->si_code <= 0) raise(signal);
}

void OnBusError(int signal, siginfo_t* info, void* context) {
    const char* at = static_cast<const char*>(info->si_addr);
    for (ViewRead* read = activeRead; read && info->si_code > 0; read = read->outer) {
        if (at < read->begin || at >= read->end) continue;
        // Zero pages in place of the file's vanished ones, to the end of the view;
        // the faulting access then runs again and reads zeros.
        const uintptr_t from = reinterpret_cast<uintptr_t>(at) & ~(pageBytes - 1);
        const uintptr_t to = (reinterpret_cast<uintptr_t>(read->end) + pageBytes - 1) & ~(pageBytes - 1);
        if (mmap(reinterpret_cast<void*>(from), to - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
            MAP_FAILED)
            break;
        // A copy may touch its range's end first, so the fault can lie inside the page;
        // the zeros start at the page.
        const char* zeros = reinterpret_cast<const char*>(from);
        if (!read->faulted) read->firstFault = zeros < read->begin ? read->begin : zeros;
        read->faulted = 1;
        return;
    }
    PassOn(signal, info, context);
}

// Once, with the registry lock held, when the first view is made.
void InstallBusHandler() {
    if (busHandlerInstalled) return;
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0) pageBytes = static_cast<uintptr_t>(page);
    struct sigaction action = {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    busHandlerInstalled = sigaction(SIGBUS, &action, &previousBusAction) == 0;
}

// When the library is unloaded its handler goes too, unless another took its place.
struct BusHandlerRemoval {
    ~BusHandlerRemoval() {
        if (!busHandlerInstalled) return;
        struct sigaction current;
        if (sigaction(SIGBUS, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) &&
            current.sa_sigaction == OnBusError)
            sigaction(SIGBUS, &previousBusAction, nullptr);
    }
} busHandlerRemoval;
#endif
} // namespace

void BeginViewRead(ViewRead& read, const void* view, uint64_t size) {
    read.begin = static_cast<const char*>(view);
    read.end = read.begin + size;
    read.faulted = 0;
    read.firstFault = nullptr;
#if !defined(_WIN32)
    read.outer = activeRead;
    activeRead = &read;
    std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

bool EndViewRead(ViewRead& read) {
#if !defined(_WIN32)
    std::atomic_signal_fence(std::memory_order_seq_cst);
    activeRead = read.outer;
#endif
    return !read.faulted;
}

uint64_t MappedFileSizeNow(const void* view) {
    std::lock_guard<std::mutex> guard(RegistryLock());
    auto it = mappedFiles.find(reinterpret_cast<uintptr_t>(view));
    if (it == mappedFiles.end()) return 0;
    LARGE_INTEGER now;
    if (!GetFileSizeEx(it->second.file, &now) || now.QuadPart < 0) return 0;
    const uint64_t size = static_cast<uint64_t>(now.QuadPart);
    return size < it->second.size ? size : it->second.size;
}

void* MapFile(const std::wstring& path, uint64_t& size) {
    size = 0;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_READONLY, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    uint64_t fileSize = (static_cast<uint64_t>(high) << 32) | low;
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, high, low, nullptr);
    if (!mapping) {
        CloseHandle(file);
        return nullptr;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (!view) {
        CloseHandle(mapping);
        CloseHandle(file);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(RegistryLock());
#if !defined(_WIN32)
        InstallBusHandler();
#endif
        MappedFile& entry = mappedFiles[reinterpret_cast<uintptr_t>(view)];
        entry.file = file;
        entry.mapping = mapping;
        entry.size = fileSize;
    }
    size = fileSize;
    return view;
}

void UnmapFile(const void* view) {
    if (!view) return;
    MappedFile entry;
    {
        std::lock_guard<std::mutex> guard(RegistryLock());
        auto it = mappedFiles.find(reinterpret_cast<uintptr_t>(view));
        if (it == mappedFiles.end()) return;
        entry = it->second;
        // Forgotten before the view goes, so that the same address, once the
        // system hands it out again, cannot meet a stale entry.
        mappedFiles.erase(it);
    }
    if (!UnmapViewOfFile(view)) printf("\nError %ld occurred with UnmapViewOfFile", static_cast<long>(GetLastError()));
    if (!CloseHandle(entry.mapping))
        printf("\nError %ld occurred CloseHandle hfileMapping", static_cast<long>(GetLastError()));
    if (!CloseHandle(entry.file)) printf("\nError %ld occurred CloseHandle hfile", static_cast<long>(GetLastError()));
}
