// Reading large WAV files (16-bit and 24-bit stereo, about 100 MB each, and the 16-bit
// one again as RF64) from start to end, to int16 and to float: zelk in its four open
// modes against libsndfile and against a plain loop over a memory-mapped file. Prints
// the time ratios at the end. Files go to $ZELK_BENCH_DIR (default: the temp directory).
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
#include <map>
#include <string>
#include <vector>

#include "bench_files.h"
#include "bench_report.h"
#include "zelk.h"

namespace fs = std::filesystem;

namespace {

using bench_report::Collector;
using bench_report::Ratio;
using bench_report::Register;
using bench_report::Time;

constexpr uint64_t BlockFrames = 65536;
constexpr uint64_t TargetBytes = 100ull << 20;

struct File {
    const char* name;
    unsigned bits;
    bool rf64;
    fs::path path;
};

File files[] = {{"s16_stereo", 16, false, {}}, {"s24_stereo", 24, false, {}}, {"s16_stereo_rf64", 16, true, {}}};

void MakeFile(File& f) {
    const char* dir = std::getenv("ZELK_BENCH_DIR");
    fs::path base = dir ? fs::path(dir) : fs::temp_directory_path() / "zelk-bench";
    f.path = base / (std::string(f.name) + ".wav");
    bench_files::WriteWav(f.path, f.bits, 2, 48000, static_cast<uint32_t>(TargetBytes), 12345, f.rf64);
}

// readOnly: the open and close are left out of the time, which is then the
// reading of frames from an image already in memory (or mapped).
template <typename T>
void ZelkRead(benchmark::State& state, const File& f, uint32_t mode, bool readOnly, uint64_t block = BlockFrames) {
    std::vector<T> buf(block * 2);
    const std::wstring path = f.path.wstring();
    for (auto _ : state) {
        if (readOnly) state.PauseTiming();
        FileInfo info;
        ZelkHandle* h = Open(path.c_str(), &info, mode);
        if (readOnly) state.ResumeTiming();
        if (!h) {
            state.SkipWithError("open failed");
            return;
        }
        uint64_t total = 0, got;
        for (;;) {
            if constexpr (std::is_same<T, float>::value) got = Readf(h, buf.data(), block);
            else got = Reads(h, buf.data(), block);
            if (!got) break;
            total += got;
            benchmark::DoNotOptimize(buf.data());
        }
        if (readOnly) state.PauseTiming();
        Close(h);
        if (readOnly) state.ResumeTiming();
        if (total != static_cast<uint64_t>(info.frames)) state.SkipWithError("short read");
    }
}

template <typename T>
void SndfileRead(benchmark::State& state, const File& f) {
    std::vector<T> buf(BlockFrames * 2);
    for (auto _ : state) {
        SF_INFO info;
        std::memset(&info, 0, sizeof info);
        SNDFILE* s = sf_open(f.path.c_str(), SFM_READ, &info);
        if (!s) {
            state.SkipWithError("sf_open failed");
            return;
        }
        sf_count_t total = 0, got;
        for (;;) {
            if constexpr (std::is_same<T, float>::value) got = sf_readf_float(s, buf.data(), BlockFrames);
            else got = sf_readf_short(s, buf.data(), BlockFrames);
            if (got <= 0) break;
            total += got;
            benchmark::DoNotOptimize(buf.data());
        }
        sf_close(s);
        if (total != info.frames) state.SkipWithError("short read");
    }
}

// What a host could write itself over a mapped file with a known header,
// compiled to vectorise where the compiler can.
template <typename T>
__attribute__((optimize("O3"))) void MappedLoop(benchmark::State& state, const File& f, bool readOnly,
                                                uint64_t block = BlockFrames) {
    std::vector<T> buf(block * 2);
    for (auto _ : state) {
        if (readOnly) state.PauseTiming();
        const int fd = open(f.path.c_str(), O_RDONLY);
        struct stat st;
        fstat(fd, &st);
        const size_t size = static_cast<size_t>(st.st_size);
        void* view = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (readOnly) state.ResumeTiming();
        const uint64_t header = bench_files::WavHeaderBytes(f.rf64);
        const uint8_t* data = static_cast<const uint8_t*>(view) + header;
        const uint64_t sampleBytes = f.bits / 8;
        const uint64_t samples = (size - header) / sampleBytes;
        for (uint64_t at = 0; at < samples; at += block * 2) {
            const uint64_t n = samples - at < block * 2 ? samples - at : block * 2;
            const uint8_t* src = data + at * sampleBytes;
            T* dst = buf.data();
            if (f.bits == 16) {
                if constexpr (std::is_same<T, float>::value) {
                    for (uint64_t i = 0; i < n; ++i) {
                        int16_t v;
                        std::memcpy(&v, src + 2 * i, 2);
                        dst[i] = v * (1.0f / 32768.0f);
                    }
                } else {
                    std::memcpy(dst, src, n * 2);
                }
            } else if constexpr (std::is_same<T, float>::value) {
                for (uint64_t i = 0; i < n; ++i) {
                    const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(src[3 * i]) << 8 |
                                                           static_cast<uint32_t>(src[3 * i + 1]) << 16 |
                                                           static_cast<uint32_t>(src[3 * i + 2]) << 24);
                    dst[i] = static_cast<float>(v) * (1.0f / 2147483648.0f);
                }
            }
            benchmark::DoNotOptimize(buf.data());
        }
        if (readOnly) state.PauseTiming();
        munmap(view, size);
        close(fd);
        if (readOnly) state.ResumeTiming();
    }
}

