// Directory walks and directory size over a small tree built in the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/mounts.h"
#include "support/temp_dir.h"
#include "util/directory.h"

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::Widen;
using Set = WideStringSet;

namespace {

// root: f1.txt (3 bytes), .hidden.txt (5), g.dat (7), a/a1.txt (11), a/b/b1.TXT (13),
// .git/x.txt (17, never reached), empty/
class Tree : public testing::Test {
protected:
    // googletest builds a new Tree for each test, so a test may add links or mounts here without
    // disturbing the others. The sizes all differ, so a file that is missed or counted twice
    // shifts the total of 39.
    void SetUp() override {
        for (const char* d : {"a/b", ".git", "empty"}) fs::create_directories(fs::u8path(dir.Path(d)));
        dir.Write("f1.txt", std::string(3, 'x'));
        dir.Write(".hidden.txt", std::string(5, 'x'));
        dir.Write("g.dat", std::string(7, 'x'));
        dir.Write("a/a1.txt", std::string(11, 'x'));
        dir.Write("a/b/b1.TXT", std::string(13, 'x'));
        // Entering .git would show twice: x.txt would match "*.txt" and "*.*", and the size of the
        // root would be 56 instead of 39.
        dir.Write(".git/x.txt", std::string(17, 'x'));
        root = Widen(dir.Root());
    }
    // The walk joins with a backslash whatever the root looks like.
    std::wstring P(const std::wstring& rel) const { return root + L"\\" + rel; }

    TempDir dir;
    std::wstring root;
};

} // namespace

// Patterns are held against the file name alone, at any depth: "?1.*" finds f1.txt, a1.txt and
// b1.TXT on three levels. Case is ignored, since "*.txt" also takes b1.TXT.
TEST_F(Tree, ListFilesByPattern) {
    // The table sits inside the test body because P reads root, which is empty until SetUp has
    // run.
    struct Case {
        std::wstring pattern;
        Set expected;
    } cases[] = {
        {L"*.*", {P(L"f1.txt"), P(L".hidden.txt"), P(L"g.dat"), P(L"a\\a1.txt"), P(L"a\\b\\b1.TXT")}},
        {L"*", {P(L"f1.txt"), P(L".hidden.txt"), P(L"g.dat"), P(L"a\\a1.txt"), P(L"a\\b\\b1.TXT")}},
        {L"*.txt", {P(L"f1.txt"), P(L".hidden.txt"), P(L"a\\a1.txt"), P(L"a\\b\\b1.TXT")}},
        {L"?1.*", {P(L"f1.txt"), P(L"a\\a1.txt"), P(L"a\\b\\b1.TXT")}},
        {L"*.wav", {}},
        {L"b", {}}, // the directory b matches, but only files are listed
    };
    for (const Case& c : cases) {
        Set found;
        // The fourth argument is 12345 here and 0 in the other tests; the "*.*" listing is
        // expected to be the same five paths with either value.
        ListFiles(root, c.pattern, found, 12345, nullptr);
        EXPECT_EQ(found, c.expected) << testing::PrintToString(c.pattern);
    }
}

// Results are added to what the set already holds, so "kept" must survive. f1.txt matches both
// "*.txt" and "f*" but is one entry, because the patterns share one set.
TEST_F(Tree, ListFilesExUnionOfPatterns) {
    Set found{L"kept"};
    ListFilesEx(root, {L"*.txt", L"f*", L"*.dat"}, found, nullptr);
    EXPECT_EQ(found, (Set{L"kept", P(L"f1.txt"), P(L".hidden.txt"), P(L"g.dat"), P(L"a\\a1.txt"),
                          P(L"a\\b\\b1.TXT")}));
    // An empty pattern list matches nothing; it does not mean "all files".
    Set none;
    ListFilesEx(root, {}, none, nullptr);
    EXPECT_TRUE(none.empty());
}

