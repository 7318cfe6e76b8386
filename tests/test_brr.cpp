// SNES BRR reader: decoding rules, loops and size limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "api/openers.h"
#include "formats/brr.h"
#include "support/temp_dir.h"
#include "zelk.h"

using testing_support::TempDir;

namespace {

std::vector<uint8_t> Blocks(size_t count, uint8_t header = 0) {
    std::vector<uint8_t> bytes(9 * count, 0);
    for (size_t b = 0; b < count; ++b) bytes[9 * b] = header;
    return bytes;
}

std::vector<uint8_t> WithLoopHeader(uint16_t offset, const std::vector<uint8_t>& blocks) {
    std::vector<uint8_t> bytes(2 + blocks.size());
    bytes[0] = static_cast<uint8_t>(offset & 0xFF);
    bytes[1] = static_cast<uint8_t>(offset >> 8);
    std::copy(blocks.begin(), blocks.end(), bytes.begin() + 2);
    return bytes;
}

uint32_t Word(int nibble) { return static_cast<uint32_t>(nibble & 0xF) << 28; }

// Loop of an opened file, or -1s when it has none.
std::pair<int64_t, int64_t> LoopOf(ZelkHandle* h) {
    Instrument ins;
    std::memset(&ins, 0, sizeof ins);
    GetInstrument(h, &ins);
    if (ins.loopCount == 0) return {-1, -1};
    return {static_cast<int64_t>(ins.loops[0].start), static_cast<int64_t>(ins.loops[0].end)};
}

} // namespace

TEST(BRRDecode, SampleRulesAgainstWorkedValues) {
    struct Case {
        int shift, filter, nibble, p1, p2, expected;
    } cases[] = {
        {12, 0, 7, 0, 0, 14336},        {12, 0, -8, 0, 0, -16384},   {0, 0, -1, 0, 0, -1},
        {0, 0, 1, 0, 0, 0},             {0, 0, -8, 0, 0, -4},        {4, 0, 3, 0, 0, 24},
        {13, 0, -1, 0, 0, -2048},       {14, 0, 7, 0, 0, 0},         {15, 0, -8, 0, 0, -2048},
        {13, 1, -1, 1000, 0, -1111},    {0, 1, 0, 1000, 0, 937},     {0, 1, 0, -1000, 0, -938},
        {0, 2, 0, 1000, 500, 1437},     {0, 3, 0, 1000, 500, 1389},  {0, 3, 0, -1000, -500, -1391},
        {12, 2, 7, 16383, -16384, -1},  // clamps to 32767, wraps to -1
        {12, 2, -8, -16384, 16383, 0},  // clamps to -32768, wraps to 0
        {12, 1, 7, 16000, 0, -3432},    // 29336 unclamped, wraps in 15 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("shift " + std::to_string(c.shift) + " filter " + std::to_string(c.filter) + " nibble " +
                     std::to_string(c.nibble));
        EXPECT_EQ(DecodeBRRSample(c.shift >= 13, c.shift, c.filter, Word(c.nibble), static_cast<int16_t>(c.p1),
                                  static_cast<int16_t>(c.p2)),
                  c.expected);
    }
    // Bits below the nibble do not leak into it.
    EXPECT_EQ(DecodeBRRSample(false, 12, 0, Word(7) | 0x0FFFFFFF, 0, 0), 14336);
}

