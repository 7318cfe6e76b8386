// Reading two large AIFF files (big-endian 16-bit and 24-bit stereo, about 100 MB each) in
// blocks of 256 and 4096 frames, 16-bit to int16 and 24-bit to float: zelk against libsndfile
// and against a plain loop over a memory-mapped file that swaps the same bytes. Only the reads
// are timed (open and close are not). Prints the time ratios at the end. Files go to
// $ZELK_BENCH_DIR (default: the temp directory).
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
#include <system_error>
#include <vector>

#include "bench_report.h"
#include "zelk.h"

namespace fs = std::filesystem;

namespace {

using bench_report::Collector;
using bench_report::Ratio;
using bench_report::Register;
using bench_report::Time;

constexpr uint64_t TargetBytes = 100ull << 20;
constexpr uint64_t DataOffset = 54; // FORM header, an 18-byte COMM, the SSND header and its two fields

struct File {
    const char* name;
    unsigned bits;
    fs::path path;
};

File files[] = {{"s16_stereo", 16, {}}, {"s24_stereo", 24, {}}};

void Put(std::ofstream& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.put(static_cast<char>(v >> (8 * i)));
}

void MakeFile(File& f) {
    const char* dir = std::getenv("ZELK_BENCH_DIR");
    const fs::path base = dir ? fs::path(dir) : fs::temp_directory_path() / "zelk-bench";
    f.path = base / (std::string(f.name) + ".aiff");
    const uint32_t frameBytes = 2 * f.bits / 8;
    const uint32_t frames = static_cast<uint32_t>(TargetBytes / frameBytes);
    const uint32_t dataBytes = frames * frameBytes;
    std::error_code ec;
    if (fs::exists(f.path, ec) && fs::file_size(f.path, ec) == DataOffset + dataBytes) return;
    fs::create_directories(base);
    std::ofstream out(f.path, std::ios::binary | std::ios::trunc);
    out.write("FORM", 4);
    Put(out, DataOffset - 8 + dataBytes, 4);
    out.write("AIFFCOMM", 8);
    Put(out, 18, 4);
    Put(out, 2, 2);
    Put(out, frames, 4);
    Put(out, f.bits, 2);
    Put(out, 16383 + 15, 2); // 48000 Hz as an 80-bit extended
    Put(out, 48000ull << 48, 8);
    out.write("SSND", 4);
    Put(out, 8 + dataBytes, 4);
    Put(out, 0, 8);
    std::vector<char> block(1 << 20);
    uint32_t x = 12345;
    for (uint32_t left = dataBytes; left > 0;) {
        const uint32_t n = left < block.size() ? left : static_cast<uint32_t>(block.size());
        for (uint32_t i = 0; i < n; ++i) {
            x = x * 1664525u + 1013904223u;
            block[i] = static_cast<char>(x >> 24);
        }
        out.write(block.data(), n);
        left -= n;
    }
}

template <typename T>
uint64_t ReadBlock(ZelkHandle* h, T* buf, uint64_t block) {
    if constexpr (std::is_same<T, float>::value) return Readf(h, buf, block);
    else return Reads(h, buf, block);
}

template <typename T>
void ZelkRead(benchmark::State& state, const File& f, uint32_t mode, uint64_t block) {
    std::vector<T> buf(block * 2);
    const std::wstring path = f.path.wstring();
    for (auto _ : state) {
        state.PauseTiming();
        FileInfo info;
        ZelkHandle* h = Open(path.c_str(), &info, mode);
        state.ResumeTiming();
        if (!h) {
            state.SkipWithError("open failed");
            return;
        }
        uint64_t total = 0, got;
        while ((got = ReadBlock(h, buf.data(), block)) > 0) {
            total += got;
            benchmark::DoNotOptimize(buf.data());
        }
        state.PauseTiming();
        Close(h);
        state.ResumeTiming();
        if (total != static_cast<uint64_t>(info.frames)) state.SkipWithError("short read");
    }
}

template <typename T>
void SndfileRead(benchmark::State& state, const File& f, uint64_t block) {
    std::vector<T> buf(block * 2);
    for (auto _ : state) {
        state.PauseTiming();
        SF_INFO info;
        std::memset(&info, 0, sizeof info);
        SNDFILE* s = sf_open(f.path.c_str(), SFM_READ, &info);
        state.ResumeTiming();
        if (!s) {
            state.SkipWithError("sf_open failed");
            return;
        }
        sf_count_t total = 0, got;
        for (;;) {
            if constexpr (std::is_same<T, float>::value) got = sf_readf_float(s, buf.data(), block);
            else got = sf_readf_short(s, buf.data(), block);
            if (got <= 0) break;
            total += got;
            benchmark::DoNotOptimize(buf.data());
        }
        state.PauseTiming();
        sf_close(s);
        state.ResumeTiming();
        if (total != info.frames) state.SkipWithError("short read");
    }
}

// What a host could write itself over a mapped file with a known header: the swap and
// conversion in one loop, compiled to vectorise where the compiler can.
template <typename T>
__attribute__((optimize("O3"))) void MappedLoop(benchmark::State& state, const File& f, uint64_t block) {
    std::vector<T> buf(block * 2);
    for (auto _ : state) {
        state.PauseTiming();
        const int fd = open(f.path.c_str(), O_RDONLY);
        struct stat st;
        fstat(fd, &st);
        const size_t size = static_cast<size_t>(st.st_size);
        void* view = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        state.ResumeTiming();
        const uint8_t* data = static_cast<const uint8_t*>(view) + DataOffset;
        const uint64_t sampleBytes = f.bits / 8;
        const uint64_t samples = (size - DataOffset) / sampleBytes;
        for (uint64_t at = 0; at < samples; at += block * 2) {
            const uint64_t n = samples - at < block * 2 ? samples - at : block * 2;
            const uint8_t* src = data + at * sampleBytes;
            T* dst = buf.data();
            if constexpr (std::is_same<T, float>::value) {
                for (uint64_t i = 0; i < n; ++i) {
                    const uint32_t v = static_cast<uint32_t>(src[3 * i]) << 24 |
                                       static_cast<uint32_t>(src[3 * i + 1]) << 16 |
                                       static_cast<uint32_t>(src[3 * i + 2]) << 8;
                    dst[i] = static_cast<float>(static_cast<int32_t>(v)) * (1.0f / 2147483648.0f);
                }
            } else {
                for (uint64_t i = 0; i < n; ++i)
                    dst[i] = static_cast<int16_t>(static_cast<uint16_t>(src[2 * i] << 8 | src[2 * i + 1]));
            }
            benchmark::DoNotOptimize(buf.data());
        }
        state.PauseTiming();
        munmap(view, size);
        close(fd);
        state.ResumeTiming();
    }
}

struct Mode {
    const char* name;
    uint32_t flags;
};
const Mode modes[] = {{"default", OpenModeDefault}, {"load", OpenModeLoad}, {"map", OpenModeMap}};
const uint64_t blocks[] = {256, 4096};


template <typename T, int file, int block, int mode>
void ZelkCase(benchmark::State& s) { ZelkRead<T>(s, files[file], modes[mode].flags, blocks[block]); }
template <typename T, int file, int block>
void SndCase(benchmark::State& s) { SndfileRead<T>(s, files[file], blocks[block]); }
template <typename T, int file, int block>
void LoopCase(benchmark::State& s) { MappedLoop<T>(s, files[file], blocks[block]); }

template <typename T, int file, int block>
void RegisterCase(const std::string& prefix) {
    const std::string tag = "_b" + std::to_string(blocks[block]);
    Register(prefix + "/zelk_default" + tag, ZelkCase<T, file, block, 0>);
    Register(prefix + "/zelk_load" + tag, ZelkCase<T, file, block, 1>);
    Register(prefix + "/zelk_map" + tag, ZelkCase<T, file, block, 2>);
    Register(prefix + "/libsndfile" + tag, SndCase<T, file, block>);
    Register(prefix + "/mapped_loop" + tag, LoopCase<T, file, block>);
}


} // namespace

