// What the chunk-tree readers' fuzz targets share: the scratch file an input is written to,
// and a handle exercised in every call a host makes (reads to the end in both sample types,
// seeks, instrument, sections, names), trapping on any answer that breaks the handle's rules.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "core/handle.h"
#include "zelk.h"

namespace tree_reader_fuzz {

// Written anew for every input, removed when the process ends.
inline std::wstring WriteScratch(const std::vector<uint8_t>& bytes, const char* extension) {
    struct Scratch {
        std::filesystem::path file;
        explicit Scratch(const char* ext)
            : file(std::filesystem::temp_directory_path() /
                   ("zelk-fuzz-" + std::to_string(getpid()) + "." + ext)) {}
        ~Scratch() {
            std::error_code ec;
            std::filesystem::remove(file, ec);
        }
    };
    static Scratch scratch(extension);
    {
        std::ofstream out(scratch.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return scratch.file.wstring();
}

inline void ReadToEnd(Private* h, std::vector<int16_t>& s, std::vector<float>& f, uint64_t block) {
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
}

struct NoFurtherCheck {
    void operator()(const FileInfo&, const Instrument&, const Section*, int64_t) const {}
};

// check(info, instrument, sections, count) adds what one reader promises beyond the rest.
template <typename Check>
void Exercise(Private* opened, Check check) {
    struct Closer {
        void operator()(Private* h) const { Close(h); }
    };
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
    ReadToEnd(h, s, f, block);
    Seek(h, static_cast<uint64_t>(info.frames) / 2 + 1);
    Readf(h, f.data(), 3 < block ? 3 : block);
    Seek(h, ~0ull);
    Reads(h, s.data(), 1);

    Instrument ins;
    std::memset(&ins, 0, sizeof ins);
    GetInstrument(h, &ins);
    int64_t count = 0;
    Section* sections = GetSections(h, &count);
    if (count < 0 || (count > 0 && !sections)) __builtin_trap();
    for (int64_t i = 0; i < count; ++i)
        if (std::memchr(sections[i].name, 0, sizeof sections[i].name) == nullptr) __builtin_trap();
    check(info, ins, sections, count);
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
template <typename Opener, typename Check = NoFurtherCheck>
void OpenAndExercise(Opener open, Check check = Check()) {
    try {
        Exercise(open(), check);
    } catch (const std::bad_alloc&) {
    }
}

} // namespace tree_reader_fuzz
