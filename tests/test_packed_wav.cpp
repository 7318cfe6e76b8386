// WAV files inside the compressed container: Open unpacks them and serves what the plain file serves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/handle.h"
#include "formats/packed.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"
#include "zelk.h"

using namespace testing_support;

namespace {

struct Served {
    FileInfo info{};
    std::vector<int16_t> s16;
    std::vector<float> f32;
    std::vector<Section> sections;
    int instrumentResult = 0;
    Instrument instrument{};
    FormatInfo format{};
};

// Everything a host can learn from one open of path.
Served Serve(const std::wstring& path, uint32_t flags) {
    Served out;
    std::memset(&out.info, 0, sizeof out.info);
    ZelkHandle* h = Open(path.c_str(), &out.info, flags);
    EXPECT_NE(h, nullptr);
    if (!h) return out;
    const size_t channels = static_cast<size_t>(out.info.channels);
    std::vector<int16_t> s(100 * channels);
    uint64_t got;
    while ((got = Reads(h, s.data(), 100)) > 0) out.s16.insert(out.s16.end(), s.begin(), s.begin() + got * channels);
    EXPECT_TRUE(Seek(h, 0));
    std::vector<float> f(100 * channels);
    while ((got = Readf(h, f.data(), 100)) > 0) out.f32.insert(out.f32.end(), f.begin(), f.begin() + got * channels);
    int64_t count = 0;
    Section* sections = GetSections(h, &count);
    if (sections) out.sections.assign(sections, sections + count);
    std::memset(&out.instrument, 0, sizeof out.instrument);
    out.instrumentResult = GetInstrument(h, &out.instrument);
    std::memset(&out.format, 0, sizeof out.format);
    GetFormatInfo(h, &out.format);
    EXPECT_EQ(Close(h), 1);
    return out;
}

void ExpectSameService(const Served& packed, const Served& plain) {
    EXPECT_EQ(packed.info.frames, plain.info.frames);
    EXPECT_EQ(packed.info.sampleRate, plain.info.sampleRate);
    EXPECT_EQ(packed.info.channels, plain.info.channels);
    EXPECT_EQ(packed.info.format, plain.info.format);
    EXPECT_EQ(packed.info.sectionCount, plain.info.sectionCount);
    EXPECT_EQ(packed.s16, plain.s16);
    EXPECT_EQ(packed.f32, plain.f32);
    ASSERT_EQ(packed.sections.size(), plain.sections.size());
    for (size_t i = 0; i < plain.sections.size(); ++i)
        EXPECT_EQ(std::memcmp(&packed.sections[i], &plain.sections[i], sizeof(Section)), 0) << i;
    EXPECT_EQ(packed.instrumentResult, plain.instrumentResult);
    EXPECT_EQ(std::memcmp(&packed.instrument, &plain.instrument, sizeof(Instrument)), 0);
    EXPECT_EQ(std::memcmp(&packed.format, &plain.format, sizeof(FormatInfo)), 0);
}

} // namespace

TEST(PackedWav, OpenServesTheSameAsThePlainFile) {
    TempDir dir;
    const std::vector<Bytes> metadata = {
        Chunk("cue ", CuePayload({0, 300, 1200})),
        List("adtl", {Chunk("labl", LablPayload(1, "attack")), Chunk("ltxt", LtxtPayload(2, 400)),
                      Chunk("labl", LablPayload(3, "tail"))}),
        Chunk("smpl", SmplPayload(64, {{100, 1500, 0}})),
        Chunk("inst", InstPayload(-3, 2, 40, 90, 1, 127)),
    };
    Bytes scrambledData = SampleData(Stored::S16, 2, 1600, 9);
    ScrambleSampleData(scrambledData, 0, 0);
    struct Case {
        const char* what;
        Bytes wav;
    } cases[] = {
        {"16-bit stereo with sections and instrument", SimpleWav(Stored::S16, 2, 1600, metadata)},
        {"24-bit mono", SimpleWav(Stored::S24, 1, 999)},
        {"float stereo", SimpleWav(Stored::Float, 2, 700, metadata)},
        {"scrambled 16-bit",
         Riff({Chunk("fmt ", FmtPayload(Stored::S16, 2)), Chunk("qvxn", QvxnPayload(0, 0)), Chunk("data", scrambledData)})},
    };
    for (const Case& c : cases) {
        for (uint32_t plainWord : {0u, 1u}) {
            SCOPED_TRACE(std::string(c.what) + (plainWord ? ", payload plain" : ", payload scrambled"));
            const std::wstring wavPath = dir.Write("take.wav", c.wav);
            PackedHeader header{};
            header.plain = plainWord;
            std::strcpy(header.name, "take.wav");
            const std::wstring packedPath = dir.WPath("take.kqz");
            ASSERT_EQ(WritePackedFile(packedPath, c.wav.data(), static_cast<uint32_t>(c.wav.size()), &header), 1);

            const Served plain = Serve(wavPath, OpenModeDefault);
            for (uint32_t flags : {OpenModeDefault, OpenModeStream, OpenModeLoad}) {
                SCOPED_TRACE(flags);
                const Served packed = Serve(packedPath, flags);
                ExpectSameService(packed, plain);
                // The handle points into the unpacked image it owns.
                EXPECT_NE(packed.info.sampleData, nullptr);
                EXPECT_EQ(packed.info.multiChannel, plain.info.channels > 1 ? 1u : 0u);
                EXPECT_EQ(packed.info.imageSize, 0u);
            }
        }
    }
}

TEST(PackedWav, SampleDataStaysValidUntilClose) {
    TempDir dir;
    const Bytes wav = SimpleWav(Stored::S16, 1, 256);
    PackedHeader header{};
    const std::wstring path = dir.WPath("keep.kqz");
    ASSERT_EQ(WritePackedFile(path, wav.data(), static_cast<uint32_t>(wav.size()), &header), 1);
    FileInfo info;
    std::memset(&info, 0, sizeof info);
    ZelkHandle* h = Open(path.c_str(), &info, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(info.sampleData, nullptr);
    const Bytes expected = SampleData(Stored::S16, 1, 256);
    int16_t s[256];
    ASSERT_EQ(Reads(h, s, 256), 256u);
    // Under AddressSanitizer a released image would fault here.
    EXPECT_EQ(std::memcmp(info.sampleData, expected.data(), expected.size()), 0);
    EXPECT_EQ(std::memcmp(s, expected.data(), expected.size()), 0);
    EXPECT_EQ(Close(h), 1);
}
