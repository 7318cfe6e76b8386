// Directory search through the platform: Windows' wildcard rules, "." and "..", records and errors.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/mounts.h"
#include "support/temp_dir.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

using testing_support::TempDir;

namespace {

// Searches a small directory tree with wildcard patterns and checks the names, attributes, times
// and error codes that come back. The fixture creates the files and one subdirectory afresh for
// each test, In places a pattern below that root, and List walks a search from its first record to
// the end and closes the handle. When the search cannot start, both vectors stay empty and the
// error code is filled in; otherwise entry i of the names belongs to entry i of the records. Tests
// that examine the handle or the search options call the platform functions directly.
struct Listing {
    std::vector<std::wstring> names; // in the order found
    std::vector<WIN32_FIND_DATAW> records;
    DWORD error = 0; // of FindFirstFileW when it failed
};

Listing List(const std::wstring& pattern) {
    Listing l;
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW(pattern.c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) {
        // Read at once, before another call can replace the thread's last error.
        l.error = GetLastError();
        return l;
    }
    // The opening call has already put the first match in d, so it is stored before asking for the
    // next one.
    do {
        l.names.push_back(d.cFileName);
        l.records.push_back(d);
    } while (FindNextFileW(h, &d));
    // Shows that the loop stopped because the matches ran out and not on another failure. It has
    // to come before FindClose, which may change the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    return l;
}

// Removes order and repeats, so comparisons don't depend on the order in which the directory is
// read.
std::set<std::wstring> Set(const std::vector<std::wstring>& v) { return std::set<std::wstring>(v.begin(), v.end()); }

class PlatformFind : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a.txt", "B.TXT", "abc.wav", "abcd.wav", "noext", "x.tar.gz"})
            dir_.Write(name, std::string(name));
        CreateDirectoryIn("sub");
    }
    // A failed ASSERT returns from this helper only, not from its caller. SetUp calls it last, so
    // no later step relies on the directory, and a fatal failure there keeps the test body from
    // running.
    void CreateDirectoryIn(const std::string& name) {
        ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(dir_.Path(name))));
    }
    // Joins with a backslash, so native builds have to accept that separator as well.
    std::wstring In(const std::wstring& pattern) const { return testing_support::Widen(dir_.Root()) + L"\\" + pattern; }
    TempDir dir_;
};

} // namespace

TEST_F(PlatformFind, PatternsMatchTheLastComponent) {
    const std::set<std::wstring> all = {L".",    L"..",     L"a.txt", L"B.TXT", L"abc.wav",
                                        L"abcd.wav", L"noext", L"x.tar.gz", L"sub"};
    struct Case {
        std::wstring pattern;
        std::set<std::wstring> names;
    } cases[] = {
        {L"*", all},
        {L"*.*", all}, // matches names without a dot too
        {L"*.txt", {L"a.txt", L"B.TXT"}},
        {L"*.TXT", {L"a.txt", L"B.TXT"}},
        {L"A*", {L"a.txt", L"abc.wav", L"abcd.wav"}},
        {L"a?c.wav", {L"abc.wav"}},
        {L"?bc*", {L"abc.wav", L"abcd.wav"}},
        {L"*.wav", {L"abc.wav", L"abcd.wav"}},
        {L"*.gz", {L"x.tar.gz"}},
        {L"x.*", {L"x.tar.gz"}},
        {L"*tar*", {L"x.tar.gz"}},
        {L"NOEXT", {L"noext"}},
        {L"sub", {L"sub"}},
        {L"*b*", {L"B.TXT", L"abc.wav", L"abcd.wav", L"sub"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern.begin(), c.pattern.end()));
        Listing l = List(In(c.pattern));
        EXPECT_EQ(l.error, 0u);
        EXPECT_EQ(Set(l.names), c.names);
        // The set comparison would hide a name reported twice; the count does not.
        EXPECT_EQ(l.names.size(), c.names.size());
    }
}

