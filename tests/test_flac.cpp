// The FLAC reader against libFLAC's own encoder and decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/handle.h"
#include "api/openers.h"
#include "support/flac_fixtures.h"
#include "support/memory_file.h"
#include "support/temp_dir.h"
#include "zelk.h"

using namespace testing_support;

namespace {

std::vector<std::string> logged;
void Collect(const char* text, int level) { logged.push_back(std::to_string(level) + ":" + text); }

struct LogCapture {
    LogCapture() {
        logged.clear();
        SetLogCallback(Collect);
    }
    ~LogCapture() { SetLogCallback(nullptr); }
};

struct Fixture {
    FlacSpec spec;
    std::vector<int32_t> signal;
    std::vector<uint8_t> file;
};

Fixture Make(unsigned bits, unsigned channels, uint64_t frames, uint32_t seed = 1) {
    Fixture f;
    f.spec.bits = bits;
    f.spec.channels = channels;
    f.signal = TestSignal(frames, channels, bits, seed);
    f.file = EncodeFlac(f.spec, f.signal);
    return f;
}

ZelkHandle* OpenFile(const TempDir& dir, const std::vector<uint8_t>& bytes, FileInfo* info = nullptr,
                     uint32_t flags = 0) {
    static int serial = 0;
    std::wstring path = dir.Write("s" + std::to_string(serial++) + ".flac", bytes);
    return Open(path.c_str(), info, flags);
}

// Reads to the end in chunks of `chunk` frames.
std::vector<int16_t> ReadShorts(ZelkHandle* h, unsigned channels, uint64_t chunk) {
    std::vector<int16_t> out, buf(chunk * channels);
    while (uint64_t got = Reads(h, buf.data(), chunk)) out.insert(out.end(), buf.begin(), buf.begin() + got * channels);
    return out;
}

std::vector<float> ReadFloats(ZelkHandle* h, unsigned channels, uint64_t chunk) {
    std::vector<float> out, buf(chunk * channels);
    while (uint64_t got = Readf(h, buf.data(), chunk)) out.insert(out.end(), buf.begin(), buf.begin() + got * channels);
    return out;
}

std::vector<int16_t> AsShorts(const std::vector<int32_t>& s, size_t from = 0, size_t count = SIZE_MAX) {
    std::vector<int16_t> out;
    for (size_t i = from; i < s.size() && out.size() < count; ++i) out.push_back(static_cast<int16_t>(s[i]));
    return out;
}

std::vector<float> AsFloats(const std::vector<int32_t>& s, unsigned bits, size_t from = 0, size_t count = SIZE_MAX) {
    const float scale = bits == 16 ? 1.0f / 32768.0f : 1.0f / 8388608.0f;
    std::vector<float> out;
    for (size_t i = from; i < s.size() && out.size() < count; ++i) out.push_back(static_cast<float>(s[i]) * scale);
    return out;
}

} // namespace

TEST(FlacFixtures, EncoderRoundTrips) {
    Fixture f = Make(20, 3, 3000);
    FlacDecoded ref = DecodeFlacReference(f.file);
    ASSERT_TRUE(ref.ok);
    EXPECT_EQ(ref.samples, f.signal);
    EXPECT_EQ(ref.totalSamples, 3000u);
}

