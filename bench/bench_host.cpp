// Reading as hosts read: a sample player streaming large files in small blocks,
// an instrument opening thousands of short samples at load, and a whole file
// loaded at once. zelk against libsndfile and against the least a host could do
// itself (the limit readers). Prints one table of ratios at the end; pass
// --benchmark_repetitions=N to take the best of N. Files go to $ZELK_BENCH_DIR
// (default: the temp directory).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "bench_files.h"
#include "zelk.h"

namespace fs = std::filesystem;

namespace {

struct Wav {
    unsigned bits;
    unsigned channels;
    uint32_t dataBytes;
};

constexpr Wav Big16 = {16, 2, 115u << 20};
constexpr Wav Big24 = {24, 2, 100u << 20};
constexpr Wav Big8 = {8, 1, 29u << 20};
constexpr Wav Small16 = {16, 2, 8820 * 4}; // 0.2 s at 44.1 kHz
constexpr int SmallCount = 2000;

fs::path BaseDir() {
    const char* dir = std::getenv("ZELK_BENCH_DIR");
    return (dir ? fs::path(dir) : fs::temp_directory_path() / "zelk-bench") / "host";
}

fs::path MakeWav(const fs::path& path, const Wav& w, uint32_t seed) {
    bench_files::WriteWav(path, w.bits, w.channels, 44100, w.dataBytes, seed);
    return path;
}

struct Source {
    Wav wav;
    std::vector<fs::path> paths;
};

Source big16, big24, big8, small16;

void MakeFiles() {
    const fs::path base = BaseDir();
    big16 = {Big16, {MakeWav(base / "s16_stereo.wav", Big16, 12345)}};
    big24 = {Big24, {MakeWav(base / "s24_stereo.wav", Big24, 54321)}};
    big8 = {Big8, {MakeWav(base / "u8_mono.wav", Big8, 777)}};
    small16.wav = Small16;
    for (int i = 0; i < SmallCount; ++i)
        small16.paths.push_back(MakeWav(base / "small" / ("s" + std::to_string(i) + ".wav"), Small16, 1000u + i));
}

uint64_t FramesOf(const Source& s) {
    const uint64_t frameBytes = s.wav.channels * s.wav.bits / 8;
    return s.wav.dataBytes / frameBytes * s.paths.size();
}

template <typename T>
void ZelkRead(benchmark::State& state, const Source& s, uint32_t mode, uint64_t block) {
    std::vector<T> buf(block * s.wav.channels);
    std::vector<std::wstring> paths;
    for (const fs::path& p : s.paths) paths.push_back(p.wstring());
    for (auto _ : state) {
        uint64_t total = 0;
        for (const std::wstring& path : paths) {
            FileInfo info;
            ZelkHandle* h = Open(path.c_str(), &info, mode);
            if (!h) {
                state.SkipWithError("open failed");
                return;
            }
            for (;;) {
                uint64_t got;
                if constexpr (std::is_same<T, float>::value) got = Readf(h, buf.data(), block);
                else got = Reads(h, buf.data(), block);
                if (!got) break;
                total += got;
                benchmark::DoNotOptimize(buf.data());
            }
            Close(h);
        }
        if (total != FramesOf(s)) state.SkipWithError("short read");
    }
}

// Open and close only, nothing read: what the open costs.
void ZelkOpenClose(benchmark::State& state, const Source& s, uint32_t mode) {
    const std::wstring path = s.paths.front().wstring();
    for (auto _ : state) {
        FileInfo info;
        ZelkHandle* h = Open(path.c_str(), &info, mode);
        if (!h) {
            state.SkipWithError("open failed");
            return;
        }
        Close(h);
    }
}

template <typename T>
void SndfileRead(benchmark::State& state, const Source& s, uint64_t block) {
    std::vector<T> buf(block * s.wav.channels);
    for (auto _ : state) {
        uint64_t total = 0;
        for (const fs::path& p : s.paths) {
            SF_INFO info;
            std::memset(&info, 0, sizeof info);
            SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
            if (!f) {
                state.SkipWithError("sf_open failed");
                return;
            }
            for (;;) {
                sf_count_t got;
                if constexpr (std::is_same<T, float>::value)
                    got = sf_readf_float(f, buf.data(), static_cast<sf_count_t>(block));
                else got = sf_readf_short(f, buf.data(), static_cast<sf_count_t>(block));
                if (got <= 0) break;
                total += static_cast<uint64_t>(got);
                benchmark::DoNotOptimize(buf.data());
            }
            sf_close(f);
        }
        if (total != FramesOf(s)) state.SkipWithError("short read");
    }
}

// One block of stored samples into the host's buffer, compiled to vectorise.
template <typename T>
__attribute__((optimize("O3"))) void Convert(const uint8_t* src, T* dst, uint64_t n, unsigned bits) {
    if (bits == 16) {
        if constexpr (std::is_same<T, float>::value) {
            for (uint64_t i = 0; i < n; ++i) {
                int16_t v;
                std::memcpy(&v, src + 2 * i, 2);
                dst[i] = v * (1.0f / 32768.0f);
            }
        } else {
            std::memcpy(dst, src, n * 2);
        }
    } else if (bits == 8) {
        if constexpr (!std::is_same<T, float>::value)
            for (uint64_t i = 0; i < n; ++i) dst[i] = static_cast<int16_t>((src[i] - 128) << 8);
    } else if constexpr (std::is_same<T, float>::value) {
        for (uint64_t i = 0; i < n; ++i) {
            const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(src[3 * i]) << 8 |
                                                   static_cast<uint32_t>(src[3 * i + 1]) << 16 |
                                                   static_cast<uint32_t>(src[3 * i + 2]) << 24);
            dst[i] = static_cast<float>(v) * (1.0f / 2147483648.0f);
        }
    }
}

