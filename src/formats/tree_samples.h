// What every reader over the chunk tree shares: chunk payloads borrowed with a bound, the frames
// a read may take, and stored samples fetched and converted into the caller's buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "core/handle.h"
#include "iff/iff_tree.h"
#include "io/byte_reader.h"
#include "io/virtual_file.h"

namespace tree_samples {

using taviro::ByteReader;
using taviro::IFFTree;
using taviro::IFFTreeNode;

// Borrows the first bytes of a chunk's payload: at most limit, and never more than
// the chunk states or the source holds, so a damaged size field neither reaches past
// the source nor chooses a large allocation. Given back when it goes out of scope.
// Out of a mapped view it is a copy taken under a guarded read: another program may
// shrink the file at any moment, and a chunk it cuts counts as absent, never faults.
class Lent {
public:
    Lent(IFFTree* tree, const IFFTreeNode* node, uint64_t limit) : tree_(tree) {
        if (!node) return;
        const uint64_t start = tree->PayloadStart(node);
        uint64_t want = tree->BytesHeld(start, node->size);
        if (want > limit) want = limit;
        if (want == 0) return;
        if (tree->sourceMode == IFFSourceMode::MappedFile) {
            uint8_t* to = small_;
            if (want > sizeof small_) {
                large_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(want)]);
                to = large_.get();
            }
            if (to && tree->CopyData(start, want, to)) {
                data_ = to;
                size_ = want;
            }
            return;
        }
        data_ = tree->GetData(start, want);
        if (data_) size_ = want;
        borrowed_ = data_ != nullptr;
    }
    ~Lent() {
        if (borrowed_) tree_->ReleaseData(data_);
    }
    Lent(const Lent&) = delete;
    Lent& operator=(const Lent&) = delete;

    const uint8_t* data() const { return data_; }
    uint64_t size() const { return size_; }
    ByteReader reader() const { return ByteReader(data_, size_); }

private:
    IFFTree* tree_;
    uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
    bool borrowed_ = false;
    // Room for every header field read; only a cue table needs more.
    uint8_t small_[160];
    std::unique_ptr<uint8_t[]> large_;
};

inline IFFTree* TreeOf(Private* h) { return h ? static_cast<IFFTree*>(h->context) : nullptr; }

inline uint32_t SampleFormatOf(Private* h) { return h->info.format & 0xFFFFu; }
inline uint64_t ChannelsOf(Private* h) { return static_cast<uint32_t>(h->info.channels); }

inline uint64_t FramesToRead(Private* h, uint64_t frames) {
    const uint64_t total = static_cast<uint64_t>(h->info.frames);
    const uint64_t remaining = h->position < total ? total - h->position : 0;
    return frames < remaining ? frames : remaining;
}

// Stored samples for one read. Memory sources hand out a pointer into the image
// (converted straight into the caller's buffer, one pass); stream sources read into
// the caller's buffer, to be widened in place. Either way the source advances by
// every byte delivered, and only whole samples count.
struct Fetched {
    const uint8_t* src;
    uint64_t samples;
    bool inPlace;
};

inline Fetched Fetch(IFFTree* tree, void* buffer, uint64_t sampleBytes, uint64_t count) {
    if (tree->IsMemory()) {
        uint64_t samples = 0;
        const uint8_t* src = tree->ReadInPlace(sampleBytes, count, samples);
        return {src, samples, false};
    }
    return {static_cast<const uint8_t*>(buffer), tree->Read(buffer, sampleBytes, count), true};
}

// Converts n samples of inBytes each, stored at the end of the room that rest samples of
// outBytes > inBytes take at dst, into that room from its start. Going forward, each pass
// takes no more samples than the gap between what it writes and what is still unread, so no
// pass overwrites its own input or any later one, and none needs a copy aside; the last few,
// fewer than outBytes / (outBytes - inBytes), are copied aside.
template <typename Convert>
inline void ConvertFromTail(uint8_t* dst, uint64_t rest, uint64_t n, uint64_t inBytes, uint64_t outBytes,
                            Convert convert) {
    const uint64_t wider = outBytes - inBytes;
    const uint8_t* src = dst + rest * wider;
    uint64_t i = 0;
    while (i < n) {
        uint64_t k = (rest - i) * wider / outBytes;
        if (k == 0) break;
        if (k > n - i) k = n - i;
        convert(src + i * inBytes, dst + i * outBytes, k);
        i += k;
    }
    if (i < n) {
        alignas(16) uint8_t aside[64]; // under outBytes samples of at most 8 bytes
        std::memcpy(aside, src + i * inBytes, static_cast<size_t>((n - i) * inBytes));
        convert(aside, dst + i * outBytes, n - i);
    }
}

// count stored samples into out (outBytes each), through convert(src, dst, n) from memory and
// widen(dst, n) in place. A file object first lends what it holds in memory, at most twice (the
// rest of its buffer, then a refill), so those samples are converted straight from there; what
// is left is read into out, at the end of its room when the samples widen, and converted
// forward from there, or else converted in place. Returns the whole samples delivered.
template <typename Convert, typename Widen>
uint64_t FetchInto(IFFTree* tree, void* out, uint64_t outBytes, uint64_t sampleBytes, uint64_t count,
                   Convert convert, Widen widen) {
    uint8_t* dst = static_cast<uint8_t*>(out);
    uint64_t done = 0;
    if (tree->sourceMode == IFFSourceMode::VirtualStream && tree->stream) {
        for (int part = 0; part < 2 && done < count; ++part) {
            const uint8_t* src = nullptr;
            const uint64_t lent = tree->stream->Lend((count - done) * sampleBytes, sampleBytes, &src);
            if (lent == 0) break;
            convert(src, dst + done * outBytes, lent / sampleBytes);
            done += lent / sampleBytes;
        }
        if (done == count) return done;
    }
    uint8_t* room = dst + done * outBytes;
    const uint64_t rest = count - done;
    if (outBytes > sampleBytes && outBytes <= 8 && !tree->IsMemory()) {
        const uint64_t samples = tree->Read(room + rest * (outBytes - sampleBytes), sampleBytes, rest);
        ConvertFromTail(room, rest, samples, sampleBytes, outBytes, convert);
        return done + samples;
    }
    const Fetched f = Fetch(tree, room, sampleBytes, rest);
    if (f.inPlace) widen(dst + done * outBytes, f.samples);
    else if (f.samples) convert(f.src, dst + done * outBytes, f.samples);
    return done + f.samples;
}

// How a reader whose files name both width and byte order stores its samples. The format
// code alone does not say: 16-bit data may be either order, and G.711 bytes are reported as
// the 16-bit samples they decode to.
enum class StoredLayout : uint8_t { S8, S16LE, S16BE, S24LE, S24BE, S32LE, S32BE, FloatLE, FloatBE, Ulaw, Alaw };

// The samples are already what their format code names, in host order: a host may use them
// in place.
bool IsHostOrder(StoredLayout layout);
const char* EncodingName(StoredLayout layout);

// Reads into interleaved 16-bit or float frames and advances the position. 16-bit output is
// served for 8- and 16-bit and G.711 storage only; float output for every layout.
uint64_t ReadLayoutS16(Private* h, IFFTree* tree, StoredLayout layout, int16_t* buffer, uint64_t frames);
uint64_t ReadLayoutFloat(Private* h, IFFTree* tree, StoredLayout layout, float* buffer, uint64_t frames);

// A seek past the end stands at the end of the data, so no offset can overflow.
bool SeekFrames(Private* h, uint64_t frame);
// Deletes the tree behind the handle; 1 when there was one.
int CloseTree(Private* h);

} // namespace tree_samples
