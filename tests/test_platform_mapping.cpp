// Read-only file mapping through the platform.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/temp_dir.h"

#if !defined(_WIN32)
#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>
#endif

using testing_support::TempDir;

namespace {

// Maps temporary files read-only and checks the bytes seen, how long views last and which error
// codes refusals give. Each test writes a file, opens it, creates a mapping from the file handle
// and, where that succeeds, takes views from the mapping. Views and handles are released
// separately, and the tests vary that order to show that a view depends on neither handle.
HANDLE OpenRead(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// The i >> 8 term keeps the 256-byte blocks from being alike: byte 0 is 0, byte 256 is 1 and byte
// 4096 is 16. A page mapped at the wrong offset would therefore show in a comparison.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    return v;
}

} // namespace

TEST(PlatformMapping, WholeFileViewOutlivesTheHandles) {
    TempDir dir;
    const auto bytes = Pattern(200000);
    HANDLE file = OpenRead(dir.Write("m.bin", bytes));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, high, low, nullptr);
    ASSERT_NE(mapping, nullptr);
    // A length of zero maps everything from the offset to the end of the mapping.
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(CloseHandle(mapping));
    EXPECT_TRUE(CloseHandle(file));
    // Both handles are closed by now, so the view alone must keep the contents readable.
    EXPECT_EQ(std::memcmp(view, bytes.data(), bytes.size()), 0);
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_FALSE(UnmapViewOfFile(view)); // already gone
}

TEST(PlatformMapping, EmptyFileCannotBeMapped) {
    TempDir dir;
    HANDLE file = OpenRead(dir.Write("empty.bin", std::string()));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    SetLastError(0);
    EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
    CloseHandle(file);
}

TEST(PlatformMapping, MappingNeedsReadAccess) {
    TempDir dir;
    const std::wstring path = dir.Write("w.bin", "data");
    // The handle can write but not read, and even a read-only mapping has to read the file.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    SetLastError(0);
    EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(file);
}

TEST(PlatformMapping, SmallFileViewAndSeveralViews) {
    TempDir dir;
    HANDLE file = OpenRead(dir.Write("s.bin", "tiny"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    const char* a = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    // Only the two requested bytes are checked, since views are made of whole pages and more may
    // be readable.
    const char* b = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 2));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(a, 4), "tiny");
    EXPECT_EQ(std::string(b, 2), "ti");
    EXPECT_TRUE(UnmapViewOfFile(a));
    EXPECT_EQ(b[1], 'i'); // the other view stays
    EXPECT_TRUE(UnmapViewOfFile(b));
    CloseHandle(mapping);
    CloseHandle(file);
}

#if !defined(_WIN32)
TEST(PlatformMapping, NativeOnly_UnmapReleasesTheMemory) {
    TempDir dir;
    HANDLE file = OpenRead(dir.Write("u.bin", Pattern(3 * 4096)));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    // One entry for each page of 4096 bytes.
    unsigned char resident[3];
    EXPECT_EQ(mincore(view, 3 * 4096, resident), 0);
    ASSERT_TRUE(UnmapViewOfFile(view));
    errno = 0;
    // mincore reports ENOMEM for addresses that are not mapped, so it can test the range without
    // touching it, which would crash.
    EXPECT_EQ(mincore(view, 3 * 4096, resident), -1);
    EXPECT_EQ(errno, ENOMEM);
    CloseHandle(mapping);
    CloseHandle(file);
}
#endif
