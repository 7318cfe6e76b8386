// The chunk tree over every kind of source: form detection, the walk, damaged
// sizes, reading, seeking and lending.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "iff/iff_tree.h"
#include "io/virtual_file.h"
#include "support/temp_dir.h"

using taviro::IFFTree;
using taviro::IFFTreeNode;
using testing_support::TempDir;

namespace {

// Little builder for chunk bytes.
struct Bytes {
    std::vector<uint8_t> v;
    Bytes& s(const std::string& text) {
        v.insert(v.end(), text.begin(), text.end());
        return *this;
    }
    Bytes& le32(uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
        return *this;
    }
    Bytes& be32(uint32_t x) {
        for (int i = 3; i >= 0; --i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
        return *this;
    }
    Bytes& le64(uint64_t x) {
        for (int i = 0; i < 8; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
        return *this;
    }
    Bytes& be64(uint64_t x) {
        for (int i = 7; i >= 0; --i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
        return *this;
    }
    Bytes& zeros(size_t n) {
        v.insert(v.end(), n, 0);
        return *this;
    }
    Bytes& add(const std::vector<uint8_t>& more) {
        v.insert(v.end(), more.begin(), more.end());
        return *this;
    }
    Bytes& le32At(size_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
        return *this;
    }
};

// A canonical 16-bit mono WAV with dataBytes of samples, RIFF size as written.
Bytes Wav(uint32_t dataBytes, uint32_t presentData) {
    Bytes b;
    b.s("RIFF").le32(36 + dataBytes).s("WAVE");
    b.s("fmt ").le32(16).le32(0x00010001).le32(44100).le32(88200).le32(0x00100002);
    b.s("data").le32(dataBytes);
    for (uint32_t i = 0; i < presentData; ++i) b.v.push_back(static_cast<uint8_t>(i + 1));
    return b;
}

enum class Kind { Loaded, Mapped, Streamed, Caller, NativeObject, TavObject };
const Kind allKinds[] = {Kind::Loaded, Kind::Mapped, Kind::Streamed, Kind::Caller, Kind::NativeObject, Kind::TavObject};

const char* KindName(Kind k) {
    switch (k) {
    case Kind::Loaded: return "Loaded";
    case Kind::Mapped: return "Mapped";
    case Kind::Streamed: return "Streamed";
    case Kind::Caller: return "Caller";
    case Kind::NativeObject: return "NativeObject";
    case Kind::TavObject: return "TavObject";
    }
    return "?";
}

bool IsStreamKind(Kind k) { return k == Kind::Streamed || k == Kind::NativeObject || k == Kind::TavObject; }

// One tree over the given bytes through one kind of source.
struct Source {
    TempDir dir;
    std::wstring path;
    std::vector<uint8_t> memory; // the caller's buffer, kept alive beside the tree
    std::unique_ptr<IFFTree> tree;

    Source(Kind kind, const std::vector<uint8_t>& bytes) {
        path = dir.Write("src.bin", bytes);
        switch (kind) {
        case Kind::Loaded:
        case Kind::Mapped:
        case Kind::Streamed: tree = std::make_unique<IFFTree>(path); break;
        case Kind::Caller:
            memory = bytes;
            tree = std::make_unique<IFFTree>(memory.data(), memory.size());
            break;
        case Kind::NativeObject: tree = std::make_unique<IFFTree>(new taviro::NATIVEFile(path)); break;
        case Kind::TavObject: tree = std::make_unique<IFFTree>(new taviro::TAVFile(path)); break;
        }
    }

    static IFFSourceMode Mode(Kind kind) {
        switch (kind) {
        case Kind::Loaded: return IFFSourceMode::LoadedFile;
        case Kind::Mapped: return IFFSourceMode::MappedFile;
        case Kind::Streamed: return IFFSourceMode::StreamedFile;
        case Kind::Caller: return IFFSourceMode::CallerBuffer;
        default: return IFFSourceMode::VirtualStream;
        }
    }

    // Opens the tree and returns what it printed.
    std::string Open(Kind kind, bool* opened) {
        testing::internal::CaptureStdout();
        *opened = tree->Open(Mode(kind));
        return testing::internal::GetCapturedStdout();
    }
};

// "name@offset+size{children}" for every node below n, separated by spaces.
std::string Dump(const IFFTreeNode* n) {
    std::string out;
    for (const auto& c : n->children) {
        if (!out.empty()) out += ' ';
        out += c->name + "@" + std::to_string(c->offset) + "+" + std::to_string(c->size);
        if (!c->children.empty()) out += "{" + Dump(c.get()) + "}";
    }
    return out;
}

struct Outcome {
    bool opens;
    const char* line; // what the walk printed, without the line break; "" for nothing
    const char* tree; // Dump of the root; null: not compared
};

struct WalkCase {
    const char* name;
    std::vector<uint8_t> bytes;
    Outcome expect;
    bool loadedDiffers; // the loaded kind reads its zero tail and sees more
    Outcome loaded;
};

// RIFF(abcd) holding containers - 1 nested LIST(abcd), the innermost holding one empty leaf.
Bytes Nested(int containers) {
    Bytes b;
    for (int i = 0; i < containers; ++i)
        b.s(i ? "LIST" : "RIFF").le32(static_cast<uint32_t>(4 + 12 * (containers - 1 - i) + 8)).s("abcd");
    b.s("leaf").le32(0);
    return b;
}

std::vector<WalkCase> WalkCases() {
    const char* canon = "RIFF(WAVE)@0+40{fmt @12+16 data@36+4}";
    std::vector<WalkCase> c;
    c.push_back({"CanonicalWav", Wav(4, 4).v, {true, "", canon}, false, {}});
    {
        Bytes b;
        b.s("RIFF").le32(24).s("WAVE").s("odd ").le32(3).s("abc").zeros(1).s("next").le32(0);
        c.push_back({"OddSizeIsPadded", b.v, {true, "", "RIFF(WAVE)@0+24{odd @12+4 next@24+0}"}, false, {}});
    }
    {
        Bytes b;
        b.s("RIFX").be32(16).s("WAVE").s("abcd").be32(4).s("wxyz");
        c.push_back({"RifxSizesAreBigEndian", b.v, {true, "", "RIFX(WAVE)@0+16{abcd@12+4}"}, false, {}});
    }
    {
        // The same size bytes read little-endian claim far more than the file holds.
        Bytes b;
        b.s("RIFF").be32(16).s("WAVE").s("abcd").be32(4).s("wxyz");
        c.push_back({"RiffSizesAreLittleEndian", b.v, {true, "", "RIFF(WAVE)@0+268435456{abcd@12+67108864}"}, false, {}});
    }
    {
        Bytes b;
        b.s("riff").zeros(12).le64(108).s("wave").zeros(12);
        b.s("fmt ").zeros(12).le64(40).zeros(16);
        b.s("data").zeros(12).le64(28).s("1234");
        c.push_back({"Wave64SizesCountTheirHeader", b.v, {true, "", "riff(wave)@0+84{fmt @40+16 data@80+4}"}, false, {}});
    }
    // Wave64 chunks start on 8-byte boundaries; node sizes stay as parsed (even).
    {
        Bytes b;
        b.s("riff").zeros(12).le64(120).s("wave").zeros(12);
        b.s("fmt ").zeros(12).le64(42).zeros(18).zeros(6);
        b.s("data").zeros(12).le64(28).s("1234").zeros(4);
        c.push_back({"Wave64ChunkAfterAnEighteenByteFmt", b.v, {true, "", "riff(wave)@0+96{fmt @40+18 data@88+4}"}, false, {}});
    }
    {
        Bytes b;
        b.s("riff").zeros(12).le64(96).s("wave").zeros(12);
        b.s("odd ").zeros(12).le64(27).s("abc").zeros(5);
        b.s("next").zeros(12).le64(24);
        c.push_back({"Wave64OddChunkPadsToEight", b.v, {true, "", "riff(wave)@0+72{odd @40+4 next@72+0}"}, false, {}});
    }
    {
        // The last chunk's padding missing, the form's size counting it or not.
        Bytes b;
        b.s("riff").zeros(12).le64(67).s("wave").zeros(12).s("data").zeros(12).le64(27).s("abc");
        c.push_back({"Wave64LastPaddingMissing", b.v, {true, "", "riff(wave)@0+44{data@40+4}"}, false, {}});
        b.v[16] = 72;
        c.push_back({"Wave64LastPaddingMissingCounted", b.v, {true, "", "riff(wave)@0+48{data@40+4}"}, false, {}});
        b.zeros(2);
        c.push_back({"Wave64LastPaddingPartly", b.v, {true, "", "riff(wave)@0+48{data@40+4}"}, false, {}});
    }
    {
        // A form claiming far more than the file: the walk ends where the file does,
        // and the loaded kind's zero tail holds no chunk.
        Bytes b;
        b.s("riff").zeros(12).le64(1000).s("wave").zeros(12).s("data").zeros(12).le64(28).s("abcd");
        c.push_back({"Wave64SizeFarTooLarge", b.v, {true, "", "riff(wave)@0+976{data@40+4}"}, false, {}});
    }
    {
        // A list's children are aligned too, and the walk after it goes on from there.
        Bytes b;
        b.s("riff").zeros(12).le64(144).s("wave").zeros(12);
        b.s("list").zeros(12).le64(70).s("adtl").zeros(12); // its size leaves out its last padding
        b.s("labl").zeros(12).le64(30).s("abcdef").zeros(2);
        b.s("cue ").zeros(12).le64(28).s("1234").zeros(4);
        c.push_back({"Wave64ListChildrenAlign", b.v,
                     {true, "", "riff(wave)@0+120{list(adtl)@40+46{labl@80+6} cue @112+4}"}, false, {}});
    }
    {
        Bytes b;
        b.s("riff").zeros(12).le64(84).s("wave").zeros(12).s("fmt ").zeros(12).le64(23).zeros(16);
        c.push_back({"Wave64SizeBelowHeaderFails", b.v, {false, "", nullptr}, false, {}});
    }
    c.push_back({"StrayByteAfterRiff", Wav(4, 4).zeros(1).v,
                 {false, "Not enough space in real file for new chunks!!\n", nullptr}, true,
                 {true, "", "RIFF(WAVE)@0+40{fmt @12+16 data@36+4} @48+0"}});
    c.push_back({"EightZeroBytesAfterRiff", Wav(4, 4).zeros(8).v,
                 {true, "", "RIFF(WAVE)@0+40{fmt @12+16 data@36+4} @48+0"}, false, {}});
    c.push_back({"SizeFieldCutShort", Wav(4, 4).s("abcd").v, {false, "Tree Error2\n", nullptr}, true,
                 {true, "", "RIFF(WAVE)@0+40{fmt @12+16 data@36+4} abcd@48+0"}});
    c.push_back({"CutShortInsideData", Wav(100, 10).v, {true, "", "RIFF(WAVE)@0+136{fmt @12+16 data@36+100}"}, false, {}});
    c.push_back({"RiffSizeZero", Wav(4, 4).le32At(4, 0).v,
                 {true, "", "RIFF(WAVE)@0+0 fmt @12+16 data@36+4"}, true,
                 {true, "", "RIFF(WAVE)@0+0 fmt @12+16 data@36+4 @48+0"}});
    // Writers leave the RIFF size a little off; every kind opens these.
    c.push_back({"RiffSizeFourTooLarge", Wav(4, 4).le32At(4, 44).v, {true, "", "RIFF(WAVE)@0+44{fmt @12+16 data@36+4}"},
                 true, {true, "", "RIFF(WAVE)@0+44{fmt @12+16 data@36+4 @48+0}"}});
    c.push_back({"RiffSizeEightTooLarge", Wav(4, 4).le32At(4, 48).v,
                 {true, "", "RIFF(WAVE)@0+48{fmt @12+16 data@36+4}"}, true,
                 {true, "", "RIFF(WAVE)@0+48{fmt @12+16 data@36+4 @48+0}"}});
    // Far too large: the loaded kind walks its zero tail to the end of the block, where
    // a header cut short is the end of the padding, not a damaged chunk.
    c.push_back({"RiffSizeFarTooLarge", Wav(6, 6).le32At(4, 1000).v,
                 {true, "", "RIFF(WAVE)@0+1000{fmt @12+16 data@36+6}"}, true,
                 {true, "", "RIFF(WAVE)@0+1000{fmt @12+16 data@36+6 @50+0}"}});
    c.push_back({"RiffSizeTwelveTooSmall", Wav(100, 100).le32At(4, 124).v,
                 {true, "", "RIFF(WAVE)@0+124{fmt @12+16 data@36+100}"}, true,
                 {true, "", "RIFF(WAVE)@0+124{fmt @12+16 data@36+100} @144+0"}});
    // A run of zero headers is one empty leaf where it starts; the walk goes on after it.
    c.push_back({"ZeroRunAfterRiffThenChunk", Wav(4, 4).zeros(64).s("LIST").le32(12).s("INFOabcd").le32(0).v,
                 {true, "", "RIFF(WAVE)@0+40{fmt @12+16 data@36+4} @48+0 LIST(INFO)@112+12{abcd@124+0}"}, false, {}});
    c.push_back({"ZeroRunThenStrayByte", Wav(4, 4).zeros(64).s("x").v,
                 {false, "Not enough space in real file for new chunks!!\n", nullptr}, true,
                 {true, "", "RIFF(WAVE)@0+40{fmt @12+16 data@36+4} @48+0 x@112+0"}});
    c.push_back({"ZeroRunThenHeaderSharingItsBytes", Wav(4, 4).zeros(12).s("abcd").v,
                 {true, "", "RIFF(WAVE)@0+40{fmt @12+16 data@36+4} @48+0 @56+1684234850"}, false, {}});
    {
        // Inside the form the run ends with the form (the last header may reach past
        // it), and the rest of the run beside the form is a run of its own.
        Bytes b = Wav(4, 4).le32At(4, 52).zeros(40);
        c.push_back({"ZeroRunAcrossTheFormEnd", b.v,
                     {true, "", "RIFF(WAVE)@0+52{fmt @12+16 data@36+4 @48+0} @64+0"}, false, {}});
        Bytes inside = Wav(4, 4).le32At(4, 4 + 24 + 32 + 8 + 12).zeros(32).s("data").le32(4).s("wxyz");
        inside.le32At(16, 16);
        c.push_back({"ZeroRunInsideTheForm", inside.v,
                     {true, "", "RIFF(WAVE)@0+80{fmt @12+16 data@36+4 @48+0 data@80+4}"}, true,
                     {true, "", "RIFF(WAVE)@0+80{fmt @12+16 data@36+4 @48+0 data@80+4} @92+0"}});
    }
    {
        // Payloads reaching past a file object's first read-ahead block, and chunks after them.
        auto payload = [](size_t n) {
            std::vector<uint8_t> v(n);
            for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
            return v;
        };
        Bytes b;
        b.s("RIFF").le32(4 + 24 + 1008 + 3008 + 20).s("WAVE").s("fmt ").le32(16).add(payload(16));
        b.s("pad ").le32(1000).add(payload(1000)).s("data").le32(3000).add(payload(3000));
        b.s("LIST").le32(12).s("INFOabcd").le32(0);
        c.push_back({"ChunksPastTheFirstBlock", b.v,
                     {true, "", "RIFF(WAVE)@0+4064{fmt @12+16 pad @36+1000 data@1044+3000 LIST(INFO)@4052+12{abcd@4064+0}}"},
                     false, {}});
    }
    c.push_back({"NotIffLike", Bytes().s("abcdefgh").v, {false, "Not an IFF-like file\n", nullptr}, false, {}});
    c.push_back({"ThreeBytes", Bytes().s("RIF").v, {false, "", nullptr}, true, {false, "Not an IFF-like file\n", nullptr}});
    c.push_back({"Empty", {}, {false, "", nullptr}, true, {false, "Not an IFF-like file\n", nullptr}});
    {
        Bytes b;
        b.s("NSFE").le32(3).s("INFO").s("abc").le32(0).s("NEND").le32(2).s("DATA").s("zz");
        c.push_back({"NsfeStopsAtNend", b.v, {true, "", "EFSN@0+33{INFO@4+3}"}, false, {}});
    }
    {
        Bytes b;
        b.s("caff").be32(0x00010000).s("desc").be64(3).s("abc").s("data").be64(1).s("x");
        c.push_back({"CafSizesStayOdd", b.v, {true, "", "caff@0+36{desc@8+3 data@23+1}"}, false, {}});
    }
    {
        Bytes b;
        b.s("MThd").be32(6).zeros(6).s("MTrk").be32(3).s("abc");
        c.push_back({"Midi", b.v, {true, "", "MIDI@0+25{MThd@0+6 MTrk@14+3}"}, false, {}});
    }
    {
        Bytes b;
        b.s("LIST").be32(12).zeros(4).s(std::string("ab\0d", 4)).be32(0);
        c.push_back({"ZeroTypeAndZeroInId", b.v, {true, "", "LIST(NULL)@0+12{ab@12+0}"}, false, {}});
    }
    {
        Bytes b;
        b.s("FORM").be32(16).s("AIFF").s("LIST").be32(4).s("ab").zeros(2);
        c.push_back({"ZeroInFormTypeEndsName", b.v, {true, "", "FORM(AIFF)@0+16{LIST(ab@12+4}"}, false, {}});
    }
    c.push_back({"EightByteSizeCutShort", Bytes().s("IF64").le32(4).v, {false, "Tree Error3\n", nullptr}, true,
                 {true, "", "IF64(NULL)@0+4"}});
    // RF64 and BW64: a 32-bit size of 0xFFFFFFFF is taken from "ds64": the form's from its
    // RIFF size, "data"'s from its data size, any other's from its table.
    auto ds64 = [](uint32_t size, uint64_t riff, uint64_t data, uint32_t count) {
        return Bytes().s("ds64").le32(size).le64(riff).le64(data).le64(1).le32(count);
    };
    {
        Bytes b = Bytes().s("RF64").le32(0xFFFFFFFFu).s("WAVE").add(ds64(40, 78, 6, 1).s("big ").le64(4).v);
        b.s("big ").le32(0xFFFFFFFFu).s("abcd").s("data").le32(0xFFFFFFFFu).s("123456");
        c.push_back({"Rf64SizesFromDs64", b.v, {true, "", "RF64(WAVE)@0+78{ds64@12+40 big @60+4 data@72+6}"}, false, {}});
        b.le32At(0, 0x34365742).le32At(4, 78).le32At(20, 0xFFFFFFFFu);
        c.push_back({"Bw64StatedFormSize", b.v, {true, "", "BW64(WAVE)@0+78{ds64@12+40 big @60+4 data@72+6}"}, false, {}});
    }
    {
        // A count far above the two entries the chunk holds; entries for one id serve its
        // chunks in file order, and a chunk past them keeps its stated size.
        Bytes b = Bytes().s("RF64").le32(0xFFFFFFFFu).s("WAVE").add(ds64(52, 94, 0, 1000).s("big ").le64(2).v);
        b.s("big ").le64(4).s("big ").le32(0xFFFFFFFFu).s("ab").s("big ").le32(0xFFFFFFFFu).s("abcd");
        b.s("big ").le32(0xFFFFFFFFu);
        c.push_back({"Rf64TableInFileOrderAndBounded", b.v,
                     {true, "", "RF64(WAVE)@0+94{ds64@12+52 big @72+2 big @82+4 big @94+4294967296}"}, false, {}});
    }
    {
        const Bytes fmt = Bytes().s("fmt ").le32(16).zeros(16);
        c.push_back({"Rf64WithoutDs64Fails", Bytes().s("RF64").le32(36).s("WAVE").add(fmt.v).v, {false, "", nullptr},
                     false, {}});
        c.push_back({"Rf64Ds64TooShortFails",
                     Bytes().s("RF64").le32(56).s("WAVE").s("ds64").le32(24).zeros(24).add(fmt.v).v, {false, "", nullptr},
                     false, {}});
        // Cut inside its fixed fields: a loaded image's zero tail does not complete it.
        c.push_back({"Rf64Ds64CutShortFails", Bytes().s("RF64").le32(0xFFFFFFFFu).s("WAVE").s("ds64").le32(28).le64(9).v,
                     {false, "", nullptr}, false, {}});
        c.push_back({"Rf64Ds64NotFirstFails",
                     Bytes().s("BW64").le32(0xFFFFFFFFu).s("WAVE").add(fmt.v).add(ds64(28, 0, 0, 0).v).v,
                     {false, "", nullptr}, false, {}});
        // Sizes that no signed 64-bit offset can reach end the walk.
        c.push_back({"Rf64DataSizeNear2To64Fails",
                     Bytes().s("RF64").le32(48).s("WAVE").add(ds64(28, 0, ~0ull, 0).v).s("data").le32(0xFFFFFFFFu).v,
                     {false, "", nullptr}, false, {}});
        c.push_back({"Rf64RiffSizeNear2To64Fails",
                     Bytes().s("RF64").le32(0xFFFFFFFFu).s("WAVE").add(ds64(28, ~0ull - 7, 0, 0).v).v,
                     {false, "", nullptr}, false, {}});
    }
    c.push_back({"FormTypeCutShort", Bytes().s("RIFF").le32(4).s("WA").v, {false, "Tree Error4\n", nullptr}, true,
                 {true, "", "RIFF(WA@0+4"}});
    c.push_back({"IdCutShort", Bytes().s("RIFF").le32(8).s("WAVE").s("ab").v,
                 {false, "Not enough space in real file for new chunks!!\n", nullptr}, true,
                 {true, "", "RIFF(WAVE)@0+8{ab@12+0}"}});
    // Sizes near 2^32 and 2^64.
    c.push_back({"SizeNear2To32", Bytes().s("RIFF").le32(20).s("WAVE").s("big ").le32(0xFFFFFFFFu).s("xxxx").v,
                 {true, "", "RIFF(WAVE)@0+20{big @12+4294967296}"}, false, {}});
    c.push_back({"SizeNear2To64", Bytes().s("IF64").le64(~0ull).s("WAVE").v, {false, "", nullptr}, false, {}});
    c.push_back({"SizeJustBelow2To63", Bytes().s("IF64").le64(20).s("WAVE").s("big ").le64(0x7FFFFFFFFFFFFFFDull).v,
                 {true, "", "IF64(WAVE)@0+20{big @16+9223372036854775806}"}, false, {}});
    c.push_back({"Size2To63Minus1", Bytes().s("IF64").le64(20).s("WAVE").s("big ").le64(0x7FFFFFFFFFFFFFFFull).v,
                 {false, "", nullptr}, false, {}});
    c.push_back({"SixtyFourLevelsOpen", Nested(64).v, {true, "", nullptr}, false, {}});
    c.push_back({"SixtyFiveLevelsFail", Nested(65).v, {false, "", nullptr}, false, {}});
    c.push_back({"DeepNestingFails", Nested(20000).v, {false, "", nullptr}, false, {}});
    return c;
}

class Walk : public testing::TestWithParam<Kind> {};

TEST_P(Walk, Cases) {
    Kind kind = GetParam();
    for (const WalkCase& wc : WalkCases()) {
        SCOPED_TRACE(wc.name);
        const Outcome& want = (kind == Kind::Loaded && wc.loadedDiffers) ? wc.loaded : wc.expect;
        Source src(kind, wc.bytes);
        bool opened = false;
        std::string printed = src.Open(kind, &opened);
        EXPECT_EQ(opened, want.opens);
        EXPECT_EQ(printed, want.line);
        if (!opened) {
            // No partial tree and no half-open source survive.
            EXPECT_EQ(src.tree->root, nullptr);
            EXPECT_EQ(src.tree->buffer, nullptr);
            EXPECT_EQ(src.tree->file, nullptr);
            EXPECT_EQ(src.tree->stream, nullptr);
            continue;
        }
        ASSERT_NE(src.tree->root, nullptr);
        EXPECT_EQ(src.tree->root->size, wc.bytes.size());
        if (want.tree) {
            EXPECT_EQ(Dump(src.tree->root.get()), want.tree);
        }
        // Every chunk lends either all of its data or nothing.
        std::vector<const IFFTreeNode*> todo{src.tree->root.get()};
        while (!todo.empty()) {
            const IFFTreeNode* n = todo.back();
            todo.pop_back();
            for (const auto& child : n->children) todo.push_back(child.get());
            if (n == src.tree->root.get()) continue;
            uint8_t* data = src.tree->GetChunkData(n);
            uint64_t start = n->offset + src.tree->idSize + src.tree->sizeFieldSize;
            uint64_t limit = kind == Kind::Loaded ? src.tree->bufferCapacity : wc.bytes.size();
            bool fits = start <= limit && n->size <= limit - start;
            EXPECT_EQ(data != nullptr, fits) << n->name;
            if (data && n->size && start + n->size <= wc.bytes.size()) {
                EXPECT_EQ(std::memcmp(data, wc.bytes.data() + start, static_cast<size_t>(n->size)), 0) << n->name;
            }
            src.tree->ReleaseData(data);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, Walk, testing::ValuesIn(allKinds),
                         [](const testing::TestParamInfo<Kind>& info) { return KindName(info.param); });

class Kinds : public testing::TestWithParam<Kind> {};

TEST_P(Kinds, CanonicalWavNodesAndData) {
    Kind kind = GetParam();
    std::vector<uint8_t> bytes = Wav(4, 4).v;
    Source src(kind, bytes);
    bool opened = false;
    EXPECT_EQ(src.Open(kind, &opened), "");
    ASSERT_TRUE(opened);
    IFFTreeNode* riff = src.tree->root->FindChild("RIFF(WAVE)");
    ASSERT_NE(riff, nullptr);
    EXPECT_EQ(src.tree->root->FindChild("RIFF"), nullptr);
    EXPECT_EQ(src.tree->root->FindChild("data"), nullptr) << "grandchildren are not searched";
    IFFTreeNode* fmt = riff->FindChild("fmt ");
    ASSERT_NE(fmt, nullptr);
    EXPECT_EQ(fmt->parent, riff);
    uint8_t* data = src.tree->GetChunkData(fmt);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::memcmp(data, bytes.data() + 20, 16), 0);
    if (IsStreamKind(kind)) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
        EXPECT_TRUE(src.tree->ReleaseData(data));
    } else {
        EXPECT_EQ(data, src.tree->buffer + 20);
        EXPECT_FALSE(src.tree->ReleaseData(data));
    }
    // Root names: the path, or what stands in for it.
    std::string rootName = src.tree->root->name;
    if (kind == Kind::Caller)
        EXPECT_EQ(rootName, "ram not owner");
    else if (kind == Kind::NativeObject || kind == Kind::TavObject)
        EXPECT_EQ(rootName, "");
    else
        EXPECT_EQ(rootName, src.dir.Path("src.bin"));
    // The source stays open for sample reads after the walk.
    ASSERT_TRUE(src.tree->Seek(44, 0));
    uint8_t samples[8];
    EXPECT_EQ(src.tree->Read(samples, 1, 8), kind == Kind::Loaded ? 8u : 4u) << "a loaded file reads on into its zero tail";
    EXPECT_EQ(std::memcmp(samples, bytes.data() + 44, 4), 0);
}

// A node keeps the size its header states and the size the walk steps over: forms
// that pad odd chunks to even differ only there.
TEST_P(Kinds, NodesKeepStatedAndPaddedSizes) {
    Kind kind = GetParam();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* form;
        const char* chunk;
        uint64_t stated, padded, payload;
    };
    std::vector<Case> cases;
    {
        Bytes b;
        b.s("RIFF").le32(24).s("WAVE").s("odd ").le32(3).s("abc").zeros(1).s("next").le32(0);
        cases.push_back({"RiffOdd", b.v, "RIFF(WAVE)", "odd ", 3, 4, 20});
        cases.push_back({"RiffEmpty", b.v, "RIFF(WAVE)", "next", 0, 0, 32});
    }
    cases.push_back({"RiffEven", Wav(4, 4).v, "RIFF(WAVE)", "data", 4, 4, 44});
    {
        Bytes b;
        b.s("riff").zeros(12).le64(96).s("wave").zeros(12);
        b.s("odd ").zeros(12).le64(27).s("abc").zeros(5);
        b.s("next").zeros(12).le64(24);
        cases.push_back({"Wave64Odd", b.v, "riff(wave)", "odd ", 3, 4, 64});
    }
    {
        Bytes b;
        b.s("MThd").be32(3).s("abc");
        cases.push_back({"MidiOddIsNotPadded", b.v, "MIDI", "MThd", 3, 3, 8});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source src(kind, c.bytes);
        bool opened = false;
        src.Open(kind, &opened);
        ASSERT_TRUE(opened);
        ASSERT_EQ(src.tree->Form(), src.tree->root->children.front().get());
        const IFFTreeNode* form = src.tree->root->FindChild(c.form);
        ASSERT_EQ(form, src.tree->Form());
        const IFFTreeNode* node = form->FindChild(c.chunk);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->statedSize, c.stated);
        EXPECT_EQ(node->size, c.padded);
        EXPECT_EQ(src.tree->PayloadStart(node), c.payload);
    }
}

TEST_P(Kinds, ReadsCountWholeElementsAndStopAtTheEnd) {
    Kind kind = GetParam();
    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    Source src(kind, bytes);
    ASSERT_TRUE(src.tree->OpenSource(Source::Mode(kind)));
    EXPECT_EQ(src.tree->Read(nullptr, 2, 0), 0u);
    EXPECT_EQ(src.tree->Read(nullptr, 0, 5), 0u);
    EXPECT_EQ(src.tree->Tell(), 0);
    // A loaded file reads on into its zero tail: its end is the block's end.
    uint64_t end = kind == Kind::Loaded ? src.tree->bufferCapacity : bytes.size();
    ASSERT_TRUE(src.tree->Seek(static_cast<int64_t>(end - 15), 0));
    uint8_t out[20] = {};
    EXPECT_EQ(src.tree->Read(out, 2, 10), 7u);
    EXPECT_EQ(src.tree->Tell(), static_cast<int64_t>(end));
    EXPECT_EQ(src.tree->Read(out, 2, 10), 0u);
    // Seeking from the end is for C runtime streams only; a seek past the end is taken.
    EXPECT_EQ(src.tree->Seek(-4, 2), kind == Kind::Streamed);
    EXPECT_TRUE(src.tree->Seek(static_cast<int64_t>(end) + 1000, 0));
    EXPECT_EQ(src.tree->Read(out, 1, 4), 0u);
    EXPECT_TRUE(src.tree->Seek(10, 0));
    EXPECT_TRUE(src.tree->Seek(5, 1));
    EXPECT_EQ(src.tree->Tell(), 15);
    EXPECT_EQ(src.tree->Read(out, 1, 1), 1u);
    EXPECT_EQ(out[0], 16);
    // Lends: within the source or nothing; huge requests allocate nothing.
    EXPECT_EQ(src.tree->GetData(end - 4, 5), nullptr);
    EXPECT_EQ(src.tree->GetData(end + 1, 0), nullptr);
    EXPECT_EQ(src.tree->GetData(8, ~0ull - 4), nullptr);
    EXPECT_EQ(src.tree->GetData(~0ull - 4, 8), nullptr);
    EXPECT_EQ(src.tree->GetData(0, 1ull << 40), nullptr);
    EXPECT_FALSE(src.tree->ReleaseData(nullptr));
    EXPECT_FALSE(src.tree->ReleaseData(bytes.data()));
    // After closing: nothing reads, seeks or lends, and a second close is harmless.
    src.tree->CloseSource();
    src.tree->CloseSource();
    EXPECT_EQ(src.tree->Read(out, 1, 4), 0u);
    EXPECT_FALSE(src.tree->Seek(0, 0));
    EXPECT_EQ(src.tree->GetData(0, 4), nullptr);
    EXPECT_EQ(src.tree->sourceMode, Source::Mode(kind));
}

INSTANTIATE_TEST_SUITE_P(AllKinds, Kinds, testing::ValuesIn(allKinds),
                         [](const testing::TestParamInfo<Kind>& info) { return KindName(info.param); });

// A file object that counts its reads.
class CountingFile : public taviro::VirtualFile {
public:
    explicit CountingFile(std::vector<uint8_t> data) : bytes(std::move(data)) {}
    bool IsOpen() override { return true; }
    uint64_t Read(void* out, uint64_t n) override {
        ++reads;
        uint64_t left = pos < bytes.size() ? bytes.size() - pos : 0;
        if (n > left) n = left;
        if (n) std::memcpy(out, bytes.data() + pos, static_cast<size_t>(n));
        pos += n;
        return n;
    }
    uint8_t ReadU8() override { return 0; }
    uint16_t ReadU16() override { return 0; }
    uint32_t ReadU32() override { return 0; }
    bool Skip(int64_t d) override { return Seek(pos + static_cast<uint64_t>(d)); }
    bool Seek(uint64_t p) override {
        pos = p;
        return true;
    }
    int64_t Tell() override { return static_cast<int64_t>(pos); }
    uint64_t GetSize() override { return bytes.size(); }