TEST(BRRDecode, BlockAndQuadMatchSampleByHighNibbleFirst) {
    std::mt19937 rng(7);
    int16_t p1 = 0, p2 = 0;
    for (int round = 0; round < 200; ++round) {
        uint8_t block[9];
        for (uint8_t& b : block) b = static_cast<uint8_t>(rng());
        int16_t out[16];
        DecodeBRRBlock(block, out, p1, p2);
        int shift = block[0] >> 4, filter = (block[0] >> 2) & 3;
        int16_t a = p1, b = p2;
        for (int i = 0; i < 16; ++i) {
            uint8_t byte = block[1 + i / 2];
            int nibble = i % 2 == 0 ? byte >> 4 : byte & 0xF;
            int16_t v = DecodeBRRSample(shift >= 13, shift, filter, Word(nibble), a, b);
            ASSERT_EQ(out[i], v) << "round " << round << " sample " << i;
            ASSERT_GE(v, -16384);
            ASSERT_LE(v, 16383);
            b = a;
            a = v;
        }
        int16_t quad[4];
        EXPECT_EQ(DecodeBRRQuad(block[0], block[3], block[4], quad, out[3], out[2]), out[7]);
        EXPECT_EQ(std::memcmp(quad, out + 4, sizeof quad), 0);
        p1 = out[15];
        p2 = out[14];
    }
}

