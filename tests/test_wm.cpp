// The Windows Media reader over the media runtime: its file stream, opening, reading,
// seeking and the attribute listing. Files are made by the ffmpeg CLI at test time
// (tests/wm/make_media.sh), together with ffmpeg's own decode of each.
//
// On native the runtime is our FFmpeg module, whose decode must match ffmpeg's exactly. On
// the Windows target under Wine it is Wine's wmvcore: its metadata editor answers
// E_NOTIMPL, so files open with 0 frames and no attribute table; tests named ...Native
// check what only our runtime promises.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/handle.h"
#include "api/openers.h"
#include "support/temp_dir.h"
#include "wm/cro_stream.h"
#include "wm/wm_reader.h"
#include "zelk.h"

using testing_support::TempDir;
using testing_support::Widen;

namespace {

#if defined(_WIN32)
constexpr bool NativeRuntime = false;
#else
constexpr bool NativeRuntime = true;
#endif

std::vector<std::pair<int, std::string>> logged;
void Collect(const char* text, int level) { logged.emplace_back(level, text); }

int CountLogged(const std::string& text, int level = -1) {
    int n = 0;
    for (auto& entry : logged)
        if (entry.second == text && (level < 0 || entry.first == level)) ++n;
    return n;
}

std::string MediaPath(const std::string& name) { return std::string(ZELK_WM_MEDIA_DIR) + "/" + name; }

bool HaveMedia() { return std::ifstream(MediaPath("ready")).good(); }

#define REQUIRE_MEDIA()                                                                                    \
    do {                                                                                                   \
        if (!HaveMedia()) GTEST_SKIP() << "ffmpeg CLI was not found at test time: no Windows Media files"; \
    } while (0)

std::vector<int16_t> Reference(const std::string& name) {
    std::vector<uint8_t> bytes = testing_support::ReadAll(MediaPath(name + ".s16"));
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

double ProbedSeconds(const std::string& name) {
    std::ifstream in(MediaPath(name + ".duration"));
    double seconds = 0;
    in >> seconds;
    return seconds;
}

class WindowsMedia : public testing::Test {
protected:
    void SetUp() override {
        logged.clear();
        SetLogCallback(Collect);
    }
    void TearDown() override { SetLogCallback(nullptr); }

    ZelkHandle* OpenMedia(const std::string& name, FileInfo* info) {
        std::memset(info, 0, sizeof *info);
        return Open(Widen(MediaPath(name)).c_str(), info, 0);
    }

    // Every frame of a handle, read in requests of the given sizes in turn.
    static std::vector<int16_t> ReadAllFrames(ZelkHandle* h, int channels, const std::vector<uint64_t>& sizes) {
        std::vector<int16_t> out;
        for (size_t i = 0;; ++i) {
            uint64_t want = sizes[i % sizes.size()];
            std::vector<int16_t> chunk(want * static_cast<uint64_t>(channels));
            uint64_t got = Reads(h, chunk.data(), want);
            EXPECT_LE(got, want);
            out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(got * channels));
            if (got < want) break;
        }
        return out;
    }
};

std::string FormatName(ZelkHandle* h) {
    FormatInfo fi;
    std::memset(&fi, 0, sizeof fi);
    GetFormatInfo(h, &fi);
    return std::string(fi.formatName) + "|" + fi.encodingName;
}

// Windows and our runtime name a stored stream by its codec; Wine's wmvcore by its decoded type.
void ExpectCodec(ZelkHandle* h, const std::string& subtype) {
    const std::string name = FormatName(h);
    if (NativeRuntime) {
        EXPECT_EQ(name, "Windows Media|" + subtype);
    } else {
        EXPECT_TRUE(name == "Windows Media|" + subtype || name == "Windows Media|WMMEDIASUBTYPE_PCM") << name;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// The file stream

TEST(CROStreamTest, OpenFailures) {
    auto* s = new taviro::CROStream;
    TempDir dir;
    EXPECT_EQ(static_cast<uint32_t>(s->Open(dir.WPath("missing.wma").c_str())), 0x80070002u);
    EXPECT_EQ(s->file, INVALID_HANDLE_VALUE);
#if defined(_WIN32)
    const wchar_t* device = L"NUL";
#else
    const wchar_t* device = L"/dev/null";
#endif
    EXPECT_EQ(static_cast<uint32_t>(s->Open(device)), 0x80004005u);
    EXPECT_EQ(s->file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(s->Release(), 0u);
}

TEST(CROStreamTest, ReadSeekStatAndInterfaces) {
    TempDir dir;
    std::wstring path = dir.Write("ten.bin", std::string("0123456789"));
    auto* s = new taviro::CROStream;
    ASSERT_EQ(s->Open(path.c_str()), S_OK);

    char buffer[16] = {};
    ULONG read = 99;
    ASSERT_EQ(s->Read(buffer, 4, &read), S_OK);
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");

    LARGE_INTEGER move;
    move.QuadPart = -3;
    ULARGE_INTEGER at;
    at.QuadPart = 0;
    ASSERT_EQ(s->Seek(move, 2, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 7u);
    move.QuadPart = 1;
    EXPECT_EQ(s->Seek(move, 1, nullptr), S_OK); // moves without telling
    ASSERT_EQ(s->Read(buffer, 16, &read), S_OK);
    EXPECT_EQ(std::string(buffer, read), "89");
    ASSERT_EQ(s->Read(buffer, 16, &read), S_OK); // at the end: success, nothing read
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(s->Read(buffer, 1, nullptr), S_OK);
    EXPECT_EQ(s->Seek(move, 3, &at), E_INVALIDARG);

    STATSTG st;
    EXPECT_EQ(s->Stat(&st, 0), E_INVALIDARG);
    EXPECT_EQ(s->Stat(nullptr, 1), E_INVALIDARG);
    ASSERT_EQ(s->Stat(&st, 1), S_OK);
    EXPECT_EQ(st.type, 2u);
    EXPECT_EQ(st.cbSize.QuadPart, 10u);
    EXPECT_EQ(st.grfLocksSupported, 1u);
    EXPECT_EQ(st.pwcsName, nullptr);

    void* out = &st;
    EXPECT_EQ(s->QueryInterface(wmguid::IID_ISequentialStream, &out), E_NOINTERFACE);
    EXPECT_EQ(out, &st);
    ASSERT_EQ(s->QueryInterface(wmguid::IID_IStream, &out), S_OK);
    EXPECT_EQ(out, static_cast<IStream*>(s));
    EXPECT_EQ(s->Release(), 1u);
    EXPECT_EQ(s->Write("x", 1, nullptr), E_NOTIMPL);
    EXPECT_EQ(s->Clone(nullptr), E_NOTIMPL);

    EXPECT_EQ(s->AddRef(), 2u);
    EXPECT_EQ(s->AddRef(), 3u);
    EXPECT_EQ(s->Release(), 2u);
    EXPECT_EQ(s->Release(), 1u);
    EXPECT_EQ(s->Release(), 0u);
}

TEST(CROStreamTest, ServesPositionsBeyondFourGiB) {
    TempDir dir;
    const uint64_t beyond = (5ull << 30) + 3;
    {
        std::ofstream out(dir.Path("sparse.bin"), std::ios::binary);
        out.seekp(static_cast<std::streamoff>(beyond));
        out.write("END", 3);
        ASSERT_TRUE(out.good());
    }
    auto* s = new taviro::CROStream;
    ASSERT_EQ(s->Open(dir.WPath("sparse.bin").c_str()), S_OK);
    STATSTG st;
    ASSERT_EQ(s->Stat(&st, 1), S_OK);
    EXPECT_EQ(st.cbSize.QuadPart, beyond + 3);
    LARGE_INTEGER move;
    move.QuadPart = static_cast<LONGLONG>(beyond);
    ULARGE_INTEGER at;
    ASSERT_EQ(s->Seek(move, 0, &at), S_OK);
    EXPECT_EQ(at.QuadPart, beyond);
    char buffer[3];
    ULONG read = 0;
    ASSERT_EQ(s->Read(buffer, 3, &read), S_OK);
    EXPECT_EQ(std::string(buffer, read), "END");
    s->Release();
}

// ---------------------------------------------------------------------------------------
// COM helpers the listing uses

TEST(ComHelpers, StringFromGUID2AndWsprintfW) {
    EXPECT_GE(CoInitialize(nullptr), 0); // S_OK, or S_FALSE when the thread already has COM
    wchar_t text[64];
    EXPECT_EQ(StringFromGUID2(wmguid::WMMEDIASUBTYPE_WebStream, text, 64), 39);
    EXPECT_EQ(std::wstring(text), L"{776257D4-C627-41CB-8F81-7AC7FF1C40CC}");
    EXPECT_EQ(StringFromGUID2(wmguid::WMMEDIASUBTYPE_WebStream, text, 38), 0);

    wchar_t out[1100];
    EXPECT_EQ(wsprintfW(out, L"%ld, 0x%08lx", static_cast<LONG>(-2), static_cast<DWORD>(0xFFFFFFFEu)), 14);
    EXPECT_EQ(std::wstring(out), L"-2, 0xfffffffe");
    wsprintfW(out, L"%d, 0x%04x|%hu|%s|%hs", 65535, 65535u, 4464, L"wide", "narrow");
    EXPECT_EQ(std::wstring(out), L"65535, 0xffff|4464|wide|narrow");
    std::wstring longText(2000, L'a');
    EXPECT_EQ(wsprintfW(out, L"%s", longText.c_str()), 1024); // wsprintf writes at most 1024
}

// "%hu" takes an unsigned short, as documented; Wine's wsprintfW prints the whole int.
TEST(ComHelpers, WsprintfWNarrowsHuNative) {
    if (!NativeRuntime) GTEST_SKIP() << "Wine does not narrow %hu";
    wchar_t out[64];
    wsprintfW(out, L"%hu", 70000);
    EXPECT_EQ(std::wstring(out), L"4464");
}

TEST(Modules, LoadLibraryAndGetProcAddress) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA("zelk-no-such-module.dll"), nullptr);
    EXPECT_EQ(GetLastError(), 126u); // ERROR_MOD_NOT_FOUND
    HMODULE runtime = LoadLibraryA("wmvcore.dll");
    ASSERT_NE(runtime, nullptr);
    EXPECT_NE(GetProcAddress(runtime, "WMCreateSyncReader"), nullptr);
    EXPECT_NE(GetProcAddress(runtime, "WMCreateEditor"), nullptr);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(runtime, "ZelkNoSuchEntry"), nullptr);
    EXPECT_EQ(GetLastError(), 127u); // ERROR_PROC_NOT_FOUND
    EXPECT_TRUE(FreeLibrary(runtime));
}

// ---------------------------------------------------------------------------------------
// Opening

TEST_F(WindowsMedia, CoreFormatsModeRefusesWithoutAWord) {
    TempDir dir;
    EXPECT_EQ(OpenWindowsMedia(dir.WPath("x.wma"), OpenModeCoreFormats), nullptr);
    EXPECT_TRUE(logged.empty());
}

TEST_F(WindowsMedia, HttpPathsAreRefusedInAnyCase) {
    for (const wchar_t* path : {L"http://example.com/a.wma", L"HTTP://example.com/a.wma", L"hTtPfile.wma"}) {
        logged.clear();
        EXPECT_EQ(OpenWindowsMedia(path, 0), nullptr);
        EXPECT_EQ(CountLogged("Wrong input file - streams are not supported : (hr=0x00000000).", 3), 1);
    }
}

TEST_F(WindowsMedia, MissingFileAndDamagedAsfAreRefused) {
    TempDir dir;
    EXPECT_EQ(OpenWindowsMedia(dir.WPath("missing.wma"), 0), nullptr);
    EXPECT_EQ(CountLogged("Could not open file (hr=0x80070002).", 3), 1);

    // ASF magic then garbage: offered by the magic row and again as the last resort.
    std::vector<uint8_t> bytes = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11};
    bytes.resize(4096, 0x5A);
    std::wstring path = dir.Write("broken.wma", bytes);
    logged.clear();
    FileInfo info;
    std::memset(&info, 0, sizeof info);
    EXPECT_EQ(Open(path.c_str(), &info, 0), nullptr);
    int failures = 0;
    for (auto& entry : logged)
        if (entry.second.rfind("Could not open file (hr=0x", 0) == 0) ++failures;
    EXPECT_EQ(failures, 2);
}

TEST_F(WindowsMedia, OpensWmaThroughOpen) {
    REQUIRE_MEDIA();
    FileInfo info;
    ZelkHandle* h = OpenMedia("wma2.wma", &info);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format, static_cast<uint32_t>(SampleFormatS16));
    EXPECT_EQ(info.sectionCount, 0);
    EXPECT_EQ(info.sampleData, nullptr);
    if (NativeRuntime) {
        EXPECT_EQ(info.frames, static_cast<int64_t>(44100 * ProbedSeconds("wma2.wma")));
    } else {
        EXPECT_EQ(info.frames, 0);
    }
    ExpectCodec(h, "WMMEDIASUBTYPE_WMAudioV8");
    Instrument inst;
    EXPECT_EQ(GetInstrument(h, &inst), 0);
    int64_t count = -1;
    EXPECT_EQ(GetSections(h, &count), nullptr);
    EXPECT_EQ(Close(h), 1);
}

