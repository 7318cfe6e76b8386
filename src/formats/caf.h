// CAF (Core Audio Format) reader over the chunk tree: linear PCM and G.711.
#pragma once

#include <cstdint>
#include <string>

#include "core/handle.h"

namespace taviro {
class VirtualFile;
}

// By path (stream, load or map) and over a file object (owned from the call on).
Private* OpenCAFFromPath(const std::wstring& path, uint32_t flags);
Private* OpenCAFFromFile(taviro::VirtualFile* file);
// Over memory the caller keeps alive until the handle is closed.
Private* OpenCAFFromMemory(void* buffer, uint64_t size);
