// Decoding speed of the FLAC reader against libsndfile and against libFLAC alone.
// Files: three minutes of 16-bit and of 24-bit stereo at 44.1 kHz, encoded at level 5.
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <benchmark/benchmark.h>
#include <sndfile.h>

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

constexpr unsigned Rate = 44100;
constexpr uint64_t Frames = 180ull * Rate;
constexpr uint64_t Chunk = 4096;

std::string Encode(const fs::path& path, unsigned bits) {
    std::mt19937 rng(bits);
    std::normal_distribution<double> noise(0.0, 0.02);
    const double peak = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1;
    FLAC__StreamEncoder* enc = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(enc, 2);
    FLAC__stream_encoder_set_bits_per_sample(enc, bits);
    FLAC__stream_encoder_set_sample_rate(enc, Rate);
    FLAC__stream_encoder_set_compression_level(enc, 5);
    FLAC__stream_encoder_init_file(enc, path.string().c_str(), nullptr, nullptr);
    std::vector<FLAC__int32> block(Chunk * 2);
    double phase[3] = {0, 0, 0};
    for (uint64_t done = 0; done < Frames; done += Chunk) {
        uint64_t n = Frames - done < Chunk ? Frames - done : Chunk;
        for (uint64_t i = 0; i < n; ++i) {
            // A few drifting tones under noise: something like music to the predictor.
            double t = static_cast<double>(done + i) / Rate;
            phase[0] += 2 * M_PI * (220 + 30 * std::sin(t * 0.5)) / Rate;
            phase[1] += 2 * M_PI * 331.0 / Rate;
            phase[2] += 2 * M_PI * (1200 + 400 * std::sin(t * 0.13)) / Rate;
            double env = 0.5 + 0.4 * std::sin(t * 2.1);
            double l = env * (0.4 * std::sin(phase[0]) + 0.2 * std::sin(phase[2])) + noise(rng);
            double r = env * (0.3 * std::sin(phase[1]) + 0.2 * std::sin(phase[0] * 1.5)) + noise(rng);
            block[2 * i] = static_cast<FLAC__int32>(std::lround(std::fmax(-1, std::fmin(1, l)) * peak));
            block[2 * i + 1] = static_cast<FLAC__int32>(std::lround(std::fmax(-1, std::fmin(1, r)) * peak));
        }
        FLAC__stream_encoder_process_interleaved(enc, block.data(), static_cast<uint32_t>(n));
    }
    FLAC__stream_encoder_finish(enc);
    FLAC__stream_encoder_delete(enc);
    return path.string();
}

struct Files {
    fs::path dir;
    std::string s16, s24;
    Files() {
        dir = fs::temp_directory_path() / ("zelk-bench-flac-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        s16 = Encode(dir / "s16.flac", 16);
        s24 = Encode(dir / "s24.flac", 24);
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

const std::string& FileFor(int bits) { return bits == 16 ? TheFiles().s16 : TheFiles().s24; }

template <typename Sample, uint64_t (*Read)(ZelkHandle*, Sample*, uint64_t)>
void Zelk(benchmark::State& state) {
    const std::wstring path = fs::path(FileFor(static_cast<int>(state.range(0)))).wstring();
    std::vector<Sample> buf(Chunk * 2);
    for (auto _ : state) {
        ZelkHandle* h = Open(path.c_str(), nullptr, 0);
        uint64_t total = 0;
        while (uint64_t got = Read(h, buf.data(), Chunk)) total += got;
        Close(h);
        if (total != Frames) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buf.data());
    }
}

template <typename Sample, sf_count_t (*Read)(SNDFILE*, Sample*, sf_count_t)>
void Sndfile(benchmark::State& state) {
    const std::string& path = FileFor(static_cast<int>(state.range(0)));
    std::vector<Sample> buf(Chunk * 2);
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
        uint64_t total = 0;
        while (sf_count_t got = Read(sf, buf.data(), Chunk)) total += static_cast<uint64_t>(got);
        sf_close(sf);
        if (total != Frames) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buf.data());
    }
}

FLAC__StreamDecoderWriteStatus Discard(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const buffer[], void* client) {
    *static_cast<uint64_t*>(client) += frame->header.blocksize;
    benchmark::DoNotOptimize(buffer[0]);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
void NoMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata*, void*) {}
void NoError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

// libFLAC's own decode with nothing done to the samples: the floor for both.
void BareLibFLAC(benchmark::State& state) {
    const std::string& path = FileFor(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        uint64_t total = 0;
        FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
        FLAC__stream_decoder_init_file(dec, path.c_str(), Discard, NoMetadata, NoError, &total);
        FLAC__stream_decoder_process_until_end_of_stream(dec);
        FLAC__stream_decoder_finish(dec);
        FLAC__stream_decoder_delete(dec);
        if (total != Frames) state.SkipWithError("short decode");
    }
}

void Setup(benchmark::internal::Benchmark* b) {
    b->Arg(16)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5);
}

// zelk serves no 16-bit reads from 24-bit streams, so that pair has no zelk run.
BENCHMARK_TEMPLATE(Zelk, int16_t, Reads)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5);
BENCHMARK_TEMPLATE(Zelk, float, Readf)->Apply(Setup);
BENCHMARK_TEMPLATE(Sndfile, short, sf_readf_short)->Apply(Setup);
BENCHMARK_TEMPLATE(Sndfile, float, sf_readf_float)->Apply(Setup);
BENCHMARK(BareLibFLAC)->Apply(Setup);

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

double Find(const TableReporter& rep, const std::string& prefix, int bits) {
    for (const auto& [name, t] : rep.times)
        if (name.rfind(prefix, 0) == 0 && name.find("/" + std::to_string(bits) + "/") != std::string::npos) return t;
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
    std::printf("\nCPU time, best of 5 interleaved repetitions\n%-22s %12s %12s %12s %14s %14s\n", "stream -> output", "zelk ms", "sndfile ms", "libFLAC ms",
                "zelk/sndfile", "zelk/libFLAC");
    struct Row {
        const char* label;
        int bits;
        const char* zelk;
        const char* sndfile;
    };
    const Row rows[] = {{"16-bit -> int16", 16, "Zelk<int16_t, Reads>", "Sndfile<short, sf_readf_short>"},
                        {"16-bit -> float", 16, "Zelk<float, Readf>", "Sndfile<float, sf_readf_float>"},
                        {"24-bit -> int16", 24, "Zelk<int16_t, Reads>", "Sndfile<short, sf_readf_short>"},
                        {"24-bit -> float", 24, "Zelk<float, Readf>", "Sndfile<float, sf_readf_float>"}};
    for (const Row& row : rows) {
        double z = Find(rep, row.zelk, row.bits), s = Find(rep, row.sndfile, row.bits);
        double b = Find(rep, "BareLibFLAC", row.bits);
        if (z > 0)
            std::printf("%-22s %12.1f %12.1f %12.1f %13.2fx %13.2fx\n", row.label, z, s, b, z / s, z / b);
        else
            std::printf("%-22s %12s %12.1f %12.1f %14s %14s\n", row.label, "not served", s, b, "-", "-");
    }
    benchmark::Shutdown();
    return 0;
}
