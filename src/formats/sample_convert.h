// Stored-sample to output-sample conversions, written as plain counted loops over
// distinct arrays so that the compiler vectorises them. The in-place forms that widen
// work from the end in blocks: each block of stored bytes is copied aside before its
// wider output overwrites it, and no output ever reaches a byte not yet copied. Those
// of the same width convert each sample where it lies.
#pragma once

#include <cstdint>
#include <cstring>

namespace sample_convert {

// Stored layouts are little-endian unless a name says BE; the library runs on little-endian hosts only.

// Each kernel runs whole groups of Lanes samples through a fixed-count inner loop,
// which the compiler vectorises even under its cheapest cost model, then the rest.
constexpr uint64_t Lanes = 16;

#define ZELK_CONVERT_LOOP(n, body)                                                                                   \
    do {                                                                                                             \
        uint64_t i_ = 0;                                                                                             \
        for (; i_ + Lanes <= (n); i_ += Lanes)                                                                       \
            for (uint64_t k_ = 0; k_ < Lanes; ++k_) {                                                                \
                const uint64_t i = i_ + k_;                                                                          \
                body;                                                                                                \
            }                                                                                                        \
        for (; i_ < (n); ++i_) {                                                                                     \
            const uint64_t i = i_;                                                                                   \
            body;                                                                                                    \
        }                                                                                                            \
    } while (0)

inline void U8ToS16(const uint8_t* __restrict src, int16_t* __restrict dst, uint64_t n) {
    // (v - 128) * 256 is v with its top bit flipped, moved to the high byte: one unpack per lane.
    ZELK_CONVERT_LOOP(n, dst[i] = static_cast<int16_t>(static_cast<uint16_t>((src[i] ^ 0x80u) << 8)));
}

inline void U8ToFloat(const uint8_t* __restrict src, float* __restrict dst, uint64_t n) {
    ZELK_CONVERT_LOOP(n, dst[i] = static_cast<float>(static_cast<int>(src[i]) - 128) * 0.0078125f);
}

inline void S16ToFloat(const uint8_t* __restrict src, float* __restrict dst, uint64_t n) {
    ZELK_CONVERT_LOOP(n, {
        int16_t v;
        std::memcpy(&v, src + 2 * i, 2);
        dst[i] = static_cast<float>(v) * 3.0517578125e-05f;
    });
}

// value / 8388608, exact: the 24-bit value fits the float mantissa. Four samples
// are twelve bytes, three little-endian words; shifting each sample to the top of
// an int32 keeps its sign, and 2^-31 scales it.
inline void S24ToFloat(const uint8_t* __restrict src, float* __restrict dst, uint64_t n) {
    constexpr float scale = 4.656612873077393e-10f;
    const uint64_t groups = n / 4;
    for (uint64_t j = 0; j < groups; ++j) {
        uint32_t w0, w1, w2;
        std::memcpy(&w0, src + 12 * j, 4);
        std::memcpy(&w1, src + 12 * j + 4, 4);
        std::memcpy(&w2, src + 12 * j + 8, 4);
        dst[4 * j] = static_cast<float>(static_cast<int32_t>(w0 << 8)) * scale;
        dst[4 * j + 1] = static_cast<float>(static_cast<int32_t>(((w0 >> 24) << 8) | (w1 << 16))) * scale;
        dst[4 * j + 2] = static_cast<float>(static_cast<int32_t>(((w1 >> 8) & 0x00FFFF00u) | (w2 << 24))) * scale;
        dst[4 * j + 3] = static_cast<float>(static_cast<int32_t>(w2 & 0xFFFFFF00u)) * scale;
    }
    for (uint64_t i = groups * 4; i < n; ++i) {
        const uint32_t v = static_cast<uint32_t>(src[3 * i]) << 8 | static_cast<uint32_t>(src[3 * i + 1]) << 16 |
                           static_cast<uint32_t>(src[3 * i + 2]) << 24;
        dst[i] = static_cast<float>(static_cast<int32_t>(v)) * scale;
    }
}

// Signed 8-bit (AIFF, CAF): << 8, or / 128.
inline void S8ToS16(const uint8_t* __restrict src, int16_t* __restrict dst, uint64_t n) {
    ZELK_CONVERT_LOOP(n, dst[i] = static_cast<int16_t>(static_cast<uint16_t>(src[i]) << 8));
}

inline void S8ToFloat(const uint8_t* __restrict src, float* __restrict dst, uint64_t n) {
    ZELK_CONVERT_LOOP(n, dst[i] = static_cast<float>(static_cast<int8_t>(src[i])) * 0.0078125f);
}

// Big-endian layouts: the swap is part of each loop, so it costs no pass of its own.
inline void S16BEToS16(const uint8_t* __restrict src, int16_t* __restrict dst, uint64_t n) {
    ZELK_CONVERT_LOOP(n, dst[i] = static_cast<int16_t>(static_cast<uint16_t>(src[2 * i] << 8 | src[2 * i + 1])));
}

inline void S16BEToFloat(const uint8_t* __restrict src, float* __restrict dst, uint64_t n) {
    ZELK_CONVERT_LOOP(n, {
        const int16_t v = static_cast<int16_t>(static_cast<uint16_t>(src[2 * i] << 8 | src[2 * i + 1]));
        dst[i] = static_cast<float>(v) * 3.0517578125e-05f;
    });
}

inline uint32_t LoadBE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// As S24ToFloat: four samples are three big-endian words, each sample moved to the top of an int32.
inline void S24BEToFloat(const uint8_t* __restrict src, float* __restrict dst, uint64_t n) {
    constexpr float scale = 4.656612873077393e-10f;
    const uint64_t groups = n / 4;
    for (uint64_t j = 0; j < groups; ++j) {
        const uint32_t w0 = LoadBE32(src + 12 * j), w1 = LoadBE32(src + 12 * j + 4), w2 = LoadBE32(src + 12 * j + 8);
        dst[4 * j] = static_cast<float>(static_cast<int32_t>(w0 & 0xFFFFFF00u)) * scale;
        dst[4 * j + 1] = static_cast<float>(static_cast<int32_t>(w0 << 24 | ((w1 >> 8) & 0x00FFFF00u))) * scale;
        dst[4 * j + 2] = static_cast<float>(static_cast<int32_t>(w1 << 16 | ((w2 >> 16) & 0x0000FF00u))) * scale;
        dst[4 * j + 3] = static_cast<float>(static_cast<int32_t>(w2 << 8)) * scale;
    }
    for (uint64_t i = groups * 4; i < n; ++i) {
        const uint32_t v = static_cast<uint32_t>(src[3 * i]) << 24 | static_cast<uint32_t>(src[3 * i + 1]) << 16 |
                           static_cast<uint32_t>(src[3 * i + 2]) << 8;
        dst[i] = static_cast<float>(static_cast<int32_t>(v)) * scale;
    }
}

// 32-bit integers divide by 2^31; the float rounds the low bits away.
inline void S32ToFloat(const uint8_t* __restrict src, float* __restrict dst, uint64_t n) {
    ZELK_CONVERT_LOOP(n, {
        int32_t v;
        std::memcpy(&v, src + 4 * i, 4);
        dst[i] = static_cast<float>(v) * 4.656612873077393e-10f;
    });
}

inline void S32BEToFloat(const uint8_t* __restrict src, float* __restrict dst, uint64_t n) {
    ZELK_CONVERT_LOOP(n, {
        const uint32_t v = static_cast<uint32_t>(src[4 * i]) << 24 | static_cast<uint32_t>(src[4 * i + 1]) << 16 |
                           static_cast<uint32_t>(src[4 * i + 2]) << 8 | src[4 * i + 3];
        dst[i] = static_cast<float>(static_cast<int32_t>(v)) * 4.656612873077393e-10f;
    });
}

inline void FloatBEToFloat(const uint8_t* __restrict src, float* __restrict dst, uint64_t n) {
    ZELK_CONVERT_LOOP(n, {
        const uint32_t v = static_cast<uint32_t>(src[4 * i]) << 24 | static_cast<uint32_t>(src[4 * i + 1]) << 16 |
                           static_cast<uint32_t>(src[4 * i + 2]) << 8 | src[4 * i + 3];
        std::memcpy(dst + i, &v, 4);
    });
}

// G.711 mu-law and A-law bytes to their 16-bit values (ITU-T G.711 decoding).
constexpr int16_t UlawValue(uint8_t code) {
    const uint8_t u = static_cast<uint8_t>(~code);
    const int t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    return static_cast<int16_t>(u & 0x80 ? 0x84 - t : t - 0x84);
}

constexpr int16_t AlawValue(uint8_t code) {
    const uint8_t a = static_cast<uint8_t>(code ^ 0x55);
    const int segment = (a & 0x70) >> 4;
    int t = (a & 0x0F) << 4;
    t = segment == 0 ? t + 8 : (t + 0x108) << (segment - 1);
    return static_cast<int16_t>(a & 0x80 ? t : -t);
}

struct G711Table {
    int16_t value[256];
};

template <int16_t (*Decode)(uint8_t)>
constexpr G711Table MakeG711Table() {
    G711Table table{};
    for (int c = 0; c < 256; ++c) table.value[c] = Decode(static_cast<uint8_t>(c));
    return table;
}

inline constexpr G711Table ulawTable = MakeG711Table<UlawValue>();
inline constexpr G711Table alawTable = MakeG711Table<AlawValue>();

inline void UlawToS16(const uint8_t* __restrict src, int16_t* __restrict dst, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) dst[i] = ulawTable.value[src[i]];
}

