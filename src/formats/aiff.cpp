// AIFF and AIFF-C reader over the chunk tree: sample data from "SSND", the format from
// "COMM", sections from "MARK" and instrument data from "INST". Every field is big-endian.
#include "formats/aiff.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "formats/sample_convert.h"
#include "formats/tree_samples.h"
#include "io/byte_reader.h"
#include "io/virtual_file.h"
#include "text/text.h"

using taviro::ByteReader;
using taviro::IFFTree;
using taviro::IFFTreeNode;
using namespace tree_samples;

namespace {

using Layout = StoredLayout;

struct Loop {
    bool present;
    uint64_t start, end;
};

constexpr uint64_t InstSize = 20;

// The tree, with what the open took from the chunks besides the samples.
class AIFFTree : public IFFTree {
public:
    using IFFTree::IFFTree;
    Layout layout = Layout::S16BE;
    bool compressed = false;
    uint8_t inst[InstSize] = {};
    uint64_t instHeld = 0; // bytes of "INST" held; 0 without one
    Loop loops[2] = {};
};

AIFFTree* AIFFOf(Private* h) { return static_cast<AIFFTree*>(TreeOf(h)); }

uint32_t Big(const ByteReader& r, uint64_t at, uint64_t bytes) {
    uint32_t v = 0;
    for (uint64_t i = 0; i < bytes; ++i) v = v << 8 | r.U8(at + i);
    return v;
}

uint32_t FourCC(const char* id) {
    return static_cast<uint32_t>(static_cast<uint8_t>(id[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(id[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(id[2])) << 8 | static_cast<uint8_t>(id[3]);
}

// The sample layout of a COMM chunk; false for what is not served.
bool ChooseLayout(bool compressed, uint32_t type, uint16_t bits, Layout& layout, uint32_t& format,
                  uint32_t& sampleBytes) {
    if (bits < 1 || bits > 32) return false;
    const bool little = compressed && type == FourCC("sowt");
    if (!compressed || type == FourCC("NONE") || type == FourCC("twos") || little) {
        // Samples are left-justified in whole bytes: a 12-bit file is read as its 16-bit container.
        sampleBytes = (bits + 7u) / 8u;
        static const Layout big[] = {Layout::S8, Layout::S16BE, Layout::S24BE, Layout::S32BE};
        static const Layout small[] = {Layout::S8, Layout::S16LE, Layout::S24LE, Layout::S32LE};
        layout = little ? small[sampleBytes - 1] : big[sampleBytes - 1];
        format = sampleBytes == 1 ? SampleFormatS8 : sampleBytes == 2 ? SampleFormatS16 :
                 sampleBytes == 3 ? SampleFormatS24 : SampleFormatS32;
        return true;
    }
    struct Row {
        const char* id;
        Layout layout;
        uint32_t format, bytes;
    };
    static const Row rows[] = {
        {"fl32", Layout::FloatBE, SampleFormatFloat, 4}, {"FL32", Layout::FloatBE, SampleFormatFloat, 4},
        {"in24", Layout::S24BE, SampleFormatS24, 3},     {"in32", Layout::S32BE, SampleFormatS32, 4},
        {"ulaw", Layout::Ulaw, SampleFormatS16, 1},      {"alaw", Layout::Alaw, SampleFormatS16, 1},
    };
    for (const Row& row : rows) {
        if (type != FourCC(row.id)) continue;
        layout = row.layout;
        format = row.format;
        sampleBytes = row.bytes;
        return true;
    }
    return false;
}

// Published Mac OS Roman to Unicode mapping of the bytes 0x80 to 0xFF; the rest is ASCII.
const uint16_t macRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Markers become sections, in file order; each marker's id is kept beside its section for
// the loops, which name markers by id.
bool ReadMarkers(Private* h, IFFTree* tree, const IFFTreeNode* form, std::unique_ptr<uint16_t[]>& ids) {
    const IFFTreeNode* mark = form->FindChild("MARK");
    if (!mark) return true;
    Lent chunk(tree, mark, mark->statedSize);
    if (chunk.size() < 2) return true;
    const ByteReader r = chunk.reader();
    // A marker takes at least 8 bytes: a count larger than the chunk holds is cut to what fits.
    uint64_t count = Big(r, 0, 2);
    const uint64_t room = (chunk.size() - 2) / 8;
    if (count > room) count = room;
    if (count == 0) return true;

    std::unique_ptr<Section[]> sections(new (std::nothrow) Section[count]);
    ids.reset(new (std::nothrow) uint16_t[count]);
    if (!sections || !ids) return false;
    const uint64_t frames = static_cast<uint64_t>(h->info.frames);
    uint64_t at = 2, n = 0;
    for (; n < count; ++n) {
        if (!r.Has(at, 7)) break;
        const uint64_t length = r.U8(at + 6);
        // A name running past the chunk ends the list there.
        if (!r.Has(at + 7, length)) break;
        Section& s = sections[n];
        ClearSection(&s);
        MacRomanToUtf8(chunk.data() + at + 7, length, s.name, sizeof s.name - 1);
        const uint64_t position = Big(r, at + 2, 4);
        s.position = position < frames ? position : frames;
        ids[n] = static_cast<uint16_t>(Big(r, at, 2));
        // The count byte and the text are padded to an even length.
        at += 7 + length + (length % 2 == 0 ? 1 : 0);
    }
    if (n == 0) {
        ids.reset();
        return true;
    }
    h->sections = sections.release();
    h->info.sectionCount = static_cast<int32_t>(n);
    return true;
}

// The loops of "INST", resolved against the markers. A loop naming a marker that is missing
// or not unique, or ending where it starts or before, is no loop.
void ReadInstrument(Private* h, AIFFTree* tree, const IFFTreeNode* form, const uint16_t* ids) {
    const IFFTreeNode* node = form->FindChild("INST");
    if (!node) return;
    {
        Lent chunk(tree, node, node->statedSize < InstSize ? node->statedSize : InstSize);
        if (!chunk.data()) return;
        std::memcpy(tree->inst, chunk.data(), chunk.size());
        tree->instHeld = chunk.size();
    }
    if (tree->instHeld < InstSize) return;
    const ByteReader r(tree->inst, InstSize);
    const uint64_t markers = static_cast<uint32_t>(h->info.sectionCount);
    auto find = [&](uint16_t id, uint64_t& position) {
        uint64_t found = 0;
        for (uint64_t i = 0; i < markers; ++i)
            if (ids[i] == id) {
                position = h->sections[i].position;
                ++found;
            }
        return found == 1;
    };
    for (int k = 0; k < 2; ++k) {
        const uint64_t at = 8 + 6 * static_cast<uint64_t>(k);
        const uint32_t playMode = Big(r, at, 2);
        if (playMode != 1 && playMode != 2) continue;
        uint64_t begin = 0, end = 0;
        if (!find(static_cast<uint16_t>(Big(r, at + 2, 2)), begin) ||
            !find(static_cast<uint16_t>(Big(r, at + 4, 2)), end) || end <= begin)
            continue;
        // A marker stands between frames; the loop's end is the last frame played.
        tree->loops[k] = {true, begin, end - 1};
    }
}

uint64_t AIFFReads(Private* h, int16_t* buffer, uint64_t frames);
uint64_t AIFFReadf(Private* h, float* buffer, uint64_t frames);
void AIFFGetFormatInfo(Private* h, FormatInfo* info);
int AIFFGetInstrument(Private* h, Instrument* instrument);
Section* AIFFGetSections(Private* h, int64_t* count);

const ReaderOps aiffOps = {AIFFReads,         AIFFReadf,          SeekFrames,   CloseTree,    AIFFGetFormatInfo,
                           AIFFGetInstrument, StoreAsyncCallback, NoAsyncReads, NoAsyncReadf, AIFFGetSections};

Private* OpenAIFF(const std::wstring& path, std::unique_ptr<AIFFTree> owned, IFFSourceMode mode) {
    AIFFTree* tree = owned.get();
    if (!tree->Open(mode)) return nullptr;
    IFFTreeNode* form = tree->Form();
    if (!form) {
        LogMessage(LogLevelError, "Can't get root of IFFTree in %s", WideToNarrow(path, TextEncodingUTF8).c_str());
        return nullptr;
    }
    const bool compressed = form->name == "FORM(AIFC)";
    if (!compressed && form->name != "FORM(AIFF)") return nullptr;
    const IFFTreeNode* comm = form->FindChild("COMM");
    const IFFTreeNode* ssnd = form->FindChild("SSND");
    if (!comm || !ssnd) return nullptr;

    // The compression name is never used, but an AIFF-C header must hold it.
    uint8_t fields[23] = {};
    uint64_t commHeld = 0;
    {
        Lent p(tree, comm, compressed ? 23 : 18);
        if (p.data()) std::memcpy(fields, p.data(), p.size());
        commHeld = p.size();
    }
    const ByteReader c(fields, commHeld);
    if (commHeld < 18 || comm->statedSize < 18) return nullptr;
    if (compressed && (commHeld < 23 || comm->statedSize < 23 + static_cast<uint64_t>(c.U8(22)))) return nullptr;
    const uint64_t channels = Big(c, 0, 2);
    const uint64_t statedFrames = Big(c, 2, 4);
    const int32_t rate = ExtendedToRate(fields + 8);
    Layout layout;
    uint32_t format = 0, sampleBytes = 0;
    if (channels == 0 || rate == 0 ||
        !ChooseLayout(compressed, Big(c, 18, 4), static_cast<uint16_t>(Big(c, 6, 2)), layout, format, sampleBytes))
        return nullptr;

    uint8_t head[8] = {};
    {
        Lent p(tree, ssnd, 8);
        if (p.size() < 8 || ssnd->statedSize < 8) return nullptr;
        std::memcpy(head, p.data(), 8);
    }
    // Samples start offset bytes into the sound data; an offset past the chunk leaves none.
    const uint64_t offset = Big(ByteReader(head, 8), 0, 4);
    const uint64_t dataStart = tree->PayloadStart(ssnd) + 8 + offset;
    const uint64_t stated = offset < ssnd->statedSize - 8 ? ssnd->statedSize - 8 - offset : 0;
    const uint64_t bytesPerFrame = channels * sampleBytes;

    HandlePtr h = NewHandle(aiffOps);
    tree->layout = layout;
    tree->compressed = compressed;
    h->dataOffset = dataStart;
    h->bytesPerFrame = bytesPerFrame;
    h->info.channels = static_cast<int32_t>(channels);
    h->info.sampleRate = rate;
    const uint64_t held = tree->BytesHeld(dataStart, stated) / bytesPerFrame;
    h->info.frames = static_cast<int64_t>(statedFrames < held ? statedFrames : held);
    h->info.format = format;
    h->info.imageSize = static_cast<uint32_t>(tree->ImageCapacity());
    if (tree->IsMemory()) {
        h->info.multiChannel = channels > 1 ? 1 : 0;
        if (IsHostOrder(layout))
            h->info.sampleData = tree->GetData(dataStart, static_cast<uint64_t>(h->info.frames) * bytesPerFrame);
    }

    std::unique_ptr<uint16_t[]> ids;
    if (!ReadMarkers(h.get(), tree, form, ids)) return nullptr;
    ReadInstrument(h.get(), tree, form, ids.get());
    tree->Seek(static_cast<int64_t>(dataStart), 0);
    h->context = static_cast<IFFTree*>(owned.release());
    return h.release();
}

uint64_t AIFFReads(Private* h, int16_t* buffer, uint64_t frames) {
    AIFFTree* tree = AIFFOf(h);
    return tree ? ReadLayoutS16(h, tree, tree->layout, buffer, frames) : 0;
}

uint64_t AIFFReadf(Private* h, float* buffer, uint64_t frames) {
    AIFFTree* tree = AIFFOf(h);
    return tree ? ReadLayoutFloat(h, tree, tree->layout, buffer, frames) : 0;
}

void AIFFGetFormatInfo(Private* h, FormatInfo* info) {
    AIFFTree* tree = AIFFOf(h);
    if (!tree || !info) return;
    const char* format = tree->compressed ? "Apple AIFF-C" : "Apple AIFF";
    const char* encoding = EncodingName(tree->layout);
    std::memcpy(info->formatName, format, std::strlen(format) + 1);
    std::memcpy(info->encodingName, encoding, std::strlen(encoding) + 1);
}

// As for WAV, only the fields the file gives are written; without "INST" nothing is.
int AIFFGetInstrument(Private* h, Instrument* instrument) {
    AIFFTree* tree = AIFFOf(h);
    if (!tree || !instrument || tree->instHeld == 0) return 0;
    const ByteReader r(tree->inst, tree->instHeld);
    auto take = [&r](uint64_t at, int8_t& field) {
        if (r.Has(at, 1)) field = r.S8(at);
    };
    take(0, instrument->baseNote);
    take(1, instrument->detune);
    take(2, instrument->keyLow);
    take(3, instrument->keyHigh);
    take(4, instrument->velocityLow);
    take(5, instrument->velocityHigh);
    if (r.Has(6, 2)) instrument->gain = static_cast<int16_t>(Big(r, 6, 2));
    // Filled from the first entry on, so a host that reads loopCount entries reads loops: a
    // release loop without a sustain loop is the first.
    uint8_t filled = 0;
    for (int k = 0; k < 2; ++k) {
        if (!tree->loops[k].present) continue;
        InstrumentLoop& loop = instrument->loops[filled];
        loop.start = tree->loops[k].start;
        loop.end = tree->loops[k].end;
        loop.count = 0;
        ++filled;
    }
    instrument->loopCount = filled;
    return 1;
}

Section* AIFFGetSections(Private* h, int64_t* count) {
    if (!h) return nullptr;
    if (count) *count = h->info.sectionCount;
    return h->sections;
}

} // namespace

int32_t ExtendedToRate(const uint8_t* bytes) {
    const ByteReader r(bytes, 10);
    const uint32_t signAndExponent = Big(r, 0, 2);
    const uint64_t mantissa = static_cast<uint64_t>(Big(r, 2, 4)) << 32 | Big(r, 6, 4);
    const int exponent = static_cast<int>(signAndExponent & 0x7FFF);
    if ((signAndExponent & 0x8000) || exponent == 0x7FFF || mantissa == 0) return 0;
    // value = mantissa * 2^(exponent - 16383 - 63)
    const int shift = 16383 + 63 - exponent;
    if (shift >= 64) return 0; // below 1
    constexpr uint64_t top = INT32_MAX;
    if (shift <= 0) {
        if (-shift >= 32 || mantissa > (top >> -shift)) return 0;
        return static_cast<int32_t>(mantissa << -shift);
    }
    const uint64_t whole = mantissa >> shift;
    const uint64_t rest = mantissa & ((uint64_t{1} << shift) - 1);
    if (whole == 0 || whole > top || (whole == top && rest != 0)) return 0;
    const uint64_t half = uint64_t{1} << (shift - 1);
    return static_cast<int32_t>(whole + (rest >= half ? 1 : 0));
}

uint64_t MacRomanToUtf8(const uint8_t* text, uint64_t size, char* out, uint64_t limit) {
    uint64_t n = 0;
    for (uint64_t i = 0; i < size && text[i]; ++i) {
        const uint32_t c = text[i] < 0x80 ? text[i] : macRoman[text[i] - 0x80];
        char bytes[3];
        uint64_t k;
        if (c < 0x80) {
            bytes[0] = static_cast<char>(c);
            k = 1;
        } else if (c < 0x800) {
            bytes[0] = static_cast<char>(0xC0 | c >> 6);
            bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
            k = 2;
        } else {
            bytes[0] = static_cast<char>(0xE0 | c >> 12);
            bytes[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
            k = 3;
        }
        if (n + k > limit) break;
        std::memcpy(out + n, bytes, k);
        n += k;
    }
    out[n] = 0;
    return n;
}

Private* OpenAIFFFromFile(taviro::VirtualFile* file) {
    std::unique_ptr<taviro::VirtualFile> owned(file);
    std::unique_ptr<AIFFTree> tree(new AIFFTree(file));
    owned.release();
    return OpenAIFF(std::wstring(), std::move(tree), IFFSourceMode::VirtualStream);
}

Private* OpenAIFFFromPath(const std::wstring& path, uint32_t flags) {
    IFFSourceMode mode;
    switch (OpenModeOf(flags)) {
    case OpenModeStream: mode = IFFSourceMode::StreamedFile; break;
    case OpenModeLoad: mode = IFFSourceMode::LoadedFile; break;
    case OpenModeMap: mode = IFFSourceMode::MappedFile; break;
    default: return nullptr;
    }
    return OpenAIFF(path, std::unique_ptr<AIFFTree>(new AIFFTree(path)), mode);
}
