// What an open handle costs a host that keeps thousands of them open at once, as a
// disk-streaming sampler does: resident memory per handle and bytes read per open,
// zelk beside libsndfile in the same run. Each figure comes from a child process
// that opens the handles on one file, then (by phase) reads nothing, small blocks or
// large blocks from each: memory is the growth of the
// resident set, bytes read the growth of the process's read count (rchar in
// /proc/self/io), both divided by the handle count. A buffer given back stays in the
// heap, so each phase starts from a fresh child. Files go to $ZELK_BENCH_DIR
// (default: the temp directory). Usage: bench_handles [handles]
#include <FLAC/stream_encoder.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_files.h"
#include "zelk.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned Rate = 44100;

fs::path BaseDir() {
    const char* dir = std::getenv("ZELK_BENCH_DIR");
    return (dir ? fs::path(dir) : fs::temp_directory_path() / "zelk-bench") / "handles";
}

// Two minutes of 16-bit stereo tones under noise at level 5, written once.
fs::path MakeFlac(const fs::path& path) {
    std::error_code ec;
    if (fs::exists(path, ec) && fs::file_size(path, ec) > 0) return path;
    fs::create_directories(path.parent_path());
    FLAC__StreamEncoder* enc = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(enc, 2);
    FLAC__stream_encoder_set_bits_per_sample(enc, 16);
    FLAC__stream_encoder_set_sample_rate(enc, Rate);
    FLAC__stream_encoder_set_compression_level(enc, 5);
    FLAC__stream_encoder_init_file(enc, path.string().c_str(), nullptr, nullptr);
    const uint64_t frames = 120ull * Rate;
    std::vector<FLAC__int32> block(2 * 4096);
    uint32_t x = 99;
    for (uint64_t done = 0; done < frames; done += 4096) {
        const uint64_t n = frames - done < 4096 ? frames - done : 4096;
        for (uint64_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(done + i) / Rate;
            x = x * 1664525u + 1013904223u;
            const double noise = (static_cast<int32_t>(x) >> 20) / 2048.0 * 0.02;
            block[2 * i] = static_cast<FLAC__int32>(9000 * std::sin(2 * M_PI * 220 * t) + 8000 * noise);
            block[2 * i + 1] = static_cast<FLAC__int32>(7000 * std::sin(2 * M_PI * 331 * t) + 8000 * noise);
        }
        FLAC__stream_encoder_process_interleaved(enc, block.data(), static_cast<uint32_t>(n));
    }
    FLAC__stream_encoder_finish(enc);
    FLAC__stream_encoder_delete(enc);
    return path;
}

uint64_t ResidentBytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%lu %lu", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<uint64_t>(resident) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

uint64_t BytesReadSoFar() {
    FILE* f = std::fopen("/proc/self/io", "r");
    unsigned long long rchar = 0;
    if (f) {
        if (std::fscanf(f, "rchar: %llu", &rchar) != 1) rchar = 0;
        std::fclose(f);
    }
    return rchar;
}

enum class Lib { ZelkDefault, ZelkStream, Sndfile };
// What each handle reads before the figures are taken: count reads of frames, as float or int16.
struct Phase {
    const char* name;
    int count;
    uint64_t frames;
    bool asFloat;
};
const Phase phases[] = {
    {"after Open", 0, 0, false},
    {"after one 256-frame read", 1, 256, false},
    {"after 64 x 256-frame reads", 64, 256, false},
    {"after 4 x 4,096 frames, int16", 4, 4096, false},
    {"after 4 x 4,096 frames, float", 4, 4096, true},
};

struct Figures {
    double kibPerHandle = -1;
    double bytesPerOpen = -1;
};

