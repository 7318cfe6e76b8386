// Path splitting and file-status helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "io/paths.h"
#include "support/temp_dir.h"

using testing_support::TempDir;

TEST(Paths, Splitting) {
    struct Case {
        std::wstring path, extension, withoutExtension, directory, fileName;
    } cases[] = {
        {L"", L"", L"", L"", L""},
        {L"C:\\dir\\take.WAV", L"WAV", L"C:\\dir\\take", L"C:\\dir", L"take.WAV"},
        {L"C:\\dir.old\\take", L"old\\take", L"C:\\dir", L"C:\\dir.old", L"take"},
        {L"take.", L"", L"take", L".", L"take."},
        {L"take.wav", L"wav", L"take", L".", L"take.wav"},
        {L"a.b.c", L"c", L"a.b", L".", L"a.b.c"},
        {L".hidden", L"hidden", L"", L".", L".hidden"},
        {L"noext", L"", L"noext", L".", L"noext"},
        {L"\\take.wav", L"wav", L"\\take", L"", L"take.wav"},
        {L"/", L"", L"/", L"", L""},
        {L"C:/a\\b/c", L"", L"C:/a\\b/c", L"C:/a\\b", L"c"},
        {L"C:\\a/b", L"", L"C:\\a/b", L"C:\\a", L"b"},
        {L"C:\\a\\", L"", L"C:\\a\\", L"C:\\a", L""},
        {L"dir/", L"", L"dir/", L"dir", L""},
    };
    for (const Case& c : cases) {
        std::wstring original = c.path;
        EXPECT_EQ(GetExtension(c.path), c.extension) << testing::PrintToString(c.path);
        EXPECT_EQ(RemoveExtension(c.path), c.withoutExtension) << testing::PrintToString(c.path);
        EXPECT_EQ(GetDirectory(c.path), c.directory) << testing::PrintToString(c.path);
        EXPECT_EQ(GetFileName(c.path), c.fileName) << testing::PrintToString(c.path);
        EXPECT_EQ(c.path, original);
    }
}

TEST(Paths, SanitizeFileName) {
    struct Case {
        std::wstring text, expected;
    } cases[] = {
        {L"a/b:c d", L"a_b_c_d"},
        {L"\\/*?><|: ", L"_________"},
        {L"", L""},
        {L"keep-this.wav", L"keep-this.wav"},
        {std::wstring(L"a b\0c d", 7), L"a_b"},
        {std::wstring(L"\0x", 2), L""},
    };
    for (const Case& c : cases) {
        std::wstring text = c.text;
        SanitizeFileName(text);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(Paths, FileStatus) {
    TempDir dir;
    std::wstring file = dir.Write("seven.bin", std::string("1234567"));
    std::wstring empty = dir.Write("empty.bin", std::string());
    std::wstring folder = testing_support::Widen(dir.Root());
    std::wstring missing = dir.WPath("missing.bin");

    EXPECT_TRUE(IsDirectory(folder));
    EXPECT_FALSE(IsDirectory(file));
    EXPECT_FALSE(IsDirectory(missing));

    EXPECT_TRUE(IsDirectoryOrFile(folder, false));
    EXPECT_FALSE(IsDirectoryOrFile(folder, true));
    EXPECT_TRUE(IsDirectoryOrFile(file, true));
    EXPECT_FALSE(IsDirectoryOrFile(file, false));
    EXPECT_FALSE(IsDirectoryOrFile(missing, true));
    EXPECT_FALSE(IsDirectoryOrFile(missing, false));

    EXPECT_EQ(GetFileSizeByPath(file), 7);
    EXPECT_EQ(GetFileSizeByPath(empty), 0);
    EXPECT_EQ(GetFileSizeByPath(missing), 0);

    // The file was just written: its time is the clock's, within a generous margin.
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    int64_t written = GetModificationTime(file);
    EXPECT_LE(std::llabs(written - now), 600);
    EXPECT_EQ(GetModificationTime(missing), 0);
}