TEST_F(WindowsMedia, ReadsMatchFfmpegAcrossRequestSizesNative) {
    REQUIRE_MEDIA();
    const std::vector<int16_t> reference = Reference("wma2.wma");
    ASSERT_FALSE(reference.empty());
    for (const std::vector<uint64_t>& sizes : {std::vector<uint64_t>{1000}, std::vector<uint64_t>{1, 7, 4096, 10000, 3}}) {
        FileInfo info;
        ZelkHandle* h = OpenMedia("wma2.wma", &info);
        ASSERT_NE(h, nullptr);
        std::vector<int16_t> got = ReadAllFrames(h, 2, sizes);
        if (NativeRuntime) {
            EXPECT_EQ(got, reference);
        } else {
            EXPECT_GT(got.size(), reference.size() / 2);
        }
        Close(h);
    }
}

TEST_F(WindowsMedia, FirstRequestAndItsLeftover) {
    REQUIRE_MEDIA();
    FileInfo info;
    ZelkHandle* h = OpenMedia("wma2.wma", &info);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Reads(h, nullptr, 0), 0u);
    std::vector<int16_t> a(2000), b(2 * 5000);
    EXPECT_EQ(Reads(h, a.data(), 1000), 1000u);
    EXPECT_EQ(Reads(h, b.data(), 5000), 5000u);
    if (NativeRuntime) {
        const std::vector<int16_t> reference = Reference("wma2.wma");
        EXPECT_TRUE(std::equal(a.begin(), a.end(), reference.begin()));
        EXPECT_TRUE(std::equal(b.begin(), b.end(), reference.begin() + 2000));
    }
    Close(h);
}

