// The library's compressed container: a 32-byte header and a zlib stream.
#pragma once

#include <cstdint>
#include <string>

struct PackedHeader {
    char magic[4];             // "KQZV"
    uint32_t version;          // 1000 when written
    uint32_t plain;            // 0: payload words scrambled with method 0
    uint32_t uncompressedSize; // byte size of the unpacked file
    char name[16];             // NUL-terminated, at most 15 bytes
};
static_assert(sizeof(PackedHeader) == 32, "PackedHeader is stored as 32 bytes");

// Heap arrays (new[]) that the caller releases with delete[].
uint8_t* ReadPackedFile(const std::wstring& path, PackedHeader* header);
uint8_t* UnpackBuffer(uint32_t* data, uint32_t size, PackedHeader* header, const std::string& name);
int WritePackedFile(const std::wstring& path, const void* data, uint32_t size, PackedHeader* header);