// Every width and layout: what opens, what each read serves, sample for sample.
TEST(FlacRead, WidthsAndLayouts) {
    struct Case {
        unsigned bits, channels;
        uint32_t format;
    };
    const Case cases[] = {{16, 1, SampleFormatS16}, {16, 2, SampleFormatS16}, {24, 1, SampleFormatS24},
                          {24, 2, SampleFormatS24}, {8, 1, SampleFormatS8},   {8, 2, SampleFormatS8},
                          {12, 2, 0},               {20, 1, 0}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE("bits " + std::to_string(c.bits) + " channels " + std::to_string(c.channels));
        const uint64_t frames = 5000;
        Fixture f = Make(c.bits, c.channels, frames, c.bits * 10 + c.channels);
        FlacDecoded ref = DecodeFlacReference(f.file);
        ASSERT_TRUE(ref.ok);
        FileInfo info;
        std::memset(&info, 0xEE, sizeof info);
        info.format = 0;
        ZelkHandle* h = OpenFile(dir, f.file, &info);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(info.frames, static_cast<int64_t>(frames));
        EXPECT_EQ(info.sampleRate, 44100);
        EXPECT_EQ(info.channels, static_cast<int32_t>(c.channels));
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.multiChannel, 1u);
        EXPECT_EQ(info.sampleData, nullptr);
        EXPECT_EQ(info.sectionCount, 0);
        EXPECT_EQ(info.imageSize, 0u);

        FormatInfo fi;
        std::memset(&fi, 'x', sizeof fi);
        GetFormatInfo(h, &fi);
        EXPECT_STREQ(fi.formatName, "FLAC");
        EXPECT_STREQ(fi.encodingName, "IEEE");
        EXPECT_EQ(fi.formatName[5], 'x');
        int64_t sections = -1;
        EXPECT_EQ(GetSections(h, &sections), nullptr);

        std::vector<int16_t> s(4096);
        std::vector<float> fl(4096);
        if (c.bits == 16) {
            EXPECT_EQ(ReadShorts(h, c.channels, 1000), AsShorts(ref.samples));
            EXPECT_EQ(Reads(h, s.data(), 10), 0u);
            ASSERT_TRUE(Seek(h, 0));
            EXPECT_EQ(ReadFloats(h, c.channels, 777), AsFloats(ref.samples, 16));
        } else if (c.bits == 24) {
            // The frame decoded by the refused 16-bit read stays pending for the float read.
            EXPECT_EQ(Reads(h, s.data(), 10), 0u);
            EXPECT_EQ(Reads(h, s.data(), 10), 0u);
            EXPECT_EQ(ReadFloats(h, c.channels, 1000), AsFloats(ref.samples, 24));
        } else {
            EXPECT_EQ(Reads(h, s.data(), 10), 0u);
            EXPECT_EQ(Readf(h, fl.data(), 10), 0u);
            EXPECT_EQ(Reads(h, s.data(), 10), 0u);
        }
        EXPECT_EQ(Readi(h, nullptr, 4), 0u);
        EXPECT_EQ(Close(h), 1);
    }
}

TEST(FlacOpen, RefusesWhatItCannotLayOut) {
    TempDir dir;
    // What the FLAC reader refuses goes on to the media runtime, and Wine's decodes FLAC itself:
    // the core formats alone show the reader's answer on both targets.
    Fixture three = Make(16, 3, 2000);
    EXPECT_EQ(OpenFile(dir, three.file, nullptr, OpenModeCoreFormats), nullptr);
    std::vector<uint8_t> noStreamInfo = {'f', 'L', 'a', 'C'};
    noStreamInfo.resize(200, 0);
    EXPECT_EQ(OpenFile(dir, noStreamInfo, nullptr, OpenModeCoreFormats), nullptr);
    std::vector<uint8_t> cut(three.file.begin(), three.file.begin() + 20);
    EXPECT_EQ(OpenFile(dir, cut, nullptr, OpenModeCoreFormats), nullptr);
}

TEST(FlacRead, ZeroFramesDoesNotDriveTheDecoder) {
    Fixture f = Make(16, 2, 3000);
    auto* file = new MemoryFile(f.file);
    ZelkHandle* h = OpenFLAC(file);
    ASSERT_NE(h, nullptr);
    uint64_t reads = file->reads;
    int16_t s[2];
    EXPECT_EQ(Reads(h, s, 0), 0u);
    EXPECT_EQ(file->reads, reads);
    EXPECT_EQ(Reads(h, s, 1), 1u);
    EXPECT_EQ(s[0], static_cast<int16_t>(f.signal[0]));
    EXPECT_EQ(s[1], static_cast<int16_t>(f.signal[1]));
    EXPECT_EQ(Close(h), 1);
}