inline void AlawToS16(const uint8_t* __restrict src, int16_t* __restrict dst, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) dst[i] = alawTable.value[src[i]];
}

inline void UlawToFloat(const uint8_t* __restrict src, float* __restrict dst, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) dst[i] = static_cast<float>(ulawTable.value[src[i]]) * 3.0517578125e-05f;
}

inline void AlawToFloat(const uint8_t* __restrict src, float* __restrict dst, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) dst[i] = static_cast<float>(alawTable.value[src[i]]) * 3.0517578125e-05f;
}

#undef ZELK_CONVERT_LOOP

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

// Same width in and out: each sample is loaded before its own bytes are stored and shares
// them with no other, so these convert in place with no copy aside.
template <uint64_t Bytes, typename Body>
inline void SameWidthInPlace(void* buffer, uint64_t n, Body body) {
    uint8_t* p = static_cast<uint8_t*>(buffer);
    for (uint64_t i = 0; i < n; ++i) body(p + Bytes * i);
}

inline void S16BEToS16InPlace(void* buffer, uint64_t n) {
    SameWidthInPlace<2>(buffer, n, [](uint8_t* s) {
        const uint16_t v = static_cast<uint16_t>(s[0] << 8 | s[1]);
        std::memcpy(s, &v, 2);
    });
}