TEST_F(WindowsMedia, FloatReadsScaleOrPassNative) {
    REQUIRE_MEDIA();
    const std::vector<int16_t> reference = Reference("wma2.wma");
    FileInfo info;
    ZelkHandle* h = OpenMedia("wma2.wma", &info);
    ASSERT_NE(h, nullptr);
    std::vector<float> f(2 * 3000);
    ASSERT_EQ(Readf(h, f.data(), 3000), 3000u);
    h->scaleFloat = 0;
    std::vector<float> raw(2 * 100);
    ASSERT_EQ(Readf(h, raw.data(), 100), 100u);
    if (NativeRuntime) {
        for (size_t i = 0; i < f.size(); ++i) ASSERT_EQ(f[i], reference[i] / 32768.0f) << i;
        for (size_t i = 0; i < raw.size(); ++i) ASSERT_EQ(raw[i], static_cast<float>(reference[6000 + i])) << i;
    }
    Close(h);
}

TEST_F(WindowsMedia, EndOfFileIsLoggedOnEveryRead) {
    REQUIRE_MEDIA();
    FileInfo info;
    ZelkHandle* h = OpenMedia("wma2.wma", &info);
    ASSERT_NE(h, nullptr);
    std::vector<int16_t> all(2 * 400000);
    uint64_t got = Reads(h, all.data(), 400000);
    EXPECT_GT(got, 0u);
    EXPECT_LT(got, 400000u);
    if (NativeRuntime) { EXPECT_EQ(got, Reference("wma2.wma").size() / 2); }
    EXPECT_EQ(CountLogged("Last sample time : 0 ms", 1), 1);
    EXPECT_EQ(Reads(h, all.data(), 10), 0u);
    EXPECT_EQ(Reads(h, all.data(), 10), 0u);
    EXPECT_EQ(CountLogged("Last sample time : 0 ms", 1), 3);
    Close(h);
}

