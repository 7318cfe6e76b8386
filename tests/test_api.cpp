// The exported functions as a host sees them, over headerless PCM.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/handle.h"
#include "api/openers.h"
#include "platform/win32.h"
#include "support/fifo.h"
#include "support/temp_dir.h"
#include "zelk.h"

using testing_support::TempDir;

namespace {

FileInfo RawInfo(uint32_t sampleFormat, int32_t channels, int32_t rate = 48000) {
    FileInfo info;
    std::memset(&info, 0, sizeof info);
    info.format = FormatTypeRaw | sampleFormat;
    info.channels = channels;
    info.sampleRate = rate;
    return info;
}

std::vector<std::string> logged;
void Collect(const char* text, int level) { logged.push_back(std::to_string(level) + ":" + text); }

} // namespace

TEST(Exports, NullHandleGivesEmptyResults) {
    int64_t before = openHandleCount.load();
    EXPECT_EQ(Close(nullptr), 0);
    EXPECT_EQ(openHandleCount.load(), before - 1);
    int16_t s[4];
    float f[4];
    EXPECT_EQ(Reads(nullptr, s, 2), 0u);
    EXPECT_EQ(Readf(nullptr, f, 2), 0u);
    EXPECT_EQ(Readi(nullptr, nullptr, 5), 0u);
    EXPECT_EQ(Readd(nullptr, nullptr, 5), 0u);
    EXPECT_FALSE(Seek(nullptr, 0));
    EXPECT_EQ(AsyncIOAvailable(), 0);
    Instrument ins;
    std::memset(&ins, 0xAB, sizeof ins);
    EXPECT_EQ(GetInstrument(nullptr, &ins), 0);
    const Instrument zero{};
    EXPECT_EQ(std::memcmp(&ins, &zero, sizeof ins), 0);
    int64_t count = 77;
    EXPECT_EQ(GetSections(nullptr, &count), nullptr);
    EXPECT_EQ(count, 77);
    EXPECT_EQ(ReadAsyncs(nullptr, s, 1), 0);
}

TEST(Exports, LogMessageCutsAt511AndSkipsWithoutCallback) {
    logged.clear();
    LogMessage(3, "%s", "nobody listens");
    EXPECT_TRUE(logged.empty());
    SetLogCallback(Collect);
    std::string longText(600, 'x');
    LogMessage(3, "%s", longText.c_str());
    SetLogCallback(nullptr);
    LogMessage(0, "after");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "3:" + std::string(511, 'x'));
}

TEST(Open, RefuseFlagLeavesCounterUnchanged) {
    TempDir dir;
    auto path = dir.Write("a.raw", std::string(64, '\0'));
    int64_t before = openHandleCount.load();
    EXPECT_EQ(Open(path.c_str(), nullptr, OpenFlagRefuse), nullptr);
    EXPECT_EQ(openHandleCount.load(), before);
}

TEST(Open, EarlyEndings) {
    TempDir dir;
    int64_t before = openHandleCount.load();
    // Missing file in an existing directory: the directory does not open as a stream.
    EXPECT_EQ(Open(dir.WPath("missing.wav").c_str(), nullptr, 0), nullptr);
    EXPECT_EQ(openHandleCount.load(), before);
    // A directory itself.
    EXPECT_EQ(Open(testing_support::Widen(dir.Root()).c_str(), nullptr, 0), nullptr);
    // Shorter than 16 bytes, whatever the extension; counted once the path test passed.
    auto shortFile = dir.Write("short.brr", std::string(15, 'a'));
    EXPECT_EQ(Open(shortFile.c_str(), nullptr, 0), nullptr);
    EXPECT_EQ(openHandleCount.load(), before + 1);
    auto empty = dir.Write("empty.wav", std::string());
    EXPECT_EQ(Open(empty.c_str(), nullptr, 0), nullptr);
}