TEST_F(PlatformFind, DotEntriesComeFirst) {
    Listing l = List(In(L"*"));
    // Stops the test before the indexing below could run past a shorter list.
    ASSERT_GE(l.names.size(), 2u);
    EXPECT_EQ(l.names[0], L".");
    EXPECT_EQ(l.names[1], L"..");
    EXPECT_TRUE(l.records[0].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(l.records[1].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(PlatformFind, RecordsCarryAttributesSizesAndTimes) {
    Listing l = List(In(L"*"));
    // Without these flags the test would pass on a listing that lacks both entries.
    bool sawFile = false, sawDir = false;
    for (const WIN32_FIND_DATAW& d : l.records) {
        const std::wstring name = d.cFileName;
        if (name == L"abcd.wav") {
            sawFile = true;
            EXPECT_FALSE(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
            // The content is the name "abcd.wav", eight bytes.
            EXPECT_EQ(d.nFileSizeLow, 8u);
            EXPECT_EQ(d.nFileSizeHigh, 0u);
            // The high half counts steps of 2^32 ticks of 100 ns, about seven minutes, from 1601.
            // It is therefore nonzero for any present-day time that was really filled in.
            EXPECT_NE(d.ftLastWriteTime.dwHighDateTime, 0u);
            EXPECT_NE(d.ftCreationTime.dwHighDateTime, 0u);
        } else if (name == L"sub") {
            sawDir = true;
            EXPECT_TRUE(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        }
    }
    EXPECT_TRUE(sawFile);
    EXPECT_TRUE(sawDir);
}

TEST_F(PlatformFind, FailuresAndTheEnd) {
    // A pattern without matches and a plain missing name give the same code; a missing directory
    // on the way to them gives a different one.
    EXPECT_EQ(List(In(L"z*")).error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(List(In(L"missing.bin")).error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(List(In(L"nodir\\*")).error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(List(In(L"nodir/x.txt")).error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    WIN32_FIND_DATAW d;
    // A name without wildcards yields a single record, so the very next call reaches the end.
    HANDLE h = FindFirstFileW(In(L"noext").c_str(), &d);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetLastError(0);
    EXPECT_FALSE(FindNextFileW(h, &d));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    // Asking again after the end must fail again, and the handle must still be open for FindClose.
    EXPECT_FALSE(FindNextFileW(h, &d));
    EXPECT_TRUE(FindClose(h));
}

TEST_F(PlatformFind, ExtendedSearchWithBasicRecords) {
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileExW(In(L"*.wav").c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::set<std::wstring> names;
    do {
        names.insert(d.cFileName);
        // The basic level leaves out the short name, so this field has to be empty in each record.
        EXPECT_EQ(d.cAlternateFileName[0], L'\0');
    } while (FindNextFileW(h, &d));
    FindClose(h);
    EXPECT_EQ(names, (std::set<std::wstring>{L"abc.wav", L"abcd.wav"}));

    // Limiting to directories is only a hint: the directory is among the results.
    h = FindFirstFileExW(In(L"*").c_str(), FindExInfoStandard, &d, FindExSearchLimitToDirectories, nullptr, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    bool sawSub = false;
    do sawSub = sawSub || std::wstring(d.cFileName) == L"sub";
    while (FindNextFileW(h, &d));
    FindClose(h);
    EXPECT_TRUE(sawSub);
}

TEST_F(PlatformFind, SubdirectoryAndForwardSlashes) {
    dir_.Write("sub/inner.txt", "x");
    // Bypasses In so that forward slashes precede the pattern.
    Listing l = List(testing_support::Widen(dir_.Root()) + L"/sub/*.txt");
    EXPECT_EQ(l.names, (std::vector<std::wstring>{L"inner.txt"}));
    // The path leaves sub and enters it again, so ".." in the middle has to be resolved before the
    // search.
    l = List(In(L"sub\\..\\sub\\inner.*"));
    EXPECT_EQ(l.names, (std::vector<std::wstring>{L"inner.txt"}));
}

#if !defined(_WIN32)
TEST_F(PlatformFind, NativeOnly_SymbolicLinksAreReparsePoints) {
    // The targets are relative, so they resolve against the directory that holds the links.
    ASSERT_EQ(symlink("abc.wav", dir_.Path("link.wav").c_str()), 0);
    ASSERT_EQ(symlink("sub", dir_.Path("link.dir").c_str()), 0);
    Listing l = List(In(L"link.*"));
    ASSERT_EQ(l.records.size(), 2u);
    for (const WIN32_FIND_DATAW& d : l.records) {
        EXPECT_TRUE(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        EXPECT_EQ(d.dwReserved0, IO_REPARSE_TAG_SYMLINK);
        // The directory bit follows the link's target: link.dir points to sub, link.wav to a file.
        const bool isDir = std::wstring(d.cFileName) == L"link.dir";
        EXPECT_EQ((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, isDir);
    }
}

TEST_F(PlatformFind, NativeOnly_MountPointsAreReparsePoints) {
    // As Windows reports a mounted folder: a bind mount on the same device and a tmpfs on another.
    if (std::string why = testing_support::TryPrivateMounts(); !why.empty()) GTEST_SKIP() << why;
    for (const char* name : {"mnt.bind", "mnt.tmpfs"})
        ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(dir_.Path(name))));
    // With a source path this is the bind mount; the null source below gives the tmpfs. Both
    // objects are locals, so they are destroyed before the fixture's dir_.
    testing_support::ScopedMount bound(dir_.Path("mnt.bind"), dir_.Path("sub").c_str());
    testing_support::ScopedMount tmp(dir_.Path("mnt.tmpfs"), nullptr);
    ASSERT_TRUE(bound.ok()) << bound.error();
    ASSERT_TRUE(tmp.ok()) << tmp.error();
    Listing l = List(In(L"*"));
    for (const WIN32_FIND_DATAW& d : l.records) {
        const std::wstring name = d.cFileName;
        // Searching backwards from position 0 can match only there, which makes this a prefix
        // test.
        const bool mounted = name.rfind(L"mnt.", 0) == 0;
        SCOPED_TRACE(testing::PrintToString(name));
        EXPECT_EQ((d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0, mounted);
        if (mounted) {
            EXPECT_TRUE(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
            EXPECT_EQ(d.dwReserved0, static_cast<DWORD>(IO_REPARSE_TAG_MOUNT_POINT));
        }
    }
    // Inside the mount, "." and ".." are ordinary directories.
    l = List(In(L"mnt.tmpfs\\*"));
    ASSERT_EQ(l.names, (std::vector<std::wstring>{L".", L".."}));
    // Compares the whole value, so a reparse bit inherited from the mount point would fail here.
    for (const WIN32_FIND_DATAW& d : l.records) EXPECT_EQ(d.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

TEST_F(PlatformFind, NativeOnly_DosWildcardRules) {
    // '?' before a dot or at the end also matches nothing; "*." matches names without a dot.
    EXPECT_EQ(Set(List(In(L"abc?.wav")).names), (std::set<std::wstring>{L"abc.wav", L"abcd.wav"}));
    // The first '?' takes the "t" and the second matches nothing.
    EXPECT_EQ(Set(List(In(L"noex??")).names), (std::set<std::wstring>{L"noext"}));
    EXPECT_EQ(Set(List(In(L"*.")).names), (std::set<std::wstring>{L"noext", L"sub"}));
}
#endif
