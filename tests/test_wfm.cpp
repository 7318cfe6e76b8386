// WFM waveform reader: inverted 8-bit planes, rate rounding, files shorter than they claim.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "api/openers.h"
#include "support/temp_dir.h"
#include "zelk.h"

using testing_support::TempDir;

namespace {

std::vector<uint8_t> Wfm(int32_t frames, uint8_t channelByte, float rate, const std::vector<uint8_t>& samples) {
    std::vector<uint8_t> bytes(0x114 + samples.size(), 0);
    bytes[0] = 0xA5;
    bytes[1] = 0xA5;
    std::memcpy(&bytes[0x1C], &frames, 4);
    bytes[0x20] = channelByte;
    std::memcpy(&bytes[0x110], &rate, 4);
    std::copy(samples.begin(), samples.end(), bytes.begin() + 0x114);
    return bytes;
}

FileInfo Blank() {
    FileInfo info;
    std::memset(&info, 0, sizeof info);
    return info;
}

} // namespace

TEST(WFM, OnePlaneInvertsBothReads) {
    TempDir dir;
    // Any extension: the magic picks the reader.
    auto path = dir.Write("scope.dat", Wfm(4, 1, 48000.0f, {0, 127, 128, 255}));
    FileInfo info = Blank();
    ZelkHandle* h = Open(path.c_str(), &info, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(info.frames, 4);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.sampleRate, 48000);
    EXPECT_EQ(info.format, 5u);
    EXPECT_EQ(info.multiChannel, 0u);
    int16_t s[6] = {1, 1, 1, 1, 1, 1};
    EXPECT_EQ(Reads(h, s, 6), 4u);
    EXPECT_EQ(std::vector<int16_t>(s, s + 5), (std::vector<int16_t>{16256, 0, -128, -16384, 1}));
    EXPECT_EQ(Reads(h, s, 1), 0u);
    EXPECT_FALSE(Seek(h, 4));
    ASSERT_TRUE(Seek(h, 0));
    float f[4];
    EXPECT_EQ(Readf(h, f, 4), 4u);
    EXPECT_EQ(f[0], 0.5f);
    EXPECT_EQ(f[1], 0.5f - 127.0f / 255.0f);
    EXPECT_EQ(f[2], 0.5f - 128.0f / 255.0f);
    EXPECT_EQ(f[3], -0.5f);
    FormatInfo fi;
    std::memset(&fi, 'x', sizeof fi);
    GetFormatInfo(h, &fi);
    EXPECT_EQ(std::memcmp(fi.formatName, "WFM\0x", 5), 0);
    EXPECT_EQ(std::memcmp(fi.encodingName, "PCM\0x", 5), 0);
    EXPECT_EQ(Close(h), 1);
}

TEST(WFM, TwoPlanesInterleaveAndOddChannelBytesReportTwo) {
    TempDir dir;
    for (uint8_t channelByte : {uint8_t{2}, uint8_t{0}, uint8_t{7}}) {
        SCOPED_TRACE(int{channelByte});
        auto path = dir.Write("two.wfm", Wfm(3, channelByte, 1000.0f, {0, 1, 2, 253, 254, 255}));
        FileInfo info = Blank();
        ZelkHandle* h = Open(path.c_str(), &info, 0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(info.frames, 3);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.multiChannel, 1u);
        EXPECT_EQ(h->bytesPerFrame, 2u);
        std::vector<int16_t> s(3 * 2 + 1, 9);
        EXPECT_EQ(Reads(h, s.data(), 10), 3u);
        EXPECT_EQ(s, (std::vector<int16_t>{16256, -16128, 16128, -16256, 16000, -16384, 9}));
        ASSERT_TRUE(Seek(h, 2));
        float f[2];
        EXPECT_EQ(Readf(h, f, 1), 1u);
        EXPECT_EQ(f[0], 0.5f - 2.0f / 255.0f);
        EXPECT_EQ(f[1], -0.5f);
        Close(h);
    }
}

TEST(WFM, RateRounding) {
    TempDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float rate;
        int32_t expected;
    } cases[] = {{44099.5f, 44100}, {44099.4f, 44099}, {8000.0f, 8000}, {nan, 0}, {3e9f, 0}, {-3e9f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        auto path = dir.Write("r.wfm", Wfm(1, 1, c.rate, {0}));
        FileInfo info = Blank();
        ZelkHandle* h = Open(path.c_str(), &info, 0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(info.sampleRate, c.expected);
        Close(h);
    }
}

TEST(WFM, MultiChannelByMode) {
    TempDir dir;
    auto two = dir.Write("two.wfm", Wfm(1, 2, 100.0f, {1, 2}));
    auto one = dir.Write("one.wfm", Wfm(2, 1, 100.0f, {1, 2}));
    struct Case {
        const std::wstring* path;
        uint32_t flags;
        uint32_t multi;
    } cases[] = {{&two, 0, 1}, {&two, OpenModeStream, 0}, {&two, OpenModeMap, 1}, {&one, 0, 0}};
    for (const Case& c : cases) {
        FileInfo info = Blank();
        ZelkHandle* h = Open(c.path->c_str(), &info, c.flags);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(info.multiChannel, c.multi) << c.flags;
        Close(h);
    }
    EXPECT_EQ(OpenWFM(two, OpenModeCoreFormats), nullptr);
}

TEST(WFM, FilesShorterThanTheyClaim) {
    TempDir dir;
    std::vector<uint8_t> cut = Wfm(0, 1, 1.0f, {});
    cut.pop_back();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int64_t frames; // -1: refused
    } cases[] = {
        {"one plane, 10 claimed, 4 held", Wfm(10, 1, 1.0f, {1, 2, 3, 4}), 4},
        {"two planes, 10 claimed, 13 bytes", Wfm(10, 2, 1.0f, std::vector<uint8_t>(13, 5)), 3},
        {"two planes, 10 claimed, plane 1 absent", Wfm(10, 2, 1.0f, std::vector<uint8_t>(8, 5)), 0},
        {"header only, huge count", Wfm(0x7FFFFFFF, 2, 1.0f, {}), 0},
        {"negative count", Wfm(-1, 1, 1.0f, {1, 2}), -1},
        {"header cut short", cut, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto path = dir.Write("s.wfm", c.bytes);
        Private* h = OpenWFM(path, 0);
        ASSERT_EQ(h != nullptr, c.frames >= 0);
        if (!h) continue;
        EXPECT_EQ(h->info.frames, c.frames);
        std::vector<int16_t> s(2 * 16);
        EXPECT_EQ(Reads(h, s.data(), 16), static_cast<uint64_t>(c.frames));
        Close(h);
    }
    // The three-frame file serves plane 1 from the stored count's offset.
    auto path = dir.Write("p.wfm", Wfm(10, 2, 1.0f, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 254, 253}));
    Private* h = OpenWFM(path, 0);
    ASSERT_NE(h, nullptr);
    int16_t s[6];
    EXPECT_EQ(Reads(h, s, 3), 3u);
    EXPECT_EQ(s[1], -16384);
    EXPECT_EQ(s[5], -16128);
    Close(h);
}
