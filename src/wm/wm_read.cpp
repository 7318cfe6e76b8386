// Reading, seeking and closing a Windows Media handle.
#include <cmath>
#include <cstring>
#include <new>

#include "wm/wm_reader.h"

namespace taviro {

CReader::CReader() = default;

CReader::~CReader() {
    if (reader) {
        reader->Release();
        reader = nullptr;
    }
    if (stream) {
        stream->Release();
        stream = nullptr;
    }
    delete[] leftover;
    leftover = nullptr;
}

HRESULT CReader::Close() {
    if (!reader) return 0;
    HRESULT hr = reader->Close();
    if (FAILED(hr)) return hr;
    reader->Release();
    reader = nullptr;
    return hr;
}

INSSBuffer* CReader::GetNextAudioSample() {
    uint64_t lastSkippedTime = 0;
    for (;;) {
        INSSBuffer* sample = nullptr;
        QWORD time = 0, duration = 0;
        DWORD flags = 0, output = 0;
        WORD number = 0;
        HRESULT hr = reader->GetNextSample(audioStream, &sample, &time, &duration, &flags, &output, &number);
        if (FAILED(hr)) {
            if (static_cast<uint32_t>(hr) == 0xC00D0BCFu)
                LogMessage(LogLevelNote, "Last sample time : %lu ms", static_cast<unsigned long>(lastSkippedTime / 10000));
            else LogMessage(LogLevelError, "GetNextSample() failed : (hr=0x%08x).", static_cast<unsigned>(hr));
            return nullptr;
        }
        if (number == audioStream) return sample;
        lastSkippedTime = time;
        if (sample) sample->Release();
    }
}

bool CReader::Seek(uint64_t frame) {
    if (!reader) return false;
    // Without a rate (no audio output) or beyond what 64-bit time can hold there is no time to go to.
    if (!(sampleRate > 0.0)) return false;
    double start = (static_cast<double>(frame) / sampleRate) / 0.0000001 + 0.5;
    if (!(start < 18446744073709551616.0)) return false;
    HRESULT hr = reader->SetRange(static_cast<QWORD>(start), 0);
    if (FAILED(hr)) return false;
    leftoverCount = 0;
    return true;
}

} // namespace taviro

namespace {

using taviro::CReader;

// One decoded sample on the 16-bit scale, from the output's real width. Integer samples
// are taken by their container, in which they sit left-justified.
double SampleValue(const uint8_t* p, uint32_t format, uint32_t width) {
    switch (format & 0xFFFF) {
    case SampleFormatU8:
    case SampleFormatS16:
    case SampleFormatS24:
    case SampleFormatS32:
        switch (width) {
        case 1: return (static_cast<int>(p[0]) - 128) * 256.0;
        case 2: return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
        case 3: {
            int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                             static_cast<uint32_t>(p[2]) << 24);
            return v / 65536.0;
        }
        default: {
            int32_t v;
            std::memcpy(&v, p, 4);
            return v / 65536.0;
        }
        }
    case SampleFormatFloat: {
        float v;
        std::memcpy(&v, p, 4);
        return static_cast<double>(v) * 32768.0;
    }
    case SampleFormatDouble: {
        double v;
        std::memcpy(&v, p, 8);
        return v * 32768.0;
    }
    default: return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
    }
}

int16_t ToInt16(double v) {
    if (!(v > -32768.0)) return -32768; // NaN goes here too
    if (v >= 32767.0) return 32767;
    return static_cast<int16_t>(std::floor(v + 0.5));
}

struct Delivery {
    void* out;
    uint32_t mode;
    uint32_t format;
    uint32_t width;
    uint64_t stride;
    bool firstOnly; // the file is described as mono: the first sample of each decoded frame
    double scale;
};

// Writes count decoded samples that start at sample number served of this request.
void Deliver(const Delivery& d, const uint8_t* samples, uint64_t count, uint64_t served) {
    const bool is16 = d.width == 2; // 16-bit output, and output of a width we do not know
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t at = served + i;
        if (d.firstOnly) {
            if (at % d.stride) continue;
            at /= d.stride;
        }
        const uint8_t* p = samples + i * d.width;
        double v =
            is16 ? static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8)) : SampleValue(p, d.format, d.width);
        switch (d.mode) {
        case 0: static_cast<int16_t*>(d.out)[at] = is16 ? static_cast<int16_t>(v) : ToInt16(v); break;
        case 1: static_cast<int32_t*>(d.out)[at] = is16 ? static_cast<int32_t>(v) : ToInt16(v); break;
        case 2: static_cast<float*>(d.out)[at] = static_cast<float>(v * d.scale); break;
        default: static_cast<double*>(d.out)[at] = v * d.scale; break;
        }
    }
}