TEST(FlacSeek, LandsOnTheTargetSample) {
    struct Case {
        unsigned bits, channels;
    };
    TempDir dir;
    for (const Case& c : {Case{16, 2}, Case{24, 1}, Case{16, 1}}) {
        SCOPED_TRACE(std::to_string(c.bits) + "/" + std::to_string(c.channels));
        const uint64_t frames = 20000; // 1152-sample frames, the last one short
        Fixture f = Make(c.bits, c.channels, frames, 7);
        FlacDecoded ref = DecodeFlacReference(f.file);
        ZelkHandle* h = OpenFile(dir, f.file);
        ASSERT_NE(h, nullptr);
        std::vector<uint64_t> targets = {0, 1, 1151, 1152, 1153, 9999, 18431, 18432, 19583, 19584, 19585, 19999};
        std::mt19937 rng(3);
        for (int i = 0; i < 20; ++i) targets.push_back(rng() % frames);
        const uint64_t want = 700;
        for (uint64_t k : targets) {
            SCOPED_TRACE("frame " + std::to_string(k));
            ASSERT_TRUE(Seek(h, k));
            const uint64_t expect = frames - k < want ? frames - k : want;
            if (c.bits == 16) {
                std::vector<int16_t> buf(want * c.channels);
                ASSERT_EQ(Reads(h, buf.data(), want), expect);
                buf.resize(expect * c.channels);
                EXPECT_EQ(buf, AsShorts(ref.samples, k * c.channels, expect * c.channels));
            } else {
                std::vector<float> buf(want * c.channels);
                ASSERT_EQ(Readf(h, buf.data(), want), expect);
                buf.resize(expect * c.channels);
                EXPECT_EQ(buf, AsFloats(ref.samples, 24, k * c.channels, expect * c.channels));
            }
        }
        // Seeking back after the end makes the stream readable again.
        std::vector<float> rest(frames * c.channels);
        ASSERT_TRUE(Seek(h, 19990));
        EXPECT_EQ(Readf(h, rest.data(), frames), 10u);
        EXPECT_EQ(Readf(h, rest.data(), frames), 0u);
        ASSERT_TRUE(Seek(h, 3));
        EXPECT_EQ(Readf(h, rest.data(), frames), frames - 3);
        Close(h);
    }
}

TEST(FlacSeek, PastTheEndFailsAndDropsThePendingSamples) {
    TempDir dir;
    Fixture f = Make(16, 2, 5000);
    ZelkHandle* h = OpenFile(dir, f.file);
    ASSERT_NE(h, nullptr);
    std::vector<int16_t> buf(200);
    ASSERT_EQ(Reads(h, buf.data(), 100), 100u);
    EXPECT_FALSE(Seek(h, 5000));
    EXPECT_FALSE(Seek(h, 123456789));
    // The rest of the first frame is gone; reading goes on with the second frame.
    ASSERT_EQ(Reads(h, buf.data(), 100), 100u);
    EXPECT_EQ(buf, AsShorts(f.signal, 1152 * 2, 200));
    EXPECT_TRUE(Seek(h, 4999));
    EXPECT_EQ(Reads(h, buf.data(), 100), 1u);
    Close(h);
}

TEST(FlacStreamInfo, ZeroAndAbsurdTotals) {
    TempDir dir;
    const uint64_t frames = 6000;
    Fixture f = Make(16, 2, frames);
    {
        std::vector<uint8_t> bytes = f.file;
        PatchStreamInfo(bytes, 0, 0);
        FileInfo info;
        ZelkHandle* h = OpenFile(dir, bytes, &info);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(info.frames, 0);
        EXPECT_EQ(ReadShorts(h, 2, 4096), AsShorts(f.signal));
        ASSERT_TRUE(Seek(h, 2500));
        std::vector<int16_t> buf(20);
        ASSERT_EQ(Reads(h, buf.data(), 10), 10u);
        EXPECT_EQ(buf, AsShorts(f.signal, 5000, 20));
        Seek(h, frames + 10); // beyond the data: the outcome is libFLAC's, only safety counts
        Reads(h, buf.data(), 10);
        Close(h);
    }
    {
        std::vector<uint8_t> bytes = f.file;
        const int64_t huge = (int64_t{1} << 36) - 1;
        PatchStreamInfo(bytes, 0, huge);
        FileInfo info;
        ZelkHandle* h = OpenFile(dir, bytes, &info);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(info.frames, huge);
        EXPECT_EQ(ReadShorts(h, 2, 3000), AsShorts(f.signal));
        ASSERT_TRUE(Seek(h, 10));
        std::vector<float> fl(40);
        EXPECT_EQ(Readf(h, fl.data(), 20), 20u);
        Seek(h, huge - 1);
        Readf(h, fl.data(), 20);
        Close(h);
    }
}