TEST_F(WindowsMedia, SeekRestartsAtTheFrameNative) {
    REQUIRE_MEDIA();
    for (const char* name : {"wma2.wma", "mp3.mp3", "video.wmv"}) {
        const std::vector<int16_t> reference = Reference(name);
        for (bool readFirst : {true, false}) {
            FileInfo info;
            ZelkHandle* h = OpenMedia(name, &info);
            ASSERT_NE(h, nullptr) << name;
            std::vector<int16_t> chunk(2 * 2000);
            // A read first leaves a leftover that the seek must drop; without it the first
            // seek goes straight into the file.
            if (readFirst) {
                ASSERT_EQ(Reads(h, chunk.data(), 1500), 1500u);
            }
            for (uint64_t frame : {uint64_t(50000), uint64_t(12345), uint64_t(0), uint64_t(80000), uint64_t(7)}) {
                ASSERT_TRUE(Seek(h, frame)) << name << " " << frame;
                ASSERT_EQ(Reads(h, chunk.data(), 2000), 2000u) << name << " " << frame;
                if (NativeRuntime) {
                    EXPECT_TRUE(
                        std::equal(chunk.begin(), chunk.end(), reference.begin() + static_cast<ptrdiff_t>(2 * frame)))
                        << name << " after a seek to " << frame << (readFirst ? " after a read" : "");
                }
            }
            Close(h);
        }
    }
}

