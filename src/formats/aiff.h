// AIFF and AIFF-C reader over the chunk tree.
#pragma once

#include <cstdint>
#include <string>

#include "core/handle.h"

namespace taviro {
class VirtualFile;
}

// By path (stream, load or map), and a file object (owned from the call on).
Private* OpenAIFFFromPath(const std::wstring& path, uint32_t flags);
Private* OpenAIFFFromFile(taviro::VirtualFile* file);

// The nearest whole number of an 80-bit extended value stored big-endian, or 0 when the
// value is not a finite number from 1 up to 2^31 - 1.
int32_t ExtendedToRate(const uint8_t* bytes);

// Mac OS Roman text to UTF-8 in out, cut at a character boundary to at most limit bytes and
// ended by a NUL after them (out holds limit + 1 bytes); a NUL in the text ends it there.
// Returns the bytes written before the NUL.
uint64_t MacRomanToUtf8(const uint8_t* text, uint64_t size, char* out, uint64_t limit);