template <typename T>
void ConvertAll(const uint8_t* data, uint64_t bytes, const Wav& w, T* buf, uint64_t block) {
    const uint64_t sampleBytes = w.bits / 8;
    const uint64_t samples = bytes / sampleBytes;
    const uint64_t step = block * w.channels;
    for (uint64_t at = 0; at < samples; at += step) {
        const uint64_t n = samples - at < step ? samples - at : step;
        Convert<T>(data + at * sampleBytes, buf, n, w.bits);
        benchmark::DoNotOptimize(buf);
    }
}

// Limit: a mapped file with a known 44-byte header, converted block by block.
template <typename T>
void MappedLoop(benchmark::State& state, const Source& s, uint64_t block) {
    std::vector<T> buf(block * s.wav.channels);
    for (auto _ : state) {
        for (const fs::path& p : s.paths) {
            const int fd = open(p.c_str(), O_RDONLY);
            struct stat st;
            fstat(fd, &st);
            const size_t size = static_cast<size_t>(st.st_size);
            void* view = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
            ConvertAll<T>(static_cast<const uint8_t*>(view) + 44, size - 44, s.wav, buf.data(), block);
            munmap(view, size);
            close(fd);
        }
    }
}

// New memory as a host in a hurry would take it: large blocks on 2 MiB boundaries,
// offered to transparent huge pages, so filling them costs a fault per 2 MiB.
void* NewImage(size_t size) {
    constexpr size_t Large = size_t(2) << 20;
    if (size < Large) return std::malloc(size);
    void* p = std::aligned_alloc(Large, (size + Large - 1) / Large * Large);
    if (p) madvise(p, (size + Large - 1) / Large * Large, MADV_HUGEPAGE);
    return p;
}

// Limit: open, read the whole file in one call into new memory, close, convert
// block by block. convert false: the reading alone.
template <typename T>
void WholeRead(benchmark::State& state, const Source& s, uint64_t block, bool convert) {
    std::vector<T> buf(block * s.wav.channels);
    for (auto _ : state) {
        for (const fs::path& p : s.paths) {
            const int fd = open(p.c_str(), O_RDONLY);
            struct stat st;
            fstat(fd, &st);
            const size_t size = static_cast<size_t>(st.st_size);
            auto* image = static_cast<uint8_t*>(NewImage(size));
            size_t got = 0;
            while (got < size) {
                const ssize_t r = read(fd, image + got, size - got);
                if (r <= 0) break;
                got += static_cast<size_t>(r);
            }
            close(fd);
            if (convert) ConvertAll<T>(image + 44, got - 44, s.wav, buf.data(), block);
            benchmark::DoNotOptimize(image);
            std::free(image);
        }
    }
}