TEST_F(WindowsMedia, SeekToTheStartRereadsTheSameSamplesNative) {
    // Noise substitution draws from the decoder's own generator, which a restart must reset too.
    REQUIRE_MEDIA();
    FileInfo info;
    ZelkHandle* h = OpenMedia("noise.wma", &info);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(info.channels, 1);
    const std::vector<int16_t> first = ReadAllFrames(h, 1, {4096});
    ASSERT_TRUE(Seek(h, 0));
    const std::vector<int16_t> again = ReadAllFrames(h, 1, {1000});
    if (NativeRuntime) {
        EXPECT_EQ(first, Reference("noise.wma"));
        EXPECT_EQ(again, first);
    } else {
        EXPECT_EQ(again.size(), first.size());
    }
    Close(h);
}

TEST_F(WindowsMedia, MonoDescriptionGivesTheFirstOfEachPair) {
    REQUIRE_MEDIA();
    FileInfo info;
    ZelkHandle* h = OpenMedia("wma2-mono.wma", &info);
    ASSERT_NE(h, nullptr);
    if (!NativeRuntime) {
        // Without the metadata editor the description is not read.
        EXPECT_EQ(info.channels, 2);
        Close(h);
        return;
    }
    EXPECT_EQ(info.channels, 1);
    const std::vector<int16_t> reference = Reference("wma2-mono.wma");
    std::vector<int16_t> s(3000);
    std::vector<float> f(3000);
    ASSERT_EQ(Reads(h, s.data(), 3000), 3000u);
    ASSERT_EQ(Readf(h, f.data(), 3000), 3000u);
    for (size_t i = 0; i < 3000; ++i) {
        ASSERT_EQ(s[i], reference[2 * i]) << i;
        ASSERT_EQ(f[i], reference[2 * (3000 + i)] / 32768.0f) << i;
    }
    Close(h);
}

TEST_F(WindowsMedia, OneChannelOutputReadsEverySample) {
    REQUIRE_MEDIA();
    FileInfo info;
    ZelkHandle* h = OpenMedia("wma2-1ch.wma", &info);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.sampleRate, 22050);
    std::vector<int16_t> got = ReadAllFrames(h, 1, {777});
    const std::vector<int16_t> reference = Reference("wma2-1ch.wma");
    if (NativeRuntime) {
        EXPECT_EQ(got, reference);
    } else {
        EXPECT_GT(got.size(), reference.size() / 2);
    }
    Close(h);
}