struct Mode {
    const char* name;
    uint32_t flags;
};
const Mode modes[] = {{"default", OpenModeDefault}, {"stream", OpenModeStream}, {"load", OpenModeLoad}, {"map", OpenModeMap}};


template <typename T, int file, int mode, bool readOnly>
void ZelkCase(benchmark::State& s) { ZelkRead<T>(s, files[file], modes[mode].flags, readOnly); }
template <typename T, int file>
void SndCase(benchmark::State& s) { SndfileRead<T>(s, files[file]); }
template <typename T, int file, bool readOnly>
void LoopCase(benchmark::State& s) { MappedLoop<T>(s, files[file], readOnly); }

// Small blocks, where the cost of each call shows.
const uint64_t smallBlocks[] = {256, 4096};
template <typename T, int file, int block>
void SmallMapCase(benchmark::State& s) { ZelkRead<T>(s, files[file], OpenModeMap, true, smallBlocks[block]); }
template <typename T, int file, int block>
void SmallLoopCase(benchmark::State& s) { MappedLoop<T>(s, files[file], true, smallBlocks[block]); }

template <typename T, int file>
void RegisterCase(const std::string& prefix) {
    Register(prefix + "/zelk_default", ZelkCase<T, file, 0, false>);
    Register(prefix + "/zelk_stream", ZelkCase<T, file, 1, false>);
    Register(prefix + "/zelk_load", ZelkCase<T, file, 2, false>);
    Register(prefix + "/zelk_map", ZelkCase<T, file, 3, false>);
    Register(prefix + "/libsndfile", SndCase<T, file>);
    Register(prefix + "/mapped_loop", LoopCase<T, file, false>);
    Register(prefix + "/reads_zelk_load", ZelkCase<T, file, 2, true>);
    Register(prefix + "/reads_zelk_map", ZelkCase<T, file, 3, true>);
    Register(prefix + "/reads_mapped_loop", LoopCase<T, file, true>);
    Register(prefix + "/reads_zelk_map_b256", SmallMapCase<T, file, 0>);
    Register(prefix + "/reads_mapped_loop_b256", SmallLoopCase<T, file, 0>);
    Register(prefix + "/reads_zelk_map_b4096", SmallMapCase<T, file, 1>);
    Register(prefix + "/reads_mapped_loop_b4096", SmallLoopCase<T, file, 1>);
}


} // namespace

int main(int argc, char** argv) {
    for (File& f : files) MakeFile(f);
    // zelk serves no 16-bit read of 24-bit data, so that case is not measured.
    const char* cases[] = {"s16_stereo_to_int16", "s16_stereo_to_float", "s24_stereo_to_float",
                           "rf64_s16_stereo_to_int16"};
    RegisterCase<int16_t, 0>(cases[0]);
    RegisterCase<float, 0>(cases[1]);
    RegisterCase<float, 1>(cases[2]);
    RegisterCase<int16_t, 2>(cases[3]);
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    std::printf("\nWhole open, read and close, against libsndfile and the mapped loop:\n");
    std::printf("%-26s %-8s %10s %10s %8s %10s %8s\n", "case", "mode", "zelk ms", "sndfile", "ratio", "map loop",
                "ratio");
    for (const char* c : cases) {
        const std::string prefix = c;
        const double snd = Time(prefix + "/libsndfile"), loop = Time(prefix + "/mapped_loop");
        for (const Mode& m : modes) {
            const double z = Time(prefix + "/zelk_" + m.name);
            std::printf("%-26s %-8s %10.2f %10.2f %8.2f %10.2f %8.2f\n", c, m.name, z, snd, Ratio(z, snd), loop,
                        Ratio(z, loop));
        }
    }
    std::printf("\nReading only (open and close not timed), against the mapped loop:\n");
    std::printf("%-26s %-8s %10s %10s %8s\n", "case", "mode", "zelk ms", "map loop", "ratio");
    for (const char* c : cases) {
        const std::string prefix = c;
        const double loop = Time(prefix + "/reads_mapped_loop");
        for (const char* m : {"load", "map"}) {
            const double z = Time(prefix + "/reads_zelk_" + m);
            std::printf("%-26s %-8s %10.2f %10.2f %8.2f\n", c, m, z, loop, Ratio(z, loop));
        }
    }
    std::printf("\nRF64 against the same samples as RIFF WAVE, 16-bit to int16:\n");
    std::printf("%-26s %10s %10s %8s\n", "mode", "rf64 ms", "riff ms", "ratio");
    for (const Mode& m : modes) {
        const std::string key = std::string("/zelk_") + m.name;
        const double r = Time(std::string(cases[3]) + key), w = Time(std::string(cases[0]) + key);
        std::printf("%-26s %10.2f %10.2f %8.2f\n", m.name, r, w, Ratio(r, w));
    }
    std::printf("\nReading only, mapped, in small blocks, against the mapped loop:\n");
    std::printf("%-26s %-8s %10s %10s %8s\n", "case", "frames", "zelk ms", "map loop", "ratio");
    for (const char* c : cases) {
        const std::string prefix = c;
        for (uint64_t b : smallBlocks) {
            const std::string tag = "_b" + std::to_string(b);
            const double z = Time(prefix + "/reads_zelk_map" + tag), loop = Time(prefix + "/reads_mapped_loop" + tag);
            std::printf("%-26s %-8llu %10.2f %10.2f %8.2f\n", c, static_cast<unsigned long long>(b), z, loop,
                        Ratio(z, loop));
        }
    }
    return 0;
}
