// WFM waveform files: one or two planes of inverted unsigned 8-bit samples behind a 276-byte header.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "formats/wfm.h"
#include "io/byte_reader.h"
#include "platform/win32.h"

namespace {

constexpr uint64_t PlaneOffset = 0x114;
constexpr size_t FrameCountOffset = 0x1C;
constexpr size_t ChannelOffset = 0x20;
constexpr size_t RateOffset = 0x110;

struct WFMState {
    const uint8_t* header;
    uint8_t* fileBuffer;
    const uint8_t* planeData;
    uint64_t nextFrame;
    // Distance from plane 0 to plane 1: the stored frame count, even when the file holds fewer frames.
    uint64_t planeStride;
    uint32_t planes;
};

void FreeWFMState(WFMState* s) {
    delete[] s->fileBuffer;
    delete s;
}

WFMState* StateOf(Private* h) { return h ? static_cast<WFMState*>(h->context) : nullptr; }

uint64_t Available(Private* h, const WFMState* s, uint64_t wanted) {
    const uint64_t frames = static_cast<uint64_t>(h->info.frames);
    const uint64_t left = s->nextFrame < frames ? frames - s->nextFrame : 0;
    return wanted < left ? wanted : left;
}

template <typename T, typename Convert>
uint64_t ReadPlanes(Private* h, T* buffer, uint64_t frames, Convert convert) {
    WFMState* s = StateOf(h);
    if (!s) return 0;
    const uint64_t n = Available(h, s, frames);
    const uint8_t* planes = s->planeData;
    const uint64_t first = s->nextFrame;
    if (s->planes == 1) {
        for (uint64_t k = 0; k < n; ++k) buffer[k] = convert(planes[first + k]);
    } else {
        for (uint64_t k = 0; k < n; ++k) {
            buffer[2 * k] = convert(planes[first + k]);
            buffer[2 * k + 1] = convert(planes[s->planeStride + first + k]);
        }
    }
    s->nextFrame += n;
    return n;
}

uint64_t WFMReads(Private* h, int16_t* buffer, uint64_t frames) {
    return ReadPlanes(h, buffer, frames, [](uint8_t raw) { return static_cast<int16_t>((127 - raw) * 128); });
}

uint64_t WFMReadf(Private* h, float* buffer, uint64_t frames) {
    return ReadPlanes(h, buffer, frames, [](uint8_t raw) { return 0.5f - static_cast<float>(raw) / 255.0f; });
}

bool WFMSeek(Private* h, uint64_t frame) {
    WFMState* s = StateOf(h);
    if (!s || frame >= static_cast<uint64_t>(h->info.frames)) return false;
    s->nextFrame = frame;
    return true;
}

int WFMClose(Private* h) {
    WFMState* s = StateOf(h);
    if (!s) return 0;
    FreeWFMState(s);
    h->context = nullptr;
    return 1;
}

void WFMGetFormatInfo(Private* h, FormatInfo* info) {
    if (!StateOf(h)) return;
    std::memcpy(info->formatName, "WFM", 4);
    std::memcpy(info->encodingName, "PCM", 4);
}

// floor(rate + 0.5) in single precision; 0 where that is no 32-bit integer.
int32_t RateOf(float rate) {
    const float rounded = std::floor(rate + 0.5f);
    if (!(rounded >= -2147483648.0f && rounded < 2147483648.0f)) return 0;
    return static_cast<int32_t>(rounded);
}

const ReaderOps wfmOps = {WFMReads, WFMReadf, WFMSeek, WFMClose, WFMGetFormatInfo,
                          nullptr,  nullptr,  nullptr, nullptr,  nullptr};

} // namespace

Private* OpenWFM(const std::wstring& path, uint32_t flags) {
    if (OpenModeOf(flags) == OpenModeCoreFormats) return nullptr;
    FILE* stream = _wfopen(path.c_str(), L"rb");
    if (!stream) return nullptr;
    int64_t size = -1;
    if (_fseeki64(stream, 0, SEEK_END) == 0) size = _ftelli64(stream);
    // The header fields end at the first sample.
    if (size < static_cast<int64_t>(PlaneOffset) || _fseeki64(stream, 0, SEEK_SET) != 0 ||
        static_cast<uint64_t>(size) > SIZE_MAX) {
        fclose(stream);
        return nullptr;
    }
    const size_t bytes = static_cast<size_t>(size);
    auto* s = new (std::nothrow) WFMState();
    uint8_t* buffer = new (std::nothrow) uint8_t[bytes];
    if (!s || !buffer || fread(buffer, 1, bytes, stream) != bytes) {
        fclose(stream);
        delete s;
        delete[] buffer;
        return nullptr;
    }
    fclose(stream);
    s->fileBuffer = buffer;
    s->header = buffer;
    s->planeData = buffer + PlaneOffset;

    const taviro::ByteReader fields(buffer, bytes);
    const int32_t count = static_cast<int32_t>(fields.U32(FrameCountOffset));
    const float rate = fields.F32(RateOffset);
    if (count < 0) {
        FreeWFMState(s);
        return nullptr;
    }
    // Any channel byte but 1 means two planes, and is reported as two channels so that a
    // host sizing its buffer by the channel count is never overrun.
    s->planes = buffer[ChannelOffset] == 1 ? 1 : 2;
    s->planeStride = static_cast<uint64_t>(count);

    // Serve only the frames whose samples the file holds.
    const uint64_t held = bytes - PlaneOffset;
    uint64_t frames = static_cast<uint64_t>(count);
    if (s->planes == 1) {
        if (frames > held) frames = held;
    } else {
        const uint64_t plane1 = held > s->planeStride ? held - s->planeStride : 0;
        if (frames > plane1) frames = plane1;
    }

    std::unique_ptr<WFMState, void (*)(WFMState*)> owned(s, FreeWFMState);
    HandlePtr h = NewHandle(wfmOps);
    h->info.frames = static_cast<int64_t>(frames);
    h->info.channels = static_cast<int32_t>(s->planes);
    h->info.sampleRate = RateOf(rate);
    h->info.format = SampleFormatU8;
    h->info.multiChannel = OpenModeOf(flags) == OpenModeStream ? 0 : (s->planes > 1 ? 1 : 0);
    h->bytesPerFrame = s->planes;
    h->dataOffset = 0;
    h->context = owned.release();
    return h.release();
}
