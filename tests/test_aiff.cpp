// The AIFF and AIFF-C reader: every stored layout in every open mode, the header fields a
// damaged file may get wrong, and markers and loops, over files built here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "api/openers.h"
#include "core/handle.h"
#include "formats/aiff.h"
#include "io/virtual_file.h"
#include "support/temp_dir.h"
#include "zelk.h"

using namespace testing_support;

namespace {

using Bytes = std::vector<uint8_t>;

void Be(Bytes& b, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Pascal(const Bytes& text) {
    Bytes b{static_cast<uint8_t>(text.size())};
    b.insert(b.end(), text.begin(), text.end());
    if (b.size() % 2) b.push_back(0);
    return b;
}

Bytes Head(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }

Bytes Chunk(const std::string& id, const Bytes& payload, int64_t sizeField = -1) {
    Bytes b = Text(id);
    Be(b, sizeField < 0 ? payload.size() : static_cast<uint64_t>(sizeField), 4);
    b.insert(b.end(), payload.begin(), payload.end());
    if (payload.size() % 2) b.push_back(0);
    return b;
}

Bytes Form(const std::string& type, const std::vector<Bytes>& chunks) {
    Bytes body = Text(type);
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes b = Text("FORM");
    Be(b, body.size(), 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// 80-bit extended of a whole rate.
Bytes Extended(uint32_t rate) {
    Bytes b;
    int exponent = 31;
    while (exponent > 0 && !(rate >> exponent)) --exponent;
    Be(b, rate ? 16383 + exponent : 0, 2);
    Be(b, static_cast<uint64_t>(rate) << (63 - exponent), 8);
    return b;
}

Bytes Comm(uint16_t channels, uint32_t frames, uint16_t bits, const Bytes& rate = Extended(44100),
           const std::string& type = "", const Bytes& name = Pascal({})) {
    Bytes b;
    Be(b, channels, 2);
    Be(b, frames, 4);
    Be(b, bits, 2);
    b.insert(b.end(), rate.begin(), rate.end());
    if (!type.empty()) {
        b.insert(b.end(), type.begin(), type.end());
        b.insert(b.end(), name.begin(), name.end());
    }
    return b;
}

Bytes Ssnd(const Bytes& samples, uint32_t offset = 0) {
    Bytes b;
    Be(b, offset, 4);
    Be(b, 0, 4);
    b.insert(b.end(), offset, 0xEE);
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

struct Marker {
    uint16_t id;
    uint32_t position;
    Bytes name;
};

Bytes Mark(const std::vector<Marker>& markers, int count = -1) {
    Bytes b;
    Be(b, count < 0 ? markers.size() : static_cast<uint64_t>(count), 2);
    for (const Marker& m : markers) {
        Be(b, m.id, 2);
        Be(b, m.position, 4);
        const Bytes p = Pascal(m.name);
        b.insert(b.end(), p.begin(), p.end());
    }
    return b;
}

struct LoopSpec {
    uint16_t mode, begin, end;
};

Bytes Inst(LoopSpec sustain, LoopSpec release = {0, 0, 0}) {
    Bytes b = {60, static_cast<uint8_t>(-7), 12, 96, 5, 120};
    Be(b, static_cast<uint16_t>(-6), 2);
    for (const LoopSpec& l : {sustain, release}) {
        Be(b, l.mode, 2);
        Be(b, l.begin, 2);
        Be(b, l.end, 2);
    }
    return b;
}

// Every road into the reader: Open's default and streamed modes (both through a file object),
// the path opener's streamed mode (a C runtime stream), loaded and mapped.
enum Way { ViaDefault, ViaFileStream, ViaStream, ViaLoad, ViaMap };
const Way allWays[] = {ViaDefault, ViaFileStream, ViaStream, ViaLoad, ViaMap};
const char* const wayNames[] = {"default", "file-stream", "stream", "load", "map"};

struct Closer {
    void operator()(Private* h) const { Close(h); }
};
using Handle = std::unique_ptr<Private, Closer>;

Handle OpenWay(Way w, const std::wstring& path) {
    FileInfo info;
    std::memset(&info, 0, sizeof info);
    Private* h = nullptr;
    switch (w) {
    case ViaDefault: h = Open(path.c_str(), &info, OpenModeDefault); break;
    case ViaFileStream: h = Open(path.c_str(), &info, OpenModeStream); break;
    case ViaStream:
        h = OpenAIFFFromPath(path, OpenModeStream);
        if (h) openHandleCount.fetch_add(1); // as Open counts it, for Close
        break;
    case ViaLoad: h = Open(path.c_str(), &info, OpenModeLoad); break;
    case ViaMap: h = Open(path.c_str(), &info, OpenModeMap); break;
    }
    if (h && w != ViaStream) { EXPECT_EQ(std::memcmp(&info, &h->info, sizeof info), 0); }
    return Handle(h);
}

// The reader's openers alone, so that no later reader can take a file it refuses.
void ExpectRefused(const std::wstring& path, const std::string& what) {
    auto refuse = [&](Private* h, const char* how) {
        EXPECT_EQ(h, nullptr) << what << " opened " << how;
        if (h) {
            h->fnClose(h);
            delete h;
        }
    };
    refuse(OpenAIFFFromFile(new taviro::NATIVEFile(path)), "through a file object");
    refuse(OpenAIFFFromPath(path, OpenModeStream), "streamed");
    refuse(OpenAIFFFromPath(path, OpenModeLoad), "loaded");
    refuse(OpenAIFFFromPath(path, OpenModeMap), "mapped");
}

template <typename T>
std::vector<T> ReadAll(Private* h, uint64_t block = 3) {
    const uint64_t channels = static_cast<uint32_t>(h->info.channels);
    std::vector<T> out, buf(block * channels);
    for (int guard = 0; guard < 100000; ++guard) {
        uint64_t got;
        if constexpr (std::is_same<T, float>::value) got = Readf(h, buf.data(), block);
        else got = Reads(h, buf.data(), block);
        if (got == 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<long>(got * channels));
    }
    return out;
}

// ---- Layouts --------------------------------------------------------------

struct LayoutCase {
    const char* name;
    std::string type; // empty: AIFF
    uint16_t bits;
    Bytes stored;     // two frames of two channels
    uint32_t format;
    std::vector<int16_t> shorts; // empty: Reads serves none
    std::vector<float> floats;
    bool hostOrder; // sampleData given in the memory modes
    const char* encoding;
};

const float s15 = 1.0f / 32768.0f;
const float s31 = 1.0f / 2147483648.0f;

const LayoutCase layoutCases[] = {
    {"aiff8", "", 8, {0x80, 0x7F, 0x00, 0xFF}, SampleFormatS8, {-32768, 32512, 0, -256},
     {-1.0f, 127 / 128.0f, 0.0f, -1 / 128.0f}, true, "PCM"},
    {"aiff12", "", 12, {0x12, 0x30, 0x80, 0x00, 0x7F, 0xF0, 0xFF, 0xF0}, SampleFormatS16,
     {0x1230, -32768, 0x7FF0, -16}, {0x1230 * s15, -1.0f, 0x7FF0 * s15, -16 * s15}, false, "PCM"},
    {"aiff16", "", 16, {0x12, 0x34, 0x80, 0x00, 0x7F, 0xFF, 0xFF, 0xFF}, SampleFormatS16,
     {0x1234, -32768, 32767, -1}, {0x1234 * s15, -1.0f, 32767 * s15, -s15}, false, "PCM"},
    {"aiff24", "", 24, {0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF}, SampleFormatS24,
     {}, {8388607 / 8388608.0f, -1.0f, 1 / 8388608.0f, -1 / 8388608.0f}, false, "PCM"},
    {"aiff20", "", 20, {0x7F, 0xFF, 0xF0, 0x80, 0x00, 0x00, 0x00, 0x00, 0x10, 0xFF, 0xFF, 0xF0}, SampleFormatS24,
     {}, {0x7FFFF0 / 8388608.0f, -1.0f, 16 / 8388608.0f, -16 / 8388608.0f}, false, "PCM"},
    {"aiff32", "", 32, {0x7F, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0, 0x40, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
     SampleFormatS32, {}, {2147483647 * s31, -1.0f, 0.5f, -s31}, false, "PCM"},
    {"none16", "NONE", 16, {0x12, 0x34, 0x80, 0x00, 0x7F, 0xFF, 0xFF, 0xFF}, SampleFormatS16,
     {0x1234, -32768, 32767, -1}, {0x1234 * s15, -1.0f, 32767 * s15, -s15}, false, "PCM"},
    {"twos8", "twos", 8, {0x80, 0x7F, 0x00, 0xFF}, SampleFormatS8, {-32768, 32512, 0, -256},
     {-1.0f, 127 / 128.0f, 0.0f, -1 / 128.0f}, true, "PCM"},
    {"sowt16", "sowt", 16, {0x34, 0x12, 0x00, 0x80, 0xFF, 0x7F, 0xFF, 0xFF}, SampleFormatS16,
     {0x1234, -32768, 32767, -1}, {0x1234 * s15, -1.0f, 32767 * s15, -s15}, true, "PCM"},
    {"sowt24", "sowt", 24, {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF}, SampleFormatS24,
     {}, {8388607 / 8388608.0f, -1.0f, 1 / 8388608.0f, -1 / 8388608.0f}, true, "PCM"},
    {"sowt32", "sowt", 32, {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0x80, 0, 0, 0, 0x40, 0xFF, 0xFF, 0xFF, 0xFF},
     SampleFormatS32, {}, {2147483647 * s31, -1.0f, 0.5f, -s31}, true, "PCM"},
    {"in24", "in24", 24, {0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF}, SampleFormatS24,
     {}, {8388607 / 8388608.0f, -1.0f, 1 / 8388608.0f, -1 / 8388608.0f}, false, "PCM"},
    {"in32", "in32", 32, {0x7F, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0, 0x40, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
     SampleFormatS32, {}, {2147483647 * s31, -1.0f, 0.5f, -s31}, false, "PCM"},
    {"fl32", "fl32", 32, {0x3F, 0x80, 0, 0, 0xBF, 0x00, 0, 0, 0x40, 0x00, 0, 0, 0, 0, 0, 0}, SampleFormatFloat, {},
     {1.0f, -0.5f, 2.0f, 0.0f}, false, "PCM"},
    {"FL32", "FL32", 32, {0x3F, 0x80, 0, 0, 0xBF, 0x00, 0, 0, 0x40, 0x00, 0, 0, 0, 0, 0, 0}, SampleFormatFloat, {},
     {1.0f, -0.5f, 2.0f, 0.0f}, false, "PCM"},
    // G.711 reference points: mu-law 0x00 and 0x80 are the extremes, 0xFF and 0x7F zero; A-law
    // 0xD5 and 0x55 are the smallest steps, 0xAA and 0x2A the extremes.
    {"ulaw", "ulaw", 16, {0x00, 0x80, 0xFF, 0x7F}, SampleFormatS16, {-32124, 32124, 0, 0},
     {-32124 * s15, 32124 * s15, 0.0f, 0.0f}, false, "mu-law"},
    {"alaw", "alaw", 16, {0xD5, 0x55, 0xAA, 0x2A}, SampleFormatS16, {8, -8, 32256, -32256},
     {8 * s15, -8 * s15, 32256 * s15, -32256 * s15}, false, "A-law"},
};

class AiffLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(AiffLayouts, ReadInEveryWay) {
    const LayoutCase& c = GetParam();
    TempDir dir;
    const bool compressed = !c.type.empty();
    const Bytes file = Form(compressed ? "AIFC" : "AIFF",
                            {Chunk("COMM", Comm(2, 2, c.bits, Extended(48000), c.type)), Chunk("SSND", Ssnd(c.stored))});
    const std::wstring path = dir.Write("a.aif", file);
    for (Way w : allWays) {
        SCOPED_TRACE(wayNames[w]);
        Handle h = OpenWay(w, path);
        ASSERT_NE(h, nullptr);
        const FileInfo& info = h->info;
        EXPECT_EQ(info.frames, 2);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.sampleRate, 48000);
        EXPECT_EQ(info.format, c.format);
        const bool memory = w == ViaLoad || w == ViaMap;
        EXPECT_EQ(info.multiChannel, memory ? 1u : 0u);
        if (memory && c.hostOrder) {
            ASSERT_NE(info.sampleData, nullptr);
            EXPECT_EQ(std::memcmp(info.sampleData, c.stored.data(), c.stored.size()), 0);
        } else {
            EXPECT_EQ(info.sampleData, nullptr);
        }
        FormatInfo names;
        std::memset(&names, 0, sizeof names);
        GetFormatInfo(h.get(), &names);
        EXPECT_STREQ(names.formatName, compressed ? "Apple AIFF-C" : "Apple AIFF");
        EXPECT_STREQ(names.encodingName, c.encoding);

        EXPECT_EQ(ReadAll<int16_t>(h.get()), c.shorts);
        ASSERT_TRUE(Seek(h.get(), 0));
        // Blocks of one frame: reads from a file object convert out of its lent bytes, and
        // stream reads widen in place.
        EXPECT_EQ(ReadAll<float>(h.get(), 1), c.floats);
        ASSERT_TRUE(Seek(h.get(), 1));
        float last[2] = {};
        ASSERT_EQ(Readf(h.get(), last, 5), 1u);
        EXPECT_EQ(last[1], c.floats[3]);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, AiffLayouts, testing::ValuesIn(layoutCases),
                         [](const testing::TestParamInfo<LayoutCase>& p) { return std::string(p.param.name); });

// ---- Header fields ----------------------------------------------------------

TEST(AiffRate, NearestWholeHzOrRefused) {
    auto raw = [](uint16_t exponent, uint64_t mantissa) {
        Bytes b;
        Be(b, exponent, 2);
        Be(b, mantissa, 8);
        return b;
    };
    auto rate = [](const Bytes& b) { return ExtendedToRate(b.data()); };
    EXPECT_EQ(rate(Extended(44100)), 44100);
    EXPECT_EQ(rate(Extended(1)), 1);
    EXPECT_EQ(rate(Extended(2147483647u)), 2147483647);
    // 44099.7 and 8000.5 (half rounds up), 0.75 (below 1), 2^31 and 2^31 - 0.5 (above 2^31 - 1).
    EXPECT_EQ(rate(raw(16383 + 15, 0xAC43B33333333333ull)), 44100);
    EXPECT_EQ(rate(raw(16383 + 12, 0xFA04000000000000ull)), 8001);
    EXPECT_EQ(rate(raw(16383 - 1, 0xC000000000000000ull)), 0);
    EXPECT_EQ(rate(raw(16383 + 31, 0x8000000000000000ull)), 0);
    EXPECT_EQ(rate(raw(16383 + 30, 0xFFFFFFFF00000000ull)), 0);
    // Zero, negative, infinity, NaN, a denormal.
    EXPECT_EQ(rate(raw(0, 0)), 0);
    EXPECT_EQ(rate(raw(0x8000 | (16383 + 15), 0xAC44000000000000ull)), 0);
    EXPECT_EQ(rate(raw(0x7FFF, 0x8000000000000000ull)), 0);
    EXPECT_EQ(rate(raw(0x7FFF, 0xC000000000000000ull)), 0);
    EXPECT_EQ(rate(raw(0, 0x8000000000000000ull)), 0);
}

TEST(AiffOpen, DamagedHeadersAreRefused) {
    TempDir dir;
    const Bytes samples(8, 0);
    const Bytes ssnd = Chunk("SSND", Ssnd(samples));
    auto aiff = [&](const Bytes& comm) { return Form("AIFF", {Chunk("COMM", comm), ssnd}); };
    auto aifc = [&](const Bytes& comm) { return Form("AIFC", {Chunk("COMM", comm), ssnd}); };
    Bytes shortComm = Comm(1, 4, 16);
    shortComm.pop_back();
    Bytes nameless = Comm(1, 4, 16, Extended(44100), "NONE");
    nameless.pop_back();
    nameless.pop_back();
    Bytes nameCut = Comm(1, 4, 16, Extended(44100), "NONE", Bytes{9, 'a', 'b'});
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"COMM of 17 bytes", aiff(shortComm)},
        {"AIFF-C COMM without its name", aifc(nameless)},
        {"AIFF-C name past its COMM", aifc(nameCut)},
        {"no channels", aiff(Comm(0, 4, 16))},
        {"0 bits", aiff(Comm(1, 4, 0))},
        {"33 bits", aiff(Comm(1, 4, 33))},
        {"rate 0", aiff(Comm(1, 4, 16, Extended(0)))},
        {"rate infinite", aiff(Comm(1, 4, 16, Bytes{0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}))},
        {"64-bit float", aifc(Comm(1, 1, 64, Extended(44100), "fl64"))},
        {"IMA ADPCM", aifc(Comm(1, 4, 16, Extended(44100), "ima4"))},
        {"unsigned 8-bit", aifc(Comm(1, 4, 8, Extended(44100), "raw "))},
        {"no SSND", Form("AIFF", {Chunk("COMM", Comm(1, 4, 16))})},
        {"no COMM", Form("AIFF", {ssnd})},
        {"SSND of 7 bytes", Form("AIFF", {Chunk("COMM", Comm(1, 0, 16)), Chunk("SSND", Bytes(7, 0))})},
        {"another form", Form("8SVX", {Chunk("COMM", Comm(1, 4, 16)), ssnd})},
    };
    for (const auto& c : cases) ExpectRefused(dir.Write("bad.aif", c.file), c.what);
}

TEST(AiffOpen, FramesAreClampedToTheSoundData) {
    TempDir dir;
    Bytes samples;
    for (int i = 0; i < 10; ++i) Be(samples, static_cast<uint64_t>(i + 1), 2);
    const Bytes comm = Chunk("COMM", Comm(1, 10, 16));
    Bytes truncated = Form("AIFF", {comm, Chunk("SSND", Ssnd(samples))});
    truncated.resize(truncated.size() - 5); // 2.5 samples cut
    const struct {
        const char* what;
        Bytes file;
        int64_t frames;
        int16_t first;
    } cases[] = {
        {"fewer frames stated than stored", Form("AIFF", {Chunk("COMM", Comm(1, 4, 16)), Chunk("SSND", Ssnd(samples))}),
         4, 1},
        {"more frames stated than stored", Form("AIFF", {Chunk("COMM", Comm(1, 99, 16)), Chunk("SSND", Ssnd(samples))}),
         10, 1},
        {"a file cut short", truncated, 7, 1},
        {"an offset into the sound data", Form("AIFF", {comm, Chunk("SSND", Ssnd(samples, 6))}), 10, 1},
        {"an odd byte count", Form("AIFF", {comm, Chunk("SSND", Ssnd(Bytes(samples.begin(), samples.end() - 1)))}), 9,
         1},
        {"sound data before the header", Form("AIFF", {Chunk("SSND", Ssnd(samples)), comm}), 10, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring path = dir.Write("clamp.aif", c.file);
        for (Way w : allWays) {
            SCOPED_TRACE(wayNames[w]);
            Handle h = OpenWay(w, path);
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(h->info.frames, c.frames);
            const std::vector<int16_t> got = ReadAll<int16_t>(h.get());
            EXPECT_EQ(got.size(), static_cast<size_t>(c.frames));
            if (!got.empty()) { EXPECT_EQ(got[0], c.first); }
        }
    }
    // The offset field itself: an offset larger than the chunk leaves no samples.
    Bytes ssnd;
    Be(ssnd, 1000, 4);
    Be(ssnd, 0, 4);
    ssnd.insert(ssnd.end(), samples.begin(), samples.end());
    const std::wstring path = dir.Write("offset.aif", Form("AIFF", {comm, Chunk("SSND", ssnd)}));
    for (Way w : allWays) {
        Handle h = OpenWay(w, path);
        ASSERT_NE(h, nullptr) << wayNames[w];
        EXPECT_EQ(h->info.frames, 0) << wayNames[w];
    }
}

TEST(AiffOpen, DispatchAndRefusal) {
    TempDir dir;
    const Bytes file = Form("AIFF", {Chunk("COMM", Comm(1, 4, 16)), Chunk("SSND", Ssnd(Bytes(8, 1)))});
    const std::wstring path = dir.Write("take.wav", file); // the first bytes decide, not the name
    FileInfo info;
    std::memset(&info, 0, sizeof info);
    EXPECT_EQ(Open(path.c_str(), &info, OpenFlagRefuse), nullptr);
    Handle h(Open(path.c_str(), &info, OpenModeCoreFormats));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(info.frames, 4);

    // A file the reader refuses goes on to the later readers: as ".brr" it opens as BRR.
    Bytes refused = Form("AIFC", {Chunk("COMM", Comm(1, 4, 16, Extended(44100), "ima4")),
                                  Chunk("SSND", Ssnd(Bytes(36, 0)))});
    refused.resize((refused.size() + 8) / 9 * 9); // whole BRR blocks
    const std::wstring brr = dir.Write("odd.brr", refused);
    Handle other(Open(brr.c_str(), &info, OpenModeDefault));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(info.format & FormatTypeMask, FormatTypeBRR);
}

// ---- Markers and loops ------------------------------------------------------

struct InstrumentCase {
    const char* what;
    std::vector<Bytes> chunks; // besides COMM and SSND, which come first
    uint8_t loopCount;
    std::vector<std::pair<uint64_t, uint64_t>> loops; // loops[0], loops[1] as filled; {0, 0} untouched
};

TEST(AiffInstrument, LoopsFromMarkers) {
    TempDir dir;
    const Bytes marks = Chunk("MARK", Mark({{1, 10, Text("start")}, {2, 40, Text("end")}, {3, 50, {}}, {4, 90, {}}}));
    const InstrumentCase cases[] = {
        {"forward sustain loop", {marks, Chunk("INST", Inst({1, 1, 2}))}, 1, {{10, 39}, {0, 0}}},
        {"forward/backward sustain and release loops", {marks, Chunk("INST", Inst({2, 1, 2}, {1, 3, 4}))}, 2,
         {{10, 39}, {50, 89}}},
        {"no sustain loop, a release loop", {marks, Chunk("INST", Inst({0, 1, 2}, {2, 2, 4}))}, 1, {{40, 89}, {0, 0}}},
        {"a missing marker", {marks, Chunk("INST", Inst({1, 1, 7}, {1, 9, 4}))}, 0, {{0, 0}, {0, 0}}},
        {"an unknown play mode", {marks, Chunk("INST", Inst({3, 1, 2}))}, 0, {{0, 0}, {0, 0}}},
        {"end not after start", {marks, Chunk("INST", Inst({1, 2, 1}, {1, 1, 1}))}, 0, {{0, 0}, {0, 0}}},
        {"a marker past the end, clamped", {Chunk("MARK", Mark({{1, 10, {}}, {2, 5000, {}}})),
                                            Chunk("INST", Inst({1, 1, 2}))}, 1, {{10, 99}, {0, 0}}},
        {"duplicate marker ids", {Chunk("MARK", Mark({{1, 10, {}}, {2, 40, {}}, {2, 60, {}}})),
                                  Chunk("INST", Inst({1, 1, 2}))}, 0, {{0, 0}, {0, 0}}},
        {"INST of 19 bytes", {marks, Chunk("INST", Head(Inst({1, 1, 2}), 19))}, 0, {{0, 0}, {0, 0}}},
        {"INST without MARK", {Chunk("INST", Inst({1, 1, 2}))}, 0, {{0, 0}, {0, 0}}},
    };
    const Bytes samples(200, 0);
    for (const InstrumentCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bytes> chunks = {Chunk("COMM", Comm(1, 100, 16)), Chunk("SSND", Ssnd(samples))};
        chunks.insert(chunks.end(), c.chunks.begin(), c.chunks.end());
        const std::wstring path = dir.Write("inst.aif", Form("AIFF", chunks));
        for (Way w : allWays) {
            SCOPED_TRACE(wayNames[w]);
            Handle h = OpenWay(w, path);
            ASSERT_NE(h, nullptr);
            Instrument ins;
            std::memset(&ins, 0, sizeof ins);
            ins.reserved0 = 0x5A;
            ins.loopCount = 0xEE;
            EXPECT_EQ(GetInstrument(h.get(), &ins), 1);
            EXPECT_EQ(ins.reserved0, 0x5A);
            EXPECT_EQ(ins.baseNote, 60);
            EXPECT_EQ(ins.detune, -7);
            EXPECT_EQ(ins.keyLow, 12);
            EXPECT_EQ(ins.keyHigh, 96);
            EXPECT_EQ(ins.velocityLow, 5);
            EXPECT_EQ(ins.velocityHigh, 120);
            EXPECT_EQ(ins.gain, -6);
            EXPECT_EQ(ins.loopCount, c.loopCount);
            for (size_t k = 0; k < 2; ++k) {
                EXPECT_EQ(ins.loops[k].start, c.loops[k].first) << "loop " << k;
                EXPECT_EQ(ins.loops[k].end, c.loops[k].second) << "loop " << k;
                EXPECT_EQ(ins.loops[k].count, 0u) << "loop " << k;
            }
            // Reading goes on where it was.
            EXPECT_EQ(ReadAll<int16_t>(h.get()).size(), 100u);
        }
    }
}

TEST(AiffInstrument, WithoutInstTheRecordIsLeftAlone) {
    TempDir dir;
    const std::wstring path = dir.Write("plain.aif", Form("AIFF", {Chunk("COMM", Comm(1, 4, 16)),
                                                                   Chunk("SSND", Ssnd(Bytes(8, 0)))}));
    for (Way w : allWays) {
        Handle h = OpenWay(w, path);
        ASSERT_NE(h, nullptr) << wayNames[w];
        Instrument ins, before;
        std::memset(&ins, 0x5A, sizeof ins);
        before = ins;
        EXPECT_EQ(GetInstrument(h.get(), &ins), 1) << wayNames[w];
        EXPECT_EQ(std::memcmp(&ins, &before, sizeof ins), 0) << wayNames[w];
        int64_t count = -1;
        EXPECT_EQ(GetSections(h.get(), &count), nullptr) << wayNames[w];
        EXPECT_EQ(count, 0) << wayNames[w];
    }
}

struct SectionFacts {
    std::string name;
    uint64_t position;
};

TEST(AiffSections, MarkersInFileOrder) {
    TempDir dir;
    // Mac OS Roman: 0x8E e acute, 0xA5 bullet, 0xF0 the maker's logo (private use), 0xDB euro.
    const Bytes roman = {'C', 0x8E, 'l', 'l', 'o', ' ', 0xA5, ' ', 0xF0, 0xDB};
    // 100 e acutes are 200 bytes of UTF-8: the name keeps 63 of them whole.
    const Bytes longName(100, 0x8E);
    std::string cut;
    for (int i = 0; i < 63; ++i) cut += "\xC3\xA9";
    const Bytes markers = Mark({{7, 30, Text("ab")}, {3, 10, roman}, {9, 1000, Text("odd")}, {1, 0, longName}});
    const std::vector<SectionFacts> all = {
        {"ab", 30}, {"C\xC3\xA9llo \xE2\x80\xA2 \xEF\xA3\xBF\xE2\x82\xAC", 10}, {"odd", 100}, {cut, 0}};
    Bytes cutShort = markers;
    cutShort.resize(cutShort.size() - 20); // the last name runs past the chunk
    const struct {
        const char* what;
        Bytes mark;
        size_t count;
    } cases[] = {
        {"whole", markers, 4},
        {"a count larger than the chunk holds", Mark({{7, 30, Text("ab")}, {3, 10, roman}}, 60000), 2},
        {"a name past the chunk", cutShort, 3},
        {"no markers", Mark({}), 0},
        {"a chunk too short for its count", Bytes{0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // MARK after the sound data, as most writers put it.
        const std::wstring path = dir.Write(
            "mark.aif", Form("AIFF", {Chunk("COMM", Comm(1, 100, 16)), Chunk("SSND", Ssnd(Bytes(200, 0))),
                                      Chunk("MARK", c.mark)}));
        for (Way w : allWays) {
            SCOPED_TRACE(wayNames[w]);
            Handle h = OpenWay(w, path);
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(h->info.sectionCount, static_cast<int32_t>(c.count));
            int64_t count = -1;
            const Section* s = GetSections(h.get(), &count);
            ASSERT_EQ(count, static_cast<int64_t>(c.count));
            if (c.count == 0) { EXPECT_EQ(s, nullptr); }
            for (size_t i = 0; i < c.count; ++i) {
                EXPECT_EQ(s[i].name, all[i].name) << "marker " << i;
                EXPECT_EQ(s[i].position, all[i].position) << "marker " << i;
                EXPECT_EQ(s[i].length, 0u) << "marker " << i;
            }
        }
    }
}

TEST(AiffText, MacRomanToUtf8) {
    char out[8];
    const uint8_t text[] = {'a', 0x80, 0xD2, 0xFF, 0};
    // "a" A-umlaut (2 bytes), left double quote (3) and caron (2) do not all fit in 7 bytes.
    EXPECT_EQ(MacRomanToUtf8(text, 4, out, 7), 6u);
    EXPECT_STREQ(out, "a\xC3\x84\xE2\x80\x9C");
    EXPECT_EQ(MacRomanToUtf8(text, 5, out, 7), 6u);
    const uint8_t nul[] = {'x', 0, 'y'};
    EXPECT_EQ(MacRomanToUtf8(nul, 3, out, 7), 1u);
    EXPECT_STREQ(out, "x");
}

} // namespace