    std::vector<uint8_t> bytes;
    uint64_t pos = 0;
    int reads = 0;
};

TEST(Lending, CopiesAreSharedPerOffsetUntilReleased) {
    auto* file = new CountingFile(Wav(4, 4).v);
    IFFTree tree(file);
    ASSERT_TRUE(tree.Open(IFFSourceMode::VirtualStream));
    int before = file->reads;
    uint8_t* a = tree.GetData(20, 16);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(file->reads, before + 1);
    EXPECT_EQ(tree.GetData(20, 4), a) << "the same offset gets the same copy";
    EXPECT_EQ(file->reads, before + 1);
    EXPECT_TRUE(tree.ReleaseData(a));
    EXPECT_FALSE(tree.ReleaseData(a));
    uint8_t* b = tree.GetData(20, 16);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(file->reads, before + 2);
    EXPECT_TRUE(tree.ReleaseData(b));
    // A copy still lent when the tree goes is freed with it (the sanitizer build checks).
    EXPECT_NE(tree.GetData(36, 8), nullptr);
}

TEST(Sources, CallerBufferIsNeitherFreedNorWritten) {
    std::vector<uint8_t> bytes = Wav(4, 4).v;
    std::vector<uint8_t> copy = bytes;
    {
        IFFTree tree(bytes.data(), bytes.size());
        EXPECT_EQ(tree.bufferCapacity, 0u);
        ASSERT_TRUE(tree.Open(IFFSourceMode::CallerBuffer));
        EXPECT_EQ(tree.GetData(0, bytes.size()), bytes.data());
        EXPECT_EQ(tree.GetData(0, bytes.size() + 1), nullptr);
        tree.CloseSource();
        EXPECT_EQ(tree.buffer, nullptr);
    }
    EXPECT_EQ(bytes, copy);
}

TEST(Sources, ExtentOfACallerBufferSurvivesTheFormAdjustment) {
    Bytes b;
    b.s("caff").be32(0x00010000).s("data").be64(4).s("abcd");
    IFFTree tree(b.v.data(), b.v.size());
    ASSERT_TRUE(tree.Open(IFFSourceMode::CallerBuffer));
    EXPECT_EQ(tree.sourceSize, b.v.size() - 8);
    const IFFTreeNode* data = tree.root->FindChild("caff")->FindChild("data");
    ASSERT_NE(data, nullptr);
    uint8_t* lent = tree.GetChunkData(data);
    ASSERT_NE(lent, nullptr) << "the last chunk ends at the buffer's end, past the lowered sourceSize";
    EXPECT_EQ(std::memcmp(lent, "abcd", 4), 0);
}

TEST(Sources, LoadedBlockIsZeroPadded) {
    TempDir dir;
    std::vector<uint8_t> bytes(100, 0xAB);
    IFFTree tree(dir.Write("hundred.bin", bytes));
    ASSERT_TRUE(tree.OpenSource(IFFSourceMode::LoadedFile));
    EXPECT_EQ(tree.sourceSize, 100u);
    EXPECT_EQ(tree.bufferCapacity, 144u);
    uint8_t* tail = tree.GetData(100, 44);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(tail, tail + 44), std::vector<uint8_t>(44, 0));
    EXPECT_EQ(tree.GetData(100, 45), nullptr);

