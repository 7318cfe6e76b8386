// Saleae analog export reader: conversions by mode, the size rule and the rate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "api/openers.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"
#include "zelk.h"

using testing_support::TempDir;

namespace {

template <typename T>
void Put(std::vector<uint8_t>& bytes, T value) {
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof raw);
    bytes.insert(bytes.end(), raw, raw + sizeof raw);
}

std::vector<uint8_t> Header(uint64_t samples, uint32_t channels, double period) {
    std::vector<uint8_t> bytes;
    Put(bytes, samples);
    Put(bytes, channels);
    Put(bytes, period);
    return bytes;
}

// channels[c] holds channel c's samples.
std::vector<uint8_t> Export(const std::vector<std::vector<float>>& channels, double period = 0.001) {
    std::vector<uint8_t> bytes =
        Header(channels.empty() ? 0 : channels[0].size(), static_cast<uint32_t>(channels.size()), period);
    for (const auto& ch : channels)
        for (float v : ch) Put(bytes, v);
    return bytes;
}

std::vector<float> ReadAllFloats(ZelkHandle* h, uint64_t frames, int channels) {
    std::vector<float> out(frames * channels + 4, 1234.5f);
    EXPECT_EQ(Readf(h, out.data(), frames + 1), frames);
    for (size_t i = frames * channels; i < out.size(); ++i) EXPECT_EQ(out[i], 1234.5f);
    out.resize(frames * channels);
    return out;
}

} // namespace

