// Feeds the FLAC reader arbitrary bytes after "fLaC", from memory. The first input
// byte picks the read size and where the seeks go; the rest is the stream. Each input
// runs again with one allocation failing.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "../tests/support/memory_file.h"
#include "api/openers.h"
#include "alloc_failure.h"
#include "zelk.h"

namespace {

void Exercise(uint8_t control, const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes;
    {
        alloc_failure::Paused paused;
        bytes = {'f', 'L', 'a', 'C'};
        bytes.insert(bytes.end(), data + 1, data + size);
    }
    ZelkHandle* h = OpenFLAC(new testing_support::MemoryFile(std::move(bytes)));
    if (!h) return;
    FileInfo info;
    std::memcpy(&info, &h->info, sizeof info);
    FormatInfo fi;
    GetFormatInfo(h, &fi);
    Instrument ins;
    GetInstrument(h, &ins);

    const uint64_t chunk = 1 + (control & 0x0F) * 97;
    std::vector<int16_t> s;
    std::vector<float> f;
    {
        alloc_failure::Paused paused;
        s.resize(chunk * 2);
        f.resize(chunk * 2);
    }
    const uint64_t frames = static_cast<uint64_t>(info.frames);
    const uint64_t targets[] = {0, frames / 2, frames ? frames - 1 : 0, frames, uint64_t{control} * 131};
    for (int pass = 0; pass < 2; ++pass) {
        uint64_t total = 0, got;
        while ((got = Reads(h, s.data(), chunk)) > 0 && total < (1u << 20)) total += got;
        Seek(h, targets[(control >> 4) % 5]);
        total = 0;
        while ((got = Readf(h, f.data(), chunk)) > 0 && total < (1u << 20)) total += got;
        Seek(h, targets[(control >> 4 ^ pass) % 5]);
        Readf(h, f.data(), chunk);
        Seek(h, targets[(pass + control) % 5]);
    }
    Close(h);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    alloc_failure::RunTwice(data, size, [&] {
        try {
            Exercise(control, data, size);
        } catch (const std::bad_alloc&) {
            // From the opener, which is no export, once it released what it made.
        }
    });
    return 0;
}

