// The WAV reader: opening in every mode, formats, frames, sections, reads, seeks,
// instrument data and scrambled sample data, over files built by the test writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/handle.h"
#include "api/openers.h"
#include "formats/wav.h"
#include "io/virtual_file.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"
#include "zelk.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace testing_support;

namespace {

// Every road into the reader: Open's default and streamed modes (both through a
// file object), the path opener's streamed mode (a C runtime stream), loaded,
// mapped, and a caller's buffer.
enum Way { ViaDefault, ViaFileStream, ViaStream, ViaLoad, ViaMap, ViaMemory };
const Way allWays[] = {ViaDefault, ViaFileStream, ViaStream, ViaLoad, ViaMap, ViaMemory};
const char* const wayNames[] = {"default", "file-stream", "stream", "load", "map", "memory"};

bool IsMemoryWay(Way w) { return w == ViaLoad || w == ViaMap || w == ViaMemory; }

struct Opened {
    Private* h = nullptr;
    Bytes image; // the caller's buffer of ViaMemory
    bool viaOpen = false;
    Opened() = default;
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    ~Opened() {
        if (!h) return;
        if (viaOpen) {
            Close(h);
        } else {
            h->fnClose(h);
            delete h;
        }
    }
    const FileInfo& info() const { return h->info; }
};

// wavOnly: the WAV openers alone, for files the WAV reader must refuse (Open would
// go on to other readers, and a Windows Media runtime may take a damaged WAV file).
std::unique_ptr<Opened> OpenWay(Way w, const std::wstring& path, const Bytes& bytes, bool wavOnly = false) {
    auto o = std::make_unique<Opened>();
    FileInfo info;
    std::memset(&info, 0, sizeof info);
    if (wavOnly && w != ViaStream && w != ViaMemory) {
        if (w == ViaLoad) o->h = OpenWAVFromPath(path, OpenModeLoad);
        else if (w == ViaMap) o->h = OpenWAVFromPath(path, OpenModeMap);
        else o->h = OpenWAVFromFile(new taviro::NATIVEFile(path));
        return o;
    }
    switch (w) {
    case ViaDefault: o->h = Open(path.c_str(), &info, OpenModeDefault); o->viaOpen = true; break;
    case ViaFileStream: o->h = Open(path.c_str(), &info, OpenModeStream); o->viaOpen = true; break;
    case ViaStream: o->h = OpenWAVFromPath(path, OpenModeStream); break;
    case ViaLoad: o->h = Open(path.c_str(), &info, OpenModeLoad); o->viaOpen = true; break;
    case ViaMap: o->h = Open(path.c_str(), &info, OpenModeMap); o->viaOpen = true; break;
    case ViaMemory:
        o->image = bytes;
        o->h = OpenWAVFromMemory(path, o->image.data(), o->image.size());
        break;
    }
    if (o->h && o->viaOpen) {
        EXPECT_EQ(std::memcmp(&info, &o->h->info, sizeof info), 0);
        // What the WAV reader refuses goes on to the media runtime, and Wine's decodes WAV
        // itself: only the WAV reader's answer counts here.
        FormatInfo fi;
        std::memset(&fi, 0, sizeof fi);
        GetFormatInfo(o->h, &fi);
        if (std::strcmp(fi.formatName, "Windows Media") == 0) {
            Close(o->h);
            o->h = nullptr;
        }
    }
    return o;
}

// The WAV openers alone, so that no later reader can take a file the WAV reader refuses.
bool WavRefusesEverywhere(const std::wstring& path, const Bytes& bytes) {
    bool all = true;
    auto refuse = [&](Private* h, const char* how) {
        if (h) {
            ADD_FAILURE() << "opened " << how;
            h->fnClose(h);
            delete h;
            all = false;
        }
    };
    refuse(OpenWAVFromFile(new taviro::NATIVEFile(path)), "through a file object");
    refuse(OpenWAVFromPath(path, OpenModeStream), "streamed");
    refuse(OpenWAVFromPath(path, OpenModeLoad), "loaded");
    refuse(OpenWAVFromPath(path, OpenModeMap), "mapped");
    Bytes copy = bytes;
    refuse(OpenWAVFromMemory(path, copy.data(), copy.size()), "from memory");
    return all;
}

template <typename T>
std::vector<T> ReadAll(Private* h, uint64_t block = 1000) {
    const uint64_t channels = static_cast<uint32_t>(h->info.channels);
    std::vector<T> out;
    std::vector<T> buf(block * channels);
    for (;;) {
        uint64_t got;
        if constexpr (std::is_same<T, float>::value) got = Readf(h, buf.data(), block);
        else got = Reads(h, buf.data(), block);
        if (got == 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<long>(got * channels));
        if (out.size() > 100000000) break;
    }
    return out;
}

std::vector<int16_t> ExpectedS16(const Bytes& data, Stored s) {
    std::vector<int16_t> out;
    if (s == Stored::S16)
        for (size_t i = 0; i + 2 <= data.size(); i += 2) out.push_back(static_cast<int16_t>(data[i] | data[i + 1] << 8));
    if (s == Stored::U8)
        for (uint8_t b : data) out.push_back(static_cast<int16_t>((b - 128) * 256));
    return out;
}

std::vector<float> ExpectedFloat(const Bytes& data, Stored s) {
    std::vector<float> out;
    switch (s) {
    case Stored::U8:
        for (uint8_t b : data) out.push_back((b - 128) / 128.0f);
        break;
    case Stored::S16:
        for (int16_t v : ExpectedS16(data, s)) out.push_back(v / 32768.0f);
        break;
    case Stored::S24:
        for (size_t i = 0; i + 3 <= data.size(); i += 3) {
            int32_t v = data[i] | data[i + 1] << 8 | data[i + 2] << 16;
            if (v & 0x800000) v -= 0x1000000;
            out.push_back(static_cast<float>(v / 8388608.0));
        }
        break;
    case Stored::Float:
        for (size_t i = 0; i + 4 <= data.size(); i += 4) {
            float f;
            std::memcpy(&f, &data[i], 4);
            out.push_back(f);
        }
        break;
    case Stored::S32: break;
    }
    return out;
}

struct SectionFacts {
    std::string name;
    uint64_t position, length;
    bool operator==(const SectionFacts& o) const {
        return name == o.name && position == o.position && length == o.length;
    }
};

std::vector<SectionFacts> SectionsOf(Private* h) {
    int64_t count = -1;
    Section* s = GetSections(h, &count);
    std::vector<SectionFacts> out;
    for (int64_t i = 0; i < count; ++i) out.push_back({s[i].name, s[i].position, s[i].length});
    return out;
}

Bytes Head(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }

std::string Hex(const std::string& s) {
    std::string out;
    for (unsigned char c : s) out += c >= 32 && c < 127 ? std::string(1, static_cast<char>(c)) : "\\x" + std::to_string(c);
    return out;
}

} // namespace

// ---- Opening --------------------------------------------------------------

TEST(WavOpen, Stereo16FactsInEveryWay) {
    TempDir dir;
    const Bytes data = SampleData(Stored::S16, 2, 5000);
    const Bytes file = Riff({Chunk("fmt ", FmtPayload(Stored::S16, 2, 48000)), Chunk("data", data)});
    const std::wstring path = dir.Write("s16.wav", file);
    for (Way w : allWays) {
        SCOPED_TRACE(wayNames[w]);
        auto o = OpenWay(w, path, file);
        ASSERT_NE(o->h, nullptr);
        const FileInfo& info = o->info();
        EXPECT_EQ(info.format, static_cast<uint32_t>(SampleFormatS16));
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.sampleRate, 48000);
        EXPECT_EQ(info.frames, 5000);
        EXPECT_EQ(info.sectionCount, 0);
        EXPECT_EQ(o->h->bytesPerFrame, 4u);
        EXPECT_EQ(o->h->dataOffset, 44u);
        EXPECT_EQ(o->h->position, 0u);
        EXPECT_EQ(info.multiChannel, IsMemoryWay(w) ? 1u : 0u);
        if (w == ViaLoad) {
            // The loaded image is the file plus 32 to 47 zero bytes, a multiple of 16.
            EXPECT_EQ(info.imageSize % 16, 0u);
            EXPECT_GE(info.imageSize, file.size() + 32);
            EXPECT_LE(info.imageSize, file.size() + 47);
        } else if (w == ViaMap) {
            EXPECT_EQ(info.imageSize, file.size());
        } else {
            EXPECT_EQ(info.imageSize, 0u);
        }
        if (IsMemoryWay(w)) {
            ASSERT_NE(info.sampleData, nullptr);
            EXPECT_EQ(std::memcmp(info.sampleData, data.data(), data.size()), 0);
            if (w == ViaMemory) {
                EXPECT_EQ(info.sampleData, o->image.data() + 44);
            }
        } else {
            EXPECT_EQ(info.sampleData, nullptr);
        }
        EXPECT_EQ(o->h->fnReads, &WAVReads);
        EXPECT_EQ(o->h->fnReadf, &WAVReadf);
        EXPECT_TRUE(o->h->fnSeek && o->h->fnClose && o->h->fnGetFormatInfo && o->h->fnGetInstrument &&
                    o->h->fnSetAsyncCallback && o->h->fnReadAsyncs && o->h->fnReadAsyncf && o->h->fnGetSections);
        FormatInfo names;
        std::memset(&names, 0x55, sizeof names);
        GetFormatInfo(o->h, &names);
        EXPECT_STREQ(names.formatName, "Microsoft WAV");
        EXPECT_STREQ(names.encodingName, "PCM");
        EXPECT_EQ(names.formatName[127], 0x55); // nothing past the names is written
        int64_t count = 9;
        EXPECT_EQ(GetSections(o->h, &count), nullptr);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(ReadAll<int16_t>(o->h), ExpectedS16(data, Stored::S16));
    }
}