namespace {

std::vector<uint8_t> SmplPayload(uint32_t unity, uint32_t loops, uint32_t start, uint32_t end, uint32_t count) {
    std::vector<uint8_t> p(60, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(8, 22675);
    put(12, unity);
    put(28, loops);
    put(36, 1);
    put(44, start);
    put(48, end);
    put(56, count);
    return p;
}

std::vector<uint8_t> InstPayload(int8_t gain) {
    return {61, 0, static_cast<uint8_t>(gain), 10, 100, 1, 127};
}

Instrument InstrumentOf(const TempDir& dir, const std::vector<FlacApplication>& apps, int64_t* frames = nullptr) {
    Fixture f;
    f.spec.channels = 1;
    f.spec.applications = apps;
    f.signal = TestSignal(2000, 1, 16, 5);
    f.file = EncodeFlac(f.spec, f.signal);
    FileInfo info;
    ZelkHandle* h = OpenFile(dir, f.file, &info);
    Instrument ins;
    std::memset(&ins, 0xCC, sizeof ins);
    EXPECT_NE(h, nullptr);
    if (!h) return ins;
    EXPECT_EQ(GetInstrument(h, &ins), 1);
    if (frames) *frames = info.frames;
    Close(h);
    return ins;
}

Instrument Initial() {
    Instrument ins;
    std::memset(&ins, 0, sizeof ins);
    ins.reserved0 = 1;
    return ins;
}

void ExpectSame(const Instrument& a, const Instrument& b) { EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0); }

} // namespace

TEST(FlacInstrument, RiffBlocks) {
    TempDir dir;
    ExpectSame(InstrumentOf(dir, {}), Initial());

    Instrument expect = Initial();
    expect.baseNote = 60;
    expect.loopCount = 1;
    expect.loops[0] = {100, 900, 3, 0};
    expect.gain = -6;
    ExpectSame(InstrumentOf(dir, {{"riff", RiffChunk("smpl", SmplPayload(60, 1, 100, 900, 3))},
                                  {"riff", RiffChunk("inst", InstPayload(-6))}}),
               expect);

    // A loop ending at 0 ends at the last frame; the unity note is signed.
    int64_t frames = 0;
    Instrument ins = InstrumentOf(dir, {{"riff", RiffChunk("smpl", SmplPayload(200, 0x101, 7, 0, 0))}}, &frames);
    expect = Initial();
    expect.baseNote = -56;
    expect.loopCount = 1;
    expect.loops[0] = {7, static_cast<uint64_t>(frames), 0, 0};
    ExpectSame(ins, expect);

    // No loops: the loop fields stay untouched even when the chunk carries them.
    expect = Initial();
    expect.baseNote = 48;
    ExpectSame(InstrumentOf(dir, {{"riff", RiffChunk("smpl", SmplPayload(48, 0, 5, 6, 7))}}), expect);

    // A later block overwrites; other chunk ids and application ids are passed over.
    expect = Initial();
    expect.baseNote = 72;
    expect.loopCount = 2;
    expect.loops[0] = {1, 2, 3, 0};
    expect.gain = 12;
    ExpectSame(InstrumentOf(dir, {{"riff", RiffChunk("smpl", SmplPayload(60, 1, 100, 900, 3))},
                                  {"riff", RiffChunk("inst", InstPayload(-6))},
                                  {"riff", RiffChunk("smpl", SmplPayload(72, 2, 1, 2, 3))},
                                  {"riff", RiffChunk("inst", InstPayload(12))},
                                  {"riff", RiffChunk("cue ", SmplPayload(1, 1, 1, 1, 1))},
                                  {"abcd", RiffChunk("smpl", SmplPayload(30, 1, 9, 9, 9))}}),
               expect);
}

TEST(FlacInstrument, ShortRiffBlocksAreIgnoredWhole) {
    TempDir dir;
    struct Case {
        std::vector<uint8_t> chunk;
        size_t needed;
    };
    const Case cases[] = {{RiffChunk("smpl", SmplPayload(60, 1, 100, 900, 3)), 68},
                          {RiffChunk("smpl", SmplPayload(60, 0, 100, 900, 3)), 37},
                          {RiffChunk("inst", InstPayload(-6)), 11}};
    for (const Case& c : cases) {
        Instrument full = InstrumentOf(dir, {{"riff", c.chunk}});
        for (size_t length = 0; length <= c.chunk.size(); ++length) {
            SCOPED_TRACE(std::string(c.chunk.begin(), c.chunk.begin() + 4) + " length " + std::to_string(length));
            std::vector<uint8_t> cut(c.chunk.begin(), c.chunk.begin() + static_cast<long>(length));
            Instrument ins = InstrumentOf(dir, {{"riff", cut}});
            ExpectSame(ins, length >= c.needed ? full : Initial());
        }
    }
}

