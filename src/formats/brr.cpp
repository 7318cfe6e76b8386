// SNES BRR sample files: decoded whole at open, served from memory.
#include "formats/brr.h"

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <memory>
#include <new>

#include "io/byte_reader.h"
#include "platform/win32.h"

namespace {

constexpr int64_t MaxFileBytes = 65536;
constexpr uint32_t SampleRate = 16000;

struct BRRContext {
    uint8_t hasLoop;
    // Wider than the 16 bits the loop header can address: the end of a large file and a
    // late header loop are reported whole rather than wrapped.
    uint32_t loopStart;
    uint32_t loopEnd;
    uint64_t nextFrame;
    uint8_t* fileBytes;
    int16_t* decodedSamples;
};

void ReleaseBRRBuffers(BRRContext* c) {
    delete[] c->fileBytes;
    delete[] c->decodedSamples;
    c->fileBytes = nullptr;
    c->decodedSamples = nullptr;
}

void FreeBRRContext(BRRContext* c) {
    ReleaseBRRBuffers(c);
    delete c;
}

BRRContext* ContextOf(Private* h) { return h ? static_cast<BRRContext*>(h->context) : nullptr; }

uint64_t Available(Private* h, const BRRContext* c, uint64_t wanted) {
    uint64_t frames = static_cast<uint64_t>(h->info.frames);
    uint64_t left = c->nextFrame < frames ? frames - c->nextFrame : 0;
    return wanted < left ? wanted : left;
}

uint64_t BRRReads(Private* h, int16_t* buffer, uint64_t frames) {
    BRRContext* c = ContextOf(h);
    if (!c) return 0;
    uint64_t n = Available(h, c, frames);
    if (n) std::memcpy(buffer, c->decodedSamples + c->nextFrame, n * sizeof(int16_t));
    c->nextFrame += n;
    return n;
}

uint64_t BRRReadf(Private* h, float* buffer, uint64_t frames) {
    BRRContext* c = ContextOf(h);
    if (!c) return 0;
    uint64_t n = Available(h, c, frames);
    const int16_t* from = c->decodedSamples + c->nextFrame;
    for (uint64_t i = 0; i < n; ++i) buffer[i] = static_cast<float>(from[i]) * (1.0f / 32768.0f);
    c->nextFrame += n;
    return n;
}

bool BRRSeek(Private* h, uint64_t frame) {
    BRRContext* c = ContextOf(h);
    if (!c || frame >= static_cast<uint64_t>(h->info.frames)) return false;
    c->nextFrame = frame;
    return true;
}

int BRRClose(Private* h) {
    BRRContext* c = ContextOf(h);
    if (!c) return 0;
    FreeBRRContext(c);
    h->context = nullptr;
    return 1;
}

void BRRGetFormatInfo(Private* h, FormatInfo* info) {
    if (!ContextOf(h)) return;
    std::memcpy(info->formatName, "BRR", 4);
    std::memcpy(info->encodingName, "PCM", 4);
}

int BRRGetInstrument(Private* h, Instrument* ins) {
    BRRContext* c = ContextOf(h);
    if (!c || !c->hasLoop) return 0;
    ins->loopCount = 1;
    ins->loops[0].start = c->loopStart;
    ins->loops[0].end = c->loopEnd;
    return 1;
}

// Reads the decimal number at the start of text as "%d" would (leading white space, a sign),
// without its undefined overflow: false when the value does not fit a 16-bit loop start.
bool ParseLoopNumber(const wchar_t* text, uint32_t* value) {
    while (*text && iswspace(static_cast<wint_t>(*text))) ++text;
    bool negative = false;
    if (*text == L'+' || *text == L'-') negative = *text++ == L'-';
    uint64_t v = 0;
    for (; *text >= L'0' && *text <= L'9'; ++text) {
        v = v * 10 + static_cast<uint64_t>(*text - L'0');
        if (v > 0xFFFF) return false;
    }
    if (negative && v != 0) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// The loop of a file without a loop header, from "-loop<number>" in its path.
void LoopFromPath(const std::wstring& path, BRRContext* c, uint32_t samples) {
    if (path.find(L"-noloop") != std::wstring::npos) return;
    size_t at = path.find(L"-loop");
    if (at == std::wstring::npos) return;
    uint32_t start = 0;
    if (!ParseLoopNumber(path.c_str() + at + 5, &start)) return;
    // A loop needs at least the start and a later last sample.
    if (samples == 0 || start >= samples - 1) return;
    c->hasLoop = 1;
    c->loopStart = start;
    c->loopEnd = samples - 1;
}

const ReaderOps brrOps = {BRRReads,         BRRReadf, BRRSeek, BRRClose, BRRGetFormatInfo,
                          BRRGetInstrument, nullptr,  nullptr, nullptr,  nullptr};

} // namespace

int16_t DecodeBRRSample(bool shiftAtLeast13, int shift, int filter, uint32_t word, int16_t p1, int16_t p2) {
    const int32_t n = static_cast<int32_t>(word >> 28) - ((word >> 31) ? 16 : 0);
    int32_t s;
    if (shiftAtLeast13) s = n < 0 ? -2048 : 0;
    else s = (n * (1 << shift)) >> 1;
    const int32_t a = p1, b = p2;
    int32_t v;
    switch (filter & 3) {
    case 0: v = s; break;
    case 1: v = s + a + ((-a) >> 4); break;
    case 2: v = s + 2 * a + ((-3 * a) >> 5) - b + (b >> 4); break;
    default: v = s + 2 * a + ((-13 * a) >> 6) - b + ((3 * b) >> 4); break;
    }
    if (v > 32767) v = 32767;
    if (v < -32768) v = -32768;
    v &= 0x7FFF;
    if (v & 0x4000) v -= 0x8000;
    return static_cast<int16_t>(v);
}

int16_t DecodeBRRQuad(uint8_t header, uint8_t first, uint8_t second, int16_t* out, int16_t p1, int16_t p2) {
    const int shift = header >> 4;
    const int filter = (header >> 2) & 3;
    const bool high = shift >= 13;
    const uint32_t words[4] = {static_cast<uint32_t>(first) << 24, static_cast<uint32_t>(first) << 28,
                               static_cast<uint32_t>(second) << 24, static_cast<uint32_t>(second) << 28};
    for (int i = 0; i < 4; ++i) {
        int16_t v = DecodeBRRSample(high, shift, filter, words[i], p1, p2);
        out[i] = v;
        p2 = p1;
        p1 = v;
    }
    return p1;
}

void DecodeBRRBlock(const uint8_t* block, int16_t* out, int16_t p1, int16_t p2) {
    for (int q = 0; q < 4; ++q) {
        p1 = DecodeBRRQuad(block[0], block[1 + 2 * q], block[2 + 2 * q], out + 4 * q, p1, p2);
        p2 = out[4 * q + 2];
    }
}

Private* OpenBRR(const std::wstring& path, uint32_t flags) {
    if (OpenModeOf(flags) == OpenModeCoreFormats) return nullptr;
    FILE* stream = _wfopen(path.c_str(), L"rb");
    if (!stream) return nullptr;
    int64_t size = -1;
    if (_fseeki64(stream, 0, SEEK_END) == 0) size = _ftelli64(stream);
    if (size < 0 || size > MaxFileBytes || (size % 9 != 0 && size % 9 != 2) || _fseeki64(stream, 0, SEEK_SET) != 0) {
        fclose(stream);
        return nullptr;
    }
    const uint32_t bytes = static_cast<uint32_t>(size);
    const uint32_t blocks = bytes / 9;
    const uint32_t header = bytes % 9;
    const uint32_t samples = 16 * blocks;

    auto* c = new (std::nothrow) BRRContext();
    if (!c) {
        fclose(stream);
        return nullptr;
    }
    c->fileBytes = new (std::nothrow) uint8_t[bytes ? bytes : 1];
    c->decodedSamples = new (std::nothrow) int16_t[samples ? samples : 1];
    if (!c->fileBytes || !c->decodedSamples || fread(c->fileBytes, 1, bytes, stream) != bytes) {
        fclose(stream);
        FreeBRRContext(c);
        return nullptr;
    }
    fclose(stream);

    if (header == 2) {
        const uint32_t offset = taviro::ByteReader(c->fileBytes, bytes).U16(0);
        if (offset < 9 * blocks) {
            c->hasLoop = 1;
            c->loopStart = offset * 16 / 9;
            c->loopEnd = samples - 1;
        }
    } else {
        LoopFromPath(path, c, samples);
    }

    int16_t p1 = 0, p2 = 0, out[16];
    for (uint32_t b = 0; b < blocks; ++b) {
        DecodeBRRBlock(c->fileBytes + header + 9 * b, out, p1, p2);
        for (int i = 0; i < 16; ++i) c->decodedSamples[16 * b + i] = static_cast<int16_t>(out[i] * 2);
        p1 = out[15];
        p2 = out[14];
    }

    std::unique_ptr<BRRContext, void (*)(BRRContext*)> owned(c, FreeBRRContext);
    HandlePtr h = NewHandle(brrOps);
    h->info.frames = samples;
    h->info.sampleRate = SampleRate;
    h->info.channels = 1;
    h->info.format = FormatTypeBRR | SampleFormatS16;
    h->bytesPerFrame = 1;
    h->dataOffset = 0;
    h->context = owned.release();
    return h.release();
}