TEST(WavOpen, FormatTable) {
    struct Row {
        const char* name;
        Bytes fmt;
        int format; // 0: the open fails
        uint64_t bytesPerFrame;
    };
    const Row rows[] = {
        {"u8", FmtPayload(Stored::U8, 1), SampleFormatU8, 1},
        {"s16", FmtPayload(Stored::S16, 1), SampleFormatS16, 2},
        {"s24", FmtPayload(Stored::S24, 2), SampleFormatS24, 6},
        {"s32", FmtPayload(Stored::S32, 1), SampleFormatS32, 4},
        {"float", FmtPayload(Stored::Float, 2), SampleFormatFloat, 8},
        {"float64", FmtPayloadTag(3, 1, 44100, 64), 0, 0},
        {"float16", FmtPayloadTag(3, 1, 44100, 16), 0, 0},
        {"pcm12", FmtPayloadTag(1, 1, 44100, 12), 0, 0},
        {"pcm0", FmtPayloadTag(1, 1, 44100, 0), 0, 0},
        {"adpcm", FmtPayloadTag(2, 1, 44100, 4), 0, 0},
        {"mp3", FmtPayloadTag(0x55, 1, 44100, 16), 0, 0},
        {"ext-s24", FmtExtensiblePayload(2, 44100, 24, 24, false), SampleFormatS24, 6},
        {"ext-s16", FmtExtensiblePayload(1, 44100, 16, 16, false), SampleFormatS16, 2},
        {"ext-u8", FmtExtensiblePayload(1, 44100, 8, 8, false), SampleFormatU8, 1},
        {"ext-float", FmtExtensiblePayload(2, 44100, 32, 32, true), SampleFormatFloat, 8},
        {"ext-float64", FmtExtensiblePayload(2, 44100, 64, 64, true), 0, 0},
        // Narrower valid bits: the container width decides.
        {"ext-12in16", FmtExtensiblePayload(1, 44100, 16, 12, false), SampleFormatS16, 2},
        {"ext-20in24", FmtExtensiblePayload(2, 44100, 24, 20, false), SampleFormatS24, 6},
        {"ext-24in32", FmtExtensiblePayload(2, 44100, 32, 24, false), SampleFormatS32, 8},
        {"ext-27in32", FmtExtensiblePayload(1, 44100, 32, 27, false), SampleFormatS32, 4},
        {"ext-valid0", FmtExtensiblePayload(1, 44100, 16, 0, false), 0, 0},
        {"ext-valid-wider", FmtExtensiblePayload(1, 44100, 16, 24, false), 0, 0},
        {"ext-bits4", FmtExtensiblePayload(1, 44100, 4, 4, false), 0, 0},
        {"ext-18-bytes", Head(FmtExtensiblePayload(1, 44100, 16, 16, false), 18), 0, 0},
        {"ext-22-bytes", Head(FmtExtensiblePayload(1, 44100, 16, 16, false), 22), 0, 0},
        {"channels0", FmtPayloadTag(1, 0, 44100, 16), 0, 0},
        {"fmt15", Head(FmtPayload(Stored::S16, 1), 15), 0, 0},
        {"fmt0", Bytes(), 0, 0},
    };
    // An unknown sub-format.
    Bytes otherSub = FmtExtensiblePayload(1, 44100, 16, 16, false);
    otherSub[24] = 2;

    TempDir dir;
    SetLogCallback([](const char* text, int) { ADD_FAILURE() << "unexpected message: " << text; });
    auto check = [&](const Row& r) {
        SCOPED_TRACE(r.name);
        const Bytes file = Riff({Chunk("fmt ", r.fmt), Chunk("data", Bytes(96, 0x11))});
        const std::wstring path = dir.Write(std::string(r.name) + ".wav", file);
        if (r.format == 0) {
            EXPECT_TRUE(WavRefusesEverywhere(path, file));
            return;
        }
        for (Way w : allWays) {
            SCOPED_TRACE(wayNames[w]);
            auto o = OpenWay(w, path, file);
            ASSERT_NE(o->h, nullptr);
            EXPECT_EQ(o->info().format, static_cast<uint32_t>(r.format));
            EXPECT_EQ(o->h->bytesPerFrame, r.bytesPerFrame);
            EXPECT_EQ(o->info().frames, static_cast<int64_t>(96 / r.bytesPerFrame));
        }
    };
    for (const Row& r : rows) check(r);
    check({"ext-other-sub", otherSub, 0, 0});
    SetLogCallback(nullptr);
}

TEST(WavOpen, MissingChunksAndBadStateFail) {
    TempDir dir;
    const Bytes fmt = Chunk("fmt ", FmtPayload(Stored::S16, 2));
    const Bytes data = Chunk("data", SampleData(Stored::S16, 2, 10));
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"no-data", Riff({fmt})},
        {"no-fmt", Riff({data})},
        {"fmt-in-a-list", Riff({List("INFO", {fmt}), data})},
        {"qvxn-method-2", Riff({fmt, Chunk("qvxn", QvxnPayload(2, 0)), data})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(WavRefusesEverywhere(dir.Write(std::string(c.name) + ".wav", c.file), c.file));
    }
    // Only the three explicit modes open by path.
    const std::wstring good = dir.Write("good.wav", Riff({fmt, data}));
    for (uint32_t flags : {0u, static_cast<uint32_t>(OpenModeCoreFormats), 0xC0000u, 0x30000u})
        EXPECT_EQ(OpenWAVFromPath(good, flags), nullptr) << flags;
    EXPECT_EQ(OpenWAVFromPath(dir.WPath("absent.wav"), OpenModeLoad), nullptr);
}

TEST(WavOpen, Wave64InTheExplicitModes) {
    TempDir dir;
    const Bytes data = SampleData(Stored::S24, 2, 1000);
    const Bytes file = Wave64({W64Chunk("fmt ", FmtPayload(Stored::S24, 2, 96000)), W64Chunk("data", data)});
    const std::wstring path = dir.Write("a.w64", file);
    for (uint32_t mode : {OpenModeStream, OpenModeLoad, OpenModeMap}) {
        SCOPED_TRACE(mode);
        FileInfo info;
        ZelkHandle* h = Open(path.c_str(), &info, mode);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(info.format, static_cast<uint32_t>(SampleFormatS24));
        EXPECT_EQ(info.frames, 1000);
        EXPECT_EQ(info.sampleRate, 96000);
        // riff header 24 + wave id 16 + fmt chunk 24 + 16, then the data header of 24.
        EXPECT_EQ(h->dataOffset, 40u + 40u + 24u);
        EXPECT_EQ(ReadAll<float>(h, 333), ExpectedFloat(data, Stored::S24));
        Close(h);
    }
    EXPECT_EQ(OpenWAVFromPath(path, OpenModeDefault), nullptr);
}

