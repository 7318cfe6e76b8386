// The C runtime's wide-path calls through the platform: text and binary streams, seeks, status.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "support/fifo.h"
#include "support/temp_dir.h"

using testing_support::TempDir;

namespace {

std::string ReadStream(FILE* f) {
    std::string s;
    char buf[1000];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

std::string ReadWith(const std::wstring& path, const wchar_t* mode) {
    FILE* f = _wfopen(path.c_str(), mode);
    if (!f) return "<fail>";
    std::string s = ReadStream(f);
    fclose(f);
    return s;
}

std::string FileBytes(const TempDir& dir, const std::string& name) {
    auto v = testing_support::ReadAll(dir.Path(name));
    return std::string(v.begin(), v.end());
}

} // namespace

TEST(PlatformCrt, TextModeReading) {
    TempDir dir;
    const std::string raw = std::string("one\r\ntwo\rthree\n\r\n") + '\x1a' + "after the end\r\n";
    const std::wstring path = dir.Write("t.txt", raw);
    EXPECT_EQ(ReadWith(path, L"r"), "one\ntwo\rthree\n\n");
    EXPECT_EQ(ReadWith(path, L"rt"), "one\ntwo\rthree\n\n");
    EXPECT_EQ(ReadWith(path, L"rb"), raw);
}

TEST(PlatformCrt, TextModeLinesAcrossBufferBoundaries) {
    TempDir dir;
    std::string raw, expected;
    for (int i = 0; i < 5000; ++i) {
        std::string line = "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 13), 'x');
        raw += line + "\r\n";
        expected += line + "\n";
    }
    const std::wstring path = dir.Write("lines.txt", raw);
    FILE* f = _wfopen(path.c_str(), L"r");
    ASSERT_NE(f, nullptr);
    std::string got;
    char line[256];
    while (fgets(line, sizeof line, f)) got += line;
    EXPECT_TRUE(feof(f));
    fclose(f);
    EXPECT_EQ(got, expected);
}

TEST(PlatformCrt, TextModeWritingAndAppending) {
    TempDir dir;
    const std::wstring path = dir.WPath("w.txt");
    FILE* f = _wfopen(path.c_str(), L"w");
    ASSERT_NE(f, nullptr);
    fputs("a\nb\n", f);
    fclose(f);
    EXPECT_EQ(FileBytes(dir, "w.txt"), "a\r\nb\r\n");

    f = _wfopen(path.c_str(), L"a");
    ASSERT_NE(f, nullptr);
    fputs("c\n", f);
    fclose(f);
    EXPECT_EQ(FileBytes(dir, "w.txt"), "a\r\nb\r\nc\r\n");

    f = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    fputs("a\nb\n", f);
    fclose(f);
    EXPECT_EQ(FileBytes(dir, "w.txt"), "a\nb\n");
}

TEST(PlatformCrt, OpenFailures) {
    TempDir dir;
    errno = 0;
    // A directory is refused alike in every mode.
    for (const wchar_t* mode : {L"rb", L"r", L"r+b", L"wb", L"wxb", L"ab", L"a+"}) {
        errno = 0;
        EXPECT_EQ(_wfopen(testing_support::Widen(dir.Root()).c_str(), mode), nullptr);
        EXPECT_EQ(errno, EACCES) << mode;
    }
    errno = 0;
    EXPECT_EQ(_wfopen(dir.WPath("missing.bin").c_str(), L"rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST(PlatformCrt, StreamsRespectOtherHandlesSharing) {
    TempDir dir;
    const std::wstring path = dir.Write("s.bin", "abc");
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    errno = 0;
    EXPECT_EQ(_wfopen(path.c_str(), L"rb"), nullptr);
    EXPECT_EQ(errno, EACCES);
    CloseHandle(h);
    // A writer refused for sharing leaves the file as it was.
    h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    errno = 0;
    EXPECT_EQ(_wfopen(path.c_str(), L"wb"), nullptr);
    EXPECT_EQ(errno, EACCES);
    CloseHandle(h);
    EXPECT_EQ(FileBytes(dir, "s.bin"), "abc");
    FILE* f = _wfopen(path.c_str(), L"rb");
    ASSERT_NE(f, nullptr);
    // The runtime's stream shares reading and writing, so a reader that shares writing gets in.
    h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    fclose(f);
}

TEST(PlatformCrt, SixtyFourBitSeekAndTell) {
    TempDir dir;
    const std::wstring path = dir.Write("b.bin", "0123456789");
    FILE* f = _wfopen(path.c_str(), L"rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(_fseeki64(f, 0, SEEK_END), 0);
    EXPECT_EQ(_ftelli64(f), 10);
    EXPECT_EQ(_fseeki64(f, 3, SEEK_SET), 0);
    EXPECT_EQ(fgetc(f), '3');
    EXPECT_EQ(_fseeki64(f, 2, SEEK_CUR), 0);
    EXPECT_EQ(_ftelli64(f), 6);
    EXPECT_EQ(fgetc(f), '6');
    EXPECT_EQ(_fseeki64(f, -2, SEEK_END), 0);
    EXPECT_EQ(fgetc(f), '8');
    EXPECT_EQ(_fseeki64(f, 100, SEEK_SET), 0); // past the end
    EXPECT_EQ(fgetc(f), EOF);
    fclose(f);
}

TEST(PlatformCrt, BinaryReadsAndSeeksAcrossBufferBoundaries) {
    TempDir dir;
    std::vector<uint8_t> bytes(300000);
    uint32_t x = 1;
    for (uint8_t& b : bytes) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    const std::wstring path = dir.Write("big.bin", bytes);
    FILE* f = _wfopen(path.c_str(), L"rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> got(bytes.size() + 10);
    // Small reads, one larger than any stream buffer, seeks into and out of what is buffered, the end.
    const struct {
        int64_t at;
        size_t n;
        size_t expect;
    } steps[] = {{0, 5, 5}, {-1, 70000, 70000}, {-1, 3, 3}, {65530, 12, 12}, {1, 200000, 200000},
                 {131071, 2, 2}, {299990, 20, 10}, {0, 300001, 300000}};
    int64_t pos = 0;
    for (const auto& s : steps) {
        if (s.at >= 0) {
            ASSERT_EQ(_fseeki64(f, s.at, SEEK_SET), 0);
            pos = s.at;
        }
        ASSERT_EQ(fread(got.data(), 1, s.n, f), s.expect) << s.at;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(s.expect), bytes.begin() + pos))
            << s.at;
        pos += static_cast<int64_t>(s.expect);
        EXPECT_EQ(_ftelli64(f), pos);
    }
    EXPECT_TRUE(feof(f));
    fclose(f);
}

TEST(PlatformCrt, TextModeSeekToStartAndEnd) {
    TempDir dir;
    const std::wstring path = dir.Write("t.txt", "a\r\nb\r\n");
    FILE* f = _wfopen(path.c_str(), L"r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(_fseeki64(f, 0, SEEK_END), 0);
    EXPECT_EQ(_ftelli64(f), 6); // positions count the bytes of the file
    EXPECT_EQ(_fseeki64(f, 0, SEEK_SET), 0);
    EXPECT_EQ(ReadStream(f), "a\nb\n");
    fclose(f);
}

TEST(PlatformCrt, TextModePositionsAreFileOffsets) {
    TempDir dir;
    std::string raw;
    std::vector<int64_t> starts;
    for (int i = 0; i < 3000; ++i) {
        starts.push_back(static_cast<int64_t>(raw.size()));
        raw += "row " + std::to_string(i) + "\r\n"; // the runtime reckons text positions from CR LF ends
    }
    const std::wstring path = dir.Write("p.txt", raw);
    FILE* f = _wfopen(path.c_str(), L"r");
    ASSERT_NE(f, nullptr);
    char line[64];
    for (size_t i = 0; i < starts.size(); ++i) {
        ASSERT_EQ(_ftelli64(f), starts[i]) << "before line " << i;
        ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    }
    EXPECT_EQ(_ftelli64(f), static_cast<int64_t>(raw.size()));
    // A position told can be sought back to.
    ASSERT_EQ(_fseeki64(f, starts[1234], SEEK_SET), 0);
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "row 1234\n");
    EXPECT_EQ(_ftelli64(f), starts[1235]);
    fclose(f);
}

TEST(PlatformCrt, StatOfFileDirectoryAndMissing) {
    TempDir dir;
    const std::wstring file = dir.Write("f.bin", std::string(1234, 'z'));
    struct _stat64 st;
    ASSERT_EQ(_wstat64(file.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & _S_IFREG);
    EXPECT_FALSE(st.st_mode & _S_IFDIR);
    EXPECT_EQ(st.st_size, 1234);
    const int64_t now = static_cast<int64_t>(time(nullptr));
    EXPECT_LT(std::llabs(static_cast<long long>(st.st_mtime - now)), 3600LL);

    ASSERT_EQ(_wstat64(testing_support::Widen(dir.Root()).c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & _S_IFDIR);
    EXPECT_FALSE(st.st_mode & _S_IFREG);

    errno = 0;
    EXPECT_EQ(_wstat64(dir.WPath("missing").c_str(), &st), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0; // the runtime refuses a trailing separator
    EXPECT_EQ(_wstat64((testing_support::Widen(dir.Root()) + L"\\").c_str(), &st), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(PlatformCrt, AlignedAllocation) {
    for (size_t alignment : {16u, 64u, 4096u}) {
        void* p = _aligned_malloc(100, alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
        static_cast<unsigned char*>(p)[99] = 1;
        _aligned_free(p);
    }
    _aligned_free(nullptr);
}

#if !defined(_WIN32)
TEST(PlatformCrt, NativeOnly_FifoStreamOpensWithoutWaitingForAWriter) {
    TempDir dir;
    const std::string fifo = dir.Path("pipe");
    ASSERT_TRUE(testing_support::MakeFifo(fifo));
    FILE* f = nullptr;
    EXPECT_TRUE(testing_support::ReturnsPromptly(fifo, [&] {
        f = _wfopen(testing_support::Widen(fifo).c_str(), L"rb");
        if (!f) return;
        char buf[16];
        EXPECT_EQ(fread(buf, 1, sizeof buf, f), 0u);
    }));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fclose(f), 0);
}
#endif
