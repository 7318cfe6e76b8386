// The registry of read-only whole-file views.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "iff/iff_tree.h"
#include "io/mapped_files.h"
#include "io/view_reads.h"

#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif
#include "platform/win32.h"
#include "support/temp_dir.h"

using testing_support::TempDir;

namespace {

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

HANDLE OpenForWriting(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(MappedFiles, ViewHoldsTheFileUntilUnmapped) {
    TempDir dir;
    std::vector<uint8_t> bytes = Pattern(10000, 3);
    std::wstring path = dir.Write("a.bin", bytes);
    uint64_t size = 1;
    testing::internal::CaptureStdout();
    void* view = MapFile(path, size);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(size, bytes.size());
    EXPECT_EQ(std::memcmp(view, bytes.data(), bytes.size()), 0);
    auto it = mappedFiles.find(reinterpret_cast<uintptr_t>(view));
    ASSERT_NE(it, mappedFiles.end());
    EXPECT_EQ(it->second.size, bytes.size());
    UnmapFile(view);
    EXPECT_EQ(mappedFiles.count(reinterpret_cast<uintptr_t>(view)), 0u);
    UnmapFile(view); // a second release finds nothing
    UnmapFile(nullptr);
    int unknown = 0;
    UnmapFile(&unknown);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(MappedFiles, FailuresLeaveNothingBehind) {
    TempDir dir;
    std::wstring empty = dir.Write("empty.bin", std::vector<uint8_t>{});
    size_t before = mappedFiles.size();
    testing::internal::CaptureStdout();
    for (const std::wstring& path : {dir.WPath("missing.bin"), empty, dir.WPath("")}) {
        uint64_t size = 77;
        EXPECT_EQ(MapFile(path, size), nullptr);
        EXPECT_EQ(size, 0u);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(mappedFiles.size(), before);
    // Nothing is left holding the empty file.
    HANDLE w = OpenForWriting(empty);
    EXPECT_NE(w, INVALID_HANDLE_VALUE);
    if (w != INVALID_HANDLE_VALUE) CloseHandle(w);
}

TEST(MappedFiles, FilesOfFourGigabytesMapWhole) {
    TempDir dir;
    std::wstring path = dir.Write("big.bin", Pattern(16, 5));
    const uint64_t bigSize = (1ull << 32) + 16;
    std::error_code ec;
    std::filesystem::resize_file(std::filesystem::u8path(dir.Path("big.bin")), bigSize, ec); // sparse where possible
    if (ec) GTEST_SKIP() << "no room for a 4 GiB file: " << ec.message();
    uint64_t size = 0;
    const uint8_t* view = static_cast<const uint8_t*>(MapFile(path, size));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(size, bigSize);
    EXPECT_EQ(view[0], 5);
    EXPECT_EQ(view[bigSize - 1], 0);
    UnmapFile(view);
}

TEST(MappedFiles, WritersAreKeptOutWhileMapped) {
    TempDir dir;
    std::wstring path = dir.Write("a.bin", Pattern(64, 1));
    // Only meaningful where share modes are honoured between openers.
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    HANDLE probe = OpenForWriting(path);
    CloseHandle(reader);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        GTEST_SKIP() << "share modes are not enforced here";
    }

    HANDLE writer = OpenForWriting(path);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    uint64_t size = 5;
    EXPECT_EQ(MapFile(path, size), nullptr) << "a file open for writing elsewhere does not map";
    EXPECT_EQ(size, 0u);
    CloseHandle(writer);

    void* view = MapFile(path, size);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(OpenForWriting(path), INVALID_HANDLE_VALUE);
    UnmapFile(view);
    writer = OpenForWriting(path);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE) << "the file opens for writing again once unmapped";
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
}

TEST(MappedFiles, ReleaseFailuresArePrintedAndTheEntryIsDropped) {
    // A real view whose recorded handles are no longer open: both closes fail,
    // each failure is printed, and neither stops the rest of the release.
    TempDir dir;
    std::wstring path = dir.Write("a.bin", Pattern(64, 9));
    uint64_t size = 0;
    void* view = MapFile(path, size);
    ASSERT_NE(view, nullptr);
    MappedFile& entry = mappedFiles[reinterpret_cast<uintptr_t>(view)];
    CloseHandle(entry.mapping);
    CloseHandle(entry.file);
    entry.mapping = nullptr;
    entry.file = nullptr;
    testing::internal::CaptureStdout();
    UnmapFile(view);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nError 6 occurred CloseHandle hfileMapping\nError 6 occurred CloseHandle hfile");
    EXPECT_EQ(mappedFiles.count(reinterpret_cast<uintptr_t>(view)), 0u);
}

TEST(MappedFiles, ManyThreadsMapAndUnmapAtOnce) {
    TempDir dir;
    const int threads = 8;
    std::vector<std::wstring> paths;
    std::vector<std::vector<uint8_t>> contents;
    for (int t = 0; t < threads; ++t) {
        contents.push_back(Pattern(4096 + 100 * t, static_cast<uint8_t>(t)));
        paths.push_back(dir.Write("f" + std::to_string(t), contents.back()));
    }
    size_t before = mappedFiles.size();
    std::atomic<int> bad{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                uint64_t size = 0;
                void* view = MapFile(paths[t], size);
                if (!view || size != contents[t].size() || std::memcmp(view, contents[t].data(), size) != 0) ++bad;
                UnmapFile(view);
            }
        });
    }
    for (auto& th : pool) th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(mappedFiles.size(), before);
}

} // namespace

