// The Ogg Vorbis reader against libvorbis's own encoder and libvorbisfile's plain decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <ogg/ogg.h>

#include "api/openers.h"
#include "support/memory_file.h"
#include "support/temp_dir.h"
#include "support/vorbis_fixtures.h"
#include "zelk.h"

using namespace testing_support;

namespace {

std::vector<std::string> logged;
void Collect(const char* text, int level) { logged.push_back(std::to_string(level) + ":" + text); }

struct LogCapture {
    LogCapture() {
        logged.clear();
        SetLogCallback(Collect);
    }
    ~LogCapture() { SetLogCallback(nullptr); }
    static size_t AtLevel(int level) {
        const std::string prefix = std::to_string(level) + ":";
        return static_cast<size_t>(std::count_if(logged.begin(), logged.end(),
                                                 [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
    }
};

ZelkHandle* OpenBytes(const TempDir& dir, const std::vector<uint8_t>& bytes, FileInfo* info = nullptr,
                      uint32_t flags = 0, const std::string& extension = "ogg") {
    static int serial = 0;
    const std::wstring path = dir.Write("v" + std::to_string(serial++) + "." + extension, bytes);
    return Open(path.c_str(), info, flags);
}

template <typename T, typename Read>
std::vector<T> ReadToEnd(ZelkHandle* h, int channels, uint64_t chunk, Read read) {
    std::vector<T> out, block(chunk * static_cast<size_t>(channels));
    while (uint64_t got = read(h, block.data(), chunk))
        out.insert(out.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(got) * channels);
    return out;
}

int16_t Expected16(float x) { return static_cast<int16_t>(std::nearbyint(std::min(32767.0f, std::max(-32768.0f, x * 32768.0f)))); }

struct Shape {
    int channels;
    long rate;
    uint64_t frames;
    int packetsPerPage;
};

// (libvorbisenc itself leaks a setup record for six channels at 44.1 or 48 kHz, so the tests' own
// six-channel stream runs at 32 kHz.)
// Every mode reads what the decoder gives, and every seek lands on its frame: at the start,
// inside and at the edges of pages, at the last frame, and after the shortest streams' only one.
TEST(Vorbis, ReadsTheDecodersSamplesAndSeeksExactlyInEveryMode) {
    TempDir dir;
    const Shape shapes[] = {{1, 8000, 1, 0}, {2, 44100, 4097, 1}, {3, 22050, 777, 0}, {6, 32000, 1501, 2}};
    for (const Shape& s : shapes) {
        VorbisSpec spec;
        spec.channels = s.channels;
        spec.rate = s.rate;
        spec.packetsPerPage = s.packetsPerPage;
        const std::vector<uint8_t> file = EncodeVorbis(spec, VorbisSignal(s.frames, s.channels, 7));
        const VorbisDecoded ref = DecodeVorbisReference(file);
        ASSERT_TRUE(ref.ok);
        ASSERT_EQ(ref.total, static_cast<int64_t>(s.frames));
        const size_t ch = static_cast<size_t>(s.channels);
        const std::wstring path = dir.Write("shape" + std::to_string(s.channels) + ".ogg", file);
        for (uint32_t mode : {OpenModeDefault, OpenModeStream, OpenModeCoreFormats, OpenModeLoad, OpenModeMap}) {
            SCOPED_TRACE(std::to_string(s.channels) + " channels, mode " + std::to_string(mode));
            FileInfo info;
            std::memset(&info, 0xCD, sizeof info);
            ZelkHandle* h = Open(path.c_str(), &info, mode);
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(info.frames, static_cast<int64_t>(s.frames));
            EXPECT_EQ(info.sampleRate, s.rate);
            EXPECT_EQ(info.channels, s.channels);
            EXPECT_EQ(info.format, static_cast<uint32_t>(SampleFormatFloat));
            EXPECT_EQ(info.sampleData, nullptr);
            EXPECT_EQ(info.imageSize, 0u);
            EXPECT_EQ(info.sectionCount, 0);

            const std::vector<float> floats = ReadToEnd<float>(h, s.channels, 333, Readf);
            ASSERT_EQ(floats.size(), ref.samples.size());
            EXPECT_EQ(std::memcmp(floats.data(), ref.samples.data(), floats.size() * 4), 0);
            EXPECT_TRUE(Seek(h, 0));
            const std::vector<int16_t> shorts = ReadToEnd<int16_t>(h, s.channels, 1000, Reads);
            ASSERT_EQ(shorts.size(), ref.samples.size());
            for (size_t i = 0; i < shorts.size(); ++i)
                ASSERT_EQ(shorts[i], Expected16(ref.samples[i])) << "sample " << i;

            for (uint64_t at : {s.frames - 1, uint64_t{0}, s.frames / 2, s.frames / 3 + 1, s.frames / 7}) {
                ASSERT_TRUE(Seek(h, at)) << at;
                const uint64_t n = std::min<uint64_t>(605, s.frames - at);
                std::vector<float> block(605 * ch);
                ASSERT_EQ(Readf(h, block.data(), 605), n) << at;
                EXPECT_EQ(std::memcmp(block.data(), ref.samples.data() + at * ch, n * ch * 4), 0) << at;
            }
            EXPECT_TRUE(Seek(h, s.frames + 100));
            float none[8];
            EXPECT_EQ(Readf(h, none, 1), 0u);
            EXPECT_EQ(Close(h), 1);
        }
    }
}

// Decoded samples beyond full scale clip in Reads and pass unchanged through Readf.
TEST(Vorbis, ShortsClipWhereTheDecoderOvershoots) {
    TempDir dir;
    std::vector<float> loud = VorbisSignal(3000, 2, 3);
    for (float& x : loud) x *= 2.5f;
    VorbisSpec spec;
    const std::vector<uint8_t> file = EncodeVorbis(spec, loud);
    const VorbisDecoded ref = DecodeVorbisReference(file);
    ZelkHandle* h = OpenBytes(dir, file);
    ASSERT_NE(h, nullptr);
    const std::vector<int16_t> shorts = ReadToEnd<int16_t>(h, 2, 512, Reads);
    ASSERT_EQ(shorts.size(), ref.samples.size());
    size_t clipped = 0;
    for (size_t i = 0; i < shorts.size(); ++i) {
        ASSERT_EQ(shorts[i], Expected16(ref.samples[i])) << i;
        if (std::fabs(ref.samples[i]) >= 1.0f) ++clipped;
    }
    EXPECT_GT(clipped, 100u);
    EXPECT_TRUE(Seek(h, 0));
    const std::vector<float> floats = ReadToEnd<float>(h, 2, 512, Readf);
    EXPECT_EQ(std::memcmp(floats.data(), ref.samples.data(), floats.size() * 4), 0);
    Close(h);
}

struct LoopCase {
    std::vector<std::string> comments;
    bool loop;
    uint64_t start, end;
};

// On a stream of 1000 frames.
TEST(Vorbis, LoopCommentsInsideTheStreamGiveTheFirstLoop) {
    TempDir dir;
    const LoopCase cases[] = {
        {{"LOOPSTART=100", "LOOPLENGTH=200"}, true, 100, 299},
        {{"loopstart=0", "LoopEnd=1000"}, true, 0, 999},
        {{"LOOPSTART=10", "LOOPEND=11"}, true, 10, 10},
        {{"LOOPSTART=999", "LOOPLENGTH=1"}, true, 999, 999},
        {{"TITLE=x", "LOOPLENGTH=5", "LOOPSTART=7"}, true, 7, 11},
        {{"LOOPSTART=100", "LOOPLENGTH=901"}, false, 0, 0},
        {{"LOOPSTART=100", "LOOPEND=1001"}, false, 0, 0},
        {{"LOOPSTART=100", "LOOPEND=100"}, false, 0, 0},
        {{"LOOPSTART=100", "LOOPLENGTH=0"}, false, 0, 0},
        {{"LOOPSTART=100"}, false, 0, 0},
        {{"LOOPLENGTH=100"}, false, 0, 0},
        {{"LOOPSTART=1x", "LOOPLENGTH=10"}, false, 0, 0},
        {{"LOOPSTART=-1", "LOOPLENGTH=10"}, false, 0, 0},
        {{"LOOPSTART=", "LOOPLENGTH=10"}, false, 0, 0},
        {{"LOOPSTART=18446744073709551615", "LOOPLENGTH=10"}, false, 0, 0},
        {{"LOOPSTART=5", "LOOPLENGTH=18446744073709551615"}, false, 0, 0},
    };
    for (const LoopCase& c : cases) {
        std::string what;
        for (const std::string& s : c.comments) what += s + " ";
        SCOPED_TRACE(what);
        VorbisSpec spec;
        spec.channels = 1;
        spec.rate = 8000;
        spec.comments = c.comments;
        ZelkHandle* h = OpenBytes(dir, EncodeVorbis(spec, VorbisSignal(1000, 1, 1)));
        ASSERT_NE(h, nullptr);
        Instrument ins;
        std::memset(&ins, 0x5A, sizeof ins);
        EXPECT_EQ(GetInstrument(h, &ins), 1);
        EXPECT_EQ(ins.reserved0, 1);
        EXPECT_EQ(ins.baseNote, 0);
        EXPECT_EQ(ins.gain, 0);
        EXPECT_EQ(ins.loopCount, c.loop ? 1 : 0);
        EXPECT_EQ(ins.loops[0].start, c.start);
        EXPECT_EQ(ins.loops[0].end, c.end);
        EXPECT_EQ(ins.loops[0].count, 0u);
        int64_t count = 7;
        EXPECT_EQ(GetSections(h, &count), nullptr);
        EXPECT_EQ(count, 7);
        FormatInfo names;
        GetFormatInfo(h, &names);
        EXPECT_STREQ(names.formatName, "Ogg Vorbis");
        EXPECT_STREQ(names.encodingName, "Vorbis");
        Close(h);
    }
}

// One Ogg page holding one packet.
std::vector<uint8_t> OnePage(const std::string& packet, int serial) {
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    ogg_packet p;
    std::memset(&p, 0, sizeof p);
    p.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(packet.data()));
    p.bytes = static_cast<long>(packet.size());
    p.b_o_s = 1;
    ogg_stream_packetin(&os, &p);
    ogg_page page;
    std::vector<uint8_t> out;
    while (ogg_stream_flush(&os, &page)) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }
    ogg_stream_clear(&os);
    return out;
}

// Other Ogg streams and damaged Vorbis headers are refused by the reader and go on to the
// extension test: named .brr, and padded to whole BRR blocks, they open as BRR.
TEST(Vorbis, OtherOggStreamsAndDamagedHeadersGoOn) {
    TempDir dir;
    VorbisSpec spec;
    const std::vector<uint8_t> good = EncodeVorbis(spec, VorbisSignal(2000, 2, 5));
    const std::vector<size_t> pages = OggPageOffsets(good);
    ASSERT_GE(pages.size(), 3u);
    std::vector<uint8_t> badSetup = good;
    badSetup[pages[1] + 60] ^= 0x40; // the comment and setup page fails its checksum
    // An identification header stating a rate of 0, before the stream's own other headers.
    std::string id("\x01vorbis", 7);
    id += std::string(4, '\0') + "\x02" + std::string(4, '\0') + std::string(12, '\0') + "\xB8\x01";
    std::vector<uint8_t> badRate = OnePage(id, spec.serial);
    badRate.insert(badRate.end(), good.begin() + static_cast<ptrdiff_t>(pages[1]), good.end());
    const std::vector<uint8_t> streams[] = {
        OnePage(std::string("OpusHead\x01\x02\x38\x01\x80\xBB\0\0\0\0\0", 19), 9),
        OnePage(std::string("\x7F" "FLAC\x01\0\0\x01" "fLaC", 13), 9),
        OnePage(std::string("Speex   1.2", 11) + std::string(69, '\0'), 9),
        OnePage(std::string("\x80theora", 7) + std::string(35, '\0'), 9),
        OnePage(std::string("\x01vorbi", 6), 9),       // a first packet too short
        std::vector<uint8_t>(good.begin(), good.begin() + static_cast<ptrdiff_t>(pages[1])), // headers cut
        badSetup,
        badRate,
    };
    int k = 0;
    for (std::vector<uint8_t> bytes : streams) {
        SCOPED_TRACE(k++);
        while (bytes.size() % 9 != 0) bytes.push_back(0);
        FileInfo info;
        ZelkHandle* h = OpenBytes(dir, bytes, &info, 0, "brr");
        ASSERT_NE(h, nullptr);
        FormatInfo names;
        GetFormatInfo(h, &names);
        EXPECT_STREQ(names.formatName, "BRR");
        Close(h);
        EXPECT_EQ(OpenVorbisFromMemory(bytes.data(), bytes.size()), nullptr);
    }
}

// A lost page: a note, and the frames after it still come.
TEST(Vorbis, AHoleIsNotedAndDecodingGoesOn) {
    TempDir dir;
    VorbisSpec spec;
    spec.packetsPerPage = 2;
    std::vector<uint8_t> file = EncodeVorbis(spec, VorbisSignal(20000, 2, 9));
    const std::vector<size_t> pages = OggPageOffsets(file);
    ASSERT_GT(pages.size(), 10u);
    const size_t cut = pages.size() / 2;
    file.erase(file.begin() + static_cast<ptrdiff_t>(pages[cut]), file.begin() + static_cast<ptrdiff_t>(pages[cut + 1]));
    LogCapture log;
    FileInfo info;
    ZelkHandle* h = OpenBytes(dir, file, &info);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(info.frames, 20000);
    const std::vector<float> floats = ReadToEnd<float>(h, 2, 4096, Readf);
    EXPECT_EQ(LogCapture::AtLevel(1), 1u);
    EXPECT_EQ(LogCapture::AtLevel(3), 0u);
    EXPECT_GT(floats.size() / 2, 17000u);
    EXPECT_LT(floats.size() / 2, 20000u);
    EXPECT_TRUE(Seek(h, 100));
    float block[8];
    EXPECT_EQ(Readf(h, block, 4), 4u);
    Close(h);
}

// A read that fails ends decoding for the handle, with an error in the log.
TEST(Vorbis, AFailedReadEndsDecoding) {
    VorbisSpec spec;
    spec.packetsPerPage = 2;
    std::vector<uint8_t> file = EncodeVorbis(spec, VorbisSignal(20000, 2, 4));
    const uint64_t size = file.size();
    auto* source = new MemoryFile(std::move(file));
    ZelkHandle* h = OpenVorbisFromFile(source);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->info.multiChannel, 0u);
    LogCapture log;
    source->readLimit = size / 2;
    std::vector<float> block(2 * 25000);
    const uint64_t got = Readf(h, block.data(), 25000);
    EXPECT_GT(got, 0u);
    EXPECT_LT(got, 20000u);
    EXPECT_EQ(LogCapture::AtLevel(3), 1u);
    source->readLimit = UINT64_MAX;
    EXPECT_EQ(Readf(h, block.data(), 10), 0u);
    EXPECT_FALSE(Seek(h, 0));
    EXPECT_EQ(Reads(h, reinterpret_cast<int16_t*>(block.data()), 10), 0u);
    EXPECT_EQ(Close(h), 1);
}

// A chained file: the first logical stream alone, and its end is the end.
TEST(Vorbis, AChainedFileReadsItsFirstStream) {
    TempDir dir;
    VorbisSpec first, second;
    first.channels = 2;
    first.serial = 11;
    second.channels = 1;
    second.rate = 22050;
    second.serial = 12;
    const std::vector<uint8_t> a = EncodeVorbis(first, VorbisSignal(3001, 2, 1));
    std::vector<uint8_t> chained = a;
    const std::vector<uint8_t> b = EncodeVorbis(second, VorbisSignal(5000, 1, 2));
    chained.insert(chained.end(), b.begin(), b.end());
    const VorbisDecoded ref = DecodeVorbisReference(a);
    for (uint32_t mode : {OpenModeDefault, OpenModeLoad}) {
        FileInfo info;
        ZelkHandle* h = OpenBytes(dir, chained, &info, mode);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(info.frames, 3001);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.sampleRate, 44100);
        const std::vector<float> floats = ReadToEnd<float>(h, 2, 700, Readf);
        ASSERT_EQ(floats.size(), ref.samples.size());
        EXPECT_EQ(std::memcmp(floats.data(), ref.samples.data(), floats.size() * 4), 0);
        EXPECT_TRUE(Seek(h, 2990));
        float block[2 * 100];
        EXPECT_EQ(Readf(h, block, 100), 11u);
        EXPECT_EQ(Readf(h, block, 100), 0u);
        Close(h);
    }
}

} // namespace
