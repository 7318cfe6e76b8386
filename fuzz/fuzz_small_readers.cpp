// Feeds the BRR, Saleae and WFM readers through Open: the first byte picks the reader
// (by extension or magic), whether to make the header agree with the file's size, and the open mode.
// Each input runs again with one allocation failing.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "zelk.h"

namespace {

// One directory per process, removed at exit.
struct Scratch {
    std::filesystem::path dir;
    Scratch() : dir(std::filesystem::temp_directory_path() / ("zelk-fuzz-small-" + std::to_string(getpid()))) {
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

void Exercise(ZelkHandle* h, const FileInfo& info) {
    FormatInfo fi;
    GetFormatInfo(h, &fi);
    Instrument ins;
    GetInstrument(h, &ins);
    int64_t count = 0;
    GetSections(h, &count);
    const uint64_t channels = static_cast<uint32_t>(info.channels);
    if (channels == 0 || channels > 4096) return;
    const uint64_t chunk = 64;
    std::vector<int16_t> s;
    std::vector<float> f;
    {
        alloc_failure::Paused paused;
        s.resize(chunk * channels);
        f.resize(chunk * channels);
    }
    for (int pass = 0; pass < 2; ++pass) {
        uint64_t total = 0, got;
        while ((got = Reads(h, s.data(), chunk)) > 0 && total < (1u << 20)) total += got;
        Seek(h, 0);
        total = 0;
        while ((got = Readf(h, f.data(), chunk)) > 0 && total < (1u << 20)) total += got;
        Seek(h, static_cast<uint64_t>(info.frames) / 2);
        Seek(h, static_cast<uint64_t>(info.frames));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    std::vector<uint8_t> file(data + 1, data + size);
    static const char* const names[] = {"f.brr", "f.saleaebin", "f.s8", "f.s8p", "f.wfm"};
    const unsigned kind = (selector & 7) % 5;
    const bool repair = selector & 8;
    const uint32_t flags = selector & 16 ? OpenModeStream : OpenModeDefault;

    if (kind >= 1 && kind <= 3 && repair && file.size() >= 20) {
        // Samples per channel that match the size, from the stored channel count.
        uint32_t channels;
        std::memcpy(&channels, &file[8], 4);
        channels = channels % 12 + 1;
        std::memcpy(&file[8], &channels, 4);
        file.resize(20 + (file.size() - 20) / (4 * channels) * 4 * channels);
        uint64_t samples = (file.size() - 20) / (4 * channels);
        std::memcpy(&file[0], &samples, 8);
    }
    if (kind == 4) {
        if (file.size() < 4) file.resize(4);
        const uint8_t magic[4] = {0xA5, 0xA5, 0x00, 0x00};
        std::memcpy(file.data(), magic, 4);
        if (repair && file.size() >= 0x114) {
            int32_t frames = static_cast<int32_t>(file.size() - 0x114);
            if (file[0x20] != 1) frames /= 2;
            std::memcpy(&file[0x1C], &frames, 4);
        }
    }

    const auto path = ScratchDir() / names[kind];
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    const std::wstring wpath = path.wstring();
    alloc_failure::RunTwice(data, size, [&] {
        FileInfo info;
        std::memset(&info, 0, sizeof info);
        ZelkHandle* h = Open(wpath.c_str(), &info, flags);
        if (h) {
            Exercise(h, info);
            Close(h);
        }
    });
    return 0;
}