TEST_F(WindowsMedia, Mp3OpensAsTheLastResort) {
    REQUIRE_MEDIA();
    FileInfo info;
    ZelkHandle* h = OpenMedia("mp3.mp3", &info);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.sampleRate, 44100);
    ExpectCodec(h, "WMMEDIASUBTYPE_MP3");
    std::vector<int16_t> got = ReadAllFrames(h, 2, {4000});
    if (NativeRuntime) {
        EXPECT_EQ(got, Reference("mp3.mp3"));
        EXPECT_EQ(info.frames, static_cast<int64_t>(44100 * ProbedSeconds("mp3.mp3")));
    }
    Close(h);
}

TEST_F(WindowsMedia, DamagedFilesReadSafelyNative) {
    REQUIRE_MEDIA();
    if (!NativeRuntime) GTEST_SKIP() << "damaged input is our runtime's own to survive";
    const std::vector<uint8_t> whole = testing_support::ReadAll(MediaPath("wma2.wma"));
    const std::vector<uint8_t> mp3 = testing_support::ReadAll(MediaPath("mp3.mp3"));
    ASSERT_GT(whole.size(), 20000u);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"cut in the data", std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2)},
        {"cut in the header", std::vector<uint8_t>(whole.begin(), whole.begin() + 600)},
        {"scrambled data", whole},
        {"mp3 cut short", std::vector<uint8_t>(mp3.begin(), mp3.begin() + mp3.size() / 3)},
    };
    for (size_t i = 8000; i < whole.size(); i += 97) cases[2].bytes[i] ^= 0x5A;
    TempDir dir;
    int opened = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring path = dir.Write("damaged.wma", c.bytes);
        FileInfo info;
        std::memset(&info, 0, sizeof info);
        ZelkHandle* h = Open(path.c_str(), &info, 0);
        if (!h) continue;
        ++opened;
        std::vector<float> buffer(2 * 4096);
        uint64_t total = 0;
        while (uint64_t got = Readf(h, buffer.data(), 4096)) total += got;
        EXPECT_LE(total, 3u * 44100u);
        Seek(h, 20000);
        while (Readf(h, buffer.data(), 4096)) {
        }
        EXPECT_EQ(Close(h), 1);
    }
    EXPECT_GE(opened, 3); // the cut and scrambled data still open
}

TEST_F(WindowsMedia, SeekPastTheEndReadsNothing) {
    REQUIRE_MEDIA();
    FileInfo info;
    ZelkHandle* h = OpenMedia("wma2.wma", &info);
    ASSERT_NE(h, nullptr);
    std::vector<int16_t> buffer(2 * 1000);
    if (Seek(h, 10000000)) {
        EXPECT_EQ(Reads(h, buffer.data(), 1000), 0u);
    }
    ASSERT_TRUE(Seek(h, 0));
    EXPECT_EQ(Reads(h, buffer.data(), 1000), 1000u);
    Close(h);
}

TEST_F(WindowsMedia, AsfWithVideoReadsItsAudio) {
    REQUIRE_MEDIA();
    FileInfo info;
    ZelkHandle* h = OpenMedia("video.wmv", &info);
    ASSERT_NE(h, nullptr);
    auto* state = static_cast<taviro::CReader*>(h->context);
    EXPECT_NE(state->audioStream, 0);
    EXPECT_NE(state->videoStream, 0);
    EXPECT_NE(state->audioStream, state->videoStream);
    ExpectCodec(h, "WMMEDIASUBTYPE_WMAudioV8");
    std::vector<int16_t> got = ReadAllFrames(h, 2, {2500});
    if (NativeRuntime) { EXPECT_EQ(got, Reference("video.wmv")); }
    Close(h);
}

// ---------------------------------------------------------------------------------------
// The attribute listing