TEST(Saleae, ModeZeroInterleavesChannelMajorData) {
    TempDir dir;
    auto path = dir.Write("probe.saleaebin", Export({{512, 2560, 0}, {0, 512, 2560}}));
    FileInfo info;
    std::memset(&info, 0, sizeof info);
    ZelkHandle* h = Open(path.c_str(), &info, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(info.frames, 3);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.sampleRate, 1000);
    EXPECT_EQ(info.format, 6u);
    EXPECT_EQ(info.multiChannel, 1u);
    int16_t s[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(Reads(h, s, 3), 0u);
    EXPECT_EQ(s[0], 7);
    EXPECT_EQ(ReadAllFloats(h, 3, 2), (std::vector<float>{0.0f, -0.25f, 1.0f, 0.0f, -0.25f, 1.0f}));
    float f[2];
    EXPECT_EQ(Readf(h, f, 1), 0u);
    EXPECT_FALSE(Seek(h, 3));
    ASSERT_TRUE(Seek(h, 2));
    EXPECT_EQ(Readf(h, f, 5), 1u);
    EXPECT_EQ(f[0], -0.25f);
    EXPECT_EQ(f[1], 1.0f);
    FormatInfo fi;
    std::memset(&fi, 'x', sizeof fi);
    GetFormatInfo(h, &fi);
    EXPECT_EQ(std::memcmp(fi.formatName, "SALEAE\0x", 8), 0);
    EXPECT_EQ(std::memcmp(fi.encodingName, "IEEE\0x", 6), 0);
    Instrument ins;
    EXPECT_EQ(GetInstrument(h, &ins), 0);
    EXPECT_EQ(Close(h), 1);
}

TEST(Saleae, RangeTablesOfModesOneAndTwo) {
    TempDir dir;
    std::vector<std::vector<float>> channels(8, std::vector<float>{0.0f, 4095.0f, 1000.0f});
    auto bytes = Export(channels);
    auto s8 = dir.Write("probe.s8", bytes);
    auto s8p = dir.Write("probe.S8P", bytes);

    ZelkHandle* h = Open(s8.c_str(), nullptr, 0);
    ASSERT_NE(h, nullptr);
    auto one = ReadAllFloats(h, 3, 8);
    Close(h);
    h = Open(s8p.c_str(), nullptr, 0);
    ASSERT_NE(h, nullptr);
    auto two = ReadAllFloats(h, 3, 8);
    Close(h);

    // Frame 0 is each row's min / 10, frame 1 its max / 10.
    EXPECT_FLOAT_EQ(one[0], -0.0352181f);
    EXPECT_FLOAT_EQ(one[8], 0.5383318f);
    EXPECT_FLOAT_EQ(one[7], -0.0336377f);
    EXPECT_FLOAT_EQ(one[15], 0.535108f);
    EXPECT_FLOAT_EQ(two[0], -1.0390863f);
    EXPECT_FLOAT_EQ(two[8], 1.0309442f);
    EXPECT_FLOAT_EQ(two[7], -1.0563123f);
    EXPECT_FLOAT_EQ(two[15], 1.0252671f);
    // A value inside the range, channel 3, worked in double precision.
    EXPECT_EQ(one[16 + 3], static_cast<float>((1000.0 / 4095.0 * (5.333819 + 0.416394) - 0.416394) / 10.0));
    EXPECT_EQ(two[16 + 3], static_cast<float>((1000.0 / 4095.0 * (10.381637 + 10.329973) - 10.329973) / 10.0));
}

TEST(Saleae, SizeRule) {
    TempDir dir;
    std::vector<uint8_t> stray = Header(0, 1, 0.001);
    Put(stray, 1.0f);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool opens;
    } cases[] = {
        {"1 channel, 0 samples, 20 bytes", Header(0, 1, 0.001), true},
        {"one value beyond the header's 0 samples", stray, false},
        {"claims 2 samples, holds none", Header(2, 1, 0.001), false},
        {"product wraps to 0 in 64 bits", Header(uint64_t{1} << 62, 8, 0.001), false},
        {"no channels but samples", Header(4, 0, 0.001), false},
        {"shorter than a header", std::vector<uint8_t>(19, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto path = dir.Write("x.saleaebin", c.bytes);
        FileInfo info;
        std::memset(&info, 0, sizeof info);
        ZelkHandle* h = Open(path.c_str(), &info, 0);
        EXPECT_EQ(h != nullptr, c.opens);
        if (h) {
            EXPECT_EQ(info.frames, 0);
        }
        Close(h);
    }
    // Nine channels: mode 0 serves them, the range tables have no ninth row.
    auto nine = Export(std::vector<std::vector<float>>(9, std::vector<float>{512.0f}));
    for (const char* ext : {"saleaebin", "s8", "s8p"}) {
        SCOPED_TRACE(ext);
        auto path = dir.Write(std::string("nine.") + ext, nine);
        ZelkHandle* h = Open(path.c_str(), nullptr, 0);
        EXPECT_EQ(h != nullptr, std::string(ext) == "saleaebin");
        Close(h);
    }
}

TEST(Saleae, RateIsTruncatedReciprocal) {
    TempDir dir;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double period;
        int32_t rate;
    } cases[] = {{0.001, 1000}, {1.0 / 3.0, 3}, {1.0 / 48000.0, 48000}, {4.0, 0}, {0.0, 0}, {-0.001, 0},
                 {nan, 0},      {inf, 0},       {1e-10, 0},             {5e-324, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        auto path = dir.Write("r.saleaebin", Export({{0.0f}}, c.period));
        FileInfo info;
        std::memset(&info, 0, sizeof info);
        ZelkHandle* h = Open(path.c_str(), &info, 0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(info.sampleRate, c.rate);
        Close(h);
    }
}

TEST(Saleae, MultiChannelByMode) {
    TempDir dir;
    auto stereo = dir.Write("st.saleaebin", Export({{1.0f}, {2.0f}}));
    auto mono = dir.Write("mo.saleaebin", Export({{1.0f, 2.0f}}));
    struct Case {
        const std::wstring* path;
        uint32_t flags;
        uint32_t multi;
    } cases[] = {{&stereo, 0, 1}, {&stereo, OpenModeStream, 0}, {&stereo, OpenModeLoad, 1}, {&mono, 0, 0}};
    for (const Case& c : cases) {
        FileInfo info;
        std::memset(&info, 0, sizeof info);
        ZelkHandle* h = Open(c.path->c_str(), &info, c.flags);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(info.multiChannel, c.multi) << c.flags;
        Close(h);
    }
    EXPECT_EQ(Open(stereo.c_str(), nullptr, OpenModeCoreFormats), nullptr);
}

// A host sizes its buffers as channels x frames: no reader reports more channels than
// the most a RIFF "fmt " can state (65,535), whatever the file says. WAV and Wave64
// cannot state more; FLAC holds at most 8, BRR and WFM fix theirs.
TEST(ChannelCounts, NoReaderReportsMoreThanAFmtChunkCanState) {
    using namespace testing_support;
    TempDir dir;
    const Bytes fmtMax = FmtPayloadTag(1, 65535, 44100, 16);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t flags;
        int channels; // 0: refused
    };
    const Case cases[] = {
        {"empty.saleaebin", Header(0, 1835401216u, 0.001), 0, 0},
        {"max.saleaebin", Header(0, 0xFFFFFFFFu, 0.001), 0, 0},
        {"above.saleaebin", Header(0, 65536, 0.001), 0, 0},
        {"limit.saleaebin", Header(0, 65535, 0.001), 0, 65535},
        {"above.s8", Header(0, 65536, 0.001), 0, 0},
        {"above.s8p", Header(0, 65536, 0.001), 0, 0},
        {"limit.wav", Riff({Chunk("fmt ", fmtMax), Chunk("data", {})}), 0, 65535},
        {"limit.w64", Wave64({W64Chunk("fmt ", fmtMax), W64Chunk("data", {})}), OpenModeStream, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = dir.Write(c.name, c.bytes);
        FileInfo info;
        std::memset(&info, 0, sizeof info);
        ZelkHandle* h = Open(path.c_str(), &info, c.flags);
        EXPECT_EQ(h != nullptr, c.channels != 0);
        if (!h) continue;
        EXPECT_EQ(info.channels, c.channels);
        Close(h);
    }
}
