// The compressed container: a 32-byte header and a zlib stream whose whole words are
// scrambled with method 0 unless the header says the payload is plain.
#include "formats/packed.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "formats/scrambler.h"
#include "io/paths.h"
#include "platform/win32.h"
#include "text/text.h"

namespace {

const char PackedMagic[4] = {'K', 'Q', 'Z', 'V'};
constexpr uint32_t HeaderBytes = sizeof(PackedHeader);
constexpr uint32_t WrittenVersion = 1000;
// Deflate never yields more than 1032 bytes per compressed byte: a size beyond that cannot
// be unpacked from the payload, so it is refused before anything that large is allocated.
constexpr uint64_t MaxInflateRatio = 1032;

uint64_t RoundedSize(uint64_t bytes) { return (bytes + 1 + 15) / 16 * 16; }

void MadeUpHeader(PackedHeader* header, uint64_t size, const std::string& name) {
    std::memset(header, 0, sizeof *header);
    header->version = 1;
    header->plain = 0;
    header->uncompressedSize = static_cast<uint32_t>(size);
    std::memcpy(header->name, name.data(), name.size() < 15 ? name.size() : 15);
}

// Whole words in place; the trailing size % 4 bytes stay as they are.
void TransformWords(uint8_t* bytes, uint64_t size, ScrambleMethod method) {
    const ScrambleState state{};
    for (uint64_t i = 0; i + 4 <= size; i += 4) {
        uint32_t word;
        std::memcpy(&word, bytes + i, 4);
        word = method(&state, word);
        std::memcpy(bytes + i, &word, 4);
    }
}

// Inflates the container in bytes[0, size) (size > 32) into a new buffer; null when the payload
// is damaged or holds fewer bytes than the header claims. Allocation failures throw.
uint8_t* Unpack(uint8_t* bytes, uint64_t size, PackedHeader* header) {
    std::memcpy(header, bytes, HeaderBytes);
    uint8_t* payload = bytes + HeaderBytes;
    const uint64_t payloadSize = size - HeaderBytes;
    if (header->plain == 0) TransformWords(payload, payloadSize, unscrambleMethods[0]);

    const uint64_t expected = header->uncompressedSize;
    if (expected > payloadSize * MaxInflateRatio + MaxInflateRatio) return nullptr;
    if (payloadSize > std::numeric_limits<uLong>::max()) return nullptr;
    const uint64_t capacity = RoundedSize(expected);
    std::unique_ptr<uint8_t[]> result(new uint8_t[capacity]);
    // Everything from the end of the data on is zero, so the image always ends in a NUL.
    std::memset(result.get() + expected, 0, capacity - expected);
    uLongf length = static_cast<uLongf>(expected);
    if (uncompress(result.get(), &length, payload, static_cast<uLong>(payloadSize)) != Z_OK) return nullptr;
    // A payload that ends early is a damaged file, not a shorter one.
    if (length != expected) return nullptr;
    return result.release();
}

bool IsContainer(const uint8_t* bytes) { return std::memcmp(bytes, PackedMagic, 4) == 0; }

} // namespace

uint8_t* ReadPackedFile(const std::wstring& path, PackedHeader* header) {
    FILE* stream = nullptr;
    try {
        stream = _wfopen(path.c_str(), L"rb");
        if (!stream) return nullptr;
        int64_t size = -1;
        if (_fseeki64(stream, 0, SEEK_END) == 0) size = _ftelli64(stream);
        if (size < 0 || _fseeki64(stream, 0, SEEK_SET) != 0 ||
            RoundedSize(static_cast<uint64_t>(size)) > std::numeric_limits<size_t>::max()) {
            fclose(stream);
            return nullptr;
        }
        const size_t bytes = static_cast<size_t>(size);
        std::unique_ptr<uint8_t[]> file(new uint8_t[RoundedSize(bytes)]());
        const size_t got = fread(file.get(), 1, bytes, stream);
        fclose(stream);
        stream = nullptr;
        if (got != bytes || bytes < 4) return nullptr;

        if (!IsContainer(file.get())) {
            MadeUpHeader(header, bytes, WideToNarrow(GetExtension(path), TextEncodingUTF8));
            return file.release();
        }
        if (bytes <= HeaderBytes) return nullptr;
        return Unpack(file.get(), bytes, header);
    } catch (...) {
        if (stream) fclose(stream);
        return nullptr;
    }
}

uint8_t* UnpackBuffer(uint32_t* data, uint32_t size, PackedHeader* header, const std::string& name) {
    // Not even a magic word: nothing may be read.
    if (!data || size < 4) return nullptr;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(data);
    if (!IsContainer(bytes)) {
        MadeUpHeader(header, size, name);
        return bytes;
    }
    if (size <= HeaderBytes) return nullptr;
    return Unpack(bytes, size, header);
}

int WritePackedFile(const std::wstring& path, const void* data, uint32_t size, PackedHeader* header) {
    // zlib's own bound: a smaller buffer can make compress fail on incompressible data.
    const uint64_t bound = static_cast<uint64_t>(size) + size / 4096 + size / 16384 + size / 33554432 + 13;
    if (bound > std::numeric_limits<uLong>::max()) return 0;
    std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[bound]());
    if (!packed) return 0;
    uLongf length = static_cast<uLongf>(bound);
    if (compress(packed.get(), &length, static_cast<const Bytef*>(data), size) != Z_OK) return 0;

    header->uncompressedSize = size;
    std::memcpy(header->magic, PackedMagic, 4);
    header->version = WrittenVersion;
    if (header->plain == 0) TransformWords(packed.get(), length, scrambleMethods[0]);

    FILE* out = _wfopen(path.c_str(), L"wb");
    if (!out) return 0;
    bool complete = fwrite(header, 1, HeaderBytes, out) == HeaderBytes;
    if (complete) complete = fwrite(packed.get(), 1, length, out) == length;
    // A failed flush loses the tail as surely as a short write.
    if (fclose(out) != 0) complete = false;
    return complete ? 1 : 0;
}
