// Headerless PCM described by the caller: context is the file handle itself.
#include "formats/raw.h"

#include <cstring>

#include "formats/sample_convert.h"
#include "platform/win32.h"

namespace {

constexpr uint64_t MaxChunkBytes = 0x40000000; // one ReadFile takes a 32-bit count

uint64_t RawReads(Private* h, int16_t* buffer, uint64_t frames) {
    if (!h->context || (h->info.format & 0xFFFF) != SampleFormatS16) return 0;
    const uint64_t channels = static_cast<uint32_t>(h->info.channels);
    const uint64_t frameBytes = h->bytesPerFrame;
    const uint64_t chunkFrames = MaxChunkBytes / frameBytes ? MaxChunkBytes / frameBytes : 1;
    uint8_t* out = reinterpret_cast<uint8_t*>(buffer);
    uint64_t total = 0;
    while (frames > 0) {
        uint64_t want = frames < chunkFrames ? frames : chunkFrames;
        DWORD got = 0;
        if (!ReadFile(h->context, out + total, static_cast<DWORD>(want * frameBytes), &got, nullptr)) {
            if (total == 0) return 0;
            break;
        }
        total += got;
        frames -= want;
        if (got < want * frameBytes) break;
    }
    uint64_t read = total / channels / 2;
    h->position += read;
    return read;
}

uint64_t RawReadf(Private* h, float* buffer, uint64_t frames) {
    if (!h->context || (h->info.format & 0xFFFF) != SampleFormatS24) return 0;
    const uint64_t channels = static_cast<uint32_t>(h->info.channels);
    const uint64_t frameBytes = h->bytesPerFrame;
    const uint64_t chunkFrames = MaxChunkBytes / frameBytes ? MaxChunkBytes / frameBytes : 1;
    uint64_t samples = 0;
    while (frames > 0) {
        uint64_t want = frames < chunkFrames ? frames : chunkFrames;
        DWORD got = 0;
        float* at = buffer + samples;
        if (!ReadFile(h->context, at, static_cast<DWORD>(want * frameBytes), &got, nullptr) || got == 0) break;
        uint64_t count = got / 3;
        if (count) Int24ToFloat(at, count);
        samples += count;
        frames -= want;
        if (got < want * frameBytes) break;
    }
    uint64_t read = samples / channels;
    h->position += read;
    return read;
}

bool RawSeek(Private* h, uint64_t frame) {
    if (!h->context) return false;
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(h->bytesPerFrame * frame);
    if (!SetFilePointerEx(h->context, to, nullptr, FILE_BEGIN)) return false;
    h->position = frame;
    return true;
}

int RawClose(Private* h) {
    if (!h->context) return 0;
    CloseHandle(h->context);
    h->context = nullptr;
    return 1;
}

void RawGetFormatInfo(Private* h, FormatInfo* info) {
    if (!h || !h->context) return;
    std::memcpy(info->formatName, "RAW", 4);
    std::memcpy(info->encodingName, "PCM", 4);
}

int RawGetInstrument(Private*, Instrument*) { return 0; }

const ReaderOps rawOps = {RawReads,         RawReadf,           RawSeek,      RawClose,     RawGetFormatInfo,
                          RawGetInstrument, StoreAsyncCallback, NoAsyncReads, NoAsyncReadf, nullptr};

} // namespace

Private* OpenRaw(const std::wstring& path, uint32_t flags, const FileInfo* info) {
    uint32_t sampleBytes;
    switch (info->format & 0xFFFF) {
    case SampleFormatS16: sampleBytes = 2; break;
    case SampleFormatS24: sampleBytes = 3; break;
    case SampleFormatS32: sampleBytes = 4; break;
    default: sampleBytes = 0; break;
    }
    // The handle owns the file from the moment it opens: every way out closes it.
    HandlePtr h = NewHandle(rawOps);
    std::memcpy(&h->info, info, sizeof h->info);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    h->context = file;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return nullptr;
    const uint32_t frameBytes = sampleBytes * static_cast<uint32_t>(info->channels);
    if (frameBytes == 0) return nullptr;
    h->bytesPerFrame = frameBytes;
    h->info.frames = static_cast<int64_t>(static_cast<uint64_t>(size.QuadPart) / frameBytes);
    h->info.sampleData = nullptr;
    if (OpenModeOf(flags) == OpenModeStream) h->info.multiChannel = 0;
    else h->info.multiChannel = static_cast<uint32_t>(info->channels) > 1 ? 1 : 0;
    return h.release();
}