TEST(Raw, SixteenBitStereoFramesAndPartialTail) {
    TempDir dir;
    std::vector<uint8_t> bytes(1001);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    auto path = dir.Write("pcm.bin", bytes);
    FileInfo info = RawInfo(SampleFormatS16, 2, 44100);
    ZelkHandle* h = Open(path.c_str(), &info, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(info.frames, 250);
    EXPECT_EQ(info.format, FormatTypeRaw | SampleFormatS16);
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.multiChannel, 1u);
    std::vector<int16_t> buf(600);
    float fbuf[8];
    EXPECT_EQ(Readf(h, fbuf, 2), 0u);
    EXPECT_EQ(Reads(h, buf.data(), 300), 250u);
    EXPECT_EQ(std::memcmp(buf.data(), bytes.data(), 1000), 0);
    EXPECT_EQ(Reads(h, buf.data(), 300), 0u);
    ASSERT_TRUE(Seek(h, 100));
    EXPECT_EQ(Reads(h, buf.data(), 1), 1u);
    EXPECT_EQ(std::memcmp(buf.data(), bytes.data() + 400, 4), 0);
    FormatInfo fi;
    GetFormatInfo(h, &fi);
    EXPECT_STREQ(fi.formatName, "RAW");
    EXPECT_STREQ(fi.encodingName, "PCM");
    Instrument ins;
    std::memset(&ins, 0x5A, sizeof ins);
    EXPECT_EQ(GetInstrument(h, &ins), 1);
    EXPECT_EQ(ins.reserved0, 0x5A);
    int64_t count = 9;
    EXPECT_EQ(GetSections(h, &count), nullptr);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(Close(h), 1);
}

TEST(Raw, TwentyFourBitFloatAndStreamMode) {
    TempDir dir;
    const uint8_t samples[] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
    auto path = dir.Write("pcm24.bin", std::vector<uint8_t>(samples, samples + sizeof samples));
    FileInfo info = RawInfo(SampleFormatS24, 2);
    ZelkHandle* h = Open(path.c_str(), &info, OpenModeStream);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(info.frames, 2);
    EXPECT_EQ(info.multiChannel, 0u);
    int16_t s[4];
    EXPECT_EQ(Reads(h, s, 2), 0u);
    float f[4];
    EXPECT_EQ(Readf(h, f, 4), 2u);
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(f[1], 8388607.0f / 8388608.0f);
    EXPECT_EQ(f[2], 0.0f);
    EXPECT_EQ(f[3], 1.0f / 8388608.0f);
    EXPECT_EQ(Close(h), 1);
}

TEST(Raw, UnservedDescriptions) {
    TempDir dir;
    auto path = dir.Write("pcm.xyz", std::string(64, '\1'));
    FileInfo s32 = RawInfo(SampleFormatS32, 1);
    ZelkHandle* h = Open(path.c_str(), &s32, 0);
    ASSERT_NE(h, nullptr);
    int16_t s[16];
    float f[16];
    EXPECT_EQ(Reads(h, s, 4), 0u);
    EXPECT_EQ(Readf(h, f, 4), 0u);
    Close(h);
    FileInfo flt = RawInfo(SampleFormatFloat, 1);
    EXPECT_EQ(Open(path.c_str(), &flt, 0), nullptr);
    FileInfo noChannels = RawInfo(SampleFormatS16, 0);
    EXPECT_EQ(Open(path.c_str(), &noChannels, 0), nullptr);
}

TEST(Open, RegularFileHeldExclusivelyEndsAtOnce) {
    TempDir dir;
    auto path = dir.Write("held.brr", std::string(64, 'x'));
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    int64_t before = openHandleCount.load();
    EXPECT_EQ(Open(path.c_str(), nullptr, 0), nullptr);
    EXPECT_EQ(openHandleCount.load(), before);
    CloseHandle(held);
}

// A device or a pipe is no sample file, and reading one may never end: refused in the path test,
// before the handle is counted, with or without a headerless-PCM description.
TEST(Open, DevicesAndPipesAreRefusedAtOnce) {
#if defined(_WIN32)
    const std::wstring paths[] = {L"NUL", L"\\\\.\\NUL"};
    const char* names[] = {"NUL", "\\\\.\\NUL"};
#else
    TempDir dir;
    const std::string fifo = dir.Path("pipe.wav");
    ASSERT_TRUE(testing_support::MakeFifo(fifo));
    const std::wstring paths[] = {testing_support::Widen(fifo), L"/dev/null", L"/dev/zero"};
    const char* names[] = {"a FIFO", "/dev/null", "/dev/zero"};
#endif
    for (size_t i = 0; i < std::size(paths); ++i)
        for (bool raw : {false, true}) {
            const std::wstring& path = paths[i];
            SCOPED_TRACE(std::string(names[i]) + (raw ? ", described as headerless PCM" : ""));
            FileInfo info = raw ? RawInfo(SampleFormatS16, 2) : FileInfo{};
            int64_t before = openHandleCount.load();
            ZelkHandle* h = nullptr;
            auto open = [&] { h = Open(path.c_str(), &info, 0); };
#if defined(_WIN32)
            open();
#else
            EXPECT_TRUE(testing_support::ReturnsPromptly(fifo, open));
#endif
            EXPECT_EQ(h, nullptr);
            if (h) Close(h);
            EXPECT_EQ(openHandleCount.load(), before);
        }
}
