// Ogg Vorbis reader: libvorbisfile over the file object, the loaded image or the mapped view.
#pragma once

#include <cstdint>
#include <string>

#include "core/handle.h"

namespace taviro {
class VirtualFile;
}

// By path: the open mode chooses the source (load, map, else a file object). Null, with
// nothing left behind, for anything but an Ogg stream whose first packet is a Vorbis
// identification header, and for a damaged header.
Private* OpenVorbis(const std::wstring& path, uint32_t flags);
// Over a file object, owned from the call on, and over memory the caller keeps alive;
// these report multiChannel as a stream open and a loaded open do.
Private* OpenVorbisFromFile(taviro::VirtualFile* file);
Private* OpenVorbisFromMemory(const void* data, uint64_t size);
