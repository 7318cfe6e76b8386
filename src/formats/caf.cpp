// CAF reader over the chunk tree: 'desc' chooses the stored layout, 'data' holds the samples
// after its edit count, 'mark' with 'strg' gives the sections, 'inst' with 'regn' the instrument.
#include "formats/caf.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "formats/sample_convert.h"
#include "formats/tree_samples.h"
#include "io/byte_reader.h"
#include "io/virtual_file.h"

using taviro::ByteReader;
using taviro::IFFTree;
using taviro::IFFTreeNode;
using namespace tree_samples;

namespace {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(d));
}

constexpr uint32_t FormatLPCM = FourCC('l', 'p', 'c', 'm');
constexpr uint32_t FormatUlaw = FourCC('u', 'l', 'a', 'w');
constexpr uint32_t FormatAlaw = FourCC('a', 'l', 'a', 'w');
constexpr uint32_t FlagFloat = 1;
constexpr uint32_t FlagLittleEndian = 2;
constexpr uint32_t RegionLoops = 1;
constexpr uint32_t MarkerRegionStart = FourCC('r', 'b', 'e', 'g');
constexpr uint32_t MarkerRegionEnd = FourCC('r', 'e', 'n', 'd');
constexpr uint32_t MarkerSustainStart = FourCC('s', 'l', 'b', 'g');
constexpr uint32_t MarkerSustainEnd = FourCC('s', 'l', 'e', 'n');
constexpr uint64_t MarkerBytes = 28;   // type, position (f64), id, SMPTE time (8), channel
constexpr uint64_t StringIdBytes = 12; // id, offset (i64)

// Every CAF field but the samples is big-endian; bounded as ByteReader is.
class BigFields {
public:
    BigFields(const uint8_t* data, uint64_t size) : r_(data, size) {}
    bool Has(uint64_t at, uint64_t bytes) const { return r_.Has(at, bytes); }
    uint64_t Field(uint64_t at, uint64_t bytes) const {
        if (!r_.Has(at, bytes)) return 0;
        uint64_t v = 0;
        for (uint64_t i = 0; i < bytes; ++i) v = v << 8 | r_.U8(at + i);
        return v;
    }
    uint32_t U32(uint64_t at) const { return static_cast<uint32_t>(Field(at, 4)); }
    uint8_t U8(uint64_t at) const { return r_.U8(at); }
    float F32(uint64_t at) const {
        const uint32_t bits = U32(at);
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    double F64(uint64_t at) const {
        const uint64_t bits = Field(at, 8);
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }

private:
    ByteReader r_;
};

BigFields FieldsOf(const Lent& p) { return BigFields(p.data(), p.size()); }

using Storage = StoredLayout;

// The tree with the stored layout its reads convert from.
struct CAFTree : IFFTree {
    using IFFTree::IFFTree;
    Storage storage = Storage::S16LE;
};

CAFTree* StateOf(Private* h) { return static_cast<CAFTree*>(TreeOf(h)); }

struct Layout {
    Storage storage;
    uint32_t sampleFormat;
    uint32_t sampleBytes;
    bool direct; // stored exactly as the format code names it, in host order
};

bool ChooseLayout(uint32_t formatId, uint32_t flags, uint32_t framesPerPacket, uint32_t bits, Layout& out) {
    if (framesPerPacket != 1) return false;
    if (formatId == FormatUlaw || formatId == FormatAlaw) {
        if (bits != 8) return false;
        out = {formatId == FormatUlaw ? Storage::Ulaw : Storage::Alaw, SampleFormatS16, 1, false};
        return true;
    }
    if (formatId != FormatLPCM) return false;
    const bool little = (flags & FlagLittleEndian) != 0;
    if (flags & FlagFloat) {
        if (bits != 32) return false; // 64-bit float is not served, as in WAV
        out = {little ? Storage::FloatLE : Storage::FloatBE, SampleFormatFloat, 4, little};
        return true;
    }
    switch (bits) {
    case 8: out = {Storage::S8, SampleFormatS8, 1, true}; return true;
    case 16: out = {little ? Storage::S16LE : Storage::S16BE, SampleFormatS16, 2, little}; return true;
    case 24: out = {little ? Storage::S24LE : Storage::S24BE, SampleFormatS24, 3, little}; return true;
    case 32: out = {little ? Storage::S32LE : Storage::S32BE, SampleFormatS32, 4, little}; return true;
    default: return false;
    }
}

// A stored frame position as a frame of the data: to the nearest, within 0..frames.
uint64_t FrameAt(double position, uint64_t frames) {
    if (!(position > 0)) return 0;
    if (position >= static_cast<double>(frames)) return frames;
    const uint64_t at = static_cast<uint64_t>(std::llround(position));
    return at < frames ? at : frames;
}

// A UTF-8 name of at most 127 bytes, cut before a character the limit would split.
void CopyName(char (&name)[128], const uint8_t* text, uint64_t available) {
    uint64_t n = 0;
    while (n < available && n < 127 && text[n]) ++n;
    if (n == 127 && available > 127 && (text[127] & 0xC0) == 0x80)
        while (n > 0 && (text[n] & 0xC0) == 0x80) --n;
    std::memcpy(name, text, n);
    name[n] = 0;
}

// The 'strg' table: string ids in table order, searched by id (the first entry wins).
class Strings {
public:
    Strings(IFFTree* tree, const IFFTreeNode* node) : chunk_(tree, node, node ? node->size : 0) {
        const BigFields f = FieldsOf(chunk_);
        if (!f.Has(0, 4)) return;
        const uint64_t stated = f.U32(0);
        const uint64_t present = (chunk_.size() - 4) / StringIdBytes;
        const uint64_t count = stated < present ? stated : present;
        textStart_ = 4 + StringIdBytes * stated;
        entries_.reserve(static_cast<size_t>(count));
        for (uint64_t i = 0; i < count; ++i) entries_.push_back({f.U32(4 + StringIdBytes * i), i});
        std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            return a.id != b.id ? a.id < b.id : a.index < b.index;
        });
    }

    void Name(uint32_t id, char (&name)[128]) const {
        const auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                         [](const Entry& e, uint32_t want) { return e.id < want; });
        if (it == entries_.end() || it->id != id || textStart_ >= chunk_.size()) return;
        const uint64_t offset = FieldsOf(chunk_).Field(4 + StringIdBytes * it->index + 4, 8);
        const uint64_t textBytes = chunk_.size() - textStart_;
        if (offset >= textBytes) return; // negative offsets too
        CopyName(name, chunk_.data() + textStart_ + offset, textBytes - offset);
    }