TEST_F(Tree, ListDirectoriesSkipsDotDirectories) {
    Set found{P(L"a")}; // already present: held once
    ListDirectories(root, found, nullptr);
    // The start directory is itself part of the result, spelled as it was passed in. .git is left
    // out although it is a real directory.
    EXPECT_EQ(found, (Set{root, P(L"a"), P(L"a\\b"), P(L"empty")}));
}

// The two walks treat a start that ends in a backslash differently. ListFiles keeps the doubled
// separator in front of g.dat, while ListDirectories collapses it below the start and leaves the
// start entry with its trailing backslash. Code that compares paths from both must allow for this.
TEST_F(Tree, StartEndingInBackslash) {
    std::wstring start = root + L"\\";
    Set files;
    ListFiles(start, L"*.dat", files, 0, nullptr);
    EXPECT_EQ(files, (Set{root + L"\\\\g.dat"}));
    Set dirs;
    ListDirectories(start, dirs, nullptr);
    EXPECT_EQ(dirs, (Set{start, P(L"a"), P(L"a\\b"), P(L"empty")}));
}

TEST_F(Tree, NetworkStyleStartKeepsEveryPair) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a share to start from";
#else
    // Two leading backslashes ("//tmp/...") name the same directory here; the collapse finds that
    // leading pair first and so changes no path.
    std::wstring start = L"\\\\" + root.substr(1) + L"\\";
    Set dirs;
    ListDirectories(start, dirs, nullptr);
    // The doubled separator before each child stays, unlike in the test above, because the one
    // pair that gets collapsed is the leading one.
    EXPECT_EQ(dirs, (Set{start, start + L"\\a", start + L"\\a\\b", start + L"\\empty"}));
#endif
}

// Hidden files count (the 5 bytes of .hidden.txt) but the 17 bytes under .git do not. A subtree is
// summed on its own: a gives 11 + 13 = 24.
TEST_F(Tree, DirectorySizeCountsEachReachableFileOnce) {
    EXPECT_EQ(GetDirectorySize(root), 3u + 5 + 7 + 11 + 13);
    EXPECT_EQ(GetDirectorySize(P(L"a")), 11u + 13);
    EXPECT_EQ(GetDirectorySize(P(L"empty")), 0u);
}

TEST_F(Tree, MissingOrFileStartChangesNothing) {
    // A plain file is no valid start either: f1.txt has 3 bytes, yet its size as a directory is 0.
    for (const std::wstring& start : {P(L"missing"), P(L"f1.txt")}) {
        // One set passes through all three walks, so an entry added or removed by any of them
        // shows in the single comparison.
        Set set{L"x"};
        ListFiles(start, L"*.*", set, 0, nullptr);
        ListFilesEx(start, {L"*"}, set, nullptr);
        ListDirectories(start, set, nullptr);
        EXPECT_EQ(set, Set{L"x"});
        EXPECT_EQ(GetDirectorySize(start), 0u);
    }
}

TEST_F(Tree, EmptyDirectory) {
    Set files;
    ListFiles(P(L"empty"), L"*.*", files, 0, nullptr);
    ListFilesEx(P(L"empty"), {L"*.*"}, files, nullptr);
    EXPECT_TRUE(files.empty());
    Set dirs;
    ListDirectories(P(L"empty"), dirs, nullptr);
    EXPECT_EQ(dirs, Set{P(L"empty")}); // by its "." entry
}

TEST_F(Tree, AbortFlagSetBeforeTheCall) {
    // The walks take a pointer to the flag: a nonzero value stops them, and zero lets them run as
    // a null pointer does.
    const uint32_t stop = 1, go = 0;
    Set set;
    ListFiles(root, L"*.*", set, 0, &stop);
    ListFilesEx(root, {L"*.*"}, set, &stop);
    ListDirectories(root, set, &stop); // stops at the second entry of the first search
    EXPECT_TRUE(set.empty());
    // The set is still empty after the three stopped calls, so the one entry expected below must
    // come from this call.
    ListFiles(root, L"g.dat", set, 0, &go);
    EXPECT_EQ(set, Set{P(L"g.dat")});
}