// Wave64 pads every chunk to a multiple of 8 bytes: a payload of another length must
// neither shift the chunks after it nor add frames.
TEST(WavOpen, Wave64ChunksAfterAPayloadThatIsNoMultipleOfEight) {
    TempDir dir;
    auto fmt18 = [](Stored s, uint16_t channels) { // WAVEFORMATEX with its extension size
        Bytes b = FmtPayload(s, channels);
        PutU16(b, 0);
        return b;
    };
    const Bytes stereo = SampleData(Stored::S16, 2, 1001);
    const Bytes mono44 = SampleData(Stored::S16, 1, 22);
    const Bytes odd24 = SampleData(Stored::S24, 1, 7); // 21 bytes: 3 of padding
    const Bytes labels = W64List("adtl", {W64Chunk("ltxt", LtxtPayload(2, 5)), W64Chunk("labl", LablPayload(1, "three"))});
    const Bytes withCue = Wave64({W64Chunk("fmt ", FmtPayload(Stored::S16, 1)), W64Chunk("data", mono44),
                                  W64Chunk("cue ", CuePayload({3, 7})), labels});
    const Bytes oddLast = Wave64({W64Chunk("fmt ", fmt18(Stored::S24, 1)), W64Chunk("cue ", CuePayload({2})),
                                  W64Chunk("data", odd24)});
    // The same file cut short in the padding of its last chunk, its size field as
    // written (counting the padding) or matching the bytes there.
    auto cut = [](Bytes b, size_t drop, bool fixSize) {
        b.resize(b.size() - drop);
        if (fixSize)
            for (int i = 0; i < 8; ++i) b[16 + i] = static_cast<uint8_t>(static_cast<uint64_t>(b.size()) >> (8 * i));
        return b;
    };
    struct Case {
        const char* name;
        Bytes file;
        Stored stored;
        const Bytes* data;
        std::vector<SectionFacts> sections;
    };
    const std::vector<SectionFacts> cueTwo = {{"", 2, 0}};
    const Case cases[] = {
        {"fmt-of-18", Wave64({W64Chunk("fmt ", fmt18(Stored::S16, 2)), W64Chunk("data", stereo)}), Stored::S16, &stereo, {}},
        {"cue-after-44-data-bytes", withCue, Stored::S16, &mono44, {{"three", 3, 0}, {"", 7, 5}}},
        {"odd-24-bit-mono-then-cue",
         Wave64({W64Chunk("fmt ", FmtPayload(Stored::S24, 1)), W64Chunk("data", odd24), W64Chunk("cue ", CuePayload({2}))}),
         Stored::S24, &odd24, cueTwo},
        {"odd-last-padded", oddLast, Stored::S24, &odd24, cueTwo},
        {"odd-last-no-padding", cut(oddLast, 3, false), Stored::S24, &odd24, cueTwo},
        {"odd-last-no-padding-size-fixed", cut(oddLast, 3, true), Stored::S24, &odd24, cueTwo},
        {"odd-last-padding-partly-there", cut(oddLast, 1, false), Stored::S24, &odd24, cueTwo},
        {"label-padding-partly-there", cut(withCue, 2, false), Stored::S16, &mono44, {{"three", 3, 0}, {"", 7, 5}}},
        {"label-padding-partly-there-size-fixed", cut(withCue, 2, true), Stored::S16, &mono44, {{"three", 3, 0}, {"", 7, 5}}},
    };
    ASSERT_EQ(oddLast.size() % 8, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = dir.Write(std::string(c.name) + ".w64", c.file);
        for (Way w : {ViaFileStream, ViaStream, ViaLoad, ViaMap, ViaMemory}) {
            SCOPED_TRACE(wayNames[w]);
            auto o = OpenWay(w, path, c.file, true);
            ASSERT_NE(o->h, nullptr);
            const int64_t frames = static_cast<int64_t>(c.data->size() / (BitsOf(c.stored) / 8) /
                                                        static_cast<uint32_t>(o->info().channels));
            EXPECT_EQ(o->info().frames, frames);
            EXPECT_EQ(SectionsOf(o->h), c.sections);
            EXPECT_EQ(ReadAll<float>(o->h, 7), ExpectedFloat(*c.data, c.stored));
        }
    }
}

// ---- Sizes that do not agree with the file -----------------------------------

TEST(WavOpen, RiffSizeOffByAFewBytesOpensAlike) {
    TempDir dir;
    const Bytes data = SampleData(Stored::S16, 1, 300);
    const std::vector<Bytes> chunks = {Chunk("fmt ", FmtPayload(Stored::S16, 1)),
                                       Chunk("cue ", CuePayload({10, 20})),
                                       List("adtl", {Chunk("labl", LablPayload(2, "two"))}), Chunk("data", data)};
    for (int64_t delta : {8, 4, -12, 1000}) {
        SCOPED_TRACE(delta);
        const Bytes file = Riff(chunks, delta);
        const std::wstring path = dir.Write("riff" + std::to_string(delta) + ".wav", file);
        for (Way w : allWays) {
            SCOPED_TRACE(wayNames[w]);
            auto o = OpenWay(w, path, file);
            ASSERT_NE(o->h, nullptr);
            EXPECT_EQ(o->info().frames, 300);
            EXPECT_EQ(o->info().format, static_cast<uint32_t>(SampleFormatS16));
            EXPECT_EQ(SectionsOf(o->h), (std::vector<SectionFacts>{{"", 10, 0}, {"two", 20, 0}}));
            EXPECT_EQ(ReadAll<int16_t>(o->h), ExpectedS16(data, Stored::S16));
        }
    }
}

TEST(WavOpen, BytesAfterTheForm) {
    TempDir dir;
    const Bytes wav = SimpleWav(Stored::S16, 1, 20);
    // One stray byte cannot be a chunk header: only the loaded image, whose zero
    // tail completes it, opens.
    Bytes stray = wav;
    stray.push_back(0x01);
    const std::wstring strayPath = dir.Write("stray.wav", stray);
    for (Way w : allWays) {
        auto o = OpenWay(w, strayPath, stray, true);
        EXPECT_EQ(o->h != nullptr, w == ViaLoad) << wayNames[w];
    }
    // Eight zero bytes are an empty chunk beside the form: every way opens.
    Bytes zeros = wav;
    zeros.insert(zeros.end(), 8, 0);
    const std::wstring zerosPath = dir.Write("zeros.wav", zeros);
    for (Way w : allWays) {
        auto o = OpenWay(w, zerosPath, zeros);
        ASSERT_NE(o->h, nullptr) << wayNames[w];
        EXPECT_EQ(o->info().frames, 20);
    }
}

