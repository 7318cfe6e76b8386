// Files through the platform: error codes, sharing, dispositions, reads and seeks.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fifo.h"
#include "support/temp_dir.h"

using testing_support::TempDir;

namespace {

HANDLE OpenRead(const std::wstring& path, DWORD share = FILE_SHARE_READ) {
    return CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string ReadString(HANDLE h, DWORD n) {
    std::string s(n, '\0');
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(h, &s[0], n, &got, nullptr));
    s.resize(got);
    return s;
}

LONGLONG Position(HANDLE h) {
    LARGE_INTEGER zero, pos;
    zero.QuadPart = 0;
    EXPECT_TRUE(SetFilePointerEx(h, zero, &pos, FILE_CURRENT));
    return pos.QuadPart;
}

} // namespace

TEST(PlatformFiles, MissingFileAndMissingDirectoryHaveTheirOwnCodes) {
    TempDir dir;
    struct Case {
        std::wstring path;
        DWORD error;
    } cases[] = {
        {dir.WPath("missing.bin"), ERROR_FILE_NOT_FOUND},
        {dir.WPath("nodir") + L"\\missing.bin", ERROR_PATH_NOT_FOUND},
        {dir.WPath("nodir") + L"/missing.bin", ERROR_PATH_NOT_FOUND},
        {dir.WPath("a") + L"\\b\\c\\missing.bin", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(OpenRead(c.path), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST(PlatformFiles, BackslashSeparatorsReachTheFile) {
    TempDir dir;
    dir.Write("x.bin", "xyz");
    std::wstring path = dir.WPath("x.bin");
    for (auto& c : path)
        if (c == L'/') c = L'\\';
    HANDLE h = OpenRead(path);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadString(h, 10), "xyz");
    EXPECT_TRUE(CloseHandle(h));
}

TEST(PlatformFiles, ReadsSeeksAndTheEnd) {
    TempDir dir;
    HANDLE h = OpenRead(dir.Write("d.bin", "0123456789"));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileType(h), static_cast<DWORD>(FILE_TYPE_DISK));
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 10);
    DWORD high = 123;
    EXPECT_EQ(GetFileSize(h, &high), 10u);
    EXPECT_EQ(high, 0u);

    EXPECT_EQ(ReadString(h, 4), "0123");
    LARGE_INTEGER d, pos;
    d.QuadPart = 2;
    ASSERT_TRUE(SetFilePointerEx(h, d, &pos, FILE_CURRENT));
    EXPECT_EQ(pos.QuadPart, 6);
    EXPECT_EQ(ReadString(h, 100), "6789"); // a short read at the end
    EXPECT_EQ(ReadString(h, 100), "");     // and then success with nothing

    d.QuadPart = -1;
    SetLastError(0);
    EXPECT_FALSE(SetFilePointerEx(h, d, &pos, FILE_BEGIN));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    EXPECT_EQ(Position(h), 10); // unmoved

    d.QuadPart = 1000; // past the end is allowed
    ASSERT_TRUE(SetFilePointerEx(h, d, &pos, FILE_BEGIN));
    EXPECT_EQ(pos.QuadPart, 1000);
    EXPECT_EQ(ReadString(h, 4), "");
    d.QuadPart = -3;
    ASSERT_TRUE(SetFilePointerEx(h, d, &pos, FILE_END));
    EXPECT_EQ(pos.QuadPart, 7);
    EXPECT_EQ(ReadString(h, 4), "789");
    EXPECT_TRUE(CloseHandle(h));
}

TEST(PlatformFiles, SetFilePointerThirtyTwoBitRules) {
    TempDir dir;
    HANDLE h = OpenRead(dir.Write("d.bin", "0123456789"));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(SetFilePointer(h, 5, nullptr, FILE_BEGIN), 5u);
    EXPECT_EQ(ReadString(h, 1), "5");

    SetLastError(0);
    EXPECT_EQ(SetFilePointer(h, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    EXPECT_EQ(Position(h), 6);

    // A position whose low word equals the failure value: success is told by a cleared error.
    LONG high = 0;
    SetLastError(ERROR_INVALID_FUNCTION);
    EXPECT_EQ(SetFilePointer(h, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(high, 0);
    EXPECT_EQ(Position(h), 0xFFFFFFFFLL);

    high = 1;
    EXPECT_EQ(SetFilePointer(h, 16, &high, FILE_BEGIN), 16u);
    EXPECT_EQ(high, 1);
    EXPECT_EQ(Position(h), 0x100000010LL);

    high = -1; // 64-bit distance -2 from the end
    EXPECT_EQ(SetFilePointer(h, -2, &high, FILE_END), 8u);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(ReadString(h, 5), "89");
    EXPECT_TRUE(CloseHandle(h));
}

TEST(PlatformFiles, SharingFollowsAccessAndShareModes) {
    TempDir dir;
    const std::wstring path = dir.Write("s.bin", "shared");
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = GENERIC_READ | GENERIC_WRITE;
    const DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SRW = FILE_SHARE_READ | FILE_SHARE_WRITE;
    struct Case {
        DWORD access1, share1, access2, share2;
        bool secondOpens;
    } cases[] = {
        {R, SR, R, SR, true},
        {R, SR, W, SRW, false},   // the first does not share writing
        {R, 0, R, SRW, false},    // the first shares nothing: a second reader is refused
        {R, SR, R, 0, false},     // the second would deny the first's reading
        {W, SRW, R, SR, false},   // the second would deny the first's writing
        {W, SRW, R, SRW, true},
        {RW, SRW, RW, SRW, true},
        {R, SW, W, SR, true},     // each shares what the other uses
        {W, SR, R, SW, true},
        {R, SW, R, SRW, false},   // the first shares only writing
        {W, SR, W, SRW, false},   // the first shares only reading
        {R, 0, FILE_READ_ATTRIBUTES, SRW, true}, // attribute queries ignore sharing
        {FILE_READ_ATTRIBUTES, 0, R, SR, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.access1 << "/" << c.share1 << " then " << c.access2 << "/"
                                        << c.share2);
        HANDLE a = CreateFileW(path.c_str(), c.access1, c.share1, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        SetLastError(0);
        HANDLE b = CreateFileW(path.c_str(), c.access2, c.share2, nullptr, OPEN_EXISTING, 0, nullptr);
        if (c.secondOpens) {
            EXPECT_NE(b, INVALID_HANDLE_VALUE);
        } else {
            EXPECT_EQ(b, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        }
        if (b != INVALID_HANDLE_VALUE) CloseHandle(b);
        CloseHandle(a);
    }
    // Closing the blocking handle lifts the conflict.
    HANDLE a = OpenRead(path, 0);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenRead(path), INVALID_HANDLE_VALUE);
    CloseHandle(a);
    HANDLE b = OpenRead(path);
    EXPECT_NE(b, INVALID_HANDLE_VALUE);
    CloseHandle(b);
}

TEST(PlatformFiles, DirectoriesOpenOnlyWithBackupSemantics) {
    TempDir dir;
    const std::wstring path = testing_support::Widen(dir.Root());
    SetLastError(0);
    EXPECT_EQ(OpenRead(path), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME created, accessed, written;
    EXPECT_TRUE(GetFileTime(h, &created, &accessed, &written));
    EXPECT_NE(written.dwHighDateTime, 0u);
    EXPECT_TRUE(CloseHandle(h));
}

// Whatever the access asked for, a directory opens only with backup semantics and only where
// nothing would be created or truncated; a file opens for what was asked.
TEST(PlatformFiles, DirectoryAndFileAnswersPerAccessAndDisposition) {
    TempDir dir;
    const std::wstring folder = testing_support::Widen(dir.Root());
    const std::wstring file = dir.Write("f.bin", "abc");
    const DWORD ok = ERROR_SUCCESS;
    const struct {
        const std::wstring* path;
        DWORD desired, disposition, flags, error;
    } cases[] = {
        {&folder, GENERIC_READ, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},
        {&folder, GENERIC_WRITE, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},
        {&folder, 0, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},
        {&folder, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, ok},
        {&folder, GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, ok},
        {&folder, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, ok},
        {&folder, GENERIC_READ, OPEN_ALWAYS, FILE_FLAG_BACKUP_SEMANTICS, ERROR_ALREADY_EXISTS},
        {&folder, GENERIC_WRITE, CREATE_NEW, FILE_FLAG_BACKUP_SEMANTICS, ERROR_FILE_EXISTS},
        {&file, GENERIC_READ, OPEN_EXISTING, 0, ok},
        {&file, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, 0, ok},
        {&file, 0, OPEN_EXISTING, 0, ok},
        {&file, GENERIC_READ, OPEN_ALWAYS, 0, ERROR_ALREADY_EXISTS},
    };
    for (size_t i = 0; i < sizeof cases / sizeof *cases; ++i) {
        SCOPED_TRACE(i);
        SetLastError(12345);
        HANDLE h = CreateFileW(cases[i].path->c_str(), cases[i].desired, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               cases[i].disposition, cases[i].flags, nullptr);
        const bool opens = cases[i].error == ok || cases[i].error == ERROR_ALREADY_EXISTS;
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, opens);
        EXPECT_EQ(GetLastError(), cases[i].error);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 3);
    CloseHandle(h);
}

TEST(PlatformFiles, AttributeQueryOpenReadsNoData) {
    TempDir dir;
    const std::wstring path = dir.Write("q.bin", "12345");
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 5);
    char buf[4];
    DWORD got = 7;
    SetLastError(0);
    EXPECT_FALSE(ReadFile(h, buf, 4, &got, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(got, 0u);
    CloseHandle(h);
}

TEST(PlatformFiles, CreationDispositions) {
    TempDir dir;
    const std::wstring path = dir.Write("c.bin", "old contents");
    const std::wstring fresh = dir.WPath("fresh.bin");
    auto open = [](const std::wstring& p, DWORD disposition) {
        return CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    };
    SetLastError(0);
    EXPECT_EQ(open(path, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));

    SetLastError(0);
    EXPECT_EQ(open(fresh, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    HANDLE h = open(fresh, OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(h);
    h = open(fresh, OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(h);

    h = open(path, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(GetFileSize(h, nullptr), 0u); // truncated
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "new", 3, &written, nullptr));
    EXPECT_EQ(written, 3u);
    CloseHandle(h);
    EXPECT_EQ(testing_support::ReadAll(dir.Path("c.bin")), (std::vector<uint8_t>{'n', 'e', 'w'}));
}

TEST(PlatformFiles, AccessIsChecked) {
    TempDir dir;
    const std::wstring path = dir.Write("a.bin", "abc");
    HANDLE r = OpenRead(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(r, INVALID_HANDLE_VALUE);
    DWORD n = 9;
    SetLastError(0);
    EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    HANDLE w = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    char c;
    SetLastError(0);
    EXPECT_FALSE(ReadFile(w, &c, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(w);
    CloseHandle(r);

    SetLastError(0);
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(PlatformFiles, ClosedHandlesAreRefused) {
    TempDir dir;
    HANDLE h = OpenRead(dir.Write("c.bin", "abc"));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(h));
    char c;
    DWORD n = 5;
    SetLastError(0);
    EXPECT_FALSE(ReadFile(h, &c, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(PlatformFiles, WideNamesBecomeUtf8Names) {
    TempDir dir;
    const std::string name = "\xc3\xbcnic\xe2\x82\xac\xf0\x9f\x8e\xb5.bin"; // the same name in UTF-8
    const std::wstring path = testing_support::Widen(dir.Root()) + L"\\\u00fcnic\u20ac\U0001F3B5.bin";
    const std::wstring tail = L"\u00fcnic\u20ac\U0001F3B5.bin";
    const std::wstring widened = dir.WPath(name); // the test helper widens UTF-8 names too
    ASSERT_GE(widened.size(), tail.size());
    EXPECT_EQ(widened.substr(widened.size() - tail.size()), tail);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n;
    EXPECT_TRUE(WriteFile(h, "ok", 2, &n, nullptr));
    CloseHandle(h);
    EXPECT_EQ(testing_support::ReadAll(dir.Path(name)), (std::vector<uint8_t>{'o', 'k'}));
}

#if !defined(_WIN32)
// Windows documents this refusal; Wine hands back the low word instead, so it is checked here only.
TEST(PlatformFiles, NativeOnly_SetFilePointerWithoutHighWordNeedsThirtyTwoBits) {
    TempDir dir;
    HANDLE h = OpenRead(dir.Write("d.bin", "0123456789"));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER d;
    d.QuadPart = 0x100000010LL;
    ASSERT_TRUE(SetFilePointerEx(h, d, nullptr, FILE_BEGIN));
    SetLastError(0);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Position(h), 0x100000010LL);
    CloseHandle(h);
}
#endif

#if !defined(_WIN32)
// A FIFO nobody writes to opens at once, as Windows opens a pipe; its reads end instead of waiting.
TEST(PlatformFiles, NativeOnly_FifoOpensWithoutWaitingForAWriter) {
    TempDir dir;
    const std::string fifo = dir.Path("pipe");
    ASSERT_TRUE(testing_support::MakeFifo(fifo));
    HANDLE h = INVALID_HANDLE_VALUE;
    EXPECT_TRUE(testing_support::ReturnsPromptly(fifo, [&] {
        h = OpenRead(testing_support::Widen(fifo), FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (h == INVALID_HANDLE_VALUE) return;
        char byte;
        DWORD got = 1;
        ReadFile(h, &byte, 1, &got, nullptr);
        EXPECT_EQ(got, 0u);
    }));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileType(h), static_cast<DWORD>(FILE_TYPE_PIPE));
    EXPECT_TRUE(CloseHandle(h));
}
#endif
