// Reading a large CAF file (16-bit big-endian stereo, about 100 MB) from start to end to int16:
// zelk in its four open modes against libsndfile and against a plain loop over a memory-mapped
// file that swaps the bytes itself. Prints the time ratios at the end. The file goes to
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

constexpr uint64_t BlockFrames = 65536;
constexpr uint64_t DataBytes = 100ull << 20;
// "caff" header, 'desc' chunk (12 + 32), 'data' header (12) and its edit count (4).
constexpr uint64_t HeaderBytes = 8 + 44 + 16;

fs::path filePath;

void PutBig(std::ofstream& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.put(static_cast<char>(v >> (8 * i)));
}

void MakeFile() {
    const char* dir = std::getenv("ZELK_BENCH_DIR");
    const fs::path base = dir ? fs::path(dir) : fs::temp_directory_path() / "zelk-bench";
    filePath = base / "s16be_stereo.caf";
    std::error_code ec;
    if (fs::exists(filePath, ec) && fs::file_size(filePath, ec) == HeaderBytes + DataBytes) return;
    fs::create_directories(base);
    std::ofstream out(filePath, std::ios::binary | std::ios::trunc);
    out.write("caff", 4);
    PutBig(out, 0x00010000, 4);
    out.write("desc", 4);
    PutBig(out, 32, 8);
    const double rate = 48000;
    uint64_t rateBits;
    std::memcpy(&rateBits, &rate, 8);
    PutBig(out, rateBits, 8);
    out.write("lpcm", 4);
    for (uint32_t v : {0u, 4u, 1u, 2u, 16u}) PutBig(out, v, 4); // flags, bytes and frames per packet, channels, bits
    out.write("data", 4);
    PutBig(out, DataBytes + 4, 8);
    PutBig(out, 0, 4);
    std::vector<char> block(1 << 20);
    uint32_t x = 12345;
    for (uint64_t left = DataBytes; left > 0;) {
        const uint64_t n = left < block.size() ? left : block.size();
        for (uint64_t i = 0; i < n; ++i) {
            x = x * 1664525u + 1013904223u;
            block[i] = static_cast<char>(x >> 24);
        }
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

// readOnly: the open and close are left out of the time.
void ZelkRead(benchmark::State& state, uint32_t mode, bool readOnly) {
    std::vector<int16_t> buf(BlockFrames * 2);
    const std::wstring path = filePath.wstring();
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
        while ((got = Reads(h, buf.data(), BlockFrames)) > 0) {
            total += got;
            benchmark::DoNotOptimize(buf.data());
        }
        if (readOnly) state.PauseTiming();
        Close(h);
        if (readOnly) state.ResumeTiming();
        if (total != static_cast<uint64_t>(info.frames)) state.SkipWithError("short read");
    }
}

void SndfileRead(benchmark::State& state) {
    std::vector<int16_t> buf(BlockFrames * 2);
    for (auto _ : state) {
        SF_INFO info;
        std::memset(&info, 0, sizeof info);
        SNDFILE* s = sf_open(filePath.c_str(), SFM_READ, &info);
        if (!s) {
            state.SkipWithError("sf_open failed");
            return;
        }
        sf_count_t total = 0, got;
        while ((got = sf_readf_short(s, buf.data(), BlockFrames)) > 0) {
            total += got;
            benchmark::DoNotOptimize(buf.data());
        }
        sf_close(s);
        if (total != info.frames) state.SkipWithError("short read");
    }
}

// What a host could write itself over a mapped file with a known header: the swap of each
// big-endian sample, compiled to vectorise.
__attribute__((optimize("O3"))) void MappedLoop(benchmark::State& state, bool readOnly) {
    std::vector<int16_t> buf(BlockFrames * 2);
    for (auto _ : state) {
        if (readOnly) state.PauseTiming();
        const int fd = open(filePath.c_str(), O_RDONLY);
        struct stat st;
        fstat(fd, &st);
        const size_t size = static_cast<size_t>(st.st_size);
        void* view = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (readOnly) state.ResumeTiming();
        const uint8_t* data = static_cast<const uint8_t*>(view) + HeaderBytes;
        const uint64_t samples = (size - HeaderBytes) / 2;
        for (uint64_t at = 0; at < samples; at += BlockFrames * 2) {
            const uint64_t n = samples - at < BlockFrames * 2 ? samples - at : BlockFrames * 2;
            const uint8_t* src = data + at * 2;
            int16_t* dst = buf.data();
            for (uint64_t i = 0; i < n; ++i)
                dst[i] = static_cast<int16_t>(static_cast<uint16_t>(src[2 * i] << 8 | src[2 * i + 1]));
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


template <int mode, bool readOnly>
void ZelkCase(benchmark::State& s) { ZelkRead(s, modes[mode].flags, readOnly); }
template <bool readOnly>
void LoopCase(benchmark::State& s) { MappedLoop(s, readOnly); }


} // namespace

int main(int argc, char** argv) {
    MakeFile();
    const std::string c = "caf_s16be_stereo_to_int16";
    Register(c + "/zelk_default", ZelkCase<0, false>);
    Register(c + "/zelk_stream", ZelkCase<1, false>);
    Register(c + "/zelk_load", ZelkCase<2, false>);
    Register(c + "/zelk_map", ZelkCase<3, false>);
    Register(c + "/libsndfile", SndfileRead);
    Register(c + "/mapped_loop", LoopCase<false>);
    Register(c + "/reads_zelk_load", ZelkCase<2, true>);
    Register(c + "/reads_zelk_map", ZelkCase<3, true>);
    Register(c + "/reads_mapped_loop", LoopCase<true>);
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    std::printf("\nWhole open, read and close, against libsndfile and the mapped loop:\n");
    std::printf("%-26s %-8s %10s %10s %8s %10s %8s\n", "case", "mode", "zelk ms", "sndfile", "ratio", "map loop",
                "ratio");
    const double snd = Time(c + "/libsndfile"), loop = Time(c + "/mapped_loop");
    for (const Mode& m : modes) {
        const double z = Time(c + "/zelk_" + m.name);
        std::printf("%-26s %-8s %10.2f %10.2f %8.2f %10.2f %8.2f\n", c.c_str(), m.name, z, snd, Ratio(z, snd), loop,
                    Ratio(z, loop));
    }
    std::printf("\nReading only (open and close not timed), against the mapped loop:\n");
    std::printf("%-26s %-8s %10s %10s %8s\n", "case", "mode", "zelk ms", "map loop", "ratio");
    const double readLoop = Time(c + "/reads_mapped_loop");
    for (const char* m : {"load", "map"}) {
        const double z = Time(c + "/reads_zelk_" + m);
        std::printf("%-26s %-8s %10.2f %10.2f %8.2f\n", c.c_str(), m, z, readLoop, Ratio(z, readLoop));
    }
    return 0;
}
