// The benchmarks' input files: canonical 44-byte-header PCM WAVs of noise-like
// samples (or the same as RF64, its sizes in a "ds64" chunk: an 80-byte header),
// written once and reused while their size still matches.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace bench_files {

inline void Put16(std::ofstream& out, uint16_t v) { out.put(static_cast<char>(v)).put(static_cast<char>(v >> 8)); }
inline void Put32(std::ofstream& out, uint32_t v) {
    Put16(out, static_cast<uint16_t>(v));
    Put16(out, static_cast<uint16_t>(v >> 16));
}
inline void Put64(std::ofstream& out, uint64_t v) {
    Put32(out, static_cast<uint32_t>(v));
    Put32(out, static_cast<uint32_t>(v >> 32));
}

inline uint32_t WavHeaderBytes(bool rf64) { return rf64 ? 80u : 44u; }

// dataBytes is rounded down to whole frames.
inline void WriteWav(const std::filesystem::path& path, unsigned bits, unsigned channels, uint32_t rate,
                     uint32_t dataBytes, uint32_t seed, bool rf64 = false) {
    const uint32_t frameBytes = channels * bits / 8;
    dataBytes = dataBytes / frameBytes * frameBytes;
    const uint32_t header = WavHeaderBytes(rf64);
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && std::filesystem::file_size(path, ec) == header + dataBytes) return;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(rf64 ? "RF64" : "RIFF", 4);
    Put32(out, rf64 ? 0xFFFFFFFFu : header - 8 + dataBytes);
    out.write("WAVE", 4);
    if (rf64) {
        out.write("ds64", 4);
        Put32(out, 28);
        Put64(out, header - 8 + static_cast<uint64_t>(dataBytes));
        Put64(out, dataBytes);
        Put64(out, dataBytes / frameBytes);
        Put32(out, 0);
    }
    out.write("fmt ", 4);
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, static_cast<uint16_t>(channels));
    Put32(out, rate);
    Put32(out, rate * frameBytes);
    Put16(out, static_cast<uint16_t>(frameBytes));
    Put16(out, static_cast<uint16_t>(bits));
    out.write("data", 4);
    Put32(out, rf64 ? 0xFFFFFFFFu : dataBytes);
    std::vector<char> block(1 << 20);
    uint32_t x = seed;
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

} // namespace bench_files
