// RIFF WAVE, RF64, BW64 and Wave64 reader over the chunk tree.
#include "formats/wav.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "formats/sample_convert.h"
#include "formats/scrambler.h"
#include "formats/tree_samples.h"
#include "io/byte_reader.h"
#include "io/virtual_file.h"
#include "text/text.h"

using taviro::ByteReader;
using taviro::IFFTree;
using taviro::IFFTreeNode;
using namespace tree_samples;

const WaveGuid waveSubformats[2] = {
    {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
    {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
};

bool IsSameGuid(const WaveGuid& a, const WaveGuid& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

namespace {

constexpr uint16_t TagPCM = 1;
constexpr uint16_t TagFloat = 3;
constexpr uint16_t TagExtensible = 0xFFFE;
constexpr uint64_t ExtensibleSize = 40;

// Whether the sample data in the source are still scrambled: everywhere but in a
// writable image that the opener unscrambled.
bool StillScrambled(Private* h, IFFTree* tree) {
    return !(tree->IsWritable() && h->info.sampleData);
}

// Unscrambles whole 32-bit words of any alignment, through an aligned block.
void UnscrambleBytes(const ScrambleState* state, void* data, uint64_t words) {
    uint8_t* bytes = static_cast<uint8_t*>(data);
    alignas(16) uint32_t block[1024];
    while (words > 0) {
        const uint64_t n = words < 1024 ? words : 1024;
        std::memcpy(block, bytes, n * 4);
        UnscrambleWords(state, block, n);
        std::memcpy(bytes, block, n * 4);
        bytes += n * 4;
        words -= n;
    }
}

bool ChooseFormat(const ByteReader& fmt, uint64_t fmtSize, uint32_t& sampleFormat, uint32_t& sampleBytes) {
    const uint16_t tag = fmt.U16(0);
    const uint16_t bits = fmt.U16(14);
    auto byWidth = [&](uint16_t width) {
        switch (width) {
        case 8: sampleFormat = SampleFormatU8; break;
        case 16: sampleFormat = SampleFormatS16; break;
        case 24: sampleFormat = SampleFormatS24; break;
        case 32: sampleFormat = SampleFormatS32; break;
        default: return false;
        }
        sampleBytes = width / 8u;
        return true;
    };
    if (tag == TagPCM) return byWidth(bits);
    if (tag == TagFloat) {
        if (bits != 32) return false;
        sampleFormat = SampleFormatFloat;
        sampleBytes = 4;
        return true;
    }
    if (tag != TagExtensible || fmtSize < ExtensibleSize) return false;
    WaveGuid sub;
    sub.Data1 = fmt.U32(24);
    sub.Data2 = fmt.U16(28);
    sub.Data3 = fmt.U16(30);
    for (int i = 0; i < 8; ++i) sub.Data4[i] = fmt.U8(32 + static_cast<uint64_t>(i));
    if (IsSameGuid(sub, waveSubformats[0])) {
        // The stored layout decides: samples narrower than their container are read
        // as the container's width, so the frame size always matches the data.
        const uint16_t valid = fmt.U16(18);
        if (valid == 0 || valid > bits) return false;
        return byWidth(bits);
    }
    if (IsSameGuid(sub, waveSubformats[1]) && bits == 32) {
        sampleFormat = SampleFormatFloat;
        sampleBytes = 4;
        return true;
    }
    return false;
}

bool ReadSections(Private* h, IFFTree* tree, IFFTreeNode* form) {
    const IFFTreeNode* cue = form->FindChild("cue ");
    uint64_t count;
    {
        Lent head(tree, cue, 4);
        if (head.size() < 4) return true; // no usable cue table: no sections
        count = head.reader().U32(0);
    }
    Lent table(tree, cue, 4 + 24 * count);
    if (!table.data()) return true;
    const uint64_t present = (table.size() - 4) / 24;
    if (count > present) count = present;
    if (count > INT32_MAX) count = INT32_MAX;

    Section* sections = new (std::nothrow) Section[count];
    if (!sections) return false;
    const ByteReader cues = table.reader();
    for (uint64_t i = 0; i < count; ++i) {
        ClearSection(&sections[i]);
        sections[i].position = cues.U32(4 + 24 * i + 20);
    }
    h->sections = sections;
    h->info.sectionCount = static_cast<int32_t>(count);

    // Some recorders write the label list with a lowercase id.
    const IFFTreeNode* labels = form->FindChild("LIST(adtl)");
    if (!labels) labels = form->FindChild("list(adtl)");
    if (!labels) return true;
    for (const auto& child : labels->children) {
        const bool isLtxt = child->name == "ltxt";
        if (!isLtxt && child->name != "labl") continue;
        Lent p(tree, child.get(), isLtxt ? 8 : 4 + 127);
        if (p.size() < (isLtxt ? 8u : 4u)) continue;
        const ByteReader r = p.reader();
        const uint32_t id = r.U32(0);
        if (id < 1 || id > count) continue;
        Section& s = sections[id - 1];
        if (isLtxt) {
            s.length = r.U32(4);
        } else {
            const uint64_t n = p.size() - 4;
            std::memcpy(s.name, p.data() + 4, n);
            s.name[n] = 0;
        }
    }
    return true;
}

} // namespace

namespace {

// Scrambled data differ only in their reads.
const ReaderOps wavOps = {WAVReads,         WAVReadf,           WAVSeek,      WAVClose,     WAVGetFormatInfo,
                          WAVGetInstrument, StoreAsyncCallback, NoAsyncReads, NoAsyncReadf, WAVGetSections};
const ReaderOps wavScrambledOps = {WAVReadsScrambled, WAVReadfScrambled,  WAVSeek,      WAVClose,
                                   WAVGetFormatInfo,  WAVGetInstrument,   StoreAsyncCallback, NoAsyncReads,
                                   NoAsyncReadf,      WAVGetSections};

} // namespace

Private* OpenWAVFromFile(taviro::VirtualFile* file) {
    std::unique_ptr<taviro::VirtualFile> owned(file);
    std::unique_ptr<IFFTree> tree(new IFFTree(file));
    owned.release();
    return OpenWAV(std::wstring(), std::move(tree), IFFSourceMode::VirtualStream, OpenModeVirtualFile);
}

Private* OpenWAVFromPath(const std::wstring& path, uint32_t flags) {
    const uint32_t openMode = OpenModeOf(flags);
    IFFSourceMode mode;
    switch (openMode) {
    case OpenModeStream: mode = IFFSourceMode::StreamedFile; break;
    case OpenModeLoad: mode = IFFSourceMode::LoadedFile; break;
    case OpenModeMap: mode = IFFSourceMode::MappedFile; break;
    default: return nullptr;
    }
    return OpenWAV(path, std::unique_ptr<IFFTree>(new IFFTree(path)), mode, openMode);
}

Private* OpenWAVFromMemory(const std::wstring& path, void* buffer, uint64_t size) {
    return OpenWAV(path, std::unique_ptr<IFFTree>(new IFFTree(buffer, size)), IFFSourceMode::CallerBuffer,
                   OpenModeLoad);
}

Private* OpenWAV(const std::wstring& path, std::unique_ptr<IFFTree> owned, IFFSourceMode mode, uint32_t openMode) {
    IFFTree* tree = owned.get();
    if (!tree->Open(mode)) return nullptr;
    IFFTreeNode* form = tree->Form();
    if (!form) {
        LogMessage(LogLevelError, "Can't get root of IFFTree in %s", WideToNarrow(path, TextEncodingUTF8).c_str());
        return nullptr;
    }
    const IFFTreeNode* data = form->FindChild("data");
    const IFFTreeNode* fmtNode = form->FindChild("fmt ");
    const IFFTreeNode* qvxn = form->FindChild("qvxn");
    if (!data || !fmtNode) return nullptr;
    // The pad byte of an odd-sized chunk is no part of its payload (no header field,
    // no sample), so payload sizes are the stated ones.
    const uint64_t fmtSize = fmtNode->statedSize;
    if (fmtSize < 16) return nullptr;
    if (qvxn && openMode == OpenModeCoreFormats) return nullptr;
    // Scrambling is a RIFF WAVE matter: no writer of the 64-bit forms scrambles, so a
    // "qvxn" there marks data that cannot be taken as sound.
    if (qvxn && tree->sizesFromDs64) return nullptr;

    // Only the first 40 bytes of "fmt " are ever read; the rest of a longer header is not copied.
    // (Every borrowed payload is given back before a failure deletes the tree.)
    uint8_t fmt[ExtensibleSize] = {};
    bool fmtHeld;
    {
        const uint64_t need = fmtSize < ExtensibleSize ? fmtSize : ExtensibleSize;
        Lent p(tree, fmtNode, need);
        fmtHeld = p.size() >= need;
        if (fmtHeld) std::memcpy(fmt, p.data(), need);
    }
    if (!fmtHeld) return nullptr;
    uint32_t sampleFormat = 0, sampleBytes = 0;
    const ByteReader fmtFields(fmt, sizeof fmt);
    if (!ChooseFormat(fmtFields, fmtSize, sampleFormat, sampleBytes)) return nullptr;
    const uint16_t channels = fmtFields.U16(2);
    const uint64_t bytesPerFrame = static_cast<uint64_t>(sampleBytes) * channels;
    if (bytesPerFrame == 0) return nullptr;

    HandlePtr h = NewHandle(qvxn ? wavScrambledOps : wavOps);
    if (qvxn) {
        // A short state reads as far as it holds; the rest stays zero.
        {
            Lent p(tree, qvxn, sizeof(ScrambleState));
            if (p.data()) std::memcpy(&h->scrambleState, p.data(), p.size());
        }
        // Data scrambled by a method we do not know cannot be read as sound.
        if (h->scrambleState.method > 1) return nullptr;
    }

    h->dataOffset = tree->PayloadStart(data);
    h->bytesPerFrame = bytesPerFrame;
    h->info.channels = channels;
    h->info.sampleRate = static_cast<int32_t>(fmtFields.U32(4));
    // A data chunk claiming more than the source holds (a truncated recording)
    // reports only the whole frames that are there.
    const uint64_t dataBytes = tree->BytesHeld(h->dataOffset, data->statedSize);
    h->info.frames = static_cast<int64_t>(dataBytes / bytesPerFrame);
    h->info.format = sampleFormat;
    h->info.imageSize = static_cast<uint32_t>(tree->ImageCapacity());

    if (!tree->IsMemory()) {
        h->info.sampleData = nullptr;
        h->info.multiChannel = 0;
        tree->Seek(static_cast<int64_t>(h->dataOffset), 0);
    } else {
        // The reported frames are lent whole from the image. A mapped image cannot be
        // unscrambled in place, and its scrambled bytes are no use to a host.
        uint8_t* samples = tree->GetData(h->dataOffset, static_cast<uint64_t>(h->info.frames) * bytesPerFrame);
        if (qvxn && !tree->IsWritable()) samples = nullptr;
        h->info.sampleData = samples;
        h->info.multiChannel = channels > 1 ? 1 : 0;
        if (qvxn && samples) {
            const uint64_t count = static_cast<uint64_t>(h->info.frames) * channels;
            if (sampleFormat == SampleFormatS16) UnscrambleBytes(&h->scrambleState, samples, count / 2);
            else if (sampleFormat == SampleFormatFloat) UnscrambleBytes(&h->scrambleState, samples, count);
        }
    }

    if (!ReadSections(h.get(), tree, form)) return nullptr;
    tree->Seek(static_cast<int64_t>(h->dataOffset), 0);
    h->context = owned.release();
    return h.release();
}

uint64_t WAVReads(Private* h, int16_t* buffer, uint64_t frames) {
    IFFTree* tree = TreeOf(h);
    if (!tree) return 0;
    const uint64_t n = FramesToRead(h, frames);
    if (n == 0) return 0;
    const uint64_t channels = ChannelsOf(h);
    uint64_t samples = 0;
    auto copy = [&] {
        switch (SampleFormatOf(h)) {
        case SampleFormatS16:
            samples = FetchInto(
                tree, buffer, 2, 2, channels * n,
                [](const uint8_t* src, uint8_t* dst, uint64_t k) { std::memcpy(dst, src, k * 2); },
                [](uint8_t*, uint64_t) {});
            break;
        case SampleFormatU8:
            samples = FetchInto(
                tree, buffer, 2, 1, channels * n,
                [](const uint8_t* src, uint8_t* dst, uint64_t k) {
                    sample_convert::U8ToS16(src, reinterpret_cast<int16_t*>(dst), k);
                },
                [](uint8_t* dst, uint64_t k) { sample_convert::U8ToS16InPlace(dst, k); });
            break;
        default: break;
        }
    };
    if (!tree->GuardedRead(copy)) return 0;
    const uint64_t delivered = samples == channels * n ? n : samples / channels;
    h->position += delivered;
    return delivered;
}

uint64_t WAVReadf(Private* h, float* buffer, uint64_t frames) {
    IFFTree* tree = TreeOf(h);
    if (!tree) return 0;
    const uint64_t n = FramesToRead(h, frames);
    if (n == 0) return 0;
    const uint64_t channels = ChannelsOf(h);
    uint64_t samples = 0;
    auto toFloat = [&](uint64_t sampleBytes, void (*convert)(const uint8_t*, float*, uint64_t),
                       void (*widen)(void*, uint64_t)) {
        samples = FetchInto(
            tree, buffer, 4, sampleBytes, channels * n,
            [convert](const uint8_t* src, uint8_t* dst, uint64_t k) { convert(src, reinterpret_cast<float*>(dst), k); },
            [widen](uint8_t* dst, uint64_t k) { widen(dst, k); });
    };
    auto copy = [&] {
        switch (SampleFormatOf(h)) {
        case SampleFormatS24:
            toFloat(3, sample_convert::S24ToFloat, sample_convert::S24ToFloatInPlace);
            break;
        case SampleFormatS16: // the commonest format must have a float read too
            toFloat(2, sample_convert::S16ToFloat, sample_convert::S16ToFloatInPlace);
            break;
        case SampleFormatU8:
            toFloat(1, sample_convert::U8ToFloat, sample_convert::U8ToFloatInPlace);
            break;
        case SampleFormatFloat:
            samples = FetchInto(
                tree, buffer, 4, 4, channels * n,
                [](const uint8_t* src, uint8_t* dst, uint64_t k) { std::memcpy(dst, src, k * 4); },
                [](uint8_t*, uint64_t) {});
            break;
        default: break;
        }
    };
    // Out of a mapped view the copy stops at the end of a file that shrank under it.
    if (!tree->GuardedRead(copy)) return 0;
    const uint64_t delivered = samples == channels * n ? n : samples / channels;
    h->position += delivered;
    return delivered;
}

// Scrambled data are whole 32-bit words counted from the first stored sample; a
// read unscrambles whole words from the start of its buffer, so 16-bit mono reads
// line up only at even frame positions. Only 16-bit and float data are scrambled
// by writers; other widths are served as stored.
uint64_t WAVReadsScrambled(Private* h, int16_t* buffer, uint64_t frames) {
    const uint64_t f = WAVReads(h, buffer, frames);
    if (f && SampleFormatOf(h) == SampleFormatS16 && StillScrambled(h, TreeOf(h)))
        UnscrambleBytes(&h->scrambleState, buffer, ChannelsOf(h) * f / 2);
    return f;
}

uint64_t WAVReadfScrambled(Private* h, float* buffer, uint64_t frames) {
    IFFTree* tree = TreeOf(h);
    if (!tree) return 0;
    switch (SampleFormatOf(h)) {
    case SampleFormatFloat: {
        const uint64_t f = WAVReadf(h, buffer, frames);
        if (f && StillScrambled(h, tree)) UnscrambleBytes(&h->scrambleState, buffer, ChannelsOf(h) * f);
        return f;
    }
    case SampleFormatS16: {
        if (!StillScrambled(h, tree)) return WAVReadf(h, buffer, frames);
        const uint64_t f = WAVReads(h, reinterpret_cast<int16_t*>(buffer), frames);
        const uint64_t samples = ChannelsOf(h) * f;
        UnscrambleBytes(&h->scrambleState, buffer, samples / 2);
        sample_convert::S16ToFloatInPlace(buffer, samples);
        return f;
    }
    default: return WAVReadf(h, buffer, frames);
    }
}

bool WAVSeek(Private* h, uint64_t frame) {
    IFFTree* tree = TreeOf(h);
    if (!tree) return false;
    // Any frame is accepted; one past the end stands at the end of the data, where
    // reads deliver nothing, so no offset can overflow.
    const uint64_t total = static_cast<uint64_t>(h->info.frames);
    const uint64_t at = frame < total ? frame : total;
    const uint64_t byte = h->dataOffset + h->bytesPerFrame * at;
    if (byte > static_cast<uint64_t>(INT64_MAX) || !tree->Seek(static_cast<int64_t>(byte), 0)) return false;
    h->position = frame;
    return true;
}

int WAVClose(Private* h) {
    IFFTree* tree = TreeOf(h);
    if (!tree) return 0;
    delete tree;
    h->context = nullptr;
    return 1;
}

void WAVGetFormatInfo(Private* h, FormatInfo* info) {
    const IFFTree* tree = TreeOf(h);
    if (!tree || !info) return;
    const char* name = "Microsoft WAV";
    if (tree->formId == ByteReader("RF64", 4).U32(0)) name = "RF64 WAV";
    else if (tree->formId == ByteReader("BW64", 4).U32(0)) name = "BW64 WAV";
    std::memcpy(info->formatName, name, std::strlen(name) + 1);
    std::memcpy(info->encodingName, "PCM", sizeof "PCM");
}

int WAVGetInstrument(Private* h, Instrument* instrument) {
    IFFTree* tree = TreeOf(h);
    if (!tree || !instrument) return 0;
    IFFTreeNode* form = tree->Form();
    if (!form) return 0;
    const int64_t saved = tree->Tell();
    int result = 0;
    // Short chunks are read as far as they hold: a field they do not hold leaves the
    // host's value as it was.
    {
        Lent smpl(tree, form->FindChild("smpl"), 60);
        if (smpl.data()) {
            const ByteReader p = smpl.reader();
            if (p.Has(12, 1)) instrument->baseNote = p.S8(12);
            if (p.Has(28, 1)) {
                // A loop count without its loop record would describe a loop nobody can read.
                instrument->loopCount = p.Has(36, 24) ? p.U8(28) : 0;
                if (instrument->loopCount != 0) {
                    InstrumentLoop& loop = instrument->loops[0];
                    loop.count = p.U32(56);
                    loop.start = p.U32(44);
                    const uint32_t end = p.U32(48);
                    loop.end = end ? end : static_cast<uint64_t>(h->info.frames);
                }
            }
            instrument->velocityHigh = 127;
            instrument->keyHigh = 127;
            result = 1;
        }
    }
    {
        Lent inst(tree, form->FindChild("inst"), 7);
        if (inst.data()) {
            const ByteReader p = inst.reader();
            auto take = [&p](uint64_t at, auto& field) {
                if (p.Has(at, 1)) field = p.S8(at);
            };
            take(2, instrument->gain);
            take(3, instrument->keyLow);
            take(4, instrument->keyHigh);
            take(5, instrument->velocityLow);
            take(6, instrument->velocityHigh);
            take(1, instrument->detune);
        }
    }
    if (saved >= 0) tree->Seek(saved, 0);
    return result;
}

Section* WAVGetSections(Private* h, int64_t* count) {
    if (!h) return nullptr;
    if (count) *count = h->info.sectionCount;
    return h->sections;
}