    IFFTree empty(dir.Write("empty.bin", std::vector<uint8_t>{}));
    ASSERT_TRUE(empty.OpenSource(IFFSourceMode::LoadedFile));
    EXPECT_EQ(empty.bufferCapacity, 32u);
}

TEST(Sources, LargeLoadedBlockHoldsTheFileAndZeros) {
    TempDir dir;
    std::vector<uint8_t> bytes((size_t(3) << 20) + 5);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    IFFTree tree(dir.Write("large.bin", bytes));
    ASSERT_TRUE(tree.OpenSource(IFFSourceMode::LoadedFile));
    EXPECT_EQ(tree.sourceSize, bytes.size());
    EXPECT_EQ(tree.bufferCapacity, bytes.size() + 43);
    const uint8_t* image = tree.GetData(0, tree.bufferCapacity);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image));
    EXPECT_EQ(std::vector<uint8_t>(image + bytes.size(), image + tree.bufferCapacity), std::vector<uint8_t>(43, 0));
    tree.CloseSource();
    tree.CloseSource(); // nothing left to free
    EXPECT_EQ(tree.GetData(0, 1), nullptr);
}

TEST(Sources, MissingPath) {
    TempDir dir;
    const IFFSourceMode modes[] = {IFFSourceMode::LoadedFile, IFFSourceMode::MappedFile, IFFSourceMode::StreamedFile};
    for (IFFSourceMode mode : modes) {
        IFFTree tree(dir.WPath("missing.wav"));
        testing::internal::CaptureStdout();
        EXPECT_FALSE(tree.Open(mode));
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, mode == IFFSourceMode::StreamedFile ? "Error opening file\n" : "");
        EXPECT_EQ(tree.root, nullptr);
    }
    IFFTree none(dir.WPath("missing.wav"));
    uint8_t b[4];
    EXPECT_EQ(none.Read(b, 1, 4), 0u);
    EXPECT_EQ(none.Tell(), -1);
    EXPECT_FALSE(none.Seek(0, 0));
    EXPECT_TRUE(none.OpenSource(IFFSourceMode::None));
}

TEST(Nodes, ByteSwapsAndEmptyNode) {
    EXPECT_EQ(ByteSwap32(0x11223344u), 0x44332211u);
    EXPECT_EQ(ByteSwap64(0x1122334455667788ull), 0x8877665544332211ull);
    auto node = MakeTreeNode();
    EXPECT_EQ(node->offset, 0u);
    EXPECT_EQ(node->size, 0u);
    EXPECT_TRUE(node->name.empty());
    EXPECT_EQ(node->parent, nullptr);
    IFFTreeNode* a = node->AddChild("data", 8, 2);
    node->AddChild("data", 18, 4);
    EXPECT_EQ(node->FindChild("data"), a);
    EXPECT_EQ(node->FindChild("dat"), nullptr);
    EXPECT_EQ(node->FindChild(std::string("data\0", 5)), nullptr);
}

} // namespace