TEST(FlacErrors, ChecksumMismatchEndsDecodingAfterTheFramesBeforeIt) {
    TempDir dir;
    const uint64_t frames = 20000; // the last frame starts at 19584
    Fixture f = Make(16, 2, frames);
    std::vector<uint8_t> bytes = f.file;
    bytes.back() ^= 0x5A; // the last frame's CRC-16
    LogCapture log;
    ZelkHandle* h = OpenFile(dir, bytes);
    ASSERT_NE(h, nullptr);
    std::vector<int16_t> buf(frames * 2);
    ASSERT_EQ(Reads(h, buf.data(), frames), 19584u);
    buf.resize(19584 * 2);
    EXPECT_EQ(buf, AsShorts(f.signal, 0, buf.size()));
    // libFLAC goes on to look for the next frame's sync and reports that too.
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged[0], "3:FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH");
    const size_t reported = logged.size();
    EXPECT_EQ(Reads(h, buf.data(), 10), 0u);
    EXPECT_FALSE(Seek(h, 0));
    EXPECT_EQ(Reads(h, buf.data(), 10), 0u);
    Instrument ins;
    EXPECT_EQ(GetInstrument(h, &ins), 1);
    EXPECT_EQ(Close(h), 1);
    EXPECT_EQ(logged.size(), reported); // a dead handle decodes and reports nothing more
}

TEST(FlacErrors, EveryReportedErrorIsLogged) {
    // Small mono frames, so that libFLAC holds the damaged stretch before the first error.
    TempDir dir;
    Fixture f;
    f.spec.channels = 1;
    f.spec.blocksize = 256;
    f.signal = TestSignal(4096, 1, 16, 3);
    f.file = EncodeFlac(f.spec, f.signal);
    // Frame 1 begins with the fixed-blocksize sync and, after two bytes, its coded number 1.
    size_t second = FirstFrameOffset(f.file) + 2;
    while (second + 4 < f.file.size() &&
           !(f.file[second] == 0xFF && f.file[second + 1] == 0xF8 && f.file[second + 4] == 0x01))
        ++second;
    ASSERT_LT(second + 4, f.file.size());
    std::vector<uint8_t> bytes = f.file;
    bytes[second - 1] ^= 0x5A; // frame 0's CRC-16
    bytes[second] = 0x00;      // frame 1's sync
    LogCapture log;
    ZelkHandle* h = OpenFile(dir, bytes);
    ASSERT_NE(h, nullptr);
    std::vector<int16_t> buf(4096);
    EXPECT_EQ(Reads(h, buf.data(), 4096), 0u);
    EXPECT_EQ(logged, (std::vector<std::string>{"3:FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH",
                                                 "3:FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC"}));
    EXPECT_EQ(Reads(h, buf.data(), 10), 0u);
    EXPECT_FALSE(Seek(h, 0));
    EXPECT_EQ(Close(h), 1);
    EXPECT_EQ(logged.size(), 2u);
}

TEST(FlacErrors, CorruptAndTruncatedStreamsStaySafe) {
    TempDir dir;
    Fixture f = Make(24, 2, 12000);
    const size_t first = FirstFrameOffset(f.file);
    std::mt19937 rng(11);
    for (int i = 0; i < 40; ++i) {
        std::vector<uint8_t> bytes = f.file;
        size_t damage = bytes.size();
        if (i % 2) {
            damage = first + rng() % (bytes.size() - first);
            bytes.resize(damage);
        } else {
            for (int k = 0; k < 4; ++k) {
                size_t at = first + rng() % (bytes.size() - first);
                bytes[at] ^= static_cast<uint8_t>(1 + rng() % 255);
                damage = at < damage ? at : damage;
            }
        }
        SCOPED_TRACE((i % 2 ? "cut at " : "damaged from ") + std::to_string(damage));
        LogCapture log;
        ZelkHandle* h = OpenFile(dir, bytes);
        ASSERT_NE(h, nullptr);
        std::vector<float> got = ReadFloats(h, 2, 5000);
        // Every frame that ends before the damage comes out exact.
        FlacDecoded intact = DecodeFlacReference(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(damage)));
        std::vector<float> before = AsFloats(intact.samples, 24);
        ASSERT_GE(got.size(), before.size());
        EXPECT_TRUE(std::equal(before.begin(), before.end(), got.begin()));
        if (i % 2) {
            EXPECT_EQ(got.size(), before.size());
        }
        for (const std::string& line : logged) EXPECT_EQ(line.rfind("3:FLAC__STREAM_DECODER_ERROR_STATUS_", 0), 0u) << line;
        const size_t reported = logged.size(); // after the first error the handle is dead
        Seek(h, rng() % 12000);
        ReadFloats(h, 2, 3000);
        Close(h);
        if (reported > 0) {
            EXPECT_EQ(logged.size(), reported);
        }
    }
}