// Recorders that pre-allocate their files leave long runs of zeros inside the form
// or after it (sparse here, so the files are quick to make): every way opens them,
// and a chunk after a run is still found.
TEST(WavOpen, LongZeroRunsInsideAndAfterTheForm) {
    TempDir dir;
    const Bytes fmt = Chunk("fmt ", FmtPayload(Stored::S16, 1));
    const Bytes samples = SampleData(Stored::S16, 1, 20);
    const Bytes data = Chunk("data", samples);
    const Bytes smpl = Chunk("smpl", SmplPayload(72, {}));
    struct Case {
        const char* name;
        uint64_t inside, after; // zeros between "data" and "smpl" (in the form), and after the form
        bool allWays;           // else not the ways that hold the whole file in memory
    };
    const Case cases[] = {{"64MiB-inside-and-after", 64u << 20, 64u << 20, true}, {"256MiB-after", 0, 256u << 20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".wav";
        const Bytes head = Riff({fmt, data}, static_cast<int64_t>(c.inside + smpl.size()));
        dir.Write(name, head);
        const std::filesystem::path file = std::filesystem::u8path(dir.Path(name));
        std::filesystem::resize_file(file, head.size() + c.inside);
        {
            std::ofstream out(file, std::ios::binary | std::ios::app);
            out.write(reinterpret_cast<const char*>(smpl.data()), static_cast<std::streamsize>(smpl.size()));
        }
        std::filesystem::resize_file(file, head.size() + c.inside + smpl.size() + c.after);
        const std::wstring path = dir.WPath(name);
        const Bytes whole = c.allWays ? ReadAll(dir.Path(name)) : Bytes();
        for (Way w : allWays) {
            if (!c.allWays && (w == ViaLoad || w == ViaMemory)) continue;
            SCOPED_TRACE(wayNames[w]);
            auto o = OpenWay(w, path, whole);
            ASSERT_NE(o->h, nullptr);
            EXPECT_EQ(o->info().frames, 20);
            EXPECT_EQ(ReadAll<int16_t>(o->h), ExpectedS16(samples, Stored::S16));
            Instrument ins;
            std::memset(&ins, 0, sizeof ins);
            EXPECT_EQ(GetInstrument(o->h, &ins), 1);
            EXPECT_EQ(ins.baseNote, 72);
        }
    }
}

TEST(WavOpen, DataChunkLongerThanTheFileReportsTheFramesThere) {
    TempDir dir;
    const Bytes data = SampleData(Stored::S16, 2, 100);
    // The data chunk states 1000 frames; 100 and half a frame are stored.
    Bytes file = Riff({Chunk("fmt ", FmtPayload(Stored::S16, 2)), Chunk("data", data, true, 4000)});
    file.push_back(0x7F);
    file.push_back(0x7F);
    const std::wstring path = dir.Write("truncated.wav", file);
    for (Way w : allWays) {
        SCOPED_TRACE(wayNames[w]);
        auto o = OpenWay(w, path, file);
        ASSERT_NE(o->h, nullptr);
        EXPECT_EQ(o->info().frames, 100);
        if (IsMemoryWay(w)) {
            ASSERT_NE(o->info().sampleData, nullptr);
            EXPECT_EQ(std::memcmp(o->info().sampleData, data.data(), data.size()), 0);
        }
        EXPECT_EQ(ReadAll<int16_t>(o->h, 64), ExpectedS16(data, Stored::S16));
    }
}

TEST(WavOpen, OddDataChunkEndingTheFile) {
    TempDir dir;
    // 24-bit mono, 101 frames = 303 bytes, no pad byte after it.
    const Bytes data = SampleData(Stored::S24, 1, 101);
    const Bytes file = Riff({Chunk("fmt ", FmtPayload(Stored::S24, 1)), Chunk("data", data, false)});
    ASSERT_EQ(file.size(), 44u + 303u);
    const std::wstring path = dir.Write("odd24.wav", file);
    for (Way w : allWays) {
        SCOPED_TRACE(wayNames[w]);
        auto o = OpenWay(w, path, file);
        ASSERT_NE(o->h, nullptr);
        EXPECT_EQ(o->info().frames, 101);
        if (IsMemoryWay(w)) {
            ASSERT_NE(o->info().sampleData, nullptr);
            EXPECT_EQ(std::memcmp(o->info().sampleData, data.data(), data.size()), 0);
        }
        EXPECT_EQ(ReadAll<float>(o->h, 10), ExpectedFloat(data, Stored::S24));
    }
}

TEST(WavOpen, PadByteOfAnOddDataChunkIsNoFrame) {
    TempDir dir;
    const Bytes data = SampleData(Stored::U8, 1, 7);
    const Bytes file = Riff({Chunk("fmt ", FmtPayload(Stored::U8, 1)), Chunk("data", data),
                             Chunk("smpl", SmplPayload(60, {}))});
    const std::wstring path = dir.Write("odd8.wav", file);
    for (Way w : allWays) {
        auto o = OpenWay(w, path, file);
        ASSERT_NE(o->h, nullptr) << wayNames[w];
        EXPECT_EQ(o->info().frames, 7) << wayNames[w];
        EXPECT_EQ(ReadAll<int16_t>(o->h), ExpectedS16(data, Stored::U8)) << wayNames[w];
    }
}

TEST(WavOpen, ExtensibleNarrowSamplesReadAsTheirContainer) {
    TempDir dir;
    struct Case {
        uint16_t bits, valid, channels;
        Stored stored;
    };
    for (const Case c : {Case{16, 12, 2, Stored::S16}, Case{24, 20, 1, Stored::S24}, Case{32, 27, 1, Stored::S32}}) {
        SCOPED_TRACE(c.valid);
        const Bytes data = SampleData(c.stored, c.channels, 50);
        const Bytes file =
            Riff({Chunk("fmt ", FmtExtensiblePayload(c.channels, 44100, c.bits, c.valid, false)), Chunk("data", data)});
        const std::wstring path = dir.Write("ext" + std::to_string(c.valid) + ".wav", file);
        for (Way w : allWays) {
            SCOPED_TRACE(wayNames[w]);
            auto o = OpenWay(w, path, file);
            ASSERT_NE(o->h, nullptr);
            EXPECT_EQ(o->info().frames, 50);
            EXPECT_EQ(o->h->bytesPerFrame, c.bits / 8u * c.channels);
            if (c.stored == Stored::S16) {
                EXPECT_EQ(ReadAll<int16_t>(o->h), ExpectedS16(data, c.stored));
            }
            if (c.stored == Stored::S24) {
                EXPECT_EQ(ReadAll<float>(o->h), ExpectedFloat(data, c.stored));
            }
            if (c.stored == Stored::S32) {
                float f[4];
                EXPECT_EQ(Readf(o->h, f, 1), 0u);
            }
        }
    }
}

// ---- Sections ---------------------------------------------------------------

TEST(WavSections, CueLabelsAndRegions) {
    TempDir dir;
    const Bytes fmt = Chunk("fmt ", FmtPayload(Stored::S16, 1));
    const Bytes data = Chunk("data", SampleData(Stored::S16, 1, 1000));
    const std::string label200(200, 'x');
    struct Case {
        const char* name;
        Bytes file;
        std::vector<SectionFacts> sections;
        bool arrayExpected;
    } cases[] = {
        {"labels-1-3-4",
         Riff({fmt, Chunk("cue ", CuePayload({5, 50, 500})),
               List("adtl", {Chunk("labl", LablPayload(1, "one")), Chunk("labl", LablPayload(3, "three")),
                             Chunk("labl", LablPayload(4, "four")), Chunk("ltxt", LtxtPayload(3, 400)),
                             Chunk("note", LablPayload(1, "a note, not a label"))}),
               data}),
         {{"one", 5, 0}, {"", 50, 0}, {"three", 500, 400}},
         true},
        // Ids index the table, whatever the cue points' own ids; later chunks win.
        {"later-wins",
         Riff({fmt, Chunk("cue ", CuePayload({1, 2})),
               List("adtl", {Chunk("labl", LablPayload(2, "first")), Chunk("labl", LablPayload(2, "second")),
                             Chunk("ltxt", LtxtPayload(2, 7)), Chunk("ltxt", LtxtPayload(2, 9)),
                             Chunk("labl", LablPayload(0, "zero"))}),
               data}),
         {{"", 1, 0}, {"second", 2, 9}},
         true},
        {"long-label", Riff({fmt, Chunk("cue ", CuePayload({3})), List("adtl", {Chunk("labl", LablPayload(1, label200))}), data}),
         {{std::string(127, 'x'), 3, 0}},
         true},
        {"no-points", Riff({fmt, Chunk("cue ", CuePayload({})), data}), {}, true},
        {"list-without-cue", Riff({fmt, List("adtl", {Chunk("labl", LablPayload(1, "one"))}), data}), {}, false},
        // Some recorders write the label list with a lowercase id.
        {"lowercase-list",
         Riff({fmt, Chunk("cue ", CuePayload({8, 16})),
               List("adtl", {Chunk("labl", LablPayload(1, "low")), Chunk("ltxt", LtxtPayload(2, 32))}, "list"), data}),
         {{"low", 8, 0}, {"", 16, 32}},
         true},
        // Both: the uppercase list serves.
        {"both-lists",
         Riff({fmt, Chunk("cue ", CuePayload({8})), List("adtl", {Chunk("labl", LablPayload(1, "low"))}, "list"),
               List("adtl", {Chunk("labl", LablPayload(1, "UP"))}), data}),
         {{"UP", 8, 0}},
         true},
        // Short payloads: the count is clamped to the points stored, short ltxt and
        // labl chunks are passed over.
        {"short-payloads",
         [&] {
             Bytes cue = CuePayload({4, 40});
             cue[0] = 5; // five claimed, two stored
             Bytes ltxt = LtxtPayload(1, 77);
             ltxt.resize(6);
             return Riff({fmt, Chunk("cue ", cue),
                          List("adtl", {Chunk("ltxt", ltxt), Chunk("labl", Bytes{2, 0}),
                                        Chunk("labl", LablPayload(2, "", false))}),
                          data});
         }(),
         {{"", 4, 0}, {"", 40, 0}},
         true},
        {"cue-too-short-for-a-count", Riff({fmt, Chunk("cue ", Bytes{1, 0}), data}), {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = dir.Write(std::string(c.name) + ".wav", c.file);
        for (Way w : allWays) {
            SCOPED_TRACE(wayNames[w]);
            auto o = OpenWay(w, path, c.file);
            ASSERT_NE(o->h, nullptr);
            EXPECT_EQ(o->info().sectionCount, static_cast<int32_t>(c.sections.size()));
            int64_t count = -1;
            Section* s = GetSections(o->h, &count);
            EXPECT_EQ(s != nullptr, c.arrayExpected);
            const std::vector<SectionFacts> got = SectionsOf(o->h);
            EXPECT_EQ(got, c.sections);
            for (size_t i = 0; i < got.size() && i < c.sections.size(); ++i)
                EXPECT_EQ(got[i].name, c.sections[i].name) << Hex(got[i].name);
        }
    }
}

TEST(WavSections, OddSizedLabelKeepsItsPadByteAndText) {
    TempDir dir;
    // "abcd" plus its NUL is 9 bytes with the id: the chunk gets a pad byte.
    const Bytes file = Riff({Chunk("fmt ", FmtPayload(Stored::S16, 1)), Chunk("cue ", CuePayload({0})),
                             List("adtl", {Chunk("labl", LablPayload(1, "abcd"))}),
                             Chunk("data", SampleData(Stored::S16, 1, 4))});
    auto o = OpenWay(ViaDefault, dir.Write("odd-label.wav", file), file);
    ASSERT_NE(o->h, nullptr);
    EXPECT_EQ(SectionsOf(o->h), (std::vector<SectionFacts>{{"abcd", 0, 0}}));
}

TEST(WavSections, RealWorldShapedFiles) {
    struct Case {
        const char* file;
        int format;
        int channels;
        int64_t frames;
        std::vector<SectionFacts> sections;
    } cases[] = {
        // Labels of odd length, "ltxt" regions and a "note" chunk, as an editor writes them.
        {"cue_regions.wav", SampleFormatS16, 1, 64, {{"Intro", 0, 16}, {"Loop", 16, 32}, {"Tail", 48, 0}}},
        // Extensible header of 20 valid bits in 24-bit containers, with a "fact" chunk.
        {"extensible_20in24.wav", SampleFormatS24, 2, 8, {}},
        // A recorder's lowercase label list after the data.
        {"lowercase_adtl.wav", SampleFormatS16, 2, 16, {{"Take 1", 2, 0}, {"Take 2", 9, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string narrow = std::string(ZELK_TEST_DATA_DIR) + "/wav/" + c.file;
        const Bytes bytes = testing_support::ReadAll(narrow);
        ASSERT_FALSE(bytes.empty());
        for (Way w : allWays) {
            SCOPED_TRACE(wayNames[w]);
            auto o = OpenWay(w, Widen(narrow), bytes);
            ASSERT_NE(o->h, nullptr);
            EXPECT_EQ(o->info().format, static_cast<uint32_t>(c.format));
            EXPECT_EQ(o->info().channels, c.channels);
            EXPECT_EQ(o->info().frames, c.frames);
            EXPECT_EQ(SectionsOf(o->h), c.sections);
        }
    }
}

// ---- Reads and seeks ---------------------------------------------------------

TEST(WavRead, BlocksToTheEndThenSeekBack) {
    TempDir dir;
    const Bytes data = SampleData(Stored::S16, 2, 4321);
    const Bytes file = Riff({Chunk("fmt ", FmtPayload(Stored::S16, 2)), Chunk("data", data)});
    const std::wstring path = dir.Write("blocks.wav", file);
    const std::vector<int16_t> expected = ExpectedS16(data, Stored::S16);
    for (Way w : allWays) {
        SCOPED_TRACE(wayNames[w]);
        auto o = OpenWay(w, path, file);
        ASSERT_NE(o->h, nullptr);
        std::vector<int16_t> buf(2000);
        uint64_t total = 0, last = 0;
        while (uint64_t got = Reads(o->h, buf.data(), 1000)) {
            ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + static_cast<long>(got * 2), expected.begin() + static_cast<long>(total * 2)));
            total += got;
            last = got;
        }
        EXPECT_EQ(total, 4321u);
        EXPECT_EQ(last, 321u);
        EXPECT_EQ(o->h->position, 4321u);
        ASSERT_TRUE(Seek(o->h, 0));
        ASSERT_EQ(Reads(o->h, buf.data(), 1), 1u);
        EXPECT_EQ(buf[0], expected[0]);
        EXPECT_EQ(buf[1], expected[1]);
        ASSERT_TRUE(Seek(o->h, 4000));
        ASSERT_EQ(Reads(o->h, buf.data(), 1), 1u);
        EXPECT_EQ(buf[0], expected[8000]);
        EXPECT_TRUE(Seek(o->h, 99999));
        EXPECT_EQ(Reads(o->h, buf.data(), 10), 0u);
        EXPECT_EQ(o->h->position, 99999u);
        EXPECT_TRUE(Seek(o->h, ~0ull));
        EXPECT_EQ(Reads(o->h, buf.data(), 10), 0u);
        ASSERT_TRUE(Seek(o->h, 4320));
        EXPECT_EQ(Reads(o->h, buf.data(), 1000), 1u);
    }
}

TEST(WavRead, ConversionsPerStoredWidth) {
    TempDir dir;
    for (Stored s : {Stored::U8, Stored::S16, Stored::S24, Stored::S32, Stored::Float}) {
        for (uint16_t channels : {1, 2}) {
            SCOPED_TRACE(std::to_string(BitsOf(s)) + " bits, " + std::to_string(channels) + " channels");
            const Bytes data = SampleData(s, channels, 2049, 11);
            const Bytes file = Riff({Chunk("fmt ", FmtPayload(s, channels)), Chunk("data", data)});
            const std::wstring path = dir.Write("w" + std::to_string(BitsOf(s)) + "c" + std::to_string(channels) + ".wav", file);
            for (Way w : allWays) {
                SCOPED_TRACE(wayNames[w]);
                auto o = OpenWay(w, path, file);
                ASSERT_NE(o->h, nullptr);
                EXPECT_EQ(ReadAll<int16_t>(o->h, 100), ExpectedS16(data, s));
                ASSERT_TRUE(Seek(o->h, 0));
                const std::vector<float> f = ReadAll<float>(o->h, 100);
                EXPECT_EQ(f, ExpectedFloat(data, s));
                EXPECT_EQ(o->h->position, s == Stored::S32 ? 0u : 2049u);
            }
        }
    }
}

// Data spanning several read-ahead blocks, read in blocks of changing sizes: small reads that
// end inside a block, at its edge or across it (with a sample split between two blocks), and
// reads larger than a block, each conversion delivering the same samples every way.
TEST(WavRead, ChangingBlockSizesAcrossTheReadAheadBlocks) {
    TempDir dir;
    const uint64_t sizes[] = {1, 100, 3, 777, 20000, 5, 12001, 64};
    for (Stored s : {Stored::U8, Stored::S16, Stored::S24, Stored::Float}) {
        for (uint16_t channels : {1, 2}) {
            SCOPED_TRACE(std::to_string(BitsOf(s)) + " bits, " + std::to_string(channels) + " channels");
            const uint32_t frames = 270000 / (BitsOf(s) / 8 * channels);
            const Bytes data = SampleData(s, channels, frames, 5);
            const Bytes file = Riff({Chunk("fmt ", FmtPayload(s, channels)), Chunk("data", data)});
            const std::wstring path = dir.Write("b" + std::to_string(BitsOf(s)) + "c" + std::to_string(channels) + ".wav", file);
            const std::vector<int16_t> s16 = ExpectedS16(data, s);
            const std::vector<float> f32 = ExpectedFloat(data, s);
            for (Way w : allWays) {
                SCOPED_TRACE(wayNames[w]);
                auto o = OpenWay(w, path, file);
                ASSERT_NE(o->h, nullptr);
                for (bool asFloat : {false, true}) {
                    ASSERT_TRUE(Seek(o->h, 0));
                    std::vector<int16_t> gotS16;
                    std::vector<float> gotF32;
                    for (size_t i = 0;; ++i) {
                        const uint64_t block = sizes[i % (sizeof sizes / sizeof *sizes)];
                        uint64_t got;
                        if (asFloat) {
                            std::vector<float> buf(block * channels);
                            got = Readf(o->h, buf.data(), block);
                            gotF32.insert(gotF32.end(), buf.begin(), buf.begin() + static_cast<long>(got * channels));
                        } else {
                            std::vector<int16_t> buf(block * channels);
                            got = Reads(o->h, buf.data(), block);
                            gotS16.insert(gotS16.end(), buf.begin(), buf.begin() + static_cast<long>(got * channels));
                        }
                        if (got == 0) break;
                        ASSERT_LT(i, 1000u);
                    }
                    if (asFloat) EXPECT_EQ(gotF32, f32);
                    else EXPECT_EQ(gotS16, s16);
                }
            }
        }
    }
}

TEST(WavRead, ExtremeValues) {
    TempDir dir;
    const Bytes u8 = Riff({Chunk("fmt ", FmtPayload(Stored::U8, 1)), Chunk("data", Bytes{0x00, 0x80, 0xFF, 0x01})});
    auto o = OpenWay(ViaDefault, dir.Write("u8.wav", u8), u8);
    ASSERT_NE(o->h, nullptr);
    int16_t s[4];
    ASSERT_EQ(Reads(o->h, s, 4), 4u);
    EXPECT_EQ(s[0], -32768);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[2], 32512);
    ASSERT_TRUE(Seek(o->h, 0));
    float f[4];
    ASSERT_EQ(Readf(o->h, f, 4), 4u);
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(f[1], 0.0f);
    EXPECT_EQ(f[2], 0.9921875f);

    const Bytes s24 = Riff({Chunk("fmt ", FmtPayload(Stored::S24, 1)), Chunk("data", Bytes{0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80})});
    auto p = OpenWay(ViaDefault, dir.Write("s24.wav", s24), s24);
    ASSERT_NE(p->h, nullptr);
    EXPECT_EQ(Reads(p->h, s, 2), 0u);
    ASSERT_EQ(Readf(p->h, f, 2), 2u);
    EXPECT_EQ(f[0], 8388607.0f / 8388608.0f);
    EXPECT_EQ(f[1], -1.0f);
}

TEST(WavRead, ShortReadCountsWholeFramesOnly) {
    TempDir dir;
    // Stated 10 stereo frames, stored 3 frames and one sample: a streamed read
    // delivers the 3 frames.
    Bytes data = SampleData(Stored::S16, 2, 3);
    data.push_back(1);
    data.push_back(2);
    const Bytes file = Riff({Chunk("fmt ", FmtPayload(Stored::S16, 2)), Chunk("data", data, false, 40)});
    for (Way w : allWays) {
        auto o = OpenWay(w, dir.Write("short.wav", file), file);
        ASSERT_NE(o->h, nullptr);
        EXPECT_EQ(o->info().frames, 3) << wayNames[w];
        int16_t buf[40];
        EXPECT_EQ(Reads(o->h, buf, 10), 3u) << wayNames[w];
        EXPECT_EQ(Reads(o->h, buf, 10), 0u) << wayNames[w];
    }
}

// A file that shrinks under an open handle cuts a large widening read short: it delivers the
// whole frames still there, each converted as stored, the samples read into the end of the
// caller's buffer included.
TEST(WavRead, WideningReadCutShortByAFileThatShrank) {
    TempDir dir;
    const uint32_t frames = 20000, kept = 5001;
    for (Stored s : {Stored::U8, Stored::S16, Stored::S24}) {
        for (Way w : {ViaDefault, ViaFileStream}) {
            SCOPED_TRACE(std::to_string(BitsOf(s)) + " bits, " + wayNames[w]);
            const uint64_t sampleBytes = BitsOf(s) / 8;
            const Bytes data = SampleData(s, 2, frames, 9);
            const Bytes file = Riff({Chunk("fmt ", FmtPayload(s, 2)), Chunk("data", data)});
            const std::wstring path = dir.Write("shrinks.wav", file);
            for (bool asFloat : {false, true}) {
                if (!asFloat && s != Stored::U8) continue; // the other widths narrow to int16
                auto o = OpenWay(w, path, file);
                ASSERT_NE(o->h, nullptr);
                // One whole sample past the last whole frame, and all but a byte of another.
                std::filesystem::resize_file(path, file.size() - data.size() + (2 * kept + 2) * sampleBytes - 1);
                std::vector<float> f(2 * frames);
                std::vector<int16_t> i16(2 * frames);
                if (asFloat) {
                    ASSERT_EQ(Readf(o->h, f.data(), frames), kept);
                    f.resize(2 * kept);
                    std::vector<float> want = ExpectedFloat(data, s);
                    want.resize(2 * kept);
                    EXPECT_EQ(f, want);
                } else {
                    ASSERT_EQ(Reads(o->h, i16.data(), frames), kept);
                    i16.resize(2 * kept);
                    std::vector<int16_t> want = ExpectedS16(data, s);
                    want.resize(2 * kept);
                    EXPECT_EQ(i16, want);
                }
                o.reset();
                std::ofstream(std::filesystem::path(path), std::ios::binary)
                    .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
            }
        }
    }
}

// ---- Instrument ----------------------------------------------------------------

#if !defined(_WIN32)
// Natively another program may shrink a file while it is mapped (Windows refuses to):
// reads then deliver the frames the file still holds, or none, and never fault.
TEST(WavRead, NativeOnly_MappedFileShrinkingUnderTheView) {
    TempDir dir;
    const uint32_t frames = 100000; // 400,000 bytes: many pages
    const Bytes samples = SampleData(Stored::S16, 2, frames);
    const Bytes smpl = Chunk("smpl", SmplPayload(72, {}));
    const Bytes wav = SimpleWav(Stored::S16, 2, frames, {smpl});
    const Bytes w64 = Wave64({W64Chunk("fmt ", FmtPayload(Stored::S16, 2)), W64Chunk("data", samples),
                              W64Chunk("smpl", SmplPayload(72, {}))});
    for (const Bytes* file : {&wav, &w64}) {
        const uint64_t dataOffset = static_cast<uint64_t>(
            std::search(file->begin(), file->end(), samples.begin(), samples.end()) - file->begin());
        // Mid-frame inside the data, at the data's start, and nothing left at all.
        for (uint64_t keep : {dataOffset + 4 * 30000 + 2, dataOffset, uint64_t(0)}) {
            SCOPED_TRACE(std::string(file == &wav ? "wav" : "w64") + " kept " + std::to_string(keep));
            const std::string name = "shrinks.bin";
            const std::wstring path = dir.Write(name, *file);
            FileInfo info;
            ZelkHandle* h = Open(path.c_str(), &info, OpenModeMap);
            ASSERT_NE(h, nullptr);
            std::vector<int16_t> got(2 * 1000);
            ASSERT_EQ(Reads(h, got.data(), 1000), 1000u);
            ASSERT_EQ(truncate(dir.Path(name).c_str(), static_cast<off_t>(keep)), 0);
            const uint64_t held = keep > dataOffset ? (keep - dataOffset) / 4 : 0;
            std::vector<int16_t> s16(2 * 4096);
            std::vector<float> f32(2 * 4096);
            for (bool asFloat = false;; asFloat = !asFloat) {
                const uint64_t at = got.size() / 2;
                const uint64_t n = asFloat ? Readf(h, f32.data(), 4096) : Reads(h, s16.data(), 4096);
                if (n == 0) break;
                for (uint64_t i = 0; i < 2 * n; ++i)
                    got.push_back(asFloat ? static_cast<int16_t>(f32[i] * 32768.0f) : s16[i]);
                ASSERT_LE(at + n, held > 1000 ? held : 1000);
            }
            const std::vector<int16_t> want = ExpectedS16(samples, Stored::S16);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
            EXPECT_EQ(got.size() / 2, held > 1000 ? held : 1000);
            // The sampler chunk after the data is gone with the rest.
            Instrument ins;
            std::memset(&ins, 0, sizeof ins);
            GetInstrument(h, &ins);
            EXPECT_EQ(ins.baseNote, 0);
            EXPECT_TRUE(Seek(h, 0));
            EXPECT_EQ(Reads(h, s16.data(), 4096), held < 4096 ? held : 4096);
            Close(h);
        }
    }
}

// The chunks an open and GetInstrument parse are lent out of the view. While another
// program keeps shrinking and restoring the file, each of them is there or missing,
// and no read of them faults (a fault kills the child process here).
TEST(WavRead, NativeOnly_MappedChunksWhileTheFileShrinksAndGrows) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    // The chunks after the data fill the third page, the data the first two.
    const uint32_t frames = (8192 - 44) / 4;
    const Bytes file = SimpleWav(Stored::S16, 2, frames,
                                 {Chunk("cue ", CuePayload({5, 50})),
                                  List("adtl", {Chunk("labl", LablPayload(1, "one")), Chunk("ltxt", LtxtPayload(2, 9))}),
                                  Chunk("smpl", SmplPayload(60, {{1, 2, 3}})), Chunk("inst", InstPayload(1, 2, 3, 4, 5, 6))});
    const std::wstring path = dir.Write("race.wav", file);
    const std::string narrow = dir.Path("race.wav");
    EXPECT_EXIT(
        {
            const int fd = open(narrow.c_str(), O_WRONLY);
            if (fd < 0) _exit(3);
            std::atomic<bool> stop{false};
            std::thread other([&] {
                for (uint64_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                    const off_t cut = i % 4 == 3 ? 4096 : 8192;
                    if (ftruncate(fd, cut) != 0 ||
                        pwrite(fd, file.data() + cut, file.size() - static_cast<size_t>(cut), cut) < 0)
                        _exit(4);
                }
            });
            std::vector<int16_t> s16(2 * 256);
            for (int i = 0; i < 24000; ++i) {
                FileInfo info;
                ZelkHandle* h = Open(path.c_str(), &info, OpenModeMap);
                if (!h) continue;
                // Until the handle has seen the sampler chunk go, each query is another chance.
                for (int k = 0; k < 64; ++k) {
                    Instrument ins;
                    ins.baseNote = 0;
                    GetInstrument(h, &ins);
                    Reads(h, s16.data(), 256);
                    if (ins.baseNote != 60) break;
                }
                Close(h);
            }
            stop = true;
            other.join();
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
}
#endif

TEST(WavInstrument, SamplerAndInstrumentChunks) {
    TempDir dir;
    const Bytes fmt = Chunk("fmt ", FmtPayload(Stored::S16, 1));
    const Bytes data = Chunk("data", SampleData(Stored::S16, 1, 500));
    Instrument blank;
    std::memset(&blank, 0xAA, sizeof blank);
    struct Case {
        const char* name;
        Bytes file;
        int result;
        int baseNote, loopCount, keyLow, keyHigh, velLow, velHigh, gain, detune;
        uint64_t start, end, count; // of loop 0, 0xAA.. when untouched
    };
    const uint64_t untouched = 0xAAAAAAAAAAAAAAAAull;
    const int8_t u = static_cast<int8_t>(0xAA);
    const Case cases[] = {
        {"smpl-loop", Riff({fmt, Chunk("smpl", SmplPayload(72, {{10, 400, 3}})), data}), 1, 72, 1, u, 127, u, 127,
         static_cast<int32_t>(0xAAAAAAAA), u, 10, 400, 3},
        {"smpl-end-0", Riff({fmt, data, Chunk("smpl", SmplPayload(60, {{20, 0, 0}}))}), 1, 60, 1, u, 127, u, 127,
         static_cast<int32_t>(0xAAAAAAAA), u, 20, 500, 0},
        {"smpl-no-loops", Riff({fmt, Chunk("smpl", SmplPayload(61, {})), data}), 1, 61, 0, u, 127, u, 127,
         static_cast<int32_t>(0xAAAAAAAA), u, untouched, untouched, untouched},
        {"inst-only", Riff({fmt, Chunk("inst", InstPayload(-5, -6, 36, 84, 10, 100)), data}), 0, u, 0xAA, 36, 84, 10,
         100, -6, -5, untouched, untouched, untouched},
        {"both", Riff({fmt, Chunk("smpl", SmplPayload(48, {{1, 2, 0}})), Chunk("inst", InstPayload(3, 4, 1, 2, 5, 6)), data}),
         1, 48, 1, 1, 2, 5, 6, 4, 3, 1, 2, 0},
        // Short chunks are read as far as they hold; a loop count without its loop record counts no loop.
        {"smpl-short", Riff({fmt, Chunk("smpl", Head(SmplPayload(50, {{1, 2, 3}}), 40)), data}),
         1, 50, 0, u, 127, u, 127, static_cast<int32_t>(0xAAAAAAAA), u, untouched, untouched, untouched},
        {"smpl-tiny", Riff({fmt, Chunk("smpl", Bytes{1, 2}), data}), 1, u, 0xAA, u, 127, u, 127,
         static_cast<int32_t>(0xAAAAAAAA), u, untouched, untouched, untouched},
        {"inst-short", Riff({fmt, Chunk("inst", Bytes{60, 7, 8, 9}), data}), 0, u, 0xAA, 9, u, u, u, 8, 7, untouched,
         untouched, untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = dir.Write(std::string(c.name) + ".wav", c.file);
        for (Way w : allWays) {
            SCOPED_TRACE(wayNames[w]);
            auto o = OpenWay(w, path, c.file);
            ASSERT_NE(o->h, nullptr);
            Instrument ins = blank;
            EXPECT_EQ(WAVGetInstrument(o->h, &ins), c.result);
            EXPECT_EQ(ins.baseNote, static_cast<int8_t>(c.baseNote));
            EXPECT_EQ(ins.loopCount, static_cast<uint8_t>(c.loopCount));
            EXPECT_EQ(ins.keyLow, static_cast<int8_t>(c.keyLow));
            EXPECT_EQ(ins.keyHigh, static_cast<int8_t>(c.keyHigh));
            EXPECT_EQ(ins.velocityLow, static_cast<int8_t>(c.velLow));
            EXPECT_EQ(ins.velocityHigh, static_cast<int8_t>(c.velHigh));
            EXPECT_EQ(ins.gain, c.gain);
            EXPECT_EQ(ins.detune, static_cast<int8_t>(c.detune));
            EXPECT_EQ(ins.loops[0].start, c.start);
            EXPECT_EQ(ins.loops[0].end, c.end);
            EXPECT_EQ(ins.loops[0].count, c.count);
            EXPECT_EQ(ins.reserved0, 0xAA);
            EXPECT_EQ(ins.loops[1].start, untouched);
            ins = blank;
            EXPECT_EQ(GetInstrument(o->h, &ins), 1);
        }
    }
}

TEST(WavInstrument, QueryBetweenReadsKeepsThePosition) {
    TempDir dir;
    const Bytes data = SampleData(Stored::S16, 2, 300);
    const Bytes file = Riff({Chunk("fmt ", FmtPayload(Stored::S16, 2)), Chunk("data", data),
                             Chunk("smpl", SmplPayload(60, {{0, 0, 0}})), Chunk("inst", InstPayload(0, 0, 0, 127, 0, 127))});
    const std::vector<int16_t> expected = ExpectedS16(data, Stored::S16);
    for (Way w : allWays) {
        SCOPED_TRACE(wayNames[w]);
        auto o = OpenWay(w, dir.Write("ins.wav", file), file);
        ASSERT_NE(o->h, nullptr);
        std::vector<int16_t> a(200), b(200);
        ASSERT_EQ(Reads(o->h, a.data(), 100), 100u);
        Instrument ins{};
        EXPECT_EQ(GetInstrument(o->h, &ins), 1);
        ASSERT_EQ(Reads(o->h, b.data(), 100), 100u);
        EXPECT_TRUE(std::equal(b.begin(), b.end(), expected.begin() + 200));
    }
}

// ---- Scrambled sample data -----------------------------------------------------

TEST(WavScrambled, ReadsGiveThePlainSamplesInEveryWay) {
    TempDir dir;
    struct Case {
        Stored stored;
        uint16_t channels;
        uint32_t method, direction;
    };
    for (const Case c : {Case{Stored::S16, 2, 0, 0}, Case{Stored::S16, 2, 1, 1}, Case{Stored::S16, 1, 0, 0},
                         Case{Stored::Float, 1, 1, 0}, Case{Stored::Float, 2, 0, 0}}) {
        SCOPED_TRACE(std::to_string(BitsOf(c.stored)) + "/" + std::to_string(c.channels) + " method " +
                     std::to_string(c.method));
        const Bytes plain = SampleData(c.stored, c.channels, 2000, 5);
        Bytes scrambled = plain;
        ScrambleSampleData(scrambled, c.method, c.direction);
        ASSERT_NE(scrambled, plain);
        const Bytes file = Riff({Chunk("fmt ", FmtPayload(c.stored, c.channels)),
                                 Chunk("qvxn", QvxnPayload(c.method, c.direction)), Chunk("data", scrambled)});
        const std::wstring path = dir.Write("scrambled.wav", file);
        for (Way w : allWays) {
            SCOPED_TRACE(wayNames[w]);
            auto o = OpenWay(w, path, file);
            ASSERT_NE(o->h, nullptr);
            EXPECT_EQ(o->h->fnReads, &WAVReadsScrambled);
            EXPECT_EQ(o->h->fnReadf, &WAVReadfScrambled);
            EXPECT_EQ(o->h->scrambleState.method, c.method);
            // Loaded and caller's images are unscrambled at open; a mapped image
            // stays scrambled and is not offered.
            if (w == ViaLoad || w == ViaMemory) {
                ASSERT_NE(o->info().sampleData, nullptr);
                EXPECT_EQ(std::memcmp(o->info().sampleData, plain.data(), plain.size()), 0);
            } else {
                EXPECT_EQ(o->info().sampleData, nullptr);
            }
            // Even block sizes keep mono 16-bit reads on word boundaries.
            if (c.stored == Stored::S16) {
                EXPECT_EQ(ReadAll<int16_t>(o->h, 250), ExpectedS16(plain, c.stored));
                ASSERT_TRUE(Seek(o->h, 0));
            }
            EXPECT_EQ(ReadAll<float>(o->h, 250), ExpectedFloat(plain, c.stored));
        }
    }
}

TEST(WavScrambled, OtherWidthsAreServedAsStoredAndShortStatesReadAsFarAsTheyHold) {
    TempDir dir;
    const Bytes u8 = SampleData(Stored::U8, 1, 64);
    const Bytes fileU8 = Riff({Chunk("fmt ", FmtPayload(Stored::U8, 1)), Chunk("qvxn", QvxnPayload(1, 1)), Chunk("data", u8)});
    const std::wstring pathU8 = dir.Write("u8.wav", fileU8);
    // A qvxn chunk of 4 bytes names the method; the missing direction reads 0.
    const Bytes plain = SampleData(Stored::S16, 2, 64);
    Bytes scrambled = plain;
    ScrambleSampleData(scrambled, 1, 0);
    const Bytes fileShort =
        Riff({Chunk("fmt ", FmtPayload(Stored::S16, 2)), Chunk("qvxn", Bytes{1, 0, 0, 0}), Chunk("data", scrambled)});
    const std::wstring pathShort = dir.Write("short-state.wav", fileShort);
    for (Way w : allWays) {
        SCOPED_TRACE(wayNames[w]);
        auto o = OpenWay(w, pathU8, fileU8);
        ASSERT_NE(o->h, nullptr);
        EXPECT_EQ(ReadAll<int16_t>(o->h), ExpectedS16(u8, Stored::U8));
        ASSERT_TRUE(Seek(o->h, 0));
        EXPECT_EQ(ReadAll<float>(o->h), ExpectedFloat(u8, Stored::U8));
        auto p = OpenWay(w, pathShort, fileShort);
        ASSERT_NE(p->h, nullptr);
        EXPECT_EQ(ReadAll<int16_t>(p->h), ExpectedS16(plain, Stored::S16));
    }
}

// ---- After close ---------------------------------------------------------------

TEST(WavClose, OperationsAfterCloseGiveEmptyResults) {
    TempDir dir;
    const Bytes file = SimpleWav(Stored::S16, 1, 10, {Chunk("smpl", SmplPayload(60, {}))});
    Private* h = OpenWAVFromPath(dir.Write("c.wav", file), OpenModeLoad);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WAVClose(h), 1);
    EXPECT_EQ(WAVClose(h), 0);
    int16_t s[4];
    float f[4];
    EXPECT_EQ(WAVReads(h, s, 1), 0u);
    EXPECT_EQ(WAVReadf(h, f, 1), 0u);
    EXPECT_EQ(WAVReadsScrambled(h, s, 1), 0u);
    EXPECT_EQ(WAVReadfScrambled(h, f, 1), 0u);
    EXPECT_FALSE(WAVSeek(h, 0));
    Instrument ins{};
    EXPECT_EQ(WAVGetInstrument(h, &ins), 0);
    FormatInfo names{};
    WAVGetFormatInfo(h, &names);
    EXPECT_EQ(names.formatName[0], 0);
    int x = 0;
    StoreAsyncCallback(h, nullptr, &x);
    EXPECT_EQ(h->asyncUserData, &x);
    EXPECT_EQ(h->fnReadAsyncs(h, s, 1), 0);
    EXPECT_EQ(h->fnReadAsyncf(h, f, 1), 0);
    delete h;
}

// ---- RF64 and BW64 ---------------------------------------------------------------

namespace {

std::string FormatNameOf(Private* h) {
    FormatInfo names;
    std::memset(&names, 0, sizeof names);
    GetFormatInfo(h, &names);
    return std::string(names.formatName) + "/" + names.encodingName;
}

void PutU64At(Bytes& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

// An RF64 or BW64 file holds what the same RIFF WAVE file holds, whichever chunks take their
// sizes from "ds64", and reads alike in every way.
TEST(WavRf64, ServedAsTheSameRiffWaveFile) {
    TempDir dir;
    const Bytes labels = List("adtl", {Chunk("labl", LablPayload(1, "one")), Chunk("ltxt", LtxtPayload(2, 30))});
    const Bytes sampler = Chunk("smpl", SmplPayload(64, {{5, 90, 2}}));
    const Bytes inst = Chunk("inst", InstPayload(-3, 2, 10, 90, 5, 120));
    struct Case {
        const char* name;
        Bytes riff;
        const char* id;
        std::vector<std::string> fromTable;
    };
    const Case cases[] = {
        {"s16-stereo-chunks-from-the-table",
         Riff({Chunk("fmt ", FmtPayload(Stored::S16, 2, 48000)), Chunk("cue ", CuePayload({4, 40})), labels, sampler,
               inst, Chunk("data", SampleData(Stored::S16, 2, 1001))}),
         "RF64",
         {"LIST", "smpl", "cue "}},
        {"u8-odd-data-then-cue", SimpleWav(Stored::U8, 1, 333, {Chunk("cue ", CuePayload({7}))}), "RF64", {}},
        {"s24-extensible", Riff({Chunk("fmt ", FmtExtensiblePayload(3, 96000, 24, 20, false)),
                                 Chunk("data", SampleData(Stored::S24, 3, 777))}),
         "BW64", {}},
        {"float", SimpleWav(Stored::Float, 2, 500, {inst}), "BW64", {"inst"}},
        {"s32", SimpleWav(Stored::S32, 1, 100), "RF64", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes rf64 = ToRf64(c.riff, c.id, c.fromTable);
        const std::wstring riffPath = dir.Write(std::string(c.name) + ".wav", c.riff);
        const std::wstring path = dir.Write(std::string(c.name) + ".rf64", rf64);
        for (Way w : allWays) {
            SCOPED_TRACE(wayNames[w]);
            auto want = OpenWay(w, riffPath, c.riff);
            auto got = OpenWay(w, path, rf64);
            ASSERT_NE(want->h, nullptr);
            ASSERT_NE(got->h, nullptr);
            EXPECT_EQ(FormatNameOf(got->h), std::string(c.id) + " WAV/PCM");
            const FileInfo &a = want->info(), &b = got->info();
            EXPECT_EQ(b.format, a.format);
            EXPECT_EQ(b.channels, a.channels);
            EXPECT_EQ(b.sampleRate, a.sampleRate);
            EXPECT_EQ(b.frames, a.frames);
            EXPECT_EQ(b.multiChannel, a.multiChannel);
            EXPECT_EQ(got->h->bytesPerFrame, want->h->bytesPerFrame);
            EXPECT_EQ(b.sampleData != nullptr, a.sampleData != nullptr);
            if (a.sampleData && b.sampleData) {
                EXPECT_EQ(std::memcmp(b.sampleData, a.sampleData, static_cast<size_t>(a.frames) * want->h->bytesPerFrame), 0);
            }
            EXPECT_EQ(SectionsOf(got->h), SectionsOf(want->h));
            Instrument ia, ib;
            std::memset(&ia, 0x55, sizeof ia);
            std::memset(&ib, 0x55, sizeof ib);
            EXPECT_EQ(WAVGetInstrument(got->h, &ib), WAVGetInstrument(want->h, &ia));
            EXPECT_EQ(std::memcmp(&ia, &ib, sizeof ia), 0);
            EXPECT_EQ(ReadAll<int16_t>(got->h, 77), ReadAll<int16_t>(want->h, 77));
            ASSERT_TRUE(Seek(got->h, 3) && Seek(want->h, 3));
            EXPECT_EQ(ReadAll<float>(got->h, 77), ReadAll<float>(want->h, 77));
        }
    }
}

// Damaged "ds64" chunks and sizes: every file is refused or opens with the frames it holds.
TEST(WavRf64, DamagedSizesAreRefusedOrClamped) {
    TempDir dir;
    const Bytes samples = SampleData(Stored::S16, 1, 100);
    const Bytes fmt = Chunk("fmt ", FmtPayload(Stored::S16, 1));
    // ds64 at 12: its size at 16, RIFF size at 20, data size at 28, table count at 44, table at 48.
    const Bytes plain = ToRf64(Riff({fmt, Chunk("data", samples)}));
    const Bytes cueFirst = ToRf64(Riff({fmt, Chunk("cue ", CuePayload({9})), Chunk("data", samples)}), "RF64", {"cue "});
    auto patched = [](Bytes b, size_t at, uint64_t v, int width) {
        if (width == 8) PutU64At(b, at, v);
        else for (int i = 0; i < width; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
        return b;
    };
    Bytes noDs64 = Riff({fmt, Chunk("data", samples)});
    std::memcpy(noDs64.data(), "RF64", 4);
    Bytes statedData = patched(plain, 28, 4000, 8);
    const size_t dataField = statedData.size() - samples.size() - 4;
    statedData = patched(statedData, dataField, 40, 4);
    struct Case {
        const char* name;
        Bytes file;
        int64_t frames; // -1: refused
        size_t sections;
    };
    const Case cases[] = {
        {"no-ds64", noDs64, -1, 0},
        {"ds64-too-short", patched(plain, 16, 20, 4), -1, 0},
        {"ds64-cut-short", Head(plain, 40), -1, 0},
        {"table-count-past-the-chunk", patched(cueFirst, 44, 0xFFFFFFFFu, 4), 100, 1},
        {"data-size-past-the-file", patched(plain, 28, 1ull << 40, 8), 100, 0},
        {"data-size-not-whole-frames", patched(plain, 28, 151, 8), 75, 0},
        {"data-size-near-2^64", patched(plain, 28, ~0ull, 8), -1, 0},
        {"riff-size-near-2^64", patched(plain, 20, ~0ull - 3, 8), -1, 0},
        {"riff-size-past-the-file", patched(plain, 20, 1ull << 50, 8), 100, 0},
        // A table size that runs past every offset hides the data chunk after it.
        {"table-size-near-2^63", patched(cueFirst, 52, (1ull << 63) - 10, 8), -1, 0},
        {"table-size-near-2^64", patched(cueFirst, 52, ~0ull, 8), -1, 0},
        {"stated-data-size-wins", statedData, 20, 0},
        {"scrambled", ToRf64(Riff({fmt, Chunk("qvxn", QvxnPayload(1, 0)), Chunk("data", samples)})), -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = dir.Write(std::string(c.name) + ".wav", c.file);
        if (c.frames < 0) {
            EXPECT_TRUE(WavRefusesEverywhere(path, c.file));
            continue;
        }
        for (Way w : allWays) {
            SCOPED_TRACE(wayNames[w]);
            auto o = OpenWay(w, path, c.file, true);
            ASSERT_NE(o->h, nullptr);
            EXPECT_EQ(o->info().frames, c.frames);
            EXPECT_EQ(SectionsOf(o->h).size(), c.sections);
            const std::vector<int16_t> all = ExpectedS16(samples, Stored::S16);
            EXPECT_EQ(ReadAll<int16_t>(o->h, 33),
                      std::vector<int16_t>(all.begin(), all.begin() + static_cast<long>(c.frames)));
        }
    }
}

// Frames, seeks and positions past 2^32 frames: 8-bit mono samples in a sparse file of
// more than 4 GiB, with marked samples at its start, across the 2^32nd frame and at its end,
// and a cue chunk after the data.
TEST(WavRf64, SparseFilePastFourGiB) {
    TempDir dir;
    const uint64_t frames = (1ull << 32) + 4097; // odd: the data chunk has a pad byte
    Bytes head = ToRf64(Riff({Chunk("fmt ", FmtPayload(Stored::U8, 1)), Chunk("data", Bytes())}));
    const uint64_t dataStart = head.size();
    const Bytes cue = Chunk("cue ", CuePayload({7}));
    const uint64_t total = dataStart + frames + 1 + cue.size();
    PutU64At(head, 20, total - 8);
    PutU64At(head, 28, frames);
    const std::string name = "big.rf64";
    dir.Write(name, head);
    const std::filesystem::path file = std::filesystem::u8path(dir.Path(name));
    std::error_code ec;
    std::filesystem::resize_file(file, total, ec); // sparse where possible
    if (ec) GTEST_SKIP() << "no room for a file past 4 GiB: " << ec.message();
    const uint64_t marks[] = {0, (1ull << 32) - 8, frames - 16};
    {
        std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
        for (uint64_t at : marks) {
            out.seekp(static_cast<std::streamoff>(dataStart + at));
            for (uint64_t i = 0; i < 16; ++i) out.put(static_cast<char>((at + i) * 7 + 1));
        }
        out.seekp(static_cast<std::streamoff>(dataStart + frames + 1));
        out.write(reinterpret_cast<const char*>(cue.data()), static_cast<std::streamsize>(cue.size()));
        ASSERT_TRUE(out.good());
    }
    auto expected = [](uint64_t at) { return static_cast<int16_t>((static_cast<uint8_t>(at * 7 + 1) - 128) * 256); };
    const std::wstring path = dir.WPath(name);
    for (Way w : {ViaDefault, ViaFileStream, ViaStream, ViaLoad, ViaMap}) {
        SCOPED_TRACE(wayNames[w]);
        auto o = OpenWay(w, path, Bytes());
        ASSERT_NE(o->h, nullptr);
        Private* h = o->h;
        EXPECT_EQ(h->info.frames, static_cast<int64_t>(frames));
        EXPECT_EQ(SectionsOf(h), (std::vector<SectionFacts>{{"", 7, 0}}));
        for (uint64_t at : marks) {
            SCOPED_TRACE(at);
            int16_t got[32];
            ASSERT_TRUE(Seek(h, at));
            ASSERT_EQ(Reads(h, got, 16), 16u);
            EXPECT_EQ(h->position, at + 16);
            for (uint64_t i = 0; i < 16; ++i) EXPECT_EQ(got[i], expected(at + i)) << i;
            if (IsMemoryWay(w)) {
                ASSERT_NE(h->info.sampleData, nullptr);
                EXPECT_EQ(static_cast<const uint8_t*>(h->info.sampleData)[at + 3], static_cast<uint8_t>((at + 3) * 7 + 1));
            }
        }
        // The last frames, then the end.
        float f[32];
        ASSERT_TRUE(Seek(h, frames - 5));
        ASSERT_EQ(Readf(h, f, 32), 5u);
        EXPECT_EQ(f[4], expected(frames - 1) / 32768.0f);
        EXPECT_EQ(Readf(h, f, 32), 0u);
        EXPECT_EQ(h->position, frames);
    }
}
