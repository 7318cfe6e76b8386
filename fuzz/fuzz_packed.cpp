// The compressed container: UnpackBuffer over the input as it is, and Open over the input
// stored as a container file (with the magic forced, so every input reaches the unpacker),
// again with one allocation failing.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/packed.h"
#include "alloc_failure.h"
#include "zelk.h"

namespace {

struct Scratch {
    std::filesystem::path dir;
    Scratch() : dir(std::filesystem::temp_directory_path() / ("zelk-fuzz-packed-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(dir);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const std::filesystem::path& ScratchDir() {
    static Scratch scratch;
    return scratch.dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    {
        std::vector<uint32_t> words(size / 4 + 1);
        std::memcpy(words.data(), data, size);
        PackedHeader header;
        std::memset(&header, 0, sizeof header);
        uint8_t* out = UnpackBuffer(words.data(), static_cast<uint32_t>(size), &header, "fuzz");
        if (out && out != reinterpret_cast<uint8_t*>(words.data())) {
            volatile uint8_t end = out[header.uncompressedSize];
            (void)end;
            delete[] out;
        }
    }

    std::vector<uint8_t> file(data, data + size);
    if (file.size() < 4) file.resize(4);
    std::memcpy(file.data(), "KQZV", 4);
    const auto path = ScratchDir() / "f.kqz";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    const std::wstring wpath = path.wstring();
    alloc_failure::RunTwice(data, size, [&] {
        FileInfo info;
        std::memset(&info, 0, sizeof info);
        ZelkHandle* h = Open(wpath.c_str(), &info, 0);
        if (!h) return;
        const uint64_t channels = static_cast<uint32_t>(info.channels);
        if (channels > 0 && channels <= 4096) {
            std::vector<int16_t> s;
            std::vector<float> f;
            {
                alloc_failure::Paused paused;
                s.resize(64 * channels);
                f.resize(64 * channels);
            }
            for (int i = 0; i < 1024 && Reads(h, s.data(), 64) > 0; ++i) {
            }
            Seek(h, 0);
            for (int i = 0; i < 1024 && Readf(h, f.data(), 64) > 0; ++i) {
            }
        }
        FormatInfo fi;
        GetFormatInfo(h, &fi);
        Instrument ins;
        GetInstrument(h, &ins);
        int64_t count = 0;
        GetSections(h, &count);
        Close(h);
    });
    return 0;
}