TEST(FlacErrors, FramesThatDisagreeWithStreamInfoStopDecoding) {
    struct Case {
        unsigned encoded;
        int stated;
    };
    TempDir dir;
    for (const Case& c : {Case{2, 1}, Case{1, 2}, Case{3, 2}, Case{3, 1}}) {
        SCOPED_TRACE(std::to_string(c.encoded) + " as " + std::to_string(c.stated));
        Fixture f = Make(16, c.encoded, 3000);
        PatchStreamInfo(f.file, c.stated, -1);
        LogCapture log;
        FileInfo info;
        ZelkHandle* h = OpenFile(dir, f.file, &info);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(info.channels, c.stated);
        std::vector<int16_t> s(2 * 3000);
        std::vector<float> fl(2 * 3000);
        EXPECT_EQ(Reads(h, s.data(), 3000), 0u);
        EXPECT_EQ(Readf(h, fl.data(), 3000), 0u);
        EXPECT_FALSE(Seek(h, 0));
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].rfind("3:", 0), 0u);
        EXPECT_NE(logged[0].find("channels"), std::string::npos);
        Close(h);
    }
}

TEST(FlacErrors, FileFaults) {
    Fixture f = Make(16, 2, 20000);
    FlacDecoded ref = DecodeFlacReference(f.file);
    {
        // Reads that yield nothing before the end stop the decoder for good; the
        // frames delivered before the failed step are kept.
        auto* file = new MemoryFile(f.file);
        file->readLimit = f.file.size() / 2;
        LogCapture log;
        ZelkHandle* h = OpenFLAC(file);
        ASSERT_NE(h, nullptr);
        std::vector<int16_t> buf(20000 * 2);
        uint64_t got = Reads(h, buf.data(), 20000);
        EXPECT_GT(got, 0u);
        EXPECT_LT(got, 20000u);
        buf.resize(got * 2);
        EXPECT_EQ(buf, AsShorts(ref.samples, 0, buf.size()));
        uint64_t reads = file->reads;
        EXPECT_EQ(Reads(h, buf.data(), 10), 0u);
        float fl[20];
        EXPECT_EQ(Readf(h, fl, 10), 0u);
        EXPECT_EQ(file->reads, reads);
        EXPECT_FALSE(Seek(h, 0));
        EXPECT_TRUE(logged.empty());
        EXPECT_EQ(Close(h), 1);
    }
    {
        // A file object that cannot seek kills the handle at the first seek.
        auto* file = new MemoryFile(f.file);
        file->failSeeks = true;
        ZelkHandle* h = OpenFLAC(file);
        ASSERT_NE(h, nullptr);
        EXPECT_FALSE(Seek(h, 10000));
        file->failSeeks = false;
        int16_t s[4];
        EXPECT_EQ(Reads(h, s, 2), 0u);
        EXPECT_FALSE(Seek(h, 0));
        EXPECT_EQ(Close(h), 1);
    }
}

// A file still being written when it is opened: every frame is read once the rest is there,
// wherever the file ended at open, with nothing logged.
TEST(FlacRead, AFileThatGrowsAfterOpenIsReadToItsEnd) {
    TempDir dir;
    const Fixture f = Make(16, 2, 200000, 9);
    ASSERT_GT(f.file.size(), 300000u);
    const std::vector<int16_t> whole = AsShorts(f.signal);
    std::vector<size_t> short_;
    LogCapture log;
    for (size_t atOpen = 20000; atOpen <= 300000; atOpen += 2000) {
        const std::string name = "grow" + std::to_string(atOpen) + ".flac";
        const std::wstring path =
            dir.Write(name, std::vector<uint8_t>(f.file.begin(), f.file.begin() + static_cast<long>(atOpen)));
        ZelkHandle* h = Open(path.c_str(), nullptr, 0);
        ASSERT_NE(h, nullptr) << atOpen;
        FILE* out = std::fopen(dir.Path(name).c_str(), "ab");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(f.file.data() + atOpen, 1, f.file.size() - atOpen, out), f.file.size() - atOpen);
        std::fclose(out);
        if (ReadShorts(h, 2, 4096) != whole) short_.push_back(atOpen);
        Close(h);
    }
    EXPECT_TRUE(short_.empty()) << short_.size() << " sizes at open read short, the first " << short_.front();
    EXPECT_TRUE(logged.empty()) << logged.front();
}
