// The Windows Media reader against what a runtime may answer, beyond what FFmpeg files
// show: no runtime at all (ZELK_STUB_MODE 0), a runtime without the editor's entry point
// (1), and a scripted runtime (2). Each mode is its own program in a directory of its own,
// since the runtime is loaded once per process from beside the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/handle.h"
#include "api/openers.h"
#include "support/temp_dir.h"
#include "wm/stub_runtime.h"
#include "wm/wm_reader.h"
#include "zelk.h"

using testing_support::TempDir;

namespace {

std::vector<std::pair<int, std::string>> logged;
void Collect(const char* text, int level) { logged.emplace_back(level, text); }

int CountLogged(const std::string& text, int level = -1) {
    int n = 0;
    for (auto& entry : logged)
        if (entry.second == text && (level < 0 || entry.first == level)) ++n;
    return n;
}

std::string Logged() {
    std::string all;
    for (auto& entry : logged) all += std::to_string(entry.first) + ": " + entry.second + "\n";
    return all;
}

class Runtime : public testing::Test {
protected:
    void SetUp() override {
        logged.clear();
        SetLogCallback(Collect);
        file = dir.Write("file.wma", std::string(64, 'x'));
    }
    void TearDown() override { SetLogCallback(nullptr); }
    TempDir dir;
    std::wstring file;
};

} // namespace

#if ZELK_STUB_MODE == 0

TEST_F(Runtime, WithoutTheModuleEveryOpenLogsAndRefuses) {
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(OpenWindowsMedia(file, 0), nullptr);
        EXPECT_EQ(CountLogged("LoadLibrary of wmvcore.dll failed!, error=0x7e", 3), i + 1) << Logged();
    }
    EXPECT_EQ(wmvcoreModule, nullptr);
    FileInfo info;
    std::memset(&info, 0, sizeof info);
    EXPECT_EQ(Open(file.c_str(), &info, 0), nullptr); // the last resort refuses too
    EXPECT_EQ(CountLogged("LoadLibrary of wmvcore.dll failed!, error=0x7e", 3), 3);
}

TEST_F(Runtime, ListingWithoutTheModuleLoadsItFirstAndNeverCallsNull) {
    EXPECT_LT(DumpAttributes(file.c_str(), 0), 0);
    EXPECT_EQ(CountLogged("LoadLibrary of wmvcore.dll failed!, error=0x7e", 3), 1);
}

#elif ZELK_STUB_MODE == 1

TEST_F(Runtime, MissingEntryPointIsNamedOnEveryOpen) {
    EXPECT_EQ(OpenWindowsMedia(file, 0), nullptr);
    EXPECT_EQ(CountLogged("LoadLibrary of wmvcore.dll success", 0), 1);
    EXPECT_EQ(CountLogged("GetProcAddr failed for WMCreateEditor", 3), 1) << Logged();
    EXPECT_NE(wmvcoreModule, nullptr);
    logged.clear();
    EXPECT_EQ(OpenWindowsMedia(file, 0), nullptr); // loaded once; the entry point is looked up again
    EXPECT_EQ(CountLogged("LoadLibrary of wmvcore.dll success"), 0);
    EXPECT_EQ(CountLogged("GetProcAddr failed for WMCreateEditor", 3), 1);
    logged.clear();
    EXPECT_LT(DumpAttributes(file.c_str(), 0), 0);
    EXPECT_EQ(CountLogged("GetProcAddr failed for WMCreateEditor", 3), 1);
}

#else

