// The CAF reader over files built here: every stored layout in every way of opening, the
// refusals, a data chunk of unknown size, markers with names, and the instrument's loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "api/openers.h"
#include "core/handle.h"
#include "io/virtual_file.h"
#include "support/temp_dir.h"
#include "zelk.h"

using testing_support::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

void Big(Bytes& b, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void BigF64(Bytes& b, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    Big(b, bits, 8);
}
void BigF32(Bytes& b, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    Big(b, bits, 4);
}
void Text(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

Bytes Chunk(const std::string& id, const Bytes& payload, int64_t sizeField = -2) {
    Bytes b;
    Text(b, id);
    Big(b, static_cast<uint64_t>(sizeField == -2 ? static_cast<int64_t>(payload.size()) : sizeField), 8);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

struct Desc {
    std::string id = "lpcm";
    uint32_t flags = 0, bytesPerPacket = 4, framesPerPacket = 1, channels = 2, bits = 16;
    double rate = 44100;
};

Bytes DescChunk(const Desc& d) {
    Bytes p;
    BigF64(p, d.rate);
    Text(p, d.id);
    Big(p, d.flags, 4);
    Big(p, d.bytesPerPacket, 4);
    Big(p, d.framesPerPacket, 4);
    Big(p, d.channels, 4);
    Big(p, d.bits, 4);
    return Chunk("desc", p);
}

Bytes DataChunk(const Bytes& samples, int64_t sizeField = -2) {
    Bytes p = {0, 0, 0, 7}; // edit count
    p.insert(p.end(), samples.begin(), samples.end());
    return Chunk("data", p, sizeField);
}

Bytes Caf(const std::vector<Bytes>& chunks) {
    Bytes b = {'c', 'a', 'f', 'f', 0, 1, 0, 0};
    for (const Bytes& c : chunks) b.insert(b.end(), c.begin(), c.end());
    return b;
}

struct Marker {
    uint32_t type, id;
    double position;
};
void PutMarker(Bytes& p, const Marker& m) {
    Big(p, m.type, 4);
    BigF64(p, m.position);
    Big(p, m.id, 4);
    Big(p, 0, 8); // SMPTE time
    Big(p, 0, 4); // channel
}
Bytes MarkChunk(const std::vector<Marker>& markers, uint32_t countField = ~0u) {
    Bytes p;
    Big(p, 0, 4);
    Big(p, countField == ~0u ? markers.size() : countField, 4);
    for (const Marker& m : markers) PutMarker(p, m);
    return Chunk("mark", p);
}
Bytes StrgChunk(const std::vector<std::pair<uint32_t, std::string>>& strings, uint32_t countField = ~0u) {
    Bytes p, text;
    Big(p, countField == ~0u ? strings.size() : countField, 4);
    for (const auto& s : strings) {
        Big(p, s.first, 4);
        Big(p, text.size(), 8);
        Text(text, s.second);
        text.push_back(0);
    }
    p.insert(p.end(), text.begin(), text.end());
    return Chunk("strg", p);
}

constexpr uint32_t Tag(const char (&s)[5]) {
    return static_cast<uint32_t>(s[0]) << 24 | static_cast<uint32_t>(s[1]) << 16 | static_cast<uint32_t>(s[2]) << 8 |
           static_cast<uint32_t>(s[3]);
}

enum Way { ViaDefault, ViaFileStream, ViaStream, ViaLoad, ViaMap, ViaMemory };
const Way allWays[] = {ViaDefault, ViaFileStream, ViaStream, ViaLoad, ViaMap, ViaMemory};
const char* const wayNames[] = {"default", "file-stream", "stream", "load", "map", "memory"};

struct Opened {
    Private* h = nullptr;
    Bytes image;
    Opened() = default;
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    ~Opened() {
        if (h) Close(h);
    }
};

// The CAF openers, or Open for the ways a host takes; refused files must not reach the readers
// Open falls back to, so cafOnly uses the CAF openers alone.
std::unique_ptr<Opened> OpenWay(Way w, const std::wstring& path, const Bytes& bytes, bool cafOnly = false) {
    auto o = std::make_unique<Opened>();
    switch (w) {
    case ViaDefault:
    case ViaFileStream:
        o->h = cafOnly ? OpenCAFFromFile(new taviro::NATIVEFile(path))
                       : Open(path.c_str(), nullptr, w == ViaDefault ? OpenModeDefault : OpenModeStream);
        break;
    case ViaStream: o->h = OpenCAFFromPath(path, OpenModeStream); break;
    case ViaLoad: o->h = cafOnly ? OpenCAFFromPath(path, OpenModeLoad) : Open(path.c_str(), nullptr, OpenModeLoad); break;
    case ViaMap: o->h = cafOnly ? OpenCAFFromPath(path, OpenModeMap) : Open(path.c_str(), nullptr, OpenModeMap); break;
    case ViaMemory:
        o->image = bytes;
        o->h = OpenCAFFromMemory(o->image.data(), o->image.size());
        break;
    }
    return o;
}

template <typename T>
std::vector<T> ReadToEnd(Private* h, uint64_t block = 333) {
    const size_t channels = static_cast<uint32_t>(h->info.channels);
    std::vector<T> out, buf(block * channels);
    for (int guard = 0; guard < 100000; ++guard) {
        uint64_t got;
        if constexpr (std::is_same<T, float>::value) got = Readf(h, buf.data(), block);
        else got = Reads(h, buf.data(), block);
        if (got == 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<ptrdiff_t>(got * channels));
    }
    return out;
}

// One stored layout: its desc fields, the stored bytes of a few samples and what the reads
// give for them (no shorts where Reads serves none).
struct Layout {
    const char* name;
    Desc desc;
    uint32_t format;
    bool direct; // sampleData points at the samples in the memory ways
    Bytes stored;
    std::vector<int16_t> shorts;
    std::vector<float> floats;
};

std::vector<Layout> Layouts() {
    constexpr uint32_t LE = 2, Float = 1;
    const float f0 = 0.5f, f1 = -1.25f;
    auto floatBytes = [](float v, bool little) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        Bytes b;
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(bits >> (little ? 8 * i : 24 - 8 * i)));
        return b;
    };
    Bytes fbe = floatBytes(f0, false), fle = floatBytes(f0, true);
    const Bytes fbe1 = floatBytes(f1, false), fle1 = floatBytes(f1, true);
    fbe.insert(fbe.end(), fbe1.begin(), fbe1.end());
    fle.insert(fle.end(), fle1.begin(), fle1.end());
    const float s23 = 1.0f / 8388608.0f;
    return {
        {"s8", {"lpcm", 0, 2, 1, 2, 8}, SampleFormatS8, true, {0x80, 0x7F}, {-32768, 32512}, {-1.0f, 127 / 128.0f}},
        {"s16be", {"lpcm", 0, 4, 1, 2, 16}, SampleFormatS16, false, {0x80, 0x00, 0x12, 0x34},
         {-32768, 0x1234}, {-1.0f, 0x1234 / 32768.0f}},
        {"s16le", {"lpcm", LE, 4, 1, 2, 16}, SampleFormatS16, true, {0x00, 0x80, 0x34, 0x12},
         {-32768, 0x1234}, {-1.0f, 0x1234 / 32768.0f}},
        {"s24be", {"lpcm", 0, 6, 1, 2, 24}, SampleFormatS24, false, {0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x00},
         {}, {8388607 * s23, -1.0f}},
        {"s24le", {"lpcm", LE, 6, 1, 2, 24}, SampleFormatS24, true, {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80},
         {}, {8388607 * s23, -1.0f}},
        {"s32be", {"lpcm", 0, 8, 1, 2, 32}, SampleFormatS32, false, {0x80, 0, 0, 0, 0x40, 0, 0, 0},
         {}, {-1.0f, 0.5f}},
        {"s32le", {"lpcm", LE, 8, 1, 2, 32}, SampleFormatS32, true, {0, 0, 0, 0x80, 0, 0, 0, 0x40},
         {}, {-1.0f, 0.5f}},
        {"f32be", {"lpcm", Float, 8, 1, 2, 32}, SampleFormatFloat, false, fbe, {}, {f0, f1}},
        {"f32le", {"lpcm", Float | LE, 8, 1, 2, 32}, SampleFormatFloat, true, fle, {}, {f0, f1}},
        // G.711 code points: silence and the extremes.
        {"ulaw", {"ulaw", 0, 2, 1, 2, 8}, SampleFormatS16, false, {0xFF, 0x00},
         {0, -32124}, {0.0f, -32124 / 32768.0f}},
        {"alaw", {"alaw", 0, 2, 1, 2, 8}, SampleFormatS16, false, {0xD5, 0xAA},
         {8, 32256}, {8 / 32768.0f, 32256 / 32768.0f}},
    };
}

TEST(CafReader, ServesEveryLayoutInEveryWay) {
    TempDir dir;
    for (const Layout& l : Layouts()) {
        // 501 frames of the layout's two samples, then half a frame that is not counted.
        Bytes samples;
        for (int i = 0; i < 501; ++i) samples.insert(samples.end(), l.stored.begin(), l.stored.end());
        samples.insert(samples.end(), l.stored.begin(), l.stored.begin() + static_cast<ptrdiff_t>(l.stored.size() / 2));
        Desc desc = l.desc;
        desc.rate = 44099.6;
        const Bytes file = Caf({DescChunk(desc), Chunk("free", Bytes(5, 0)), DataChunk(samples)});
        const std::wstring path = dir.Write(std::string(l.name) + ".caf", file);
        for (Way w : allWays) {
            SCOPED_TRACE(std::string(l.name) + " " + wayNames[w]);
            auto o = OpenWay(w, path, file);
            ASSERT_NE(o->h, nullptr);
            const FileInfo& info = o->h->info;
            EXPECT_EQ(info.frames, 501);
            EXPECT_EQ(info.sampleRate, 44100);
            EXPECT_EQ(info.channels, 2);
            EXPECT_EQ(info.format, l.format);
            const bool memory = w == ViaLoad || w == ViaMap || w == ViaMemory;
            EXPECT_EQ(info.multiChannel, memory ? 1u : 0u);
            if (memory && l.direct) {
                ASSERT_NE(info.sampleData, nullptr);
                EXPECT_EQ(std::memcmp(info.sampleData, samples.data(), 501 * l.stored.size()), 0);
            } else {
                EXPECT_EQ(info.sampleData, nullptr);
            }
            FormatInfo names;
            GetFormatInfo(o->h, &names);
            EXPECT_STREQ(names.formatName, "Apple CAF");
            const std::string name = l.name;
            EXPECT_STREQ(names.encodingName, name == "ulaw" ? "mu-law" : name == "alaw" ? "A-law" : "PCM");

            const std::vector<int16_t> shorts = ReadToEnd<int16_t>(o->h);
            if (l.shorts.empty()) {
                EXPECT_TRUE(shorts.empty());
            } else {
                ASSERT_EQ(shorts.size(), 1002u);
                for (size_t i = 0; i < shorts.size(); ++i) ASSERT_EQ(shorts[i], l.shorts[i % 2]) << i;
            }
            ASSERT_TRUE(Seek(o->h, 0));
            const std::vector<float> floats = ReadToEnd<float>(o->h);
            ASSERT_EQ(floats.size(), 1002u);
            for (size_t i = 0; i < floats.size(); ++i) ASSERT_EQ(floats[i], l.floats[i % 2]) << i;
            // A seek past the end stands there.
            EXPECT_TRUE(Seek(o->h, 10000));
            float one[2];
            EXPECT_EQ(Readf(o->h, one, 1), 0u);
            int64_t count = -1;
            EXPECT_EQ(GetSections(o->h, &count), nullptr);
            EXPECT_EQ(count, 0);
        }
    }
}

TEST(CafReader, DataOfUnknownSizeRunsToTheEndOfTheFile) {
    TempDir dir;
    Bytes samples;
    for (int i = 0; i < 1001; ++i) Big(samples, static_cast<uint64_t>(i), 2);
    samples.push_back(0x55); // half a frame
    const Bytes file = Caf({DescChunk(Desc{"lpcm", 0, 2, 1, 1, 16}), Chunk("free", Bytes(3, 0)), DataChunk(samples, -1)});
    const std::wstring path = dir.Write("open-ended.caf", file);
    for (Way w : allWays) {
        SCOPED_TRACE(wayNames[w]);
        auto o = OpenWay(w, path, file);
        ASSERT_NE(o->h, nullptr);
        EXPECT_EQ(o->h->info.frames, 1001);
        const std::vector<int16_t> got = ReadToEnd<int16_t>(o->h);
        ASSERT_EQ(got.size(), 1001u);
        EXPECT_EQ(got[1000], 1000);
    }
}

TEST(CafReader, RefusesWhatItCannotServe) {
    TempDir dir;
    const Bytes pcm = Bytes(64, 0);
    struct Bad {
        const char* name;
        Bytes file;
    };
    auto with = [&](Desc d) { return Caf({DescChunk(d), DataChunk(pcm)}); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Bad> bad = {
        {"no channels", with({"lpcm", 0, 0, 1, 0, 16})},
        {"bytes per packet disagree", with({"lpcm", 0, 2, 1, 2, 16})},
        {"two frames per packet", with({"lpcm", 0, 4, 2, 2, 16})},
        {"64-bit float", with({"lpcm", 1, 16, 1, 2, 64})},
        {"12-bit", with({"lpcm", 0, 4, 1, 2, 12})},
        {"aac", with({"aac ", 0, 0, 1024, 2, 0})},
        {"alac", with({"alac", 0, 0, 4096, 2, 16})},
        {"ima4", with({"ima4", 0, 68, 64, 2, 0})},
        {"rate NaN", with({"lpcm", 0, 4, 1, 2, 16, nan})},
        {"rate infinite", with({"lpcm", 0, 4, 1, 2, 16, std::numeric_limits<double>::infinity()})},
        {"rate 0.4", with({"lpcm", 0, 4, 1, 2, 16, 0.4})},
        {"rate 2^31", with({"lpcm", 0, 4, 1, 2, 16, 2147483648.0})},
        {"too many channels", with({"lpcm", 0, 65536 * 2, 1, 65536, 16})},
        {"no data", Caf({DescChunk(Desc{})})},
        {"short desc", Caf({Chunk("desc", Bytes(31, 0)), DataChunk(pcm)})},
        {"data without edit count", Caf({DescChunk(Desc{}), Chunk("data", Bytes(3, 0))})},
        {"size field past 2^63", Caf({DescChunk(Desc{}), DataChunk(pcm, -5)})},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        const std::wstring path = dir.Write("bad.caf", b.file);
        for (Way w : allWays) EXPECT_EQ(OpenWay(w, path, b.file, true)->h, nullptr) << wayNames[w];
    }
    // Another version is no file for this reader: whatever Open finds for it, it is not CAF.
    Bytes v2 = with(Desc{});
    v2[5] = 2;
    const std::wstring path = dir.Write("v2.caf", v2);
    if (Private* h = Open(path.c_str(), nullptr, OpenModeLoad)) {
        FormatInfo names;
        std::memset(&names, 0, sizeof names);
        GetFormatInfo(h, &names);
        EXPECT_STRNE(names.formatName, "Apple CAF");
        Close(h);
    }
}

TEST(CafReader, DataChunksThatDoNotEndWithTheFile) {
    TempDir dir;
    Bytes odd = Caf({DescChunk(Desc{"lpcm", 0, 1, 1, 1, 8}), DataChunk(Bytes(11, 1))});
    odd.push_back(0); // a pad byte outside every chunk
    const struct {
        const char* name;
        Bytes file;
        int64_t frames;
    } cases[] = {
        {"data past the end", Caf({DescChunk(Desc{}), DataChunk(Bytes(4 * 10 + 3, 1), 1000000)}), 10},
        {"pad byte after odd data", odd, 11},
    };
    for (const auto& c : cases) {
        const std::wstring path = dir.Write("cut.caf", c.file);
        for (Way w : allWays) {
            SCOPED_TRACE(std::string(c.name) + " " + wayNames[w]);
            auto o = OpenWay(w, path, c.file);
            ASSERT_NE(o->h, nullptr);
            EXPECT_EQ(o->h->info.frames, c.frames);
            EXPECT_EQ(ReadToEnd<int16_t>(o->h).size(), static_cast<size_t>(c.frames * o->h->info.channels));
        }
    }
}

TEST(CafReader, MarkersBecomeNamedSections) {
    TempDir dir;
    // 'é' is two bytes: 126 ASCII bytes and one 'é' would end one byte past the limit.
    const std::string longName = std::string(126, 'a') + "\xC3\xA9" + "tail";
    const std::vector<Marker> markers = {
        {0, 3, 40.0}, {Tag("rbeg"), 1, 10.4}, {0, 9, 12.0}, {0, 2, 5000.0}, {0, 1, -7.0}, {0, 4, 20.0}};
    const Bytes strings = StrgChunk({{1, "first"}, {2, "sp\xC3\xA4t"}, {3, longName}, {1, "shadowed"}, {4, "x"}});
    const Bytes file = Caf({DescChunk(Desc{}), strings, MarkChunk(markers), DataChunk(Bytes(4 * 100, 0))});
    const std::wstring path = dir.Write("marks.caf", file);
    for (Way w : allWays) {
        SCOPED_TRACE(wayNames[w]);
        auto o = OpenWay(w, path, file);
        ASSERT_NE(o->h, nullptr);
        int64_t count = 0;
        const Section* s = GetSections(o->h, &count);
        ASSERT_EQ(count, 6);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s[0].position, 40u);
        EXPECT_EQ(std::string(s[0].name), std::string(126, 'a'));
        EXPECT_EQ(s[1].position, 10u);
        EXPECT_STREQ(s[1].name, "first");
        EXPECT_EQ(s[2].position, 12u);
        EXPECT_STREQ(s[2].name, ""); // no string for id 9
        EXPECT_EQ(s[3].position, 100u); // clamped to the end
        EXPECT_STREQ(s[3].name, "sp\xC3\xA4t");
        EXPECT_EQ(s[4].position, 0u);
        EXPECT_EQ(s[5].position, 20u);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(s[i].length, 0u);
    }

    // Counts larger than their chunks: the markers and strings the chunks hold.
    const Bytes damaged = Caf({DescChunk(Desc{}), StrgChunk({{1, "one"}, {2, "two"}}, 1000),
                               MarkChunk({{0, 1, 1.0}, {0, 2, 2.0}}, 0xFFFFFFFFu - 1), DataChunk(Bytes(40, 0))});
    const std::wstring damagedPath = dir.Write("damaged.caf", damaged);
    for (Way w : allWays) {
        auto o = OpenWay(w, damagedPath, damaged);
        ASSERT_NE(o->h, nullptr) << wayNames[w];
        int64_t count = 0;
        const Section* s = GetSections(o->h, &count);
        ASSERT_EQ(count, 2) << wayNames[w];
        // The string table's text would start past the chunk: no names.
        EXPECT_STREQ(s[0].name, "") << wayNames[w];
        EXPECT_EQ(s[1].position, 2u) << wayNames[w];
    }
}

Bytes InstChunk(float baseNote, uint8_t keyLow, uint8_t keyHigh, uint8_t velLow, uint8_t velHigh, float gain,
                uint32_t sustainRegion) {
    Bytes p;
    BigF32(p, baseNote);
    p.insert(p.end(), {keyLow, keyHigh, velLow, velHigh});
    BigF32(p, gain);
    Big(p, 0, 4);
    Big(p, sustainRegion, 4);
    Big(p, 0, 4);
    Big(p, 0, 4);
    return Chunk("inst", p);
}

struct Region {
    uint32_t id, flags;
    std::vector<Marker> markers;
};
Bytes RegnChunk(const std::vector<Region>& regions) {
    Bytes p;
    Big(p, 0, 4);
    Big(p, regions.size(), 4);
    for (const Region& r : regions) {
        Big(p, r.id, 4);
        Big(p, r.flags, 4);
        Big(p, r.markers.size(), 4);
        for (const Marker& m : r.markers) PutMarker(p, m);
    }
    return Chunk("regn", p);
}

TEST(CafReader, InstrumentAndSustainLoop) {
    TempDir dir;
    const Bytes data = DataChunk(Bytes(4 * 1000, 0));
    const std::vector<Region> regions = {
        {1, 1, {{Tag("rbeg"), 0, 0.0}, {Tag("rend"), 0, 1000.0}}},
        // The sustain region: its end marker comes first; the loop ends on the frame before it.
        {2, 3, {{Tag("slen"), 0, 800.0}, {0, 0, 500.0}, {Tag("slbg"), 0, 100.0}}},
        {3, 2, {{0, 0, 1.0}, {0, 0, 2.0}}},
    };
    struct Case {
        const char* name;
        uint32_t sustain;
        uint8_t loopCount;
        uint64_t start, end;
    } cases[] = {{"looping region", 2, 1, 100, 799}, {"region without the loop flag", 3, 0, 0, 0},
                 {"no such region", 9, 0, 0, 0}};
    for (const Case& c : cases) {
        const Bytes file = Caf({DescChunk(Desc{}), InstChunk(60.4f, 10, 200, 1, 120, -3.0f, c.sustain),
                                RegnChunk(regions), data});
        const std::wstring path = dir.Write("inst.caf", file);
        for (Way w : allWays) {
            SCOPED_TRACE(std::string(c.name) + " " + wayNames[w]);
            auto o = OpenWay(w, path, file);
            ASSERT_NE(o->h, nullptr);
            int16_t before[8];
            ASSERT_EQ(Reads(o->h, before, 2), 2u);
            Instrument ins;
            std::memset(&ins, 0x5A, sizeof ins);
            EXPECT_EQ(GetInstrument(o->h, &ins), 1);
            EXPECT_EQ(ins.baseNote, 60);
            EXPECT_EQ(ins.keyLow, 10);
            EXPECT_EQ(ins.keyHigh, 127);
            EXPECT_EQ(ins.velocityLow, 1);
            EXPECT_EQ(ins.velocityHigh, 120);
            EXPECT_EQ(ins.gain, -3);
            EXPECT_EQ(ins.loopCount, c.loopCount);
            if (c.loopCount) {
                EXPECT_EQ(ins.loops[0].start, c.start);
                EXPECT_EQ(ins.loops[0].end, c.end);
                EXPECT_EQ(ins.loops[0].count, 0u);
            }
            EXPECT_EQ(ins.detune, 0x5A); // CAF holds no fine tune
            // The instrument query leaves the read position where it was.
            EXPECT_EQ(ReadToEnd<int16_t>(o->h).size(), 2u * 998);
        }
    }
    // Without 'inst' the host's record is left alone.
    const Bytes plain = Caf({DescChunk(Desc{}), data});
    const std::wstring path = dir.Write("plain.caf", plain);
    auto o = OpenWay(ViaDefault, path, plain);
    ASSERT_NE(o->h, nullptr);
    Instrument ins;
    std::memset(&ins, 0x5A, sizeof ins);
    EXPECT_EQ(GetInstrument(o->h, &ins), 1);
    EXPECT_EQ(ins.baseNote, 0x5A);
    EXPECT_EQ(ins.loopCount, 0x5A);
}

} // namespace