// Keeps the undelivered rest of a decoded buffer; grows the buffer only when the runtime
// delivers more than it announced.
void KeepLeftover(CReader* state, const uint8_t* rest, uint64_t count, uint32_t width) {
    uint64_t bytes = count * width;
    if (bytes > state->leftoverCapacity) {
        auto* grown = new (std::nothrow) uint8_t[bytes];
        if (!grown) {
            state->leftoverCount = 0;
            return;
        }
        delete[] state->leftover;
        state->leftover = grown;
        state->leftoverCapacity = bytes;
    }
    std::memmove(state->leftover, rest, bytes);
    state->leftoverCount = count;
}

} // namespace

uint64_t WMReadFrames(Private* handle, void* buffer, uint64_t frames, uint32_t mode) {
    if (!handle || !handle->context || !buffer) return 0;
    auto* state = static_cast<CReader*>(handle->context);
    const uint32_t channels = static_cast<uint32_t>(handle->info.channels);
    // One-channel output is read sample by sample; a wider output described as mono keeps
    // its own stride and gives the first sample of each frame.
    uint64_t stride = channels;
    bool firstOnly = false;
    if (channels == 1 && state->outputChannels > 1) {
        stride = state->outputChannels;
        firstOnly = true;
    }
    if (stride == 0 || frames == 0 || !state->reader) return 0;

    Delivery d;
    d.out = buffer;
    d.mode = mode;
    d.format = state->outputFormat;
    d.width = state->outputWidth ? state->outputWidth : 2;
    d.stride = stride;
    d.firstOnly = firstOnly;
    d.scale = handle->scaleFloat ? 1.0 / 32768.0 : 1.0;

    uint64_t need = stride * frames;
    uint64_t served = 0;
    if (state->leftoverCount > 0) {
        uint64_t take = need < state->leftoverCount ? need : state->leftoverCount;
        Deliver(d, state->leftover, take, 0);
        if (need < state->leftoverCount) {
            std::memmove(state->leftover, state->leftover + take * d.width, (state->leftoverCount - take) * d.width);
            state->leftoverCount -= take;
            return frames;
        }
        state->leftoverCount = 0;
        need -= take;
        served = take;
    }

    while (need > 0) {
        INSSBuffer* sample = state->GetNextAudioSample();
        if (!sample) break;
        BYTE* bytes = nullptr;
        DWORD length = 0;
        if (sample->GetBufferAndLength(&bytes, &length) != 0 || (!bytes && length)) {
            sample->Release();
            break;
        }
        uint64_t count = length / d.width;
        if (count < need) {
            Deliver(d, bytes, count, served);
            served += count;
            need -= count;
            sample->Release();
            continue;
        }
        Deliver(d, bytes, need, served);
        KeepLeftover(state, bytes + need * d.width, count - need, d.width);
        served += need;
        need = 0;
        sample->Release();
    }
    return served / stride;
}

uint64_t WMReads(Private* handle, int16_t* buffer, uint64_t frames) { return WMReadFrames(handle, buffer, frames, 0); }

uint64_t WMReadf(Private* handle, float* buffer, uint64_t frames) { return WMReadFrames(handle, buffer, frames, 2); }

bool WMSeek(Private* handle, uint64_t frame) {
    if (!handle || !handle->context) return false;
    return static_cast<CReader*>(handle->context)->Seek(frame);
}

int WMClose(Private* handle) {
    if (!handle || !handle->context) return 0;
    auto* state = static_cast<CReader*>(handle->context);
    state->Close();
    delete state;
    handle->context = nullptr;
    return 1;
}

void WMGetFormatInfo(Private* handle, FormatInfo* info) {
    if (!handle || !handle->context || !info) return;
    auto* state = static_cast<CReader*>(handle->context);
    std::memset(info->formatName, 0, sizeof info->formatName);
    std::memset(info->encodingName, 0, sizeof info->encodingName);
    std::strncpy(info->formatName, "Windows Media", sizeof info->formatName - 1);
    size_t n = strnlen(state->codecName, sizeof state->codecName - 1);
    std::memcpy(info->encodingName, state->codecName, n);
}
