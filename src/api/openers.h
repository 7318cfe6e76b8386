// Every reader's opener, as Open's dispatch calls them. Each returns a new
// handle or null; an opener handed a file object owns it from then on.
#pragma once

#include <cstdint>
#include <string>

#include "api/handle.h"

namespace taviro {
class VirtualFile;
}

Private* OpenRaw(const std::wstring& path, uint32_t flags, const FileInfo* info);
Private* OpenWAVFromPath(const std::wstring& path, uint32_t flags);
Private* OpenWAVFromMemory(const std::wstring& path, void* buffer, uint64_t size);
Private* OpenWAVFromFile(taviro::VirtualFile* file);
Private* OpenFLAC(taviro::VirtualFile* file);
Private* OpenWFM(const std::wstring& path, uint32_t flags);
Private* OpenBRR(const std::wstring& path, uint32_t flags);
Private* OpenSaleae(const std::wstring& path, uint32_t flags, int mode);
Private* OpenWindowsMedia(const std::wstring& path, uint32_t flags);

// Converts count packed little-endian 24-bit samples at the start of buffer
// into count floats in place.
void Int24ToFloat(float* buffer, uint64_t count);