inline void S32ToFloatInPlace(void* buffer, uint64_t n) {
    SameWidthInPlace<4>(buffer, n, [](uint8_t* s) {
        int32_t v;
        std::memcpy(&v, s, 4);
        const float f = static_cast<float>(v) * 4.656612873077393e-10f;
        std::memcpy(s, &f, 4);
    });
}

inline void S32BEToFloatInPlace(void* buffer, uint64_t n) {
    SameWidthInPlace<4>(buffer, n, [](uint8_t* s) {
        const float f = static_cast<float>(static_cast<int32_t>(LoadBE32(s))) * 4.656612873077393e-10f;
        std::memcpy(s, &f, 4);
    });
}

inline void FloatBEToFloatInPlace(void* buffer, uint64_t n) {
    SameWidthInPlace<4>(buffer, n, [](uint8_t* s) {
        const uint32_t v = LoadBE32(s);
        std::memcpy(s, &v, 4);
    });
}

inline void U8ToS16InPlace(void* buffer, uint64_t n) { WidenInPlace<int16_t>(buffer, n, 1, U8ToS16); }
inline void U8ToFloatInPlace(void* buffer, uint64_t n) { WidenInPlace<float>(buffer, n, 1, U8ToFloat); }
inline void S16ToFloatInPlace(void* buffer, uint64_t n) { WidenInPlace<float>(buffer, n, 2, S16ToFloat); }
inline void S24ToFloatInPlace(void* buffer, uint64_t n) { WidenInPlace<float>(buffer, n, 3, S24ToFloat); }
inline void S8ToS16InPlace(void* buffer, uint64_t n) { WidenInPlace<int16_t>(buffer, n, 1, S8ToS16); }
inline void S8ToFloatInPlace(void* buffer, uint64_t n) { WidenInPlace<float>(buffer, n, 1, S8ToFloat); }
inline void S16BEToFloatInPlace(void* buffer, uint64_t n) { WidenInPlace<float>(buffer, n, 2, S16BEToFloat); }
inline void S24BEToFloatInPlace(void* buffer, uint64_t n) { WidenInPlace<float>(buffer, n, 3, S24BEToFloat); }
inline void UlawToS16InPlace(void* buffer, uint64_t n) { WidenInPlace<int16_t>(buffer, n, 1, UlawToS16); }
inline void AlawToS16InPlace(void* buffer, uint64_t n) { WidenInPlace<int16_t>(buffer, n, 1, AlawToS16); }
inline void UlawToFloatInPlace(void* buffer, uint64_t n) { WidenInPlace<float>(buffer, n, 1, UlawToFloat); }
inline void AlawToFloatInPlace(void* buffer, uint64_t n) { WidenInPlace<float>(buffer, n, 1, AlawToFloat); }

} // namespace sample_convert

// Converts count packed little-endian 24-bit samples at the start of buffer into
// count floats in place.
inline void Int24ToFloat(float* buffer, uint64_t count) { sample_convert::S24ToFloatInPlace(buffer, count); }
