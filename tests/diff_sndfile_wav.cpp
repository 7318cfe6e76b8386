// The WAV reader against libsndfile: the same files give the same frames, in every open mode.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/wav_writer.h"
#include "zelk.h"

using namespace testing_support;

namespace {

struct Case {
    Stored stored;
    uint16_t channels;
    const char* name;
};

const Case cases[] = {
    {Stored::U8, 1, "u8_mono"},     {Stored::U8, 2, "u8_stereo"},       {Stored::S16, 1, "s16_mono"},
    {Stored::S16, 2, "s16_stereo"}, {Stored::S24, 1, "s24_mono"},       {Stored::S24, 2, "s24_stereo"},
    {Stored::Float, 1, "f32_mono"}, {Stored::Float, 2, "f32_stereo"},
};

const uint32_t modes[] = {OpenModeDefault, OpenModeStream, OpenModeLoad, OpenModeMap};

template <typename T>
std::vector<T> SndRead(const std::string& path, int64_t& frames) {
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (!f) return {};
    frames = info.frames;
    std::vector<T> out(static_cast<size_t>(info.frames * info.channels));
    sf_count_t got;
    if constexpr (std::is_same<T, float>::value) got = sf_readf_float(f, out.data(), info.frames);
    else got = sf_readf_short(f, out.data(), info.frames);
    EXPECT_EQ(got, info.frames);
    sf_close(f);
    return out;
}

// Reads in odd-sized blocks so that block edges fall everywhere.
template <typename T>
std::vector<T> ZelkRead(const std::wstring& path, uint32_t mode, int64_t& frames) {
    FileInfo info;
    std::memset(&info, 0, sizeof info);
    ZelkHandle* h = Open(path.c_str(), &info, mode);
    EXPECT_NE(h, nullptr);
    if (!h) return {};
    frames = info.frames;
    std::vector<T> out(static_cast<size_t>(info.frames * info.channels) + 64);
    uint64_t at = 0;
    for (;;) {
        uint64_t got;
        if constexpr (std::is_same<T, float>::value) got = Readf(h, out.data() + at * info.channels, 777);
        else got = Reads(h, out.data() + at * info.channels, 777);
        if (got == 0) break;
        at += got;
        if (at > static_cast<uint64_t>(info.frames)) break;
    }
    EXPECT_EQ(at, static_cast<uint64_t>(info.frames));
    out.resize(static_cast<size_t>(at * info.channels));
    Close(h);
    return out;
}

} // namespace

TEST(DiffSndfile, SameFramesAsLibsndfile) {
    TempDir dir;
    for (const Case& c : cases) {
        const std::string name = std::string(c.name) + ".wav";
        const std::wstring path = dir.Write(name, SimpleWav(c.stored, c.channels, 10007));
        int64_t refFrames = 0;
        const std::vector<float> refF = SndRead<float>(dir.Path(name), refFrames);
        int64_t refShortFrames = 0;
        const std::vector<int16_t> refS = SndRead<int16_t>(dir.Path(name), refShortFrames);
        for (uint32_t mode : modes) {
            SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
            int64_t frames = 0;
            const std::vector<float> f = ZelkRead<float>(path, mode, frames);
            EXPECT_EQ(frames, refFrames);
            ASSERT_EQ(f.size(), refF.size());
            for (size_t i = 0; i < f.size(); ++i) ASSERT_NEAR(f[i], refF[i], 1e-6) << "sample " << i;
            // The 16-bit read serves only the integer widths it can pass on whole.
            if (c.stored == Stored::U8 || c.stored == Stored::S16) {
                const std::vector<int16_t> s = ZelkRead<int16_t>(path, mode, frames);
                ASSERT_EQ(s, refS);
            }
        }
    }
}

TEST(DiffSndfile, ExtensibleHeadersAgree) {
    TempDir dir;
    struct Ext {
        Stored stored;
        uint16_t bits, valid;
        bool isFloat;
    };
    for (const Ext e : {Ext{Stored::S16, 16, 16, false}, Ext{Stored::S24, 24, 24, false},
                        Ext{Stored::Float, 32, 32, true}}) {
        const std::string name = "ext" + std::to_string(e.bits) + ".wav";
        const Bytes file = Riff({Chunk("fmt ", FmtExtensiblePayload(2, 48000, e.bits, e.valid, e.isFloat)),
                                 Chunk("data", SampleData(e.stored, 2, 3001))});
        const std::wstring path = dir.Write(name, file);
        int64_t refFrames = 0, frames = 0;
        const std::vector<float> refF = SndRead<float>(dir.Path(name), refFrames);
        const std::vector<float> f = ZelkRead<float>(path, OpenModeDefault, frames);
        EXPECT_EQ(frames, refFrames);
        ASSERT_EQ(f.size(), refF.size());
        for (size_t i = 0; i < f.size(); ++i) ASSERT_NEAR(f[i], refF[i], 1e-6) << name << " sample " << i;
    }
}

