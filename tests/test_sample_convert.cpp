// The in-place widening conversions: every length around the block and lane sizes
// gives what a sample-by-sample conversion gives.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "api/openers.h"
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