private:
    struct Entry {
        uint32_t id;
        uint64_t index;
    };
    Lent chunk_;
    uint64_t textStart_ = 0;
    std::vector<Entry> entries_;
};

bool ReadSections(Private* h, IFFTree* tree, const IFFTreeNode* form) {
    const IFFTreeNode* mark = form->FindChild("mark");
    if (!mark) return true;
    Lent markers(tree, mark, mark->size);
    const BigFields f = FieldsOf(markers);
    if (!f.Has(0, 8)) return true;
    uint64_t count = f.U32(4);
    const uint64_t present = (markers.size() - 8) / MarkerBytes;
    if (count > present) count = present;
    if (count > INT32_MAX) count = INT32_MAX;
    if (count == 0) return true;

    std::unique_ptr<Section[]> sections(new (std::nothrow) Section[count]);
    if (!sections) return false;
    const Strings names(tree, form->FindChild("strg"));
    const uint64_t frames = static_cast<uint64_t>(h->info.frames);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = 8 + MarkerBytes * i;
        Section& s = sections[i];
        ClearSection(&s);
        s.position = FrameAt(f.F64(at + 4), frames);
        names.Name(f.U32(at + 12), s.name);
    }
    h->sections = sections.release();
    h->info.sectionCount = static_cast<int32_t>(count);
    return true;
}