int main(int argc, char** argv) {
    for (File& f : files) MakeFile(f);
    const char* cases[] = {"aiff_s16_stereo_to_int16", "aiff_s24_stereo_to_float"};
    RegisterCase<int16_t, 0, 0>(cases[0]);
    RegisterCase<int16_t, 0, 1>(cases[0]);
    RegisterCase<float, 1, 0>(cases[1]);
    RegisterCase<float, 1, 1>(cases[1]);
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    std::printf("\nReading only (open and close not timed), against the mapped loop and libsndfile:\n");
    std::printf("%-26s %-6s %-8s %9s %9s %7s %9s %7s\n", "case", "frames", "mode", "zelk ms", "map loop", "ratio",
                "sndfile", "ratio");
    for (const char* c : cases) {
        for (uint64_t b : blocks) {
            const std::string tag = "_b" + std::to_string(b), prefix = c;
            const double loop = Time(prefix + "/mapped_loop" + tag), snd = Time(prefix + "/libsndfile" + tag);
            for (const Mode& m : modes) {
                const double z = Time(prefix + "/zelk_" + m.name + tag);
                std::printf("%-26s %-6llu %-8s %9.2f %9.2f %7.2f %9.2f %7.2f\n", c, static_cast<unsigned long long>(b),
                            m.name, z, loop, Ratio(z, loop), snd, Ratio(z, snd));
            }
        }
    }
    return 0;
}
