#include "io/mapped_files.h"

#include <cstdio>
#include <mutex>

std::map<uintptr_t, MappedFile> mappedFiles;

namespace {
std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}
} // namespace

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