// Wave64 as libsndfile writes it (every chunk padded to 8 bytes, its own header
// chunks included): odd frame counts leave odd-sized data of 8- and 24-bit mono.
TEST(DiffSndfile, Wave64WrittenByLibsndfile) {
    TempDir dir;
    struct W64Case {
        int subtype;
        uint16_t channels;
        const char* name;
    };
    const W64Case w64Cases[] = {
        {SF_FORMAT_PCM_U8, 1, "u8_mono"},  {SF_FORMAT_PCM_U8, 2, "u8_stereo"},   {SF_FORMAT_PCM_16, 1, "s16_mono"},
        {SF_FORMAT_PCM_16, 2, "s16_stereo"}, {SF_FORMAT_PCM_24, 1, "s24_mono"}, {SF_FORMAT_PCM_24, 2, "s24_stereo"},
        {SF_FORMAT_FLOAT, 1, "f32_mono"},  {SF_FORMAT_FLOAT, 2, "f32_stereo"},
    };
    for (const W64Case& c : w64Cases) {
        for (uint32_t frames : {1u, 7u, 10007u}) {
            const std::string name = std::string(c.name) + "_" + std::to_string(frames) + ".w64";
            SCOPED_TRACE(name);
            const std::wstring path = dir.WPath(name);
            {
                SF_INFO info;
                std::memset(&info, 0, sizeof info);
                info.samplerate = 44100;
                info.channels = c.channels;
                info.format = SF_FORMAT_W64 | c.subtype;
                SNDFILE* f = sf_open(dir.Path(name).c_str(), SFM_WRITE, &info);
                ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
                std::vector<float> samples(static_cast<size_t>(frames) * c.channels);
                for (size_t i = 0; i < samples.size(); ++i)
                    samples[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)) * 0.9);
                EXPECT_EQ(sf_writef_float(f, samples.data(), frames), static_cast<sf_count_t>(frames));
                sf_close(f);
            }
            int64_t refFrames = 0;
            const std::vector<float> refF = SndRead<float>(dir.Path(name), refFrames);
            int64_t refShortFrames = 0;
            const std::vector<int16_t> refS = SndRead<int16_t>(dir.Path(name), refShortFrames);
            ASSERT_EQ(refFrames, static_cast<int64_t>(frames));
            for (uint32_t mode : {OpenModeStream, OpenModeLoad, OpenModeMap}) {
                SCOPED_TRACE(mode);
                int64_t got = 0;
                const std::vector<float> f = ZelkRead<float>(path, mode, got);
                EXPECT_EQ(got, refFrames);
                ASSERT_EQ(f.size(), refF.size());
                for (size_t i = 0; i < f.size(); ++i) ASSERT_NEAR(f[i], refF[i], 1e-6) << "sample " << i;
                if (c.subtype == SF_FORMAT_PCM_U8 || c.subtype == SF_FORMAT_PCM_16) {
                    const std::vector<int16_t> s = ZelkRead<int16_t>(path, mode, got);
                    ASSERT_EQ(s, refS);
                }
            }
        }
    }
}

// And the other way round: Wave64 files with padding gaps after an 18-byte "fmt " and a
// cue chunk. libsndfile reads a last data chunk to the end of the file (padding and any
// chunk after it as samples), so here the data are last and a multiple of 8 bytes.
TEST(DiffSndfile, PaddedWave64AgreesWithLibsndfile) {
    TempDir dir;
    for (const Case& c : cases) {
        for (uint32_t frames : {8u, 1000u}) {
            const std::string name = std::string(c.name) + "_" + std::to_string(frames) + "_gap.w64";
            SCOPED_TRACE(name);
            Bytes fmt = FmtPayload(c.stored, c.channels);
            PutU16(fmt, 0);
            const std::wstring path = dir.Write(name, Wave64({W64Chunk("fmt ", fmt), W64Chunk("cue ", CuePayload({1, 5})),
                                                              W64Chunk("data", SampleData(c.stored, c.channels, frames))}));
            int64_t refFrames = 0;
            const std::vector<float> refF = SndRead<float>(dir.Path(name), refFrames);
            ASSERT_EQ(refFrames, static_cast<int64_t>(frames));
            for (uint32_t mode : {OpenModeStream, OpenModeLoad, OpenModeMap}) {
                SCOPED_TRACE(mode);
                int64_t got = 0;
                const std::vector<float> f = ZelkRead<float>(path, mode, got);
                EXPECT_EQ(got, refFrames);
                ASSERT_EQ(f.size(), refF.size());
                for (size_t i = 0; i < f.size(); ++i) ASSERT_NEAR(f[i], refF[i], 1e-6) << "sample " << i;
            }
        }
    }
}