TEST_F(Tree, DirectoryLinksAreListedButNotEntered) {
    std::error_code ec;
    // The link leads back to the root, so a walk that entered it would meet a\loop\a\loop and so
    // on. The error_code overload reports failure without throwing, which lets the test skip where
    // links may not be created.
    fs::create_directory_symlink(fs::u8path(dir.Root()), fs::u8path(dir.Path("a/loop")), ec);
    if (ec) GTEST_SKIP() << "no directory links here: " << ec.message();
    Set files;
    ListFiles(root, L"*.*", files, 0, nullptr);
    EXPECT_EQ(files, (Set{P(L"f1.txt"), P(L".hidden.txt"), P(L"g.dat"), P(L"a\\a1.txt"), P(L"a\\b\\b1.TXT")}));
    Set dirs;
    ListDirectories(root, dirs, nullptr);
    // The link appears as a directory of its own, with nothing listed beneath it.
    EXPECT_EQ(dirs, (Set{root, P(L"a"), P(L"a\\b"), P(L"a\\loop"), P(L"empty")}));
    EXPECT_EQ(GetDirectorySize(root), 3u + 5 + 7 + 11 + 13);
}

#if !defined(_WIN32)
TEST_F(Tree, MountPointsAreListedButNotEntered) {
    // The tree bound inside itself (same device) and a tmpfs (another device): each a mount point.
    if (std::string why = testing_support::TryPrivateMounts(); !why.empty()) GTEST_SKIP() << why;
    // The mount points must exist before anything can be mounted on them.
    for (const char* d : {"a/bound", "a/tmpfs"}) fs::create_directories(fs::u8path(dir.Path(d)));
    // Both mounts are locals, so they are destroyed, tmp first, before the fixture's dir.
    testing_support::ScopedMount bound(dir.Path("a/bound"), dir.Root().c_str());
    testing_support::ScopedMount tmp(dir.Path("a/tmpfs"), nullptr);
    ASSERT_TRUE(bound.ok()) << bound.error();
    ASSERT_TRUE(tmp.ok()) << tmp.error();
    // Written only after the mount, so that the file lies on the tmpfs and not in the directory
    // beneath it. Entering the mount would raise the size from 39 to 58.
    dir.Write("a/tmpfs/t.txt", std::string(19, 'x'));
    Set files;
    ListFiles(root, L"*.*", files, 0, nullptr);
    EXPECT_EQ(files, (Set{P(L"f1.txt"), P(L".hidden.txt"), P(L"g.dat"), P(L"a\\a1.txt"), P(L"a\\b\\b1.TXT")}));
    Set dirs;
    ListDirectories(root, dirs, nullptr);
    EXPECT_EQ(dirs, (Set{root, P(L"a"), P(L"a\\b"), P(L"a\\bound"), P(L"a\\tmpfs"), P(L"empty")}));
    EXPECT_EQ(GetDirectorySize(root), 3u + 5 + 7 + 11 + 13);
}
#endif

TEST(Directory, ResultSetOrdersBy16BitUnits) {
    // U+1F600 is the pair D83D DE00, so it sorts before U+E000 and U+FF01 on both targets.
    TempDir dir;
    // The names are written out of order, so the sequence checked below has to come from the set.
    for (const char* name : {"\xEF\xBC\x81", "\xF0\x9F\x98\x80", "\xEE\x80\x80", "a"}) dir.Write(name, "x");
    const std::wstring root = Widen(dir.Root());
    Set found;
    ListFiles(root, L"*", found, 0, nullptr);
    // Copied to a vector because two sets with the same comparator would compare equal even if
    // that comparator ordered them wrongly.
    EXPECT_EQ(std::vector<std::wstring>(found.begin(), found.end()),
              (std::vector<std::wstring>{root + L"\\a", root + L"\\\U0001F600", root + L"\\\uE000",
                                         root + L"\\\uFF01"}));
}

TEST(Directory, ScanStub) { EXPECT_EQ(DirectoryScanStub(), 0); }
