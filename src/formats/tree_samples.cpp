#include "formats/tree_samples.h"

#include <climits>

#include "formats/sample_convert.h"

namespace tree_samples {

namespace {

void CopyS16(const uint8_t* src, int16_t* dst, uint64_t n) { std::memcpy(dst, src, n * 2); }
void CopyFloat(const uint8_t* src, float* dst, uint64_t n) { std::memcpy(dst, src, n * 4); }
void KeepInPlace(void*, uint64_t) {}

// n stored samples of sampleBytes each into out, converted out of memory or widened in place.
template <typename Out, void (*Convert)(const uint8_t*, Out*, uint64_t), void (*Widen)(void*, uint64_t)>
uint64_t Samples(IFFTree* tree, Out* out, uint64_t sampleBytes, uint64_t n) {
    return FetchInto(
        tree, out, sizeof(Out), sampleBytes, n,
        [](const uint8_t* src, uint8_t* dst, uint64_t k) { Convert(src, reinterpret_cast<Out*>(dst), k); },
        [](uint8_t* dst, uint64_t k) { Widen(dst, k); });
}

template <typename Copy>
uint64_t Deliver(Private* h, IFFTree* tree, uint64_t frames, Copy copy) {
    const uint64_t n = FramesToRead(h, frames);
    if (n == 0) return 0;
    const uint64_t channels = ChannelsOf(h);
    uint64_t samples = 0;
    auto body = [&] { samples = copy(channels * n); };
    // Out of a mapped view the copy stops at the end of a file that shrank under it.
    if (!tree->GuardedRead(body)) return 0;
    const uint64_t delivered = samples == channels * n ? n : samples / channels;
    h->position += delivered;
    return delivered;
}

} // namespace

bool IsHostOrder(StoredLayout layout) {
    switch (layout) {
    case StoredLayout::S8:
    case StoredLayout::S16LE:
    case StoredLayout::S24LE:
    case StoredLayout::S32LE:
    case StoredLayout::FloatLE: return true;
    default: return false;
    }
}

const char* EncodingName(StoredLayout layout) {
    return layout == StoredLayout::Ulaw ? "mu-law" : layout == StoredLayout::Alaw ? "A-law" : "PCM";
}

uint64_t ReadLayoutS16(Private* h, IFFTree* tree, StoredLayout layout, int16_t* buffer, uint64_t frames) {
    namespace sc = sample_convert;
    using L = StoredLayout;
    if (!tree) return 0;
    switch (layout) {
    case L::S8:
    case L::S16BE:
    case L::S16LE:
    case L::Ulaw:
    case L::Alaw: break;
    default: return 0; // wider samples are served as floats only
    }
    return Deliver(h, tree, frames, [&](uint64_t count) -> uint64_t {
        switch (layout) {
        case L::S8: return Samples<int16_t, sc::S8ToS16, sc::S8ToS16InPlace>(tree, buffer, 1, count);
        case L::S16BE: return Samples<int16_t, sc::S16BEToS16, sc::S16BEToS16InPlace>(tree, buffer, 2, count);
        case L::S16LE: return Samples<int16_t, CopyS16, KeepInPlace>(tree, buffer, 2, count);
        case L::Ulaw: return Samples<int16_t, sc::UlawToS16, sc::UlawToS16InPlace>(tree, buffer, 1, count);
        case L::Alaw: return Samples<int16_t, sc::AlawToS16, sc::AlawToS16InPlace>(tree, buffer, 1, count);
        default: return 0;
        }
    });
}

uint64_t ReadLayoutFloat(Private* h, IFFTree* tree, StoredLayout layout, float* buffer, uint64_t frames) {
    namespace sc = sample_convert;
    using L = StoredLayout;
    if (!tree) return 0;
    return Deliver(h, tree, frames, [&](uint64_t count) -> uint64_t {
        switch (layout) {
        case L::S8: return Samples<float, sc::S8ToFloat, sc::S8ToFloatInPlace>(tree, buffer, 1, count);
        case L::S16LE: return Samples<float, sc::S16ToFloat, sc::S16ToFloatInPlace>(tree, buffer, 2, count);
        case L::S16BE: return Samples<float, sc::S16BEToFloat, sc::S16BEToFloatInPlace>(tree, buffer, 2, count);
        case L::S24LE: return Samples<float, sc::S24ToFloat, sc::S24ToFloatInPlace>(tree, buffer, 3, count);
        case L::S24BE: return Samples<float, sc::S24BEToFloat, sc::S24BEToFloatInPlace>(tree, buffer, 3, count);
        case L::S32LE: return Samples<float, sc::S32ToFloat, sc::S32ToFloatInPlace>(tree, buffer, 4, count);
        case L::S32BE: return Samples<float, sc::S32BEToFloat, sc::S32BEToFloatInPlace>(tree, buffer, 4, count);
        case L::FloatLE: return Samples<float, CopyFloat, KeepInPlace>(tree, buffer, 4, count);
        case L::FloatBE: return Samples<float, sc::FloatBEToFloat, sc::FloatBEToFloatInPlace>(tree, buffer, 4, count);
        case L::Ulaw: return Samples<float, sc::UlawToFloat, sc::UlawToFloatInPlace>(tree, buffer, 1, count);
        case L::Alaw: return Samples<float, sc::AlawToFloat, sc::AlawToFloatInPlace>(tree, buffer, 1, count);
        }
        return 0;
    });
}

bool SeekFrames(Private* h, uint64_t frame) {
    IFFTree* tree = TreeOf(h);
    if (!tree) return false;
    const uint64_t total = static_cast<uint64_t>(h->info.frames);
    const uint64_t byte = h->dataOffset + h->bytesPerFrame * (frame < total ? frame : total);
    if (byte > static_cast<uint64_t>(INT64_MAX) || !tree->Seek(static_cast<int64_t>(byte), 0)) return false;
    h->position = frame;
    return true;
}

int CloseTree(Private* h) {
    IFFTree* tree = TreeOf(h);
    if (!tree) return 0;
    delete tree;
    h->context = nullptr;
    return 1;
}

} // namespace tree_samples
