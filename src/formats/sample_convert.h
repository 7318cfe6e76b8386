// Stored-sample to output-sample conversions, written as plain counted loops over
// distinct arrays so that the compiler vectorises them. The in-place forms widen
// from the end in blocks: each block of stored bytes is copied aside before its
// wider output overwrites it, and no output ever reaches a byte not yet copied.
#pragma once

#include <cstdint>
#include <cstring>

namespace sample_convert {

// The stored layouts are little-endian; the library runs on little-endian hosts only.

inline void U8ToS16(const uint8_t* __restrict src, int16_t* __restrict dst, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) dst[i] = static_cast<int16_t>((static_cast<int>(src[i]) - 128) * 256);
}

inline void U8ToFloat(const uint8_t* __restrict src, float* __restrict dst, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) dst[i] = static_cast<float>(static_cast<int>(src[i]) - 128) * 0.0078125f;
}

inline void S16ToFloat(const uint8_t* __restrict src, float* __restrict dst, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
        int16_t v;
        std::memcpy(&v, src + 2 * i, 2);
        dst[i] = static_cast<float>(v) * 3.0517578125e-05f;
    }
}

// value / 8388608, exact: the 24-bit value fits the float mantissa.
inline void S24ToFloat(const uint8_t* __restrict src, float* __restrict dst, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
        const uint32_t v = static_cast<uint32_t>(src[3 * i]) << 8 | static_cast<uint32_t>(src[3 * i + 1]) << 16 |
                           static_cast<uint32_t>(src[3 * i + 2]) << 24;
        dst[i] = static_cast<float>(static_cast<int32_t>(v)) * 4.656612873077393e-10f;
    }
}

constexpr uint64_t InPlaceBlock = 1024; // samples per block: the copied-aside bytes stay in L1

// Widens n samples of inBytes each, stored at the start of buffer, into outputs of
// sizeof(Out) bytes each, in place. convert(src, dst, count) does one block.
template <typename Out, typename Convert>
inline void WidenInPlace(void* buffer, uint64_t n, uint64_t inBytes, Convert convert) {
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    Out* out = static_cast<Out*>(buffer);
    alignas(16) uint8_t aside[InPlaceBlock * 4];
    uint64_t end = n;
    while (end > 0) {
        const uint64_t count = end % InPlaceBlock ? end % InPlaceBlock : InPlaceBlock;
        const uint64_t first = end - count;
        std::memcpy(aside, bytes + first * inBytes, count * inBytes);
        convert(aside, out + first, count);
        end = first;
    }
}

inline void U8ToS16InPlace(void* buffer, uint64_t n) { WidenInPlace<int16_t>(buffer, n, 1, U8ToS16); }
inline void U8ToFloatInPlace(void* buffer, uint64_t n) { WidenInPlace<float>(buffer, n, 1, U8ToFloat); }
inline void S16ToFloatInPlace(void* buffer, uint64_t n) { WidenInPlace<float>(buffer, n, 2, S16ToFloat); }
inline void S24ToFloatInPlace(void* buffer, uint64_t n) { WidenInPlace<float>(buffer, n, 3, S24ToFloat); }

} // namespace sample_convert