// The loop of the region with this id, when 'regn' marks it as looping: from its start marker
// to the frame before its end marker (the first and last markers where types do not say).
bool FindLoop(IFFTree* tree, const IFFTreeNode* form, uint32_t regionId, uint64_t frames, InstrumentLoop& loop) {
    const IFFTreeNode* node = form->FindChild("regn");
    if (!node) return false;
    Lent regions(tree, node, node->size);
    const BigFields f = FieldsOf(regions);
    if (!f.Has(0, 8)) return false;
    const uint64_t count = f.U32(4);
    uint64_t at = 8;
    for (uint64_t r = 0; r < count && f.Has(at, 12); ++r) {
        const uint32_t id = f.U32(at);
        const uint32_t flags = f.U32(at + 4);
        uint64_t markers = f.U32(at + 8);
        at += 12;
        const uint64_t present = (regions.size() - at) / MarkerBytes;
        if (markers > present) markers = present;
        if (id == regionId) {
            if (!(flags & RegionLoops) || markers == 0) return false;
            double start = f.F64(at + 4), end = f.F64(at + MarkerBytes * (markers - 1) + 4);
            bool typedStart = false, typedEnd = false;
            for (uint64_t m = 0; m < markers; ++m) {
                const uint64_t p = at + MarkerBytes * m;
                const uint32_t type = f.U32(p);
                if (!typedStart && (type == MarkerSustainStart || type == MarkerRegionStart)) {
                    start = f.F64(p + 4);
                    typedStart = true;
                } else if (!typedEnd && (type == MarkerSustainEnd || type == MarkerRegionEnd)) {
                    end = f.F64(p + 4);
                    typedEnd = true;
                }
            }
            const uint64_t first = FrameAt(start, frames);
            const uint64_t after = FrameAt(end, frames);
            if (after <= first) return false;
            loop.start = first;
            loop.end = after - 1;
            loop.count = 0;
            return true;
        }
        at += MarkerBytes * markers;
    }
    return false;
}

int8_t MidiByte(uint8_t v) { return static_cast<int8_t>(v > 127 ? 127 : v); }

uint64_t CAFReads(Private* h, int16_t* buffer, uint64_t frames);
uint64_t CAFReadf(Private* h, float* buffer, uint64_t frames);
void CAFGetFormatInfo(Private* h, FormatInfo* info);
int CAFGetInstrument(Private* h, Instrument* instrument);
Section* CAFGetSections(Private* h, int64_t* count);

const ReaderOps cafOps = {CAFReads,         CAFReadf,           SeekFrames,   CloseTree,    CAFGetFormatInfo,
                          CAFGetInstrument, StoreAsyncCallback, NoAsyncReads, NoAsyncReadf, CAFGetSections};

Private* OpenCAF(std::unique_ptr<CAFTree> owned, IFFSourceMode mode) {
    CAFTree* tree = owned.get();
    if (!tree->Open(mode)) return nullptr;
    const IFFTreeNode* form = tree->Form();
    if (!form || form->name != "caff") return nullptr;
    const IFFTreeNode* descNode = form->FindChild("desc");
    const IFFTreeNode* data = form->FindChild("data");
    if (!descNode || !data || data->statedSize < 4) return nullptr;

    uint8_t desc[32];
    {
        Lent p(tree, descNode, sizeof desc);
        if (p.size() < sizeof desc) return nullptr;
        std::memcpy(desc, p.data(), sizeof desc);
    }
    const BigFields d(desc, sizeof desc);
    // The nearest whole rate; NaN fails both tests.
    const double rate = d.F64(0);
    if (!(rate >= 0.5 && rate < 2147483647.5)) return nullptr;
    const uint32_t channels = d.U32(24);
    if (channels == 0 || channels > 65535) return nullptr;
    Layout layout;
    if (!ChooseLayout(d.U32(8), d.U32(12), d.U32(20), d.U32(28), layout)) return nullptr;
    const uint64_t bytesPerFrame = static_cast<uint64_t>(layout.sampleBytes) * channels;
    if (d.U32(16) != bytesPerFrame) return nullptr;

    HandlePtr h = NewHandle(cafOps);
    tree->storage = layout.storage;
    // The edit count comes before the first sample.
    h->dataOffset = tree->PayloadStart(data) + 4;
    h->bytesPerFrame = bytesPerFrame;
    h->info.channels = static_cast<int32_t>(channels);
    h->info.sampleRate = static_cast<int32_t>(std::llround(rate));
    h->info.frames = static_cast<int64_t>(tree->BytesHeld(h->dataOffset, data->statedSize - 4) / bytesPerFrame);
    h->info.format = layout.sampleFormat;
    h->info.imageSize = static_cast<uint32_t>(tree->ImageCapacity());
    if (tree->IsMemory()) {
        // A host may use the samples in place only where they are what the format code says.
        if (layout.direct)
            h->info.sampleData = tree->GetData(h->dataOffset, static_cast<uint64_t>(h->info.frames) * bytesPerFrame);
        h->info.multiChannel = channels > 1 ? 1 : 0;
    }

    if (!ReadSections(h.get(), tree, form)) return nullptr;
    tree->Seek(static_cast<int64_t>(h->dataOffset), 0);
    h->context = static_cast<IFFTree*>(owned.release());
    return h.release();
}

