// WAV, RF64, Wave64, FLAC, AIFF, CAF and Ogg Vorbis files written by other programs (sox, ffmpeg,
// libsndfile's sndfile-convert, flac, oggenc), made at test time by tests/foreign/make_files.sh together with each
// maker's own decode of the stored samples. Every file is read in each open mode its container
// is served in; what the reads deliver must match that decode under the library's conversion
// rules, compared by a checksum per read the way a codec's regression suite does it. Ogg Vorbis
// is lossy: a decode by the same library must match exactly, another decoder's within 1e-5.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "zelk.h"

using testing_support::ReadAll;
using testing_support::Widen;

namespace {

std::string FilePath(const std::string& name) { return std::string(ZELK_FOREIGN_DIR) + "/" + name; }

struct Case {
    std::string maker, file, container, encoding, extras;
    int channels = 0;
    int rate = 0;
    uint64_t frames = 0; // 0: as many as the decode holds
};

std::vector<Case> LoadCases() {
    std::vector<Case> cases;
    std::ifstream in(FilePath("cases.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Case c;
        if (fields >> c.maker >> c.file >> c.container >> c.encoding >> c.channels >> c.rate >> c.extras)
        {
            fields >> c.frames;
            cases.push_back(c);
        }
    }
    return cases;
}

bool Missing(const std::string& tool) {
    std::ifstream in(FilePath("missing.txt"));
    std::string line;
    while (std::getline(in, line))
        if (line == tool) return true;
    return false;
}

uint32_t Crc32(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

bool IsG711(const std::string& encoding) { return encoding == "ulaw" || encoding == "alaw"; }

unsigned StoredBytes(const std::string& encoding) {
    if (encoding == "u8" || encoding == "s8") return 1;
    if (encoding == "s16" || IsG711(encoding)) return 2; // G.711 decoded to 16-bit
    if (encoding == "s24") return 3;
    return 4; // s32, f32
}

uint32_t ExpectedFormat(const Case& c) {
    if (c.container == "ogg") return SampleFormatFloat;
    if (c.encoding == "u8") return SampleFormatU8;
    if (c.encoding == "s8") return SampleFormatS8;
    if (c.encoding == "s16" || IsG711(c.encoding)) return SampleFormatS16;
    if (c.encoding == "s24") return SampleFormatS24;
    if (c.encoding == "s32") return SampleFormatS32;
    return SampleFormatFloat;
}

int32_t StoredSample(const std::vector<uint8_t>& raw, size_t i, const std::string& encoding) {
    const uint8_t* p = raw.data() + i * StoredBytes(encoding);
    if (encoding == "u8") return p[0];
    if (encoding == "s8") return static_cast<int8_t>(p[0]);
    if (encoding == "s16" || IsG711(encoding)) return static_cast<int16_t>(p[0] | p[1] << 8);
    if (encoding == "s24") return static_cast<int32_t>(static_cast<uint32_t>(p[0] << 8 | p[1] << 16 | p[2] << 24)) >> 8;
    return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// What the library delivers for one file: for each read either the whole output or nothing at
// all (a width that read does not serve).
struct Expected {
    uint64_t frames = 0; // as the maker decodes them: an odd-sized data chunk's pad byte is no sample
    bool servesShorts = false, servesFloats = false;
    // Another decoder than the reader's: the samples compared are those both deliver, each within
    // this of the other (16-bit samples within one step).
    float tolerance = 0;
    uint64_t compared = 0;
    std::vector<int16_t> shorts;
    std::vector<float> floats;
};

bool IsAiff(const Case& c) { return c.container == "aiff" || c.container == "aifc"; }

Expected Expect(const Case& c, const std::vector<uint8_t>& raw) {
    Expected e;
    const unsigned frameBytes = StoredBytes(c.encoding) * static_cast<unsigned>(c.channels);
    e.frames = raw.size() / frameBytes;
    const bool flac = c.container == "flac";
    // AIFF and CAF serve 8-bit, 16-bit and G.711 samples as shorts, every width as floats.
    const bool everyWidth = IsAiff(c) || c.container == "caf";
    const size_t samples = static_cast<size_t>(e.frames) * static_cast<size_t>(c.channels);

    if (c.container == "ogg") {
        // libsndfile decodes with libvorbis; ffmpeg with a decoder of its own.
        if (c.maker == "ffmpeg") e.tolerance = 1e-5f;
        e.compared = std::min<uint64_t>(e.frames, c.frames);
        e.frames = c.frames;
        e.servesShorts = e.servesFloats = true;
        for (size_t i = 0; i < e.compared * static_cast<size_t>(c.channels); ++i) {
            float f;
            std::memcpy(&f, raw.data() + i * 4, 4);
            e.floats.push_back(f);
            // x * 32768, to nearest, clipped.
            e.shorts.push_back(static_cast<int16_t>(std::nearbyint(std::min(32767.0f, std::max(-32768.0f, f * 32768.0f)))));
        }
        return e;
    }
    e.compared = e.frames;
    const std::string& enc = c.encoding;
    e.servesShorts = enc == "s16" || (!flac && enc == "u8") || (everyWidth && (enc == "s8" || IsG711(enc)));
    e.servesFloats = enc == "s16" || enc == "s24" || (!flac && (enc == "u8" || enc == "f32")) || everyWidth;
    for (size_t i = 0; i < samples; ++i) {
        const int32_t v = enc == "f32" ? 0 : StoredSample(raw, i, enc);
        if (e.servesShorts)
            e.shorts.push_back(static_cast<int16_t>(enc == "u8" ? (v - 128) * 256 : enc == "s8" ? v * 256 : v));
        if (!e.servesFloats) continue;
        float f;
        if (enc == "f32") std::memcpy(&f, raw.data() + i * 4, 4);
        else if (enc == "u8") f = static_cast<float>(v - 128) * 0.0078125f;
        else if (enc == "s8") f = static_cast<float>(v) * 0.0078125f;
        else if (enc == "s16" || IsG711(enc)) f = static_cast<float>(v) * (1.0f / 32768.0f);
        else if (enc == "s32") f = static_cast<float>(v) * (1.0f / 2147483648.0f);
        else f = static_cast<float>(v) * (1.0f / 8388608.0f);
        e.floats.push_back(f);
    }
    return e;
}

std::vector<uint32_t> ModesFor(const Case& c) {
    // Wave64 is served only when the caller names a way of reading the file.
    if (c.container == "w64") return {OpenModeStream, OpenModeLoad, OpenModeMap};
    return {OpenModeDefault, OpenModeStream, OpenModeLoad, OpenModeMap};
}

// Reads to the end in blocks of an odd size, so block edges fall everywhere.
template <typename T, typename Read>
std::vector<T> ReadToEnd(ZelkHandle* h, int channels, Read read) {
    std::vector<T> out, block(777 * static_cast<size_t>(channels));
    for (int guard = 0; guard < 100000; ++guard) {
        const uint64_t got = read(h, block.data(), 777);
        if (got == 0) break;
        out.insert(out.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(got) * channels);
    }
    return out;
}

template <typename T>
void ExpectSamples(std::vector<T> got, const std::vector<T>& want, int channels, const Expected& e,
                   const std::string& what) {
    if (e.tolerance > 0) {
        ASSERT_GE(got.size(), want.size()) << what;
        got.resize(want.size());
        const double within = sizeof(T) == 2 ? 1.0 : e.tolerance;
        for (size_t i = 0; i < got.size(); ++i)
            if (!(std::fabs(static_cast<double>(got[i]) - static_cast<double>(want[i])) <= within)) {
                ADD_FAILURE() << what << ": sample " << i << " (frame " << i / channels << ") is " << got[i]
                              << ", the maker's decode " << want[i];
                return;
            }
        return;
    }
    ASSERT_EQ(got.size(), want.size()) << what << ": " << got.size() / channels << " frames delivered, "
                                       << want.size() / channels << " decoded";
    const uint32_t gotCrc = Crc32(got.data(), got.size() * sizeof(T));
    const uint32_t wantCrc = Crc32(want.data(), got.size() * sizeof(T));
    if (gotCrc == wantCrc) return;
    size_t i = 0;
    while (i < got.size() && std::memcmp(&got[i], &want[i], sizeof(T)) == 0) ++i;
    ADD_FAILURE() << what << ": crc " << std::hex << gotCrc << ", expected " << wantCrc << std::dec
                  << "; first difference at sample " << i << " (frame " << i / channels << "): " << got[i]
                  << " for " << want[i];
}

// What tests/data/wav/sampler_source.wav holds: cue points at frames 5 and 20; a sampler chunk with
// unity note 60 and one loop from 8 to 40 played 3 times; an instrument chunk with fine tune -5,
// gain -3 dB, keys 10 to 100 and velocities 1 to 120.
void ExpectSamplerChunks(ZelkHandle* h, const Case& c, const std::string& what) {
    const bool cue = c.extras.find("cue") != std::string::npos;
    const bool smpl = c.extras.find("smpl") != std::string::npos;
    const bool inst = c.extras.find("inst") != std::string::npos;
    const bool flac = c.container == "flac";
    if (c.container == "ogg") {
        // Loop comments: LOOPSTART=1000 with LOOPLENGTH=2000 or LOOPEND=3000.
        EXPECT_EQ(GetSections(h, nullptr), nullptr) << what;
        Instrument ins;
        std::memset(&ins, 0xAB, sizeof ins);
        EXPECT_EQ(GetInstrument(h, &ins), 1) << what;
        EXPECT_EQ(ins.reserved0, 1) << what;
        EXPECT_EQ(ins.baseNote, 0) << what;
        EXPECT_EQ(ins.keyHigh, 0) << what;
        const bool loop = c.extras == "loop";
        EXPECT_EQ(ins.loopCount, loop ? 1 : 0) << what;
        EXPECT_EQ(ins.loops[0].start, loop ? 1000u : 0u) << what;
        EXPECT_EQ(ins.loops[0].end, loop ? 2999u : 0u) << what;
        EXPECT_EQ(ins.loops[0].count, 0u) << what;
        return;
    }
    if (!flac) {
        int64_t count = -1;
        const Section* sections = GetSections(h, &count);
        if (cue) {
            ASSERT_EQ(count, 2) << what;
            ASSERT_NE(sections, nullptr) << what;
            EXPECT_EQ(sections[0].position, 5u) << what;
            EXPECT_EQ(sections[1].position, 20u) << what;
            EXPECT_STREQ(sections[0].name, "") << what;
        } else {
            EXPECT_EQ(count, 0) << what;
        }
    }
    Instrument ins;
    std::memset(&ins, 0, sizeof ins);
    EXPECT_EQ(GetInstrument(h, &ins), 1) << what;
    if (!smpl) return;
    EXPECT_EQ(ins.baseNote, 60) << what;
    EXPECT_EQ(ins.loopCount, 1) << what;
    EXPECT_EQ(ins.loops[0].start, 8u) << what;
    EXPECT_EQ(ins.loops[0].end, 40u) << what;
    EXPECT_EQ(ins.loops[0].count, 3u) << what;
    EXPECT_EQ(ins.gain, inst ? -3 : 0) << what;
    if (flac) {
        // The FLAC reader takes the gain alone from the instrument chunk.
        EXPECT_EQ(ins.reserved0, 1) << what;
        EXPECT_EQ(ins.keyHigh, 0) << what;
        return;
    }
    EXPECT_EQ(ins.detune, inst ? -5 : 0) << what;
    EXPECT_EQ(ins.keyLow, inst ? 10 : 0) << what;
    EXPECT_EQ(ins.keyHigh, inst ? 100 : 127) << what;
    EXPECT_EQ(ins.velocityLow, inst ? 1 : 0) << what;
    EXPECT_EQ(ins.velocityHigh, inst ? 120 : 127) << what;
}

void CheckCase(const Case& c) {
    const std::vector<uint8_t> raw = ReadAll(FilePath(c.file + ".raw"));
    const unsigned frameBytes = StoredBytes(c.encoding) * static_cast<unsigned>(c.channels);
    ASSERT_GT(raw.size(), 0u) << c.file << ": the maker's decode is empty";
    ASSERT_EQ(raw.size() % frameBytes, 0u) << c.file << ": the maker's decode holds a partial frame";
    const Expected e = Expect(c, raw);
    const std::wstring path = Widen(FilePath(c.file));
    const bool ogg = c.container == "ogg";
    const char* formatName = ogg                     ? "Ogg Vorbis"
                             : c.container == "flac" ? "FLAC"
                             : c.container == "rf64" ? "RF64 WAV"
                             : c.container == "aiff" ? "Apple AIFF"
                             : c.container == "aifc" ? "Apple AIFF-C"
                             : c.container == "caf"  ? "Apple CAF"
                                                     : "Microsoft WAV";
    const char* encodingName = ogg                     ? "Vorbis"
                               : c.container == "flac" ? "IEEE"
                               : c.encoding == "ulaw"  ? "mu-law"
                               : c.encoding == "alaw"  ? "A-law"
                                                       : "PCM";

    for (uint32_t mode : ModesFor(c)) {
        const std::string what = c.file + " (" + c.maker + ", mode 0x" + [&] {
            std::ostringstream s;
            s << std::hex << mode;
            return s.str();
        }() + ")";
        FileInfo info;
        std::memset(&info, 0, sizeof info);
        ZelkHandle* h = Open(path.c_str(), &info, mode);
        ASSERT_NE(h, nullptr) << what;
        EXPECT_EQ(info.frames, static_cast<int64_t>(e.frames)) << what;
        EXPECT_EQ(info.sampleRate, c.rate) << what;
        EXPECT_EQ(info.channels, c.channels) << what;
        EXPECT_EQ(info.format, ExpectedFormat(c)) << what;
        FormatInfo names;
        std::memset(&names, 0, sizeof names);
        GetFormatInfo(h, &names);
        EXPECT_STREQ(names.formatName, formatName) << what;
        EXPECT_STREQ(names.encodingName, encodingName) << what;

        const std::vector<int16_t> shorts = ReadToEnd<int16_t>(h, c.channels, Reads);
        if (e.servesShorts) ExpectSamples(shorts, e.shorts, c.channels, e, what + " Reads");
        else EXPECT_TRUE(shorts.empty()) << what << ": Reads delivered " << shorts.size() << " samples";

        EXPECT_TRUE(Seek(h, 0)) << what;
        const std::vector<float> floats = ReadToEnd<float>(h, c.channels, Readf);
        if (e.servesFloats) ExpectSamples(floats, e.floats, c.channels, e, what + " Readf");
        else EXPECT_TRUE(floats.empty()) << what << ": Readf delivered " << floats.size() << " samples";

        if (ogg) {
            EXPECT_EQ(info.sampleData, nullptr) << what;
            EXPECT_EQ(info.multiChannel, (mode == OpenModeLoad || mode == OpenModeMap) && c.channels > 1 ? 1u : 0u)
                << what;
            // Sample-exact: after Seek(n) the frames from n on of the read from the start, into and
            // out of the first and last pages too; past the end nothing.
            const size_t ch = static_cast<size_t>(c.channels);
            const uint64_t targets[] = {e.frames / 3 + 1, 1, e.frames - 1, 0, e.frames / 2 + 577, e.frames - 300};
            for (uint64_t at : targets) {
                ASSERT_TRUE(Seek(h, at)) << what;
                const uint64_t n = std::min<uint64_t>(1000, e.frames - at);
                std::vector<float> block(n * ch + 1);
                ASSERT_EQ(Readf(h, block.data(), n), n) << what << ": Readf after Seek(" << at << ")";
                EXPECT_EQ(std::memcmp(block.data(), floats.data() + at * ch, n * ch * 4), 0)
                    << what << ": Readf after Seek(" << at << ")";
            }
            ASSERT_TRUE(Seek(h, e.frames + 5)) << what;
            float one[8];
            EXPECT_EQ(Readf(h, one, 1), 0u) << what;
            ExpectSamplerChunks(h, c, what);
            EXPECT_EQ(Close(h), 1) << what;
            continue;
        }

        // A seek into the middle, then a read that straddles block edges.
        const uint64_t at = e.frames / 3 + 1;
        ASSERT_TRUE(Seek(h, at)) << what;
        const size_t ch = static_cast<size_t>(c.channels);
        const uint64_t n = std::min<uint64_t>(300, e.frames - at);
        if (e.servesShorts) {
            std::vector<int16_t> block(n * ch);
            ASSERT_EQ(Reads(h, block.data(), n), n) << what;
            EXPECT_TRUE(std::equal(block.begin(), block.end(), e.shorts.begin() + static_cast<ptrdiff_t>(at * ch)))
                << what << ": Reads after Seek(" << at << ")";
        } else if (e.servesFloats) {
            std::vector<float> block(n * ch);
            ASSERT_EQ(Readf(h, block.data(), n), n) << what;
            EXPECT_EQ(std::memcmp(block.data(), e.floats.data() + at * ch, block.size() * 4), 0)
                << what << ": Readf after Seek(" << at << ")";
        }

        ExpectSamplerChunks(h, c, what);
        EXPECT_EQ(Close(h), 1) << what;
    }
}

class ForeignFiles : public testing::TestWithParam<const char*> {};

TEST_P(ForeignFiles, ReadAsTheMakerDecodesThem) {
    const std::string maker = GetParam();
    if (!std::ifstream(FilePath("ready")).good()) GTEST_SKIP() << "files from other programs were not made";
    if (Missing("ffmpeg")) GTEST_SKIP() << "ffmpeg not found at test time: no files from other programs";
    if (Missing(maker)) GTEST_SKIP() << maker << " not found at test time: no files of its making";
    int checked = 0;
    for (const Case& c : LoadCases()) {
        if (c.maker != maker) continue;
        SCOPED_TRACE(c.file);
        CheckCase(c);
        ++checked;
    }
    EXPECT_GT(checked, 0) << "cases.txt lists no file made by " << maker;
}

INSTANTIATE_TEST_SUITE_P(Makers, ForeignFiles, testing::Values("sox", "ffmpeg", "sndfile-convert", "flac", "oggenc"),
                         [](const testing::TestParamInfo<const char*>& p) {
                             std::string name = p.param;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

} // namespace