namespace {

std::string Row(uint16_t index, WMT_ATTR_DATATYPE type, const std::vector<uint8_t>& value, const wchar_t* name = L"Name") {
    testing::internal::CaptureStdout();
    EXPECT_EQ(PrintAttributeRow(index, 0, name, type, 0, value.data(), static_cast<uint32_t>(value.size())), 0);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

template <class T>
std::vector<uint8_t> Bytes(T v) {
    std::vector<uint8_t> out(sizeof v);
    std::memcpy(out.data(), &v, sizeof v);
    return out;
}

std::vector<uint8_t> WideBytes(const std::wstring& text) {
    std::vector<uint8_t> out((text.size() + 1) * sizeof(wchar_t));
    std::memcpy(out.data(), text.c_str(), out.size());
    return out;
}

std::string Cells(const std::string& label, const std::string& value) {
    char line[512];
    std::snprintf(line, sizeof line, "*   3  %-25s   0    0  %7s  %s\n", "Name", label.c_str(), value.c_str());
    return line;
}

} // namespace

TEST(AttributeListing, HeaderLines) {
    testing::internal::CaptureStdout();
    PrintAttributeHeader();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "*\n"
              "* Idx  Name                   Stream Language Type  Value\n"
              "* ---  ----                   ------ -------- ----  -----\n");
}

TEST(AttributeListing, RowsByType) {
    EXPECT_EQ(Row(3, WMT_TYPE_DWORD, Bytes<uint32_t>(0xFFFFFFFEu)), Cells("DWORD", "-2, 0xfffffffe"));
    EXPECT_EQ(Row(3, WMT_TYPE_STRING, {}), Cells("STRING", "***** NULL *****"));
    EXPECT_EQ(Row(3, WMT_TYPE_STRING, WideBytes(L"abc")), Cells("STRING", "\"abc\""));
    EXPECT_EQ(Row(3, WMT_TYPE_STRING, WideBytes(std::wstring(1, wchar_t(0xFEFF)) + L"xy")),
              Cells("STRING", "UTF-16LE BOM+\"xy\""));
    EXPECT_EQ(Row(3, WMT_TYPE_STRING, WideBytes(std::wstring(1, wchar_t(0xFFFE)) + L"z")),
              Cells("STRING", "UTF-16BE BOM+\"z\""));
    EXPECT_EQ(Row(3, WMT_TYPE_STRING, WideBytes(std::wstring(300, L'q'))),
              Cells("STRING", "\"" + std::string(246, 'q') + "\""));
    EXPECT_EQ(Row(3, WMT_TYPE_STRING, WideBytes(std::wstring(1, wchar_t(0xFEFF)) + std::wstring(300, L'r'))),
              Cells("STRING", "UTF-16LE BOM+\"" + std::string(236, 'r') + "\""));
    EXPECT_EQ(Row(3, WMT_TYPE_BINARY, std::vector<uint8_t>(16, 0xAB)), Cells("BINARY", "[16 bytes]"));
    EXPECT_EQ(Row(3, WMT_TYPE_BOOL, Bytes<uint32_t>(0)), Cells("BOOL", "False"));
    EXPECT_EQ(Row(3, WMT_TYPE_BOOL, Bytes<uint32_t>(5)), Cells("BOOL", "True"));
    EXPECT_EQ(Row(3, WMT_TYPE_QWORD, Bytes<uint64_t>(1)), Cells("QWORD", "1, 0x0000000000000001"));
    EXPECT_EQ(Row(3, WMT_TYPE_QWORD, Bytes<uint64_t>(18446744073709551615ull)),
              Cells("QWORD", "18446744073709551615, 0xffffffffffffffff"));
    EXPECT_EQ(Row(3, WMT_TYPE_WORD, Bytes<uint16_t>(65535)), Cells("WORD", "65535, 0xffff"));
    EXPECT_EQ(Row(3, WMT_TYPE_GUID, Bytes(wmguid::WMMEDIASUBTYPE_WebStream)),
              Cells("GUID", "{776257D4-C627-41CB-8F81-7AC7FF1C40CC}"));
    EXPECT_EQ(Row(3, static_cast<WMT_ATTR_DATATYPE>(7), Bytes<uint32_t>(1)),
              Cells("Unknown", "Bad data type (7): value not displayed"));
    // A short value is never read beyond its length.
    EXPECT_EQ(Row(3, WMT_TYPE_QWORD, std::vector<uint8_t>{2}), Cells("QWORD", "2, 0x0000000000000002"));
    // However long the name, the row is printed whole.
    const std::wstring longName(3000, L'n');
    EXPECT_EQ(Row(3, WMT_TYPE_STRING, WideBytes(L"v"), longName.c_str()),
              "*   3  " + std::string(3000, 'n') + "   0    0   STRING  \"v\"\n");
}