uint64_t CAFReads(Private* h, int16_t* buffer, uint64_t frames) {
    CAFTree* tree = StateOf(h);
    return tree ? ReadLayoutS16(h, tree, tree->storage, buffer, frames) : 0;
}

uint64_t CAFReadf(Private* h, float* buffer, uint64_t frames) {
    CAFTree* tree = StateOf(h);
    return tree ? ReadLayoutFloat(h, tree, tree->storage, buffer, frames) : 0;
}

void CAFGetFormatInfo(Private* h, FormatInfo* info) {
    CAFTree* tree = StateOf(h);
    if (!tree || !info) return;
    const char* encoding = EncodingName(tree->storage);
    std::memcpy(info->formatName, "Apple CAF", sizeof "Apple CAF");
    std::memcpy(info->encodingName, encoding, std::strlen(encoding) + 1);
}

int CAFGetInstrument(Private* h, Instrument* instrument) {
    IFFTree* tree = TreeOf(h);
    if (!tree || !instrument) return 0;
    const IFFTreeNode* form = tree->Form();
    if (!form) return 0;
    const int64_t saved = tree->Tell();
    int result = 0;
    uint32_t sustainRegion = 0;
    {
        Lent inst(tree, form->FindChild("inst"), 28);
        if (inst.size() >= 28) {
            const BigFields p = FieldsOf(inst);
            const float note = p.F32(0);
            if (note >= 0 && note <= 127) instrument->baseNote = static_cast<int8_t>(std::lround(note));
            instrument->keyLow = MidiByte(p.U8(4));
            instrument->keyHigh = MidiByte(p.U8(5));
            instrument->velocityLow = MidiByte(p.U8(6));
            instrument->velocityHigh = MidiByte(p.U8(7));
            const float gain = p.F32(8);
            if (gain >= -1e9f && gain <= 1e9f) instrument->gain = static_cast<int32_t>(std::lround(gain));
            sustainRegion = p.U32(16);
            result = 1;
        }
    }
    if (result) {
        InstrumentLoop loop{};
        const bool looped = FindLoop(tree, form, sustainRegion, static_cast<uint64_t>(h->info.frames), loop);
        instrument->loopCount = looped ? 1 : 0;
        if (looped) {
            instrument->loops[0].start = loop.start;
            instrument->loops[0].end = loop.end;
            instrument->loops[0].count = loop.count;
        }
    }
    if (saved >= 0) tree->Seek(saved, 0);
    return result;
}

Section* CAFGetSections(Private* h, int64_t* count) {
    if (!h) return nullptr;
    if (count) *count = h->info.sectionCount;
    return h->sections;
}

} // namespace

Private* OpenCAFFromFile(taviro::VirtualFile* file) {
    std::unique_ptr<taviro::VirtualFile> guard(file);
    std::unique_ptr<CAFTree> tree(new CAFTree(file));
    guard.release();
    return OpenCAF(std::move(tree), IFFSourceMode::VirtualStream);
}

Private* OpenCAFFromPath(const std::wstring& path, uint32_t flags) {
    IFFSourceMode mode;
    switch (OpenModeOf(flags)) {
    case OpenModeStream: mode = IFFSourceMode::StreamedFile; break;
    case OpenModeLoad: mode = IFFSourceMode::LoadedFile; break;
    case OpenModeMap: mode = IFFSourceMode::MappedFile; break;
    default: return nullptr;
    }
    return OpenCAF(std::unique_ptr<CAFTree>(new CAFTree(path)), mode);
}

Private* OpenCAFFromMemory(void* buffer, uint64_t size) {
    return OpenCAF(std::unique_ptr<CAFTree>(new CAFTree(buffer, size)), IFFSourceMode::CallerBuffer);
}
