// Different handles are independent: many threads open and read every format in every mode at
// once and must see what one thread alone sees, while the log callback keeps changing.
//
// The media-runtime files are opened for the first time in this process by the threads
// themselves, so that the runtime's one-time lookup runs concurrently. Keep every other use
// of the media runtime out of this program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/handle.h"
#include "formats/packed.h"
#include "support/flac_fixtures.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"
#include "zelk.h"

using namespace testing_support;

namespace {

#if defined(_WIN32)
constexpr bool NativeRuntime = false;
#else
constexpr bool NativeRuntime = true;
#endif

constexpr int Threads = 16;
constexpr int Rounds = 2;

struct Case {
    std::string name;
    std::wstring path;
    uint32_t flags;
    FileInfo info;      // what the caller passes in
    bool mediaRuntime;  // read alone only after the threads, which load the runtime
    bool opens;
};

struct Result {
    bool opened = false;
    int64_t frames = 0;
    int32_t sampleRate = 0, channels = 0;
    uint32_t format = 0;
    std::string formatName, encodingName;
    uint64_t readsFrames = 0, readsHash = 0, readfFrames = 0, readfHash = 0;

    bool operator==(const Result& o) const {
        return opened == o.opened && frames == o.frames && sampleRate == o.sampleRate && channels == o.channels &&
               format == o.format && formatName == o.formatName && encodingName == o.encodingName &&
               readsFrames == o.readsFrames && readsHash == o.readsHash && readfFrames == o.readfFrames &&
               readfHash == o.readfHash;
    }
    std::string Describe() const {
        std::ostringstream s;
        s << (opened ? "opened" : "refused") << " frames " << frames << " rate " << sampleRate << " channels "
          << channels << " format " << format << " \"" << formatName << "\"/\"" << encodingName << "\" Reads "
          << readsFrames << "/" << readsHash << " Readf " << readfFrames << "/" << readfHash;
        return s.str();
    }
};

uint64_t Fnv(uint64_t hash, const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}

// Everything a reader delivers, in small reads so that each thread makes many calls.
template <class T>
void ReadAllFrames(ZelkHandle* h, uint64_t (*read)(ZelkHandle*, T*, uint64_t), int channels, uint64_t& frames,
                   uint64_t& hash) {
    constexpr uint64_t Chunk = 777;
    std::vector<T> buffer(Chunk * 16);
    const size_t width = static_cast<size_t>(channels > 0 && channels <= 16 ? channels : 1);
    frames = 0;
    hash = 1469598103934665603ull;
    for (uint64_t n; frames < 100000000 && (n = read(h, buffer.data(), Chunk)) > 0;) {
        hash = Fnv(hash, buffer.data(), static_cast<size_t>(n) * width * sizeof(T));
        frames += n;
    }
}

Result ReadCase(const Case& c) {
    Result r;
    FileInfo info = c.info;
    ZelkHandle* h = Open(c.path.c_str(), &info, c.flags);
    if (!h) return r;
    r.opened = true;
    r.frames = info.frames;
    r.sampleRate = info.sampleRate;
    r.channels = info.channels;
    r.format = info.format;
    FormatInfo names;
    std::memset(&names, 0, sizeof names);
    GetFormatInfo(h, &names);
    r.formatName = names.formatName;
    r.encodingName = names.encodingName;
    ReadAllFrames<int16_t>(h, Reads, info.channels, r.readsFrames, r.readsHash);
    Seek(h, 0);
    ReadAllFrames<float>(h, Readf, info.channels, r.readfFrames, r.readfHash);
    Close(h);
    return r;
}

FileInfo Blank() {
    FileInfo info;
    std::memset(&info, 0, sizeof info);
    return info;
}

FileInfo Raw(uint32_t sampleFormat, int32_t channels) {
    FileInfo info = Blank();
    info.format = FormatTypeRaw | sampleFormat;
    info.channels = channels;
    info.sampleRate = 32000;
    return info;
}

Bytes Noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes bytes(n);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

std::string MediaPath(const std::string& name) { return std::string(ZELK_WM_MEDIA_DIR) + "/" + name; }

// Every format, in every mode it opens in.
std::vector<Case> MakeCases(const TempDir& dir, bool withMediaRuntime) {
    std::vector<Case> cases;
    auto add = [&](const std::string& name, const std::wstring& path, uint32_t flags, FileInfo info = Blank(),
                   bool mediaRuntime = false, bool opens = true) {
        cases.push_back({name, path, flags, info, mediaRuntime, opens});
    };
    const uint32_t modes[] = {OpenModeDefault, OpenModeStream, OpenModeLoad, OpenModeMap};
    const char* modeNames[] = {"default", "stream", "load", "map"};

    Bytes wav16 = SimpleWav(Stored::S16, 2, 20000, {Chunk("cue ", CuePayload({100, 5000}))});
    Bytes wav24 = SimpleWav(Stored::S24, 2, 12000);
    Bytes w64 = Wave64({W64Chunk("fmt ", FmtPayload(Stored::S16, 2)),
                        W64Chunk("data", SampleData(Stored::S16, 2, 15000, 3))});
    auto wav16Path = dir.Write("a16.wav", wav16);
    auto wav24Path = dir.Write("a24.wav", wav24);
    auto w64Path = dir.Write("a.w64", w64);
    for (int m = 0; m < 4; ++m) {
        add(std::string("wav16 ") + modeNames[m], wav16Path, modes[m]);
        add(std::string("wav24 ") + modeNames[m], wav24Path, modes[m]);
        if (m > 0) add(std::string("wave64 ") + modeNames[m], w64Path, modes[m]);
    }
    add("wav u8", dir.Write("u8.wav", SimpleWav(Stored::U8, 1, 30000)), OpenModeDefault);

    FlacSpec spec;
    add("flac", dir.Write("a.flac", EncodeFlac(spec, TestSignal(20000, 2, 16, 7))), OpenModeDefault);

    Bytes brr = Noise(9 * 2000, 11);
    for (size_t b = 0; b < brr.size(); b += 9) brr[b] &= 0xFC; // no end or loop flag before the last block
    add("brr", dir.Write("a.brr", brr), OpenModeDefault);

    Bytes saleae;
    const uint64_t samples = 6000;
    const uint32_t channels = 2;
    const double period = 1.0 / 48000;
    saleae.resize(20);
    std::memcpy(&saleae[0], &samples, 8);
    std::memcpy(&saleae[8], &channels, 4);
    std::memcpy(&saleae[12], &period, 8);
    for (uint64_t i = 0; i < samples * channels; ++i) {
        float v = static_cast<float>((i * 37 % 2001) / 1000.0 - 1.0);
        uint8_t raw[4];
        std::memcpy(raw, &v, 4);
        saleae.insert(saleae.end(), raw, raw + 4);
    }
    add("saleae", dir.Write("a.saleaebin", saleae), OpenModeDefault);

    Bytes wfm(0x114, 0);
    wfm[0] = wfm[1] = 0xA5;
    const int32_t wfmFrames = 20000;
    const float wfmRate = 48000.0f;
    std::memcpy(&wfm[0x1C], &wfmFrames, 4);
    wfm[0x20] = 1;
    std::memcpy(&wfm[0x110], &wfmRate, 4);
    Bytes wfmSamples = Noise(wfmFrames, 13);
    wfm.insert(wfm.end(), wfmSamples.begin(), wfmSamples.end());
    add("wfm", dir.Write("a.wfm", wfm), OpenModeDefault);

    PackedHeader header;
    std::memset(&header, 0, sizeof header);
    std::strcpy(header.name, "take");
    const std::wstring packedPath = dir.WPath("a.kqz");
    EXPECT_EQ(WritePackedFile(packedPath, wav16.data(), static_cast<uint32_t>(wav16.size()), &header), 1);
    add("packed", packedPath, OpenModeDefault);

    auto rawPath = dir.Write("a.pcm", Noise(60001, 17));
    add("raw s16", rawPath, OpenModeDefault, Raw(SampleFormatS16, 2));
    add("raw s24", rawPath, OpenModeStream, Raw(SampleFormatS24, 3));

    if (withMediaRuntime) {
        add("mp3", Widen(MediaPath("mp3.mp3")), OpenModeDefault, Blank(), true);
        add("wma", Widen(MediaPath("wma2.wma")), OpenModeDefault, Blank(), true);
        // Refused by every reader; the media runtime logs why.
        add("junk", dir.Write("junk.bin", Noise(4096, 19)), OpenModeDefault, Blank(), true, false);
    }
    return cases;
}

// Swaps the process-wide log callback between two counting callbacks until stopped.
std::atomic<uint64_t> loggedToFirst{0}, loggedToSecond{0};
void First(const char*, int) { loggedToFirst.fetch_add(1); }
void Second(const char*, int) { loggedToSecond.fetch_add(1); }

class CallbackSwapper {
public:
    CallbackSwapper() {
        SetLogCallback(First);
        thread_ = std::thread([this] {
            for (uint64_t i = 0; !stop_.load(); ++i) {
                SetLogCallback(i % 2 ? First : Second);
                std::this_thread::yield();
            }
            SetLogCallback(First);
        });
    }
    ~CallbackSwapper() {
        stop_.store(true);
        thread_.join();
        SetLogCallback(nullptr);
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

TEST(Threads, EveryFormatInEveryModeReadsAsOnOneThread) {
    TempDir dir;
    const bool withMediaRuntime = NativeRuntime && std::ifstream(MediaPath("ready")).good();
    const std::vector<Case> cases = MakeCases(dir, withMediaRuntime);

    // The built-in readers' answers first; the media runtime is still unloaded.
    std::vector<Result> expected(cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        if (!cases[i].mediaRuntime) expected[i] = ReadCase(cases[i]);

    std::vector<std::vector<Result>> seen(Threads, std::vector<Result>(cases.size() * Rounds));
    {
        CallbackSwapper swapper;
        std::atomic<int> waiting{Threads};
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t)
            threads.emplace_back([&, t] {
                waiting.fetch_sub(1);
                while (waiting.load() > 0) std::this_thread::yield();
                // Thread t starts at case t: at any moment the threads read different files, and
                // the first round opens the media files on several threads at once.
                for (size_t k = 0; k < cases.size() * Rounds; ++k) {
                    size_t i = (static_cast<size_t>(t) + k) % cases.size();
                    seen[t][k] = ReadCase(cases[i]);
                }
            });
        for (auto& t : threads) t.join();
    }

    for (size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].mediaRuntime) expected[i] = ReadCase(cases[i]);
        EXPECT_EQ(expected[i].opened, cases[i].opens) << cases[i].name;
        if (cases[i].opens) {
            EXPECT_GT(expected[i].readsFrames + expected[i].readfFrames, 0u) << cases[i].name;
        }
    }
    int mismatches = 0;
    for (int t = 0; t < Threads; ++t)
        for (size_t k = 0; k < cases.size() * Rounds; ++k) {
            size_t i = (static_cast<size_t>(t) + k) % cases.size();
            if (!(seen[t][k] == expected[i]) && ++mismatches <= 10)
                ADD_FAILURE() << cases[i].name << " on thread " << t << ": " << seen[t][k].Describe()
                              << "\n  alone: " << expected[i].Describe();
        }
    EXPECT_EQ(mismatches, 0);
}

TEST(Threads, EveryMessageReachesOneCallbackWhileItChanges) {
    loggedToFirst = 0;
    loggedToSecond = 0;
    constexpr int Messages = 20000;
    {
        CallbackSwapper swapper;
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([] {
                for (int i = 0; i < Messages; ++i) LogMessage(LogLevelNote, "message %d", i);
            });
        for (auto& t : threads) t.join();
    }
    EXPECT_EQ(loggedToFirst.load() + loggedToSecond.load(), 8u * Messages);
}
