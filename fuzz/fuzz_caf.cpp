// Arbitrary chunks behind a valid CAF header, opened by the CAF reader in every mode
// (file object, stream, load, map, caller's memory), read to the end in both sample
// types, seeked, asked for instrument and sections, and closed; then all again with
// one allocation failing.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/handle.h"
#include "api/openers.h"
#include "io/virtual_file.h"
#include "alloc_failure.h"
#include "zelk.h"

namespace {

struct Scratch {
    std::filesystem::path file;
    Scratch() : file(std::filesystem::temp_directory_path() / ("zelk-fuzz-caf-" + std::to_string(getpid()) + ".caf")) {}
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove(file, ec);
    }
};

const std::filesystem::path& ScratchFile() {
    static Scratch scratch;
    return scratch.file;
}

void ReadToEnd(Private* h, uint64_t channels, std::vector<int16_t>& s, std::vector<float>& f, uint64_t block) {
    uint64_t total = 0, got;
    while ((got = Reads(h, s.data(), block)) > 0) {
        total += got;
        if (total > static_cast<uint64_t>(h->info.frames)) __builtin_trap();
    }
    Seek(h, 0);
    total = 0;
    while ((got = Readf(h, f.data(), block)) > 0) {
        total += got;
        if (total > static_cast<uint64_t>(h->info.frames)) __builtin_trap();
    }
    (void)channels;
}

struct Closer {
    void operator()(Private* h) const { Close(h); }
};

void Exercise(Private* opened) {
    std::unique_ptr<Private, Closer> owned(opened);
    Private* h = opened;
    if (!h) return;
    const FileInfo& info = h->info;
    const uint64_t channels = static_cast<uint32_t>(info.channels);
    if (channels == 0) __builtin_trap();
    // Blocks of at most 16 KiB of output, odd-sized so that reads end inside words.
    uint64_t block = (4096 / channels) | 1;
    std::vector<int16_t> s;
    std::vector<float> f;
    {
        alloc_failure::Paused paused;
        s.resize(block * channels);
        f.resize(block * channels);
    }
    ReadToEnd(h, channels, s, f, block);
    Seek(h, static_cast<uint64_t>(info.frames) / 2 + 1);
    Readf(h, f.data(), 3 < block ? 3 : block);
    Seek(h, ~0ull);
    Reads(h, s.data(), 1);

    Instrument ins;
    std::memset(&ins, 0, sizeof ins);
    GetInstrument(h, &ins);
    // A loop lies inside the frames, first frame before last.
    if (ins.loopCount && (ins.loops[0].start > ins.loops[0].end || ins.loops[0].end >= static_cast<uint64_t>(info.frames)))
        __builtin_trap();
    int64_t count = 0;
    Section* sections = GetSections(h, &count);
    if (count < 0 || (count > 0 && !sections)) __builtin_trap();
    for (int64_t i = 0; i < count; ++i)
        if (std::memchr(sections[i].name, 0, sizeof sections[i].name) == nullptr) __builtin_trap();
    FormatInfo names;
    GetFormatInfo(h, &names);
    // The image pointer must cover every reported frame.
    if (info.sampleData && info.frames > 0) {
        const uint8_t* p = static_cast<const uint8_t*>(info.sampleData);
        volatile uint8_t last = p[static_cast<uint64_t>(info.frames) * h->bytesPerFrame - 1];
        (void)last;
    }
}

// The openers are no exports: what they throw reaches the caller, once they have
// released everything they made.
template <typename Opener>
void OpenAndExercise(Opener open) {
    try {
        Exercise(open());
    } catch (const std::bad_alloc&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file = {'c', 'a', 'f', 'f', 0, 1, 0, 0};
    file.insert(file.end(), data, data + size);
    {
        std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    const std::wstring path = ScratchFile().wstring();

    std::vector<uint8_t> image(file);
    alloc_failure::RunTwice(data, size, [&] {
        OpenAndExercise([&] { return OpenCAFFromFile(new taviro::NATIVEFile(path)); });
        OpenAndExercise([&] { return OpenCAFFromPath(path, OpenModeStream); });
        OpenAndExercise([&] { return OpenCAFFromPath(path, OpenModeLoad); });
        OpenAndExercise([&] { return OpenCAFFromPath(path, OpenModeMap); });
        // The caller's buffer holds exactly the file, so any read past it is caught.
        OpenAndExercise([&] { return OpenCAFFromMemory(image.data(), image.size()); });
    });
    return 0;
}
