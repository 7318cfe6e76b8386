// Decoding speed of the Ogg Vorbis reader against libsndfile and against libvorbisfile alone.
// File: one minute of stereo at 44.1 kHz, encoded by libvorbis at quality 0.4 (about 128 kbit/s).
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "zelk.h"

namespace fs = std::filesystem;

namespace {

constexpr long Rate = 44100;
constexpr uint64_t Frames = 60ull * Rate;
constexpr uint64_t Chunk = 4096;

void Write(FILE* out, const ogg_page& page) {
    std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), out);
    std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), out);
}

std::string Encode(const fs::path& path) {
    FILE* out = std::fopen(path.string().c_str(), "wb");
    vorbis_info vi;
    vorbis_info_init(&vi);
    vorbis_encode_init_vbr(&vi, 2, Rate, 0.4f);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);
    ogg_packet p0, p1, p2;
    vorbis_analysis_headerout(&vd, &vc, &p0, &p1, &p2);
    ogg_stream_packetin(&os, &p0);
    ogg_stream_packetin(&os, &p1);
    ogg_stream_packetin(&os, &p2);
    ogg_page page;
    while (ogg_stream_flush(&os, &page)) Write(out, page);
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    double phase[3] = {0, 0, 0};
    for (uint64_t done = 0;;) {
        const uint64_t n = Frames - done < 1024 ? Frames - done : 1024;
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (uint64_t i = 0; i < n; ++i) {
                // A few drifting tones under noise: something like music.
                const double t = static_cast<double>(done + i) / Rate;
                phase[0] += 2 * M_PI * (220 + 30 * std::sin(t * 0.5)) / Rate;
                phase[1] += 2 * M_PI * 331.0 / Rate;
                phase[2] += 2 * M_PI * (1200 + 400 * std::sin(t * 0.13)) / Rate;
                const double env = 0.5 + 0.4 * std::sin(t * 2.1);
                buf[0][i] = static_cast<float>(env * (0.4 * std::sin(phase[0]) + 0.2 * std::sin(phase[2]))) + noise(rng);
                buf[1][i] = static_cast<float>(env * (0.3 * std::sin(phase[1]) + 0.2 * std::sin(phase[0] * 1.5))) + noise(rng);
            }
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page)) Write(out, page);
            }
        }
        if (n == 0) break;
    }
    while (ogg_stream_flush(&os, &page)) Write(out, page);
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    std::fclose(out);
    return path.string();
}

struct Files {
    fs::path dir;
    std::string ogg;
    Files() {
        dir = fs::temp_directory_path() / ("zelk-bench-vorbis-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        ogg = Encode(dir / "stereo.ogg");
    }
    ~Files() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Files& TheFiles() {
    static Files files;
    return files;
}

template <typename Sample, uint64_t (*Read)(ZelkHandle*, Sample*, uint64_t)>
void Zelk(benchmark::State& state) {
    const std::wstring path = fs::path(TheFiles().ogg).wstring();
    std::vector<Sample> buf(Chunk * 2);
    for (auto _ : state) {
        ZelkHandle* h = Open(path.c_str(), nullptr, static_cast<uint32_t>(state.range(0)));
        uint64_t total = 0;
        while (uint64_t got = Read(h, buf.data(), Chunk)) total += got;
        Close(h);
        if (total != Frames) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buf.data());
    }
}

template <typename Sample, sf_count_t (*Read)(SNDFILE*, Sample*, sf_count_t)>
void Sndfile(benchmark::State& state) {
    std::vector<Sample> buf(Chunk * 2);
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* sf = sf_open(TheFiles().ogg.c_str(), SFM_READ, &info);
        uint64_t total = 0;
        while (sf_count_t got = Read(sf, buf.data(), Chunk)) total += static_cast<uint64_t>(got);
        sf_close(sf);
        if (total != Frames) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buf.data());
    }
}

// libvorbisfile's own float decode, its planar blocks left where they are: the floor for both reads.
void BareVorbisfile(benchmark::State& state) {
    for (auto _ : state) {
        OggVorbis_File vf;
        if (ov_fopen(TheFiles().ogg.c_str(), &vf) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        uint64_t total = 0;
        float** pcm;
        int link;
        while (long got = ov_read_float(&vf, &pcm, static_cast<int>(Chunk), &link)) {
            if (got < 0) break;
            benchmark::DoNotOptimize(pcm[0][0]);
            total += static_cast<uint64_t>(got);
        }
        ov_clear(&vf);
        if (total != Frames) state.SkipWithError("short decode");
    }
}

void Setup(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5);
}

BENCHMARK_TEMPLATE(Zelk, int16_t, Reads)->Arg(0)->Apply(Setup);
BENCHMARK_TEMPLATE(Zelk, float, Readf)->Arg(0)->Arg(OpenModeLoad)->Arg(OpenModeMap)->Apply(Setup);
BENCHMARK_TEMPLATE(Sndfile, short, sf_readf_short)->Apply(Setup);
BENCHMARK_TEMPLATE(Sndfile, float, sf_readf_float)->Apply(Setup);
BENCHMARK(BareVorbisfile)->Apply(Setup);

// Keeps each benchmark's best repetition in CPU time (the machine may be shared) for the table at the end.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.iterations == 0 || r.run_type != Run::RT_Iteration) continue;
            auto at = times.find(r.benchmark_name());
            if (at == times.end() || r.GetAdjustedCPUTime() < at->second) times[r.benchmark_name()] = r.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

double Find(const TableReporter& rep, const std::string& prefix) {
    for (const auto& [name, t] : rep.times)
        if (name.rfind(prefix, 0) == 0) return t;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Repetitions of all runs interleaved at random, so load that comes and goes hits each alike.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    argc = static_cast<int>(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    TheFiles();
    TableReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    const double bare = Find(rep, "BareVorbisfile");
    std::printf("\nCPU time, best of 5 interleaved repetitions; one minute of stereo\n%-26s %10s %10s %12s\n", "read",
                "ms", "/ bare", "/ sndfile");
    struct Row {
        const char* label;
        const char* name;
        const char* sndfile;
    };
    const Row rows[] = {{"zelk Readf (file object)", "Zelk<float, Readf>/0/", "Sndfile<float, sf_readf_float>"},
                        {"zelk Readf (load)", "Zelk<float, Readf>/262144/", "Sndfile<float, sf_readf_float>"},
                        {"zelk Readf (map)", "Zelk<float, Readf>/524288/", "Sndfile<float, sf_readf_float>"},
                        {"zelk Reads (file object)", "Zelk<int16_t, Reads>/0/", "Sndfile<short, sf_readf_short>"},
                        {"sndfile sf_readf_float", "Sndfile<float, sf_readf_float>", "Sndfile<float, sf_readf_float>"},
                        {"sndfile sf_readf_short", "Sndfile<short, sf_readf_short>", "Sndfile<short, sf_readf_short>"},
                        {"bare ov_read_float", "BareVorbisfile", "Sndfile<float, sf_readf_float>"}};
    for (const Row& row : rows) {
        const double t = Find(rep, row.name), s = Find(rep, row.sndfile);
        std::printf("%-26s %10.1f %9.3fx %11.3fx\n", row.label, t, bare > 0 ? t / bare : 0, s > 0 ? t / s : 0);
    }
    benchmark::Shutdown();
    return 0;
}