std::map<std::string, double> times; // benchmark name -> best ms per iteration

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            const std::string key = r.run_name.function_name;
            const double t = r.GetAdjustedRealTime();
            if (!times.count(key) || t < times[key]) times[key] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void Register(const std::string& name, std::function<void(benchmark::State&)> fn) {
    benchmark::RegisterBenchmark(name.c_str(), [fn](benchmark::State& st) { fn(st); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

double Time(const std::string& key) { return times.count(key) ? times[key] : 0.0; }
double Ratio(double a, double b) { return a > 0 && b > 0 ? a / b : 0.0; }

struct Row {
    std::string label, zelk, sndfile, limit, limitName;
};
std::vector<Row> rows;

const char* ModeName(uint32_t mode) {
    switch (mode) {
    case OpenModeStream: return "stream";
    case OpenModeLoad: return "load";
    case OpenModeMap: return "map";
    default: return "default";
    }
}

template <typename T>
void StreamCase(const char* what, const Source& s, uint64_t block, std::initializer_list<uint32_t> modes) {
    const std::string prefix = std::string(what) + "/" + std::to_string(block);
    Register(prefix + "/libsndfile", [&s, block](benchmark::State& st) { SndfileRead<T>(st, s, block); });
    Register(prefix + "/mapped_loop", [&s, block](benchmark::State& st) { MappedLoop<T>(st, s, block); });
    for (uint32_t mode : modes) {
        const std::string z = prefix + "/zelk_" + ModeName(mode);
        Register(z, [&s, mode, block](benchmark::State& st) { ZelkRead<T>(st, s, mode, block); });
        rows.push_back({std::string(what) + ", " + ModeName(mode) + ", " + std::to_string(block), z,
                        prefix + "/libsndfile", prefix + "/mapped_loop", "mapped loop"});
    }
}

template <typename T>
void SmallCase(uint64_t block) {
    const std::string prefix = "small_files/" + std::to_string(block);
    Register(prefix + "/libsndfile", [block](benchmark::State& st) { SndfileRead<T>(st, small16, block); });
    Register(prefix + "/whole_read",
             [block](benchmark::State& st) { WholeRead<T>(st, small16, block, true); });
    for (uint32_t mode : {OpenModeDefault, OpenModeMap}) {
        const std::string z = prefix + "/zelk_" + ModeName(mode);
        Register(z, [mode, block](benchmark::State& st) { ZelkRead<T>(st, small16, mode, block); });
        rows.push_back({std::to_string(SmallCount) + " small files, " + ModeName(mode) + ", " + std::to_string(block),
                        z, prefix + "/libsndfile", prefix + "/whole_read", "whole read"});
    }
}

void LoadCase() {
    const uint64_t block = 4096;
    Register("load/zelk_load", [](benchmark::State& st) { ZelkRead<int16_t>(st, big16, OpenModeLoad, block); });
    Register("load/zelk_open_close", [](benchmark::State& st) { ZelkOpenClose(st, big16, OpenModeLoad); });
    Register("load/libsndfile", [](benchmark::State& st) { SndfileRead<int16_t>(st, big16, block); });
    Register("load/whole_read", [](benchmark::State& st) { WholeRead<int16_t>(st, big16, block, true); });
    Register("load/whole_read_only", [](benchmark::State& st) { WholeRead<int16_t>(st, big16, block, false); });
    Register("load/mapped_loop", [](benchmark::State& st) { MappedLoop<int16_t>(st, big16, block); });
    rows.push_back({"16-bit -> int16, load, 4096", "load/zelk_load", "load/libsndfile", "load/whole_read",
                    "whole read"});
    rows.push_back({"  same, mapped loop as limit", "load/zelk_load", "load/libsndfile", "load/mapped_loop",
                    "mapped loop"});
    rows.push_back({"  zelk load: Open+Close only", "load/zelk_open_close", "", "load/whole_read_only",
                    "read only"});
}

} // namespace

int main(int argc, char** argv) {
    MakeFiles();
    for (uint64_t block : {256, 4096}) {
        StreamCase<int16_t>("16-bit -> int16", big16, block, {OpenModeDefault, OpenModeStream});
        StreamCase<float>("16-bit -> float", big16, block, {OpenModeDefault, OpenModeStream});
        StreamCase<float>("24-bit -> float", big24, block, {OpenModeDefault, OpenModeStream});
        StreamCase<int16_t>("8-bit -> int16", big8, block, {OpenModeDefault, OpenModeStream});
    }
    StreamCase<int16_t>("16-bit -> int16", big16, 4096, {OpenModeMap});
    SmallCase<int16_t>(4096);
    SmallCase<int16_t>(256);
    LoadCase();

    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    std::printf("\n%-36s %9s %9s %8s  %-12s %9s %8s\n", "case (mode, block frames)", "zelk ms", "sndfile",
                "zelk/snd", "limit", "limit ms", "zelk/lim");
    for (const Row& r : rows) {
        const double z = Time(r.zelk), snd = r.sndfile.empty() ? 0.0 : Time(r.sndfile), lim = Time(r.limit);
        std::printf("%-36s %9.2f %9.2f %8.2f  %-12s %9.2f %8.2f\n", r.label.c_str(), z, snd, Ratio(z, snd),
                    r.limitName.c_str(), lim, Ratio(z, lim));
    }
    return 0;
}