TEST_F(WindowsMedia, DumpAttributesListsTheFile) {
    REQUIRE_MEDIA();
    std::wstring path = Widen(MediaPath("wma2.wma"));
    testing::internal::CaptureStdout();
    HRESULT hr = DumpAttributes(path.c_str(), 0);
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    if (!NativeRuntime) {
        // Wine's runtime has no metadata editor.
        EXPECT_LT(hr, 0);
        EXPECT_EQ(CountLogged("Could not create Metadata Editor ( hr=0x80004001 ).", 3), 1);
        return;
    }
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(out.rfind("*\n* Idx  Name                   Stream Language Type  Value\n"
                        "* ---  ----                   ------ -------- ----  -----\n",
                        0),
              0u)
        << out;
    auto row = [](const char* name, const char* label, const std::string& value) {
        char line[512];
        std::snprintf(line, sizeof line, "%-25s   0    0  %7s  %s\n", name, label, value.c_str());
        return std::string(line);
    };
    unsigned long long units = static_cast<unsigned long long>(ProbedSeconds("wma2.wma") * 1e7 + 0.5);
    char duration[128];
    std::snprintf(duration, sizeof duration, "%llu, 0x%016llx", units, units);
    EXPECT_NE(out.find(row("Duration", "QWORD", duration)), std::string::npos) << out;
    EXPECT_NE(out.find(row("Title", "STRING", "\"Test Title\"")), std::string::npos) << out;
    EXPECT_NE(out.find(row("Author", "STRING", "\"Someone\"")), std::string::npos) << out;
    EXPECT_NE(out.find(row("Copyright", "STRING", "\"(c) nobody\"")), std::string::npos) << out;
    EXPECT_NE(out.find(row("Description", "STRING", "\"stereo\"")), std::string::npos) << out;
    EXPECT_NE(out.find(row("Seekable", "BOOL", "True")), std::string::npos) << out;
    EXPECT_NE(out.find(row("Bitrate", "DWORD", "").substr(0, 40)), std::string::npos) << out;
    EXPECT_NE(out.find("*   0  "), std::string::npos) << out;

    // Another stream has no attributes: the header and no row.
    testing::internal::CaptureStdout();
    EXPECT_EQ(DumpAttributes(path.c_str(), 1), S_OK);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "*\n* Idx  Name                   Stream Language Type  Value\n"
              "* ---  ----                   ------ -------- ----  -----\n");
}

TEST_F(WindowsMedia, DumpAttributesPrintsLongRowsWholeNative) {
    REQUIRE_MEDIA();
    if (!NativeRuntime) GTEST_SKIP() << "Wine's runtime has no metadata editor";
    testing::internal::CaptureStdout();
    EXPECT_EQ(DumpAttributes(Widen(MediaPath("mp3.mp3")).c_str(), 0), S_OK);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("  " + std::string(3000, 'k') + "   0    0   STRING  \"long\"\n"), std::string::npos) << out;
}

TEST_F(WindowsMedia, MetadataEditorFailures) {
    EXPECT_EQ(OpenMetadataEditor(nullptr, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(DumpAttributes(nullptr, 0), E_INVALIDARG);
    if (!NativeRuntime) return;
    TempDir dir;
    std::wstring path = dir.WPath("missing.wma");
    IWMMetadataEditor* editor = nullptr;
    HRESULT hr = OpenMetadataEditor(path.c_str(), &editor, nullptr);
    EXPECT_LT(hr, 0);
    char expected[600];
    std::snprintf(expected, sizeof expected, "Could not open the file %s ( hr=0x%08x ).", dir.Path("missing.wma").c_str(),
                  static_cast<unsigned>(hr));
    EXPECT_EQ(CountLogged(expected, 3), 1);
    if (editor) editor->Release();
}
