// Failures reach a host as results: no export lets anything thrown escape, and none
// trips over a null argument.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#endif

#include "core/handle.h"
#include "support/flac_fixtures.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"
#include "zelk.h"

using namespace testing_support;

#if defined(__SANITIZE_ADDRESS__)
#define ZELK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELK_ASAN 1
#endif
#endif

TEST(Failures, OpenWithoutPathGivesNull) {
    const int64_t before = openHandleCount.load();
    FileInfo info;
    std::memset(&info, 0x11, sizeof info);
    for (uint32_t flags : {OpenModeDefault, OpenModeStream, OpenModeLoad, OpenModeMap, OpenModeCoreFormats})
        EXPECT_EQ(Open(nullptr, &info, flags), nullptr) << flags;
    EXPECT_EQ(Open(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(openHandleCount.load(), before);
    FileInfo untouched;
    std::memset(&untouched, 0x11, sizeof untouched);
    EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
}

// Each built-in reader's handle, given null records and buffers: the empty result,
// and the handle still reads afterwards.
TEST(Failures, NullArgumentsOnEveryReader) {
    TempDir dir;
    const std::wstring wav = dir.Write("a.wav", SimpleWav(Stored::S16, 2, 64, {Chunk("smpl", SmplPayload(60, {}))}));
    const std::wstring flac = dir.Write("a.flac", EncodeFlac(FlacSpec{}, TestSignal(64, 2, 16, 3)));
    const std::wstring brr = dir.Write("a.brr", std::vector<uint8_t>(9 * 4, 0x10));
    const std::wstring raw = dir.Write("a.pcm", std::vector<uint8_t>(256, 1));
    struct Case {
        const char* name;
        std::wstring path;
        uint32_t flags;
        bool rawDescription;
    };
    const Case cases[] = {
        {"wav file object", wav, OpenModeDefault, false}, {"wav loaded", wav, OpenModeLoad, false},
        {"wav mapped", wav, OpenModeMap, false},           {"wav streamed", wav, OpenModeStream, false},
        {"flac", flac, OpenModeDefault, false},            {"brr", brr, OpenModeDefault, false},
        {"headerless", raw, OpenModeDefault, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileInfo info;
        std::memset(&info, 0, sizeof info);
        if (c.rawDescription) {
            info.format = FormatTypeRaw | SampleFormatS16;
            info.channels = 2;
        }
        ZelkHandle* h = Open(c.path.c_str(), &info, c.flags);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Reads(h, nullptr, 4), 0u);
        EXPECT_EQ(Readf(h, nullptr, 4), 0u);
        EXPECT_EQ(Readi(h, nullptr, 4), 0u);
        EXPECT_EQ(Readd(h, nullptr, 4), 0u);
        GetFormatInfo(h, nullptr);
        EXPECT_EQ(GetInstrument(h, nullptr), 0);
        GetSections(h, nullptr);
        SetAsyncCallback(h, nullptr, nullptr);
        EXPECT_EQ(ReadAsyncs(h, nullptr, 4), 0);
        EXPECT_EQ(ReadAsyncf(h, nullptr, 4), 0);
        EXPECT_TRUE(Seek(h, 0));
        std::vector<int16_t> s(8 * static_cast<uint32_t>(info.channels));
        EXPECT_EQ(Reads(h, s.data(), 8), 8u);
        EXPECT_EQ(Close(h), 1);
    }
}

#if !defined(_WIN32) && !defined(ZELK_ASAN)
// A 16-bit WAV followed by 64 MiB of zero bytes walks into a very large chunk list.
// Under an address-space limit the open may run out of memory: it then gives null
// like any other failure, and the host goes on. The child reports how it ended.
TEST(Failures, NativeOnly_OpenUnderAnAddressSpaceLimitEndsNormally) {
    TempDir dir;
    const std::string path = dir.Path("zero-tail.wav");
    dir.Write("zero-tail.wav", SimpleWav(Stored::S16, 1, 1000));
    std::filesystem::resize_file(path, std::filesystem::file_size(path) + (uint64_t(64) << 20));
    const std::wstring wpath = dir.WPath("zero-tail.wav");

    for (uint32_t flags : {OpenModeDefault, OpenModeStream, OpenModeLoad, OpenModeMap}) {
        SCOPED_TRACE(flags);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = rlim_t(700) << 20;
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
            FileInfo info;
            std::memset(&info, 0, sizeof info);
            ZelkHandle* h = Open(wpath.c_str(), &info, flags);
            if (h) {
                int16_t s[16];
                if (Reads(h, s, 16) != 16) _exit(4);
                Close(h);
            }
            _exit(h ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1) << WEXITSTATUS(status);
    }
}
#endif