#if !defined(_WIN32)
// The library recovers only faults of its own reads out of a view; every other fault
// goes where it would have gone without the library: to the host's handler, or the
// default course. Each case runs in a fresh process.
namespace {

// Maps a file of two pages through the registry, then shrinks it to nothing.
const char* MapAndShrink(const TempDir& dir, const std::string& name) {
    const std::wstring path = dir.Write(name, Pattern(8192, 1));
    uint64_t size = 0;
    const char* view = static_cast<const char*>(MapFile(path, size));
    if (!view || truncate(dir.Path(name).c_str(), 0) != 0) _exit(3);
    return view;
}

// The host's own mapping of a file, shrunk the same way.
const char* MapAndShrinkOutsideRegistry(const TempDir& dir, const std::string& name) {
    dir.Write(name, Pattern(8192, 2));
    const int fd = open(dir.Path(name).c_str(), O_RDWR);
    void* p = fd < 0 ? MAP_FAILED : mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED || ftruncate(fd, 0) != 0) _exit(3);
    return static_cast<const char*>(p);
}

void Touch(const char* p) {
    volatile char c = p[4096];
    (void)c;
}

void HostHandler(int) { _exit(42); }

bool ReadShrunkView(const TempDir& dir) {
    const char* view = MapAndShrink(dir, "d.bin");
    ViewRead read;
    BeginViewRead(read, view, 8192);
    char copy[16];
    std::memcpy(copy, view + 4096, sizeof copy);
    const bool whole = EndViewRead(read);
    // The vanished pages read as zeros from then on.
    return !whole && copy[0] == 0 && view[8000] == 0;
}

} // namespace

TEST(MappedFiles, NativeOnly_FaultsOutsideTheLibrarysReadsReachTheHost) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    // The host's handler, installed before the library's, still gets the host's own faults.
    EXPECT_EXIT(
        {
            signal(SIGBUS, HostHandler);
            MapAndShrink(dir, "a.bin");
            const char* own = MapAndShrinkOutsideRegistry(dir, "b.bin");
            Touch(own);
        },
        testing::ExitedWithCode(42), "");
    // A host reading a view itself, outside the library's reads, meets the default course.
    EXPECT_EXIT(
        {
            signal(SIGBUS, SIG_DFL);
            Touch(MapAndShrink(dir, "c.bin"));
        },
        testing::KilledBySignal(SIGBUS), "");
    // While the library's own reads out of a view recover.
    EXPECT_EXIT(
        {
            signal(SIGBUS, SIG_DFL);
            _exit(ReadShrunkView(dir) ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
}

// A copy may touch the end of its range before its start, so the first fault can lie
// inside a vanished page; the view reads zeros from that page's start. When the file
// has grown back by the time the tree looks at its size, the bytes before the fault
// are still no file bytes and must not be delivered.
TEST(MappedFiles, NativeOnly_AFaultInsideAPageEndsTheReadAtThatPage) {
    TempDir dir;
    const std::vector<uint8_t> bytes = Pattern(3 * 4096, 4);
    const std::wstring path = dir.Write("p.bin", bytes);
    taviro::IFFTree tree(path);
    ASSERT_TRUE(tree.OpenSource(IFFSourceMode::MappedFile));
    ASSERT_EQ(truncate(dir.Path("p.bin").c_str(), 4096), 0);
    bool first = true;
    uint8_t got[200];
    uint64_t n = 0;
    auto copy = [&] {
        if (first) {
            first = false;
            volatile uint8_t tail = tree.buffer[4196];
            (void)tail;
            dir.Write("p.bin", bytes); // the file is whole again
        }
        const uint64_t left = tree.bufferExtent > 4000 ? tree.bufferExtent - 4000 : 0;
        n = left < sizeof got ? left : sizeof got;
        std::memcpy(got, tree.buffer + 4000, n);
    };
    ASSERT_TRUE(tree.GuardedRead(copy));
    EXPECT_EQ(n, 96u);
    EXPECT_EQ(std::memcmp(got, bytes.data() + 4000, n), 0);
}
#endif
