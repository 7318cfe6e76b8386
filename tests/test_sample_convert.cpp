// The in-place widening conversions: every length around the block and lane sizes
// gives what a sample-by-sample conversion gives.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "formats/sample_convert.h"

namespace {

std::vector<uint8_t> Noise(size_t bytes, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> b(bytes);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

const uint64_t lengths[] = {0, 1, 2, 3, 4, 5, 15, 16, 17, 1023, 1024, 1025, 2047, 2048, 4099};

} // namespace

TEST(SampleConvert, InPlaceMatchesSampleBySample) {
    for (uint64_t n : lengths) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> stored = Noise(n * 3 + 1, static_cast<uint32_t>(n));
        std::vector<float> buffer(n + 1, 99.0f);

        std::memcpy(buffer.data(), stored.data(), n * 3);
        Int24ToFloat(buffer.data(), n);
        for (uint64_t i = 0; i < n; ++i) {
            int32_t v = stored[3 * i] | stored[3 * i + 1] << 8 | stored[3 * i + 2] << 16;
            if (v & 0x800000) v -= 0x1000000;
            ASSERT_EQ(buffer[i], static_cast<float>(v / 8388608.0)) << i;
        }
        EXPECT_EQ(buffer[n], 99.0f); // nothing written past the samples

        std::memcpy(buffer.data(), stored.data(), n * 2);
        sample_convert::S16ToFloatInPlace(buffer.data(), n);
        for (uint64_t i = 0; i < n; ++i)
            ASSERT_EQ(buffer[i], static_cast<int16_t>(stored[2 * i] | stored[2 * i + 1] << 8) / 32768.0f) << i;

        std::memcpy(buffer.data(), stored.data(), n);
        sample_convert::U8ToFloatInPlace(buffer.data(), n);
        for (uint64_t i = 0; i < n; ++i) ASSERT_EQ(buffer[i], (stored[i] - 128) / 128.0f) << i;

        std::vector<int16_t> shorts(n + 1, 99);
        std::memcpy(shorts.data(), stored.data(), n);
        sample_convert::U8ToS16InPlace(shorts.data(), n);
        for (uint64_t i = 0; i < n; ++i) ASSERT_EQ(shorts[i], (stored[i] - 128) * 256) << i;
        EXPECT_EQ(shorts[n], 99);
    }
}

namespace {

int32_t BigEndian(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int k = 0; k < bytes; ++k) v = v << 8 | p[k];
    return static_cast<int32_t>(v << (32 - 8 * bytes)); // sign from the top bit
}

template <typename Out>
struct Kernel {
    const char* name;
    uint64_t inBytes;
    void (*convert)(const uint8_t*, Out*, uint64_t);
    void (*inPlace)(void*, uint64_t);
    Out (*expect)(const uint8_t*);
};

template <typename Out>
void CheckKernel(const Kernel<Out>& k) {
    SCOPED_TRACE(k.name);
    for (uint64_t n : lengths) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> stored = Noise(n * k.inBytes + 1, static_cast<uint32_t>(n * 7 + k.inBytes));
        std::vector<Out> out(n + 1, Out(99));
        k.convert(stored.data(), out.data(), n);
        std::vector<Out> in(n + 1, Out(99));
        std::memcpy(in.data(), stored.data(), n * k.inBytes);
        k.inPlace(in.data(), n);
        for (uint64_t i = 0; i < n; ++i) {
            const Out want = k.expect(stored.data() + i * k.inBytes);
            ASSERT_EQ(std::memcmp(&out[i], &want, sizeof want), 0) << i;
            ASSERT_EQ(std::memcmp(&in[i], &want, sizeof want), 0) << i;
        }
        EXPECT_EQ(out[n], Out(99));
        EXPECT_EQ(in[n], Out(99));
    }
}

} // namespace

// Signed 8-bit, big-endian, 32-bit and G.711 kernels, out of place and in place, against the
// value each stored sample stands for.
TEST(SampleConvert, SignedBigEndianAndCompandedKernels) {
    using namespace sample_convert;
    const Kernel<int16_t> shorts[] = {
        {"S8ToS16", 1, S8ToS16, S8ToS16InPlace, [](const uint8_t* p) { return int16_t(int8_t(p[0]) * 256); }},
        {"S16BEToS16", 2, S16BEToS16, S16BEToS16InPlace,
         [](const uint8_t* p) { return int16_t(BigEndian(p, 2) >> 16); }},
        {"UlawToS16", 1, UlawToS16, UlawToS16InPlace, [](const uint8_t* p) { return ulawTable.value[p[0]]; }},
        {"AlawToS16", 1, AlawToS16, AlawToS16InPlace, [](const uint8_t* p) { return alawTable.value[p[0]]; }},
    };
    for (const auto& k : shorts) CheckKernel(k);
    const Kernel<float> floats[] = {
        {"S8ToFloat", 1, S8ToFloat, S8ToFloatInPlace, [](const uint8_t* p) { return int8_t(p[0]) / 128.0f; }},
        {"S16BEToFloat", 2, S16BEToFloat, S16BEToFloatInPlace,
         [](const uint8_t* p) { return float((BigEndian(p, 2) >> 16) / 32768.0); }},
        {"S24BEToFloat", 3, S24BEToFloat, S24BEToFloatInPlace,
         [](const uint8_t* p) { return float((BigEndian(p, 3) >> 8) / 8388608.0); }},
        {"S32ToFloat", 4, S32ToFloat, S32ToFloatInPlace,
         [](const uint8_t* p) {
             const uint8_t be[4] = {p[3], p[2], p[1], p[0]};
             return float(BigEndian(be, 4) / 2147483648.0);
         }},
        {"S32BEToFloat", 4, S32BEToFloat, S32BEToFloatInPlace,
         [](const uint8_t* p) { return float(BigEndian(p, 4) / 2147483648.0); }},
        {"FloatBEToFloat", 4, FloatBEToFloat, FloatBEToFloatInPlace,
         [](const uint8_t* p) {
             const uint32_t v = static_cast<uint32_t>(BigEndian(p, 4));
             float f;
             std::memcpy(&f, &v, 4);
             return f;
         }},
        {"UlawToFloat", 1, UlawToFloat, UlawToFloatInPlace,
         [](const uint8_t* p) { return ulawTable.value[p[0]] / 32768.0f; }},
        {"AlawToFloat", 1, AlawToFloat, AlawToFloatInPlace,
         [](const uint8_t* p) { return alawTable.value[p[0]] / 32768.0f; }},
    };
    for (const auto& k : floats) CheckKernel(k);
}

// The G.711 decodings at the ends and the middle of each scale.
TEST(SampleConvert, G711Values) {
    using sample_convert::alawTable;
    using sample_convert::ulawTable;
    const struct {
        uint8_t code;
        int16_t ulaw, alaw;
    } cases[] = {
        {0x00, -32124, -5504}, {0x7F, 0, -848}, {0x80, 32124, 5504}, {0xFF, 0, 848},
        {0x55, -716, -8}, {0xD5, 716, 8}, {0x2A, -5372, -32256}, {0xAA, 5372, 32256},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ulawTable.value[c.code], c.ulaw) << int(c.code);
        EXPECT_EQ(alawTable.value[c.code], c.alaw) << int(c.code);
    }
}