// Runs in a child: the parent's heap stays out of the figures, and every case starts alike.
Figures Measure(Lib lib, const fs::path& file, const Phase& phase, int handles) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::vector<int16_t> buf(4096 * 2);
        std::vector<float> fbuf(4096 * 2);
        std::vector<ZelkHandle*> zs;
        std::vector<SNDFILE*> ss;
        zs.reserve(handles);
        ss.reserve(handles);
        const std::wstring wide = file.wstring();
        const std::string narrow = file.string();
        const uint64_t rss0 = ResidentBytes(), read0 = BytesReadSoFar();
        bool ok = true;
        for (int i = 0; i < handles && ok; ++i) {
            if (lib == Lib::Sndfile) {
                SF_INFO info;
                std::memset(&info, 0, sizeof info);
                SNDFILE* s = sf_open(narrow.c_str(), SFM_READ, &info);
                ok = s != nullptr;
                ss.push_back(s);
            } else {
                FileInfo info;
                ZelkHandle* h = Open(wide.c_str(), &info, lib == Lib::ZelkStream ? OpenModeStream : OpenModeDefault);
                ok = h != nullptr;
                zs.push_back(h);
            }
        }
        const uint64_t read1 = BytesReadSoFar();
        const uint64_t frames = phase.frames;
        const sf_count_t sfFrames = static_cast<sf_count_t>(frames);
        for (int r = 0; r < phase.count && ok; ++r) {
            for (SNDFILE* s : ss)
                ok = ok && (phase.asFloat ? sf_readf_float(s, fbuf.data(), sfFrames) : sf_readf_short(s, buf.data(), sfFrames)) > 0;
            for (ZelkHandle* h : zs)
                ok = ok && (phase.asFloat ? Readf(h, fbuf.data(), frames) : Reads(h, buf.data(), frames)) == frames;
        }
        const uint64_t rss1 = ResidentBytes();
        double out[2] = {-1, -1};
        if (ok) {
            out[0] = (static_cast<double>(rss1) - static_cast<double>(rss0)) / 1024.0 / handles;
            out[1] = static_cast<double>(read1 - read0) / handles;
        }
        if (write(fds[1], out, sizeof out) != sizeof out) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    double in[2] = {-1, -1};
    if (pid < 0 || read(fds[0], in, sizeof in) != sizeof in) in[0] = in[1] = -1;
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return {in[0], in[1]};
}

} // namespace

int main(int argc, char** argv) {
    const int handles = argc > 1 ? std::atoi(argv[1]) : 2000;
    // Each handle keeps a descriptor (libsndfile's FLAC and zelk's streamed mode one more at times).
    struct rlimit lim;
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    const fs::path base = BaseDir();
    const fs::path wav = base / "s16_stereo.wav";
    bench_files::WriteWav(wav, 16, 2, Rate, 115u << 20, 12345);
    const fs::path wav8 = base / "u8_mono.wav";
    bench_files::WriteWav(wav8, 8, 1, Rate, 29u << 20, 777);
    const fs::path flac = MakeFlac(base / "s16_stereo.flac");

    struct Column {
        const char* name;
        Lib lib;
        const fs::path* file;
    };
    const Column columns[] = {
        {"zelk WAV", Lib::ZelkDefault, &wav},         {"zelk WAV stream", Lib::ZelkStream, &wav},
        {"libsndfile WAV", Lib::Sndfile, &wav},       {"zelk 8-bit mono", Lib::ZelkDefault, &wav8},
        {"libsndfile 8-bit", Lib::Sndfile, &wav8},    {"zelk FLAC", Lib::ZelkDefault, &flac},
        {"libsndfile FLAC", Lib::Sndfile, &flac},
    };
    std::printf("%d handles open on one file (WAV: %.0f MB 16-bit stereo or %.0f MB 8-bit mono; FLAC: %.0f MB "
                "16-bit stereo)\n",
                handles, fs::file_size(wav) / 1e6, fs::file_size(wav8) / 1e6, fs::file_size(flac) / 1e6);
    std::printf("\nresident KiB per handle\n%-30s", "");
    for (const Column& c : columns) std::printf(" %15s", c.name);
    std::printf("\n");
    double opened[sizeof columns / sizeof columns[0]] = {};
    for (const Phase& p : phases) {
        std::printf("%-30s", p.name);
        for (size_t i = 0; i < sizeof columns / sizeof columns[0]; ++i) {
            const Figures f = Measure(columns[i].lib, *columns[i].file, p, handles);
            if (p.count == 0) opened[i] = f.bytesPerOpen;
            std::printf(" %15.1f", f.kibPerHandle);
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    std::printf("\nbytes read per open\n%-30s", "");
    for (const Column& c : columns) std::printf(" %15s", c.name);
    std::printf("\n%-30s", "Open");
    for (double b : opened) std::printf(" %15.0f", b);
    std::printf("\n");
    return 0;
}
