// Read-only whole-file views, remembered by address so that a view can be
// released knowing only where it starts. Shared by the whole process.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/win32.h"

struct MappedFile {
    HANDLE file = nullptr;
    HANDLE mapping = nullptr;
    uint64_t size = 0;
};

// Keyed by the view's base address. Guarded by a lock of its own inside
// MapFile/UnmapFile, so hosts may map and unmap from several threads.
extern std::map<uintptr_t, MappedFile> mappedFiles;

// Maps the whole file read-only; null (size 0) on any failure.
void* MapFile(const std::wstring& path, uint64_t& size);
// Unmaps a view MapFile returned and closes its handles; unknown or null views are ignored.
void UnmapFile(const void* view);

// The byte size of the file under a view now, at most the view's size; 0 for an unknown view.
uint64_t MappedFileSizeNow(const void* view);