TEST(BRR, OpenReadsDoubledSamplesWithHistoryAcrossBlocks) {
    TempDir dir;
    std::vector<uint8_t> bytes = Blocks(2);
    bytes[0] = 0xC0; // shift 12, filter 0
    bytes[8] = 0x77; // samples 14 and 15: 14336
    bytes[9] = 0x08; // shift 0, filter 2: all from history
    auto path = dir.Write("tone.BRR", bytes);
    FileInfo info;
    std::memset(&info, 0, sizeof info);
    ZelkHandle* h = Open(path.c_str(), &info, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(info.frames, 32);
    EXPECT_EQ(info.sampleRate, 16000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, 0xFC0002u);
    EXPECT_EQ(info.multiChannel, 0u);
    EXPECT_EQ(info.sampleData, nullptr);

    std::vector<int16_t> s(40, 0x5555);
    EXPECT_EQ(Reads(h, s.data(), 40), 32u);
    EXPECT_EQ(s[13], 0);
    EXPECT_EQ(s[14], 28672);
    EXPECT_EQ(s[15], 28672);
    EXPECT_EQ(s[16], 27776);
    EXPECT_EQ(s[17], 26068);
    EXPECT_EQ(s[18], 23652);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(s[i] % 2, 0) << i;
    EXPECT_EQ(s[32], 0x5555); // nothing written beyond the frames delivered
    EXPECT_EQ(Reads(h, s.data(), 1), 0u);

    EXPECT_FALSE(Seek(h, 32));
    ASSERT_TRUE(Seek(h, 14));
    float f[3];
    EXPECT_EQ(Readf(h, f, 3), 3u);
    EXPECT_EQ(f[0], 28672.0f / 32768.0f);
    EXPECT_EQ(f[2], 27776.0f / 32768.0f);

    FormatInfo fi;
    std::memset(&fi, 'x', sizeof fi);
    GetFormatInfo(h, &fi);
    EXPECT_EQ(std::memcmp(fi.formatName, "BRR\0x", 5), 0);
    EXPECT_EQ(std::memcmp(fi.encodingName, "PCM\0x", 5), 0);

    Instrument ins;
    std::memset(&ins, 0x33, sizeof ins);
    EXPECT_EQ(GetInstrument(h, &ins), 1); // the export answers 1 for any reader with the slot
    Instrument untouched;
    std::memset(&untouched, 0x33, sizeof untouched);
    EXPECT_EQ(std::memcmp(&ins, &untouched, sizeof ins), 0);
    EXPECT_EQ(Close(h), 1);
}

TEST(BRR, LoopFromHeader) {
    TempDir dir;
    struct Case {
        uint16_t offset;
        int64_t start;
    } cases[] = {{0, 0}, {9, 16}, {10, 17}, {35, 62}, {36, -1}, {1000, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        auto path = dir.Write("h.brr", WithLoopHeader(c.offset, Blocks(4)));
        ZelkHandle* h = Open(path.c_str(), nullptr, 0);
        ASSERT_NE(h, nullptr);
        auto loop = LoopOf(h);
        EXPECT_EQ(loop.first, c.start);
        EXPECT_EQ(loop.second, c.start < 0 ? -1 : 63);
        Close(h);
    }
}

TEST(BRR, LoopFromPath) {
    TempDir dir;
    struct Case {
        const char* name;
        int64_t start;
    } cases[] = {
        {"piano-noloop.brr", -1},   {"piano-noloop-loop32.brr", -1}, {"piano-loop32.brr", 32},
        {"piano-loop.brr", 0},      {"piano-LOOP32.brr", -1},        {"piano.brr", -1},
        {"piano-loop 7.brr", 7},    {"piano-loop62.brr", 62},        {"piano-loop63.brr", -1},
        {"piano-loop-3.brr", -1},   {"piano-loop99999.brr", -1},     {"piano-loop70000.brr", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir.Write(c.name, Blocks(4));
        ZelkHandle* h = Open(path.c_str(), nullptr, 0);
        ASSERT_NE(h, nullptr);
        auto loop = LoopOf(h);
        EXPECT_EQ(loop.first, c.start);
        EXPECT_EQ(loop.second, c.start < 0 ? -1 : 63);
        Close(h);
    }
    // A "-loop" in a directory name counts too.
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(dir.Path("kit-loop5"))));
    auto path = dir.Write("kit-loop5/piano.brr", Blocks(4));
    ZelkHandle* h = Open(path.c_str(), nullptr, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(LoopOf(h), std::make_pair(int64_t{5}, int64_t{63}));
    Close(h);
}

TEST(BRR, SizeLimits) {
    TempDir dir;
    struct Case {
        size_t bytes;
        bool opens;
    } cases[] = {{65536, false}, {65531, true}, {65529, true}, {65530, false}, {65538, false}, {20, true}, {19, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto path = dir.Write("s.brr", std::vector<uint8_t>(c.bytes, 0));
        FileInfo info;
        std::memset(&info, 0, sizeof info);
        ZelkHandle* h = Open(path.c_str(), &info, 0);
        EXPECT_EQ(h != nullptr, c.opens);
        if (h) {
            EXPECT_EQ(info.frames, static_cast<int64_t>(16 * (c.bytes / 9)));
        }
        Close(h);
    }
    // Below the 16 bytes Open needs, the opener itself: an empty file and a header alone hold no frames.
    for (size_t bytes : {size_t{0}, size_t{2}, size_t{9}}) {
        auto path = dir.Write("tiny.brr", std::vector<uint8_t>(bytes, 0));
        Private* h = OpenBRR(path, 0);
        ASSERT_NE(h, nullptr) << bytes;
        EXPECT_EQ(h->info.frames, static_cast<int64_t>(16 * (bytes / 9)));
        EXPECT_EQ(LoopOf(h).first, -1);
        int16_t s[1];
        EXPECT_EQ(Reads(h, s, 1), bytes == 9 ? 1u : 0u);
        Close(h);
    }
    auto loopNoBlocks = dir.Write("none-loop.brr", std::vector<uint8_t>());
    Private* h = OpenBRR(loopNoBlocks, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(LoopOf(h).first, -1);
    Close(h);
}

TEST(BRR, LoopPointsOfTheLargestFileAreWhole) {
    TempDir dir;
    // 7281 blocks: the last sample and a late loop lie beyond 16 bits.
    auto path = dir.Write("big.brr", WithLoopHeader(63000, Blocks(7281)));
    ZelkHandle* h = Open(path.c_str(), nullptr, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(LoopOf(h), std::make_pair(int64_t{112000}, int64_t{116495}));
    Close(h);
}

TEST(BRR, CoreFormatsModeRefuses) {
    TempDir dir;
    auto path = dir.Write("a.brr", Blocks(2));
    EXPECT_EQ(OpenBRR(path, OpenModeCoreFormats), nullptr);
    EXPECT_EQ(Open(path.c_str(), nullptr, OpenModeCoreFormats), nullptr);
    EXPECT_EQ(OpenBRR(dir.WPath("missing.brr"), 0), nullptr);
}
