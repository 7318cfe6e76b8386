// Feeds the Ogg Vorbis reader arbitrary bytes, from a file object or from memory. The first
// input byte picks the source, the read size and where the seeks go; the rest is the file,
// whose Ogg pages get their checksums made right, so that damage reaches the decoder rather
// than being dropped by libogg. Each input runs again with one allocation failing.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include <ogg/ogg.h>

#include "../tests/support/memory_file.h"
#include "alloc_failure.h"
#include "api/openers.h"
#include "zelk.h"

namespace {

void FixChecksums(std::vector<uint8_t>& bytes) {
    size_t at = 0;
    while (at + 27 <= bytes.size()) {
        if (std::memcmp(&bytes[at], "OggS", 4) != 0) {
            ++at;
            continue;
        }
        const size_t segments = bytes[at + 26];
        if (at + 27 + segments > bytes.size()) return;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i) body += bytes[at + 27 + i];
        if (at + 27 + segments + body > bytes.size()) return;
        ogg_page page;
        page.header = &bytes[at];
        page.header_len = static_cast<long>(27 + segments);
        page.body = &bytes[at + 27 + segments];
        page.body_len = static_cast<long>(body);
        ogg_page_checksum_set(&page);
        at += 27 + segments + body;
    }
}

void Exercise(uint8_t control, const std::vector<uint8_t>& bytes) {
    ZelkHandle* h;
    if (control & 1) {
        std::vector<uint8_t> copy;
        {
            alloc_failure::Paused paused;
            copy = bytes;
        }
        h = OpenVorbisFromFile(new testing_support::MemoryFile(std::move(copy)));
    } else {
        h = OpenVorbisFromMemory(bytes.data(), bytes.size());
    }
    if (!h) return;
    FileInfo info;
    std::memcpy(&info, &h->info, sizeof info);
    FormatInfo fi;
    GetFormatInfo(h, &fi);
    Instrument ins;
    GetInstrument(h, &ins);

    const uint64_t chunk = 1 + ((control >> 1) & 0x07) * 397;
    const size_t channels = static_cast<size_t>(info.channels);
    std::vector<int16_t> s;
    std::vector<float> f;
    {
        alloc_failure::Paused paused;
        s.resize(chunk * channels);
        f.resize(chunk * channels);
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
    std::vector<uint8_t> bytes(data + 1, data + size);
    FixChecksums(bytes);
    alloc_failure::RunTwice(data, size, [&] {
        try {
            Exercise(control, bytes);
        } catch (const std::bad_alloc&) {
            // From the opener, which is no export, once it released what it made.
        }
    });
    return 0;
}