namespace {

StubState* Stub() {
    static StubResetProc reset = nullptr;
    if (!reset) {
        if (!LoadWindowsMediaRuntime()) return nullptr;
        reset = reinterpret_cast<StubResetProc>(
            reinterpret_cast<void (*)()>(GetProcAddress(wmvcoreModule, "StubReset")));
    }
    return reset ? reset() : nullptr;
}

void SetWave(StubState* s, uint32_t i, const void* format, uint32_t size) {
    std::memcpy(s->outputFormat[i], format, size);
    s->outputFormatSize[i] = size;
}

WAVEFORMATEX Wave(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    WAVEFORMATEX wf;
    std::memset(&wf, 0, sizeof wf);
    wf.wFormatTag = tag;
    wf.nChannels = channels;
    wf.nSamplesPerSec = rate;
    wf.wBitsPerSample = bits;
    wf.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    return wf;
}

template <class T>
void SetSamples(StubState* s, uint32_t index, const std::vector<T>& values, uint16_t stream = 1) {
    StubSample& sample = s->sample[index];
    sample.stream = stream;
    sample.length = static_cast<uint32_t>(values.size() * sizeof(T));
    std::memcpy(sample.bytes, values.data(), sample.length);
}

void SetString(StubAttribute& a, const wchar_t* name, const std::wstring& value) {
    std::wcscpy(a.name, name);
    a.type = WMT_TYPE_STRING;
    a.length = static_cast<uint32_t>((value.size() + 1) * sizeof(wchar_t));
    std::memcpy(a.value, value.c_str(), a.length);
}

std::string DumpOutput(const std::wstring& path, HRESULT* hr) {
    testing::internal::CaptureStdout();
    *hr = DumpAttributes(path.c_str(), 0);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST_F(Runtime, OpensWhatTheRuntimeDescribes) {
    StubState* s = Stub();
    ASSERT_NE(s, nullptr);
    Private* h = OpenWindowsMedia(file, 0);
    ASSERT_NE(h, nullptr) << Logged();
    EXPECT_EQ(h->info.sampleRate, 8000);
    EXPECT_EQ(h->info.channels, 2);
    EXPECT_EQ(h->info.format, static_cast<uint32_t>(SampleFormatS16));
    EXPECT_EQ(h->bytesPerFrame, 4u);
    EXPECT_EQ(h->info.frames, 16000); // 2 s
    EXPECT_EQ(s->selectedStream, 1);
    EXPECT_EQ(s->selection, WMT_ON);
    EXPECT_EQ(s->readStream, 1);
    FormatInfo fi;
    WMGetFormatInfo(h, &fi);
    EXPECT_STREQ(fi.formatName, "Windows Media");
    EXPECT_STREQ(fi.encodingName, "WMMEDIASUBTYPE_WMAudioV8"); // the GUID rows 13 to 15 share
    EXPECT_EQ(s->streamRefsHeld, 1);
    EXPECT_EQ(WMClose(h), 1);
    delete h;
    EXPECT_EQ(s->liveObjects, 0);
    EXPECT_EQ(s->streamRefsHeld, 0);
}

TEST_F(Runtime, FailuresOfTheOpenAndTheirMessages) {
    struct Case {
        const char* what;
        void (*set)(StubState*);
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"reader", [](StubState* s) { s->createReader = E_OUTOFMEMORY; }, {"Could not create reader (hr=0x8007000e)."}},
        {"protected", [](StubState* s) { s->openStream = static_cast<HRESULT>(0xC00D0BBD); },
         {"FILE IS DRMED", "Could not open file (hr=0xc00d0bbd)."}},
        {"profile", [](StubState* s) { s->profileQI = E_NOINTERFACE; }, {"Could not QI for IWMProfile (hr=0x80004002)."}},
        {"stream count", [](StubState* s) { s->streamCount = E_FAIL; },
         {"GetStreamCount on IWMProfile failed (hr=0x80004005).", "Could not stream numbers (hr=0x80004005)."}},
        {"media props", [](StubState* s) { s->stream[0].propsResult = E_NOINTERFACE; },
         {"Could not stream numbers (hr=0x80004002)."}},
        {"selection", [](StubState* s) { s->setStreamsSelected = E_INVALIDARG; }, {"SetStreamsSelected (hr=0x80070057)."}},
        {"read mode", [](StubState* s) { s->setReadStreamSamples = E_FAIL; }, {"SetReadStreamSamples (hr=0x80004005)."}},
        {"read mode, positive", [](StubState* s) { s->setReadStreamSamples = S_FALSE; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StubState* s = Stub();
        c.set(s);
        logged.clear();
        EXPECT_EQ(OpenWindowsMedia(file, 0), nullptr);
        std::vector<std::string> errors;
        for (auto& entry : logged)
            if (entry.first == 3) errors.push_back(entry.second);
        EXPECT_EQ(errors, c.messages) << Logged();
        EXPECT_EQ(s->liveObjects, 0);
        EXPECT_EQ(s->streamRefsHeld, 0);
    }
}

TEST_F(Runtime, OutputFormatsAndTheirWidths) {
    struct Case {
        const char* what;
        WAVEFORMATEXTENSIBLE format;
        uint32_t size;
        uint32_t code;
        uint64_t bytesPerFrame;
    };
    auto extensible = [](uint16_t container, uint16_t valid, const GUID& sub) {
        WAVEFORMATEXTENSIBLE x;
        std::memset(&x, 0, sizeof x);
        x.Format = Wave(WAVE_FORMAT_EXTENSIBLE, 2, 8000, container);
        x.Format.cbSize = 22;
        x.Samples.wValidBitsPerSample = valid;
        x.SubFormat = sub;
        return x;
    };
    auto plain = [](uint16_t tag, uint16_t bits) {
        WAVEFORMATEXTENSIBLE x;
        std::memset(&x, 0, sizeof x);
        x.Format = Wave(tag, 2, 8000, bits);
        return x;
    };
    const Case cases[] = {
        {"8-bit", plain(1, 8), 18, SampleFormatU8, 2},
        {"24-bit", plain(1, 24), 18, SampleFormatS24, 6},
        {"32-bit", plain(1, 32), 18, SampleFormatS32, 8},
        {"float", plain(3, 32), 18, SampleFormatFloat, 8},
        {"double", plain(3, 64), 18, SampleFormatDouble, 16},
        {"float of 16 bits", plain(3, 16), 18, 0, 2},
        {"other tag", plain(0x55, 16), 18, 0, 2},
        {"24 in 32", extensible(32, 24, wmguid::KSDATAFORMAT_SUBTYPE_PCM), 40, SampleFormatS24, 6},
        {"extensible float", extensible(32, 32, wmguid::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT), 40, SampleFormatFloat, 8},
        {"extensible, block cut short", extensible(32, 24, wmguid::KSDATAFORMAT_SUBTYPE_PCM), 18, 0, 2},
        {"16-byte WAVEFORMAT", plain(1, 16), 16, SampleFormatS16, 4},
        {"WAVEFORMAT without its width", plain(1, 16), 14, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StubState* s = Stub();
        SetWave(s, 0, &c.format, c.size);
        Private* h = OpenWindowsMedia(file, 0);
        ASSERT_NE(h, nullptr) << Logged();
        EXPECT_EQ(h->info.format, c.code);
        EXPECT_EQ(h->bytesPerFrame, c.bytesPerFrame);
        EXPECT_EQ(h->info.channels, 2);
        WMClose(h);
        delete h;
    }
}

TEST_F(Runtime, AShortWaveBlockEndsTheOutputScan) {
    // The first audio output in wave format is the one read, however short its block.
    StubState* s = Stub();
    WAVEFORMATEX first = Wave(WAVE_FORMAT_PCM, 2, 8000, 16), second = Wave(WAVE_FORMAT_PCM, 1, 22050, 24);
    SetWave(s, 0, &first, 16);
    SetWave(s, 1, &second, sizeof second);
    s->outputs = 2;
    s->outputMajor[1] = wmguid::WMMEDIATYPE_Audio;
    s->outputFormatType[1] = wmguid::WMFORMAT_WaveFormatEx;
    Private* h = OpenWindowsMedia(file, 0);
    ASSERT_NE(h, nullptr) << Logged();
    EXPECT_EQ(h->info.sampleRate, 8000);
    EXPECT_EQ(h->info.channels, 2);
    EXPECT_EQ(h->info.format, static_cast<uint32_t>(SampleFormatS16));
    EXPECT_EQ(h->bytesPerFrame, 4u);
    int16_t out[4];
    EXPECT_EQ(WMReads(h, out, 2), 2u);
    WMClose(h);
    delete h;
}

TEST_F(Runtime, ReadsConvertFromTheRealWidth) {
    StubState* s = nullptr;
    Private* h = nullptr;
    int16_t out[4];
    // Fewer valid bits than the 32-bit container holds: each sample still takes 4 bytes.
    for (uint16_t valid : {uint16_t{24}, uint16_t{16}}) {
        SCOPED_TRACE(valid);
        s = Stub();
        WAVEFORMATEXTENSIBLE x;
        std::memset(&x, 0, sizeof x);
        x.Format = Wave(WAVE_FORMAT_EXTENSIBLE, 2, 8000, 32);
        x.Format.cbSize = 22;
        x.Samples.wValidBitsPerSample = valid;
        x.SubFormat = wmguid::KSDATAFORMAT_SUBTYPE_PCM;
        SetWave(s, 0, &x, sizeof x);
        SetSamples<int32_t>(s, 0, {0x40000000, -0x7FFFFFFF - 1, 0x7FFFFF00, 0x00010000});
        s->samples = 1;
        h = OpenWindowsMedia(file, 0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(WMReads(h, out, 2), 2u);
        EXPECT_EQ(out[0], 16384);
        EXPECT_EQ(out[1], -32768);
        EXPECT_EQ(out[2], 32767);
        EXPECT_EQ(out[3], 1);
        WMClose(h);
        delete h;
    }

    s = Stub();
    WAVEFORMATEX f = Wave(WAVE_FORMAT_IEEE_FLOAT, 1, 8000, 32);
    SetWave(s, 0, &f, sizeof f);
    SetSamples<float>(s, 0, {0.5f, -1.0f, 2.0f});
    s->samples = 1;
    h = OpenWindowsMedia(file, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->info.channels, 1);
    float floats[3];
    EXPECT_EQ(WMReadf(h, floats, 3), 3u); // one-channel output: every sample is a frame
    EXPECT_EQ(floats[0], 0.5f);
    EXPECT_EQ(floats[1], -1.0f);
    EXPECT_EQ(floats[2], 2.0f);
    ASSERT_TRUE(WMSeek(h, 0));
    EXPECT_EQ(WMReads(h, out, 3), 3u);
    EXPECT_EQ(out[0], 16384);
    EXPECT_EQ(out[1], -32768);
    EXPECT_EQ(out[2], 32767);
    WMClose(h);
    delete h;

    s = Stub();
    WAVEFORMATEX u8 = Wave(WAVE_FORMAT_PCM, 1, 8000, 8);
    SetWave(s, 0, &u8, sizeof u8);
    SetSamples<uint8_t>(s, 0, {128, 255, 0});
    s->samples = 1;
    h = OpenWindowsMedia(file, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WMReads(h, out, 3), 3u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 32512);
    EXPECT_EQ(out[2], -32768);
    WMClose(h);
    delete h;
}

TEST_F(Runtime, LeftoverOtherStreamsAndTheEnd) {
    StubState* s = Stub();
    // The two audio buffers (16 frames each), then one of another stream.
    SetSamples<int16_t>(s, 2, {7, 7, 7, 7}, 2);
    s->sample[2].time = 12340000;
    s->samples = 3;
    s->maxOutputSampleSize = 8; // announces less than it delivers: the leftover must still fit
    Private* h = OpenWindowsMedia(file, 0);
    ASSERT_NE(h, nullptr);
    int16_t out[2 * 40];
    EXPECT_EQ(WMReads(h, out, 0), 0u);
    EXPECT_EQ(s->nextSampleCalls, 0u);
    ASSERT_EQ(WMReads(h, out, 5), 5u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], i);
    ASSERT_EQ(WMReads(h, out, 20), 20u); // 11 from the leftover, 9 from the next buffer
    for (int i = 0; i < 22; ++i) EXPECT_EQ(out[i], 10 + i);
    for (int i = 22; i < 40; ++i) EXPECT_EQ(out[i], 100 + (i - 22));
    logged.clear();
    ASSERT_EQ(WMReads(h, out, 20), 7u);
    EXPECT_EQ(out[0], 118);
    EXPECT_EQ(CountLogged("Last sample time : 1234 ms", 1), 1) << Logged();
    EXPECT_EQ(WMReads(h, out, 20), 0u);
    EXPECT_EQ(CountLogged("Last sample time : 0 ms", 1), 1) << Logged();
    WMClose(h);
    delete h;
    EXPECT_EQ(s->liveObjects, 0);
}

TEST_F(Runtime, FailingSamplesSeeksAndClose) {
    StubState* s = Stub();
    s->endOfSamples = E_FAIL;
    Private* h = OpenWindowsMedia(file, 0);
    ASSERT_NE(h, nullptr);
    int16_t out[2 * 40];
    ASSERT_EQ(WMReads(h, out, 20), 20u);
    EXPECT_EQ(WMReads(h, out, 20), 12u);
    EXPECT_EQ(CountLogged("GetNextSample() failed : (hr=0x80004005).", 3), 1) << Logged();

    ASSERT_TRUE(WMSeek(h, 12000));
    EXPECT_EQ(s->rangeStart, 15000000u); // 1.5 s in 100-ns units
    ASSERT_EQ(WMReads(h, out, 4), 4u);
    EXPECT_EQ(out[0], 0);
    s->setRange = E_FAIL;
    EXPECT_FALSE(WMSeek(h, 0));
    ASSERT_EQ(WMReads(h, out, 1), 1u); // the leftover stayed
    EXPECT_EQ(out[0], 8);

    s->bufferResult = E_FAIL;
    EXPECT_EQ(WMReads(h, out, 40), 11u); // the leftover, then a buffer that gives nothing
    s->close = E_FAIL;
    EXPECT_EQ(WMClose(h), 1);
    delete h;
    EXPECT_EQ(s->liveObjects, 0); // a reader whose Close failed is still released
}

TEST_F(Runtime, MonoDescriptionAndStreamsWithoutOutput) {
    StubState* s = Stub();
    SetString(s->attribute[1], L"Description", L"mono");
    s->attributes = 2;
    Private* h = OpenWindowsMedia(file, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->info.channels, 1);
    EXPECT_EQ(h->bytesPerFrame, 4u);
    int16_t out[8];
    float f[8];
    ASSERT_EQ(WMReads(h, out, 4), 4u);
    ASSERT_EQ(WMReadf(h, f, 4), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i], 2 * i);
        EXPECT_EQ(f[i], (2 * (4 + i)) / 32768.0f);
    }
    WMClose(h);
    delete h;

    s = Stub();
    SetString(s->attribute[0], L"Description", L"monophonic");
    s->outputMajor[0] = wmguid::WMMEDIATYPE_Video;
    s->stream[1] = StubStream{2, wmguid::WMMEDIATYPE_Audio, wmguid::WMMEDIASUBTYPE_MP3, S_OK};
    s->stream[2] = StubStream{3, wmguid::WMMEDIATYPE_Video, wmguid::WMMEDIASUBTYPE_WMV3, S_OK};
    s->stream[3] = StubStream{4, wmguid::WMMEDIATYPE_Audio, wmguid::FromTag(0x1234), S_OK};
    s->streams = 4;
    h = OpenWindowsMedia(file, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->info.sampleRate, 0);
    EXPECT_EQ(h->info.channels, 0);
    EXPECT_EQ(h->info.format, 0u);
    EXPECT_EQ(h->info.frames, 0); // no Duration
    auto* state = static_cast<taviro::CReader*>(h->context);
    EXPECT_EQ(state->audioStream, 4);
    EXPECT_EQ(state->videoStream, 3);
    EXPECT_STREQ(state->codecName, "unknown!");
    EXPECT_EQ(state->leftover, nullptr);
    EXPECT_EQ(s->selectedStream, 4);
    EXPECT_EQ(WMReads(h, out, 4), 0u);
    EXPECT_FALSE(WMSeek(h, 10)); // no rate to turn frames into time
    EXPECT_EQ(s->nextSampleCalls, 0u);
    WMClose(h);
    delete h;
}

TEST_F(Runtime, MetadataEditorAbsentOrFailing) {
    StubState* s = Stub();
    s->createEditor = E_NOTIMPL;
    Private* h = OpenWindowsMedia(file, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->info.frames, 0);
    WMClose(h);
    delete h;
    HRESULT hr;
    std::string out = DumpOutput(file, &hr);
    EXPECT_EQ(hr, E_NOTIMPL);
    EXPECT_EQ(out, "");
    EXPECT_EQ(CountLogged("Could not create Metadata Editor ( hr=0x80004001 ).", 3), 1);

    struct Case {
        const char* what;
        void (*set)(StubState*);
        HRESULT result;
        const char* logged; // with the path in place of %s
    };
    const Case cases[] = {
        {"open", [](StubState* st) { st->editorOpen = E_FAIL; }, E_FAIL, "Could not open the file %s ( hr=0x80004005 )."},
        {"header", [](StubState* st) { st->editorQI = E_NOINTERFACE; }, E_NOINTERFACE,
         "Could not QI for IWMHeaderInfo3 ( hr=0x80004002 )."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set(Stub());
        logged.clear();
        out = DumpOutput(file, &hr);
        EXPECT_EQ(hr, c.result);
        EXPECT_EQ(out, "");
        char expected[600];
        std::snprintf(expected, sizeof expected, c.logged, dir.Path("file.wma").c_str());
        EXPECT_EQ(CountLogged(expected, 3), 1) << Logged();
        EXPECT_EQ(s->liveObjects, 0);
    }

    s = Stub();
    s->attributeCount = E_FAIL;
    out = DumpOutput(file, &hr);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(out, "GetAttributeCount failed for stream = 0 ( hr=0x80004005 ).\n");
    EXPECT_EQ(s->liveObjects, 0);
}

TEST_F(Runtime, AttributeTableThroughTheEditor) {
    StubState* s = Stub();
    SetString(s->attribute[1], L"Title", L"A");
    std::wcscpy(s->attribute[2].name, L"Flag");
    s->attribute[2].type = WMT_TYPE_BOOL;
    s->attribute[2].length = 4;
    s->attribute[2].value[0] = 1;
    s->attributes = 3;
    const std::string header = "*\n* Idx  Name                   Stream Language Type  Value\n"
                               "* ---  ----                   ------ -------- ----  -----\n";
    HRESULT hr;
    std::string out = DumpOutput(file, &hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(out, header +
                       "*   0  Duration                    0    0    QWORD  20000000, 0x0000000001312d00\n"
                       "*   1  Title                       0    0   STRING  \"A\"\n"
                       "*   2  Flag                        0    0     BOOL  True\n");

    s = Stub();
    SetString(s->attribute[1], L"Title", L"A");
    s->attributes = 3;
    s->failIndex = 1;
    s->editorClose = E_FAIL;
    out = DumpOutput(file, &hr);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(out, header + "*   0  Duration                    0    0    QWORD  20000000, 0x0000000001312d00\n" +
                       "GetAttributeByIndexEx failed for index = 1 ( hr=0x80004005 ).\n" + "Could not close the file " +
                       dir.Path("file.wma") + " ( hr=0x80004005 ).\n");
    EXPECT_EQ(s->liveObjects, 0);
}

#endif
