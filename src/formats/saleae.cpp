// Saleae analog exports: a 20-byte header and channel-major f32 values, loaded whole.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "formats/saleae.h"
#include "io/byte_reader.h"
#include "platform/win32.h"

namespace {

constexpr int64_t HeaderBytes = 20;
constexpr uint32_t MaxChannels = 65535;

// {min, max} per channel of the two analog front ends.
const double saleaeRangeS8[8][2] = {
    {-0.352181, 5.383318}, {-0.438675, 5.297963}, {-0.441217, 5.341255}, {-0.416394, 5.333819},
    {-0.434715, 5.394757}, {-0.449149, 5.271842}, {-0.289141, 5.471251}, {-0.336377, 5.35108},
};
const double saleaeRangeS8P[8][2] = {
    {-10.390863, 10.309442}, {-10.369698, 10.201176}, {-10.316124, 10.297927}, {-10.329973, 10.381637},
    {-10.389009, 10.233284}, {-10.372406, 10.23612},  {-10.323636, 10.317314}, {-10.563123, 10.252671},
};

struct SaleaeContext {
    uint64_t samplesPerChannel;
    uint32_t channelCount;
    double samplePeriod;
    float* channelData;
    uint64_t nextFrame;
    uint32_t conversionMode;
};

SaleaeContext* ContextOf(Private* h) { return h ? static_cast<SaleaeContext*>(h->context) : nullptr; }

uint64_t SaleaeReads(Private*, int16_t*, uint64_t) { return 0; }

uint64_t SaleaeReadf(Private* h, float* buffer, uint64_t frames) {
    SaleaeContext* c = ContextOf(h);
    if (!c) return 0;
    const uint64_t total = c->samplesPerChannel;
    const uint64_t left = c->nextFrame < total ? total - c->nextFrame : 0;
    const uint64_t n = frames < left ? frames : left;
    const uint32_t channels = c->channelCount;
    const double(*range)[2] = c->conversionMode == 1 ? saleaeRangeS8 : saleaeRangeS8P;
    float* out = buffer;
    for (uint64_t i = c->nextFrame; i < c->nextFrame + n; ++i) {
        for (uint32_t ch = 0; ch < channels; ++ch) {
            const float x = c->channelData[ch * total + i];
            if (c->conversionMode == 0) {
                *out++ = (x - 512.0f) * 0.00048828125f;
            } else {
                const double lo = range[ch][0], hi = range[ch][1];
                *out++ = static_cast<float>((static_cast<double>(x) / 4095.0 * (hi - lo) + lo) / 10.0);
            }
        }
    }
    c->nextFrame += n;
    return n;
}

bool SaleaeSeek(Private* h, uint64_t frame) {
    SaleaeContext* c = ContextOf(h);
    if (!c || frame >= c->samplesPerChannel) return false;
    c->nextFrame = frame;
    return true;
}

void FreeSaleaeContext(SaleaeContext* c) {
    delete[] c->channelData;
    delete c;
}

int SaleaeClose(Private* h) {
    SaleaeContext* c = ContextOf(h);
    if (!c) return 0;
    FreeSaleaeContext(c);
    h->context = nullptr;
    return 1;
}

void SaleaeGetFormatInfo(Private* h, FormatInfo* info) {
    if (!ContextOf(h)) return;
    std::memcpy(info->formatName, "SALEAE", 7);
    std::memcpy(info->encodingName, "IEEE", 5);
}

// 1 / period truncated; 0 where that is no rate a 32-bit field can hold.
uint32_t RateOf(double period) {
    if (!(period > 0.0)) return 0;
    const double rate = 1.0 / period;
    if (!(rate < 4294967296.0)) return 0;
    return static_cast<uint32_t>(rate);
}

const ReaderOps saleaeOps = {SaleaeReads, SaleaeReadf, SaleaeSeek, SaleaeClose, SaleaeGetFormatInfo,
                            nullptr,     nullptr,     nullptr,    nullptr,     nullptr};

} // namespace

Private* OpenSaleae(const std::wstring& path, uint32_t flags, int mode) {
    if (OpenModeOf(flags) == OpenModeCoreFormats || mode < 0 || mode > 2) return nullptr;
    FILE* stream = _wfopen(path.c_str(), L"rb");
    if (!stream) return nullptr;
    int64_t size = -1;
    if (_fseeki64(stream, 0, SEEK_END) == 0) size = _ftelli64(stream);
    uint8_t head[HeaderBytes] = {};
    if (size < HeaderBytes || _fseeki64(stream, 0, SEEK_SET) != 0 || fread(head, 1, sizeof head, stream) != sizeof head) {
        fclose(stream);
        return nullptr;
    }
    const taviro::ByteReader fields(head, sizeof head);
    const uint64_t samples = fields.U64(0);
    const uint32_t channels = fields.U32(8);
    const double period = fields.F64(12);

    // size == 20 + 4 * channels * samples, without overflow.
    const uint64_t dataBytes = static_cast<uint64_t>(size - HeaderBytes);
    const uint64_t values = dataBytes / 4;
    bool sizeMatches = dataBytes % 4 == 0;
    if (sizeMatches) {
        if (channels == 0) sizeMatches = values == 0 && samples == 0;
        else sizeMatches = values % channels == 0 && values / channels == samples;
    }
    // The range tables cover eight channels. More than a RIFF "fmt " can state is no
    // export, and a host sizing its buffers by the count could not allocate them.
    if (!sizeMatches || (mode != 0 && channels > 8) || channels > MaxChannels) {
        fclose(stream);
        return nullptr;
    }

    auto* c = new (std::nothrow) SaleaeContext();
    float* data = new (std::nothrow) float[values ? values : 1];
    if (!c || !data || fread(data, 4, values, stream) != values) {
        fclose(stream);
        delete c;
        delete[] data;
        return nullptr;
    }
    fclose(stream);
    c->samplesPerChannel = samples;
    c->channelCount = channels;
    c->samplePeriod = period;
    c->channelData = data;
    c->nextFrame = 0;
    c->conversionMode = static_cast<uint32_t>(mode);

    std::unique_ptr<SaleaeContext, void (*)(SaleaeContext*)> owned(c, FreeSaleaeContext);
    HandlePtr h = NewHandle(saleaeOps);
    h->info.frames = static_cast<int64_t>(samples);
    h->info.channels = static_cast<int32_t>(channels);
    h->info.sampleRate = static_cast<int32_t>(RateOf(period));
    h->info.format = SampleFormatFloat;
    h->info.multiChannel = OpenModeOf(flags) == OpenModeStream ? 0 : (channels > 1 ? 1 : 0);
    h->bytesPerFrame = 1;
    h->dataOffset = 0;
    h->context = owned.release();
    return h.release();
}
