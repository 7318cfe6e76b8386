// Whole files to and from memory, and key and value files.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "util/file_io.h"
#include "util/key_value.h"

using testing_support::ReadAll;
using testing_support::TempDir;

// A successful read replaces the vector's contents, even with nothing for an empty file. A failed
// one leaves the vector as it was, whether the path is missing or names a directory.
TEST(WholeFiles, ReadFileToVector) {
    TempDir dir;
    // More stale bytes than either file holds, so any left over would show.
    std::vector<uint8_t> data(50, 0xAA);
    EXPECT_TRUE(ReadFileToVector(dir.Write("empty", std::string()), data));
    EXPECT_TRUE(data.empty());

    data.assign(50, 0xAA);
    // The length is given because the text holds a zero byte, at which the plain constructor would
    // stop.
    std::string bytes("\r\n\x1A\0z", 5); // binary: nothing is translated
    EXPECT_TRUE(ReadFileToVector(dir.Write("five", bytes), data));
    EXPECT_EQ(data, std::vector<uint8_t>(bytes.begin(), bytes.end()));

    std::vector<uint8_t> untouched{1, 2, 3};
    EXPECT_FALSE(ReadFileToVector(dir.WPath("missing"), untouched));
    EXPECT_FALSE(ReadFileToVector(testing_support::Widen(dir.Root()), untouched));
    EXPECT_EQ(untouched, (std::vector<uint8_t>{1, 2, 3}));
}

// The padding passed in is a minimum. File size plus padding is rounded up to a multiple of 16,
// and padding returns the whole gap: 1 + 16 = 17 becomes 32, so 31 comes back, while 96 + 0 is
// already a multiple and stays 0.
TEST(WholeFiles, ReadFileToBufferPadsToSixteen) {
    TempDir dir;
    struct Case {
        size_t fileSize;
        uint64_t paddingIn, paddingOut;
    } cases[] = {
        {100, 0, 12}, {96, 0, 0}, {96, 1, 16}, {0, 0, 0}, {0, 4, 16}, {1, 15, 15}, {1, 16, 31},
    };
    for (const Case& c : cases) {
        std::string bytes(c.fileSize, 'x');
        // Multiplying by 7 keeps all 100 byte values distinct, so a shifted or repeated byte
        // cannot pass.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 1);
        std::wstring path = dir.Write("f" + std::to_string(c.fileSize), bytes);
        uint64_t size = 999, padding = c.paddingIn;
        // The caller owns the returned array and releases it with delete[], as this pointer does.
        std::unique_ptr<uint8_t[]> buffer(ReadFileToBuffer(path, size, padding));
        // Null means failure, so an empty file with no padding must still yield a buffer.
        ASSERT_NE(buffer, nullptr) << c.fileSize << "+" << c.paddingIn;
        EXPECT_EQ(size, c.fileSize);
        EXPECT_EQ(padding, c.paddingOut) << c.fileSize << "+" << c.paddingIn;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.get()), c.fileSize), bytes);
        for (uint64_t i = 0; i < padding; ++i) EXPECT_EQ(buffer[c.fileSize + i], 0) << i;
    }
    uint64_t size = 999, padding = 5;
    EXPECT_EQ(ReadFileToBuffer(dir.WPath("missing"), size, padding), nullptr);
    // On a failed open size is reset to 0, but the requested padding is kept.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(padding, 5u);
    // With the 2 bytes of the file the total is UINT64_MAX - 1, which still fits; rounding that up
    // to 16 is what overflows.
    padding = UINT64_MAX - 3; // no total fits: no buffer, nothing read
    EXPECT_EQ(ReadFileToBuffer(dir.Write("tiny", std::string("ab")), size, padding), nullptr);
    EXPECT_EQ(padding, UINT64_MAX - 3);
}

TEST(WholeFiles, WriteBufferToFile) {
    TempDir dir;
    std::string bytes("a\nb\0\r\n", 6);
    EXPECT_TRUE(WriteBufferToFile(dir.WPath("out"), bytes.data(), bytes.size()));
    EXPECT_EQ(ReadAll(dir.Path("out")), std::vector<uint8_t>(bytes.begin(), bytes.end()));

    EXPECT_TRUE(WriteBufferToFile(dir.WPath("out"), bytes.data(), 0)); // empties it
    EXPECT_TRUE(ReadAll(dir.Path("out")).empty());
    // A null buffer is accepted with size 0, and the file is still created.
    EXPECT_TRUE(WriteBufferToFile(dir.WPath("new"), nullptr, 0));
    EXPECT_TRUE(ReadAll(dir.Path("new")).empty());

    // Parent folders are not created, and the read below confirms that no file appeared.
    EXPECT_FALSE(WriteBufferToFile(dir.WPath("no-such-folder/out"), bytes.data(), bytes.size()));
    uint64_t size = 0, padding = 0;
    EXPECT_EQ(ReadFileToBuffer(dir.WPath("no-such-folder/out"), size, padding), nullptr);
}

// A line splits at its first separator, so "a=b=c" gives a and "b=c", and a later duplicate key
// wins. The comment test looks at the first character before trimming: " #x=1" is kept as key "#x"
// even with comments skipped. Trimming also removes control characters such as \x01.
TEST(KeyValueFiles, Lines) {
    using Map = std::map<std::string, std::string>;
    struct Case {
        std::string text;
        char separator;
        bool skipComments;
        Map expected;
    } cases[] = {
        {"  name  =  value  \n", '=', true, {{"name", "value"}}},
        {"a=b=c", '=', true, {{"a", "b=c"}}},
        {"=x\nkey=\n", '=', true, {{"", "x"}, {"key", ""}}},
        {"#x=1\n/x=1\n", '=', true, {}},
        {"#x=1\n/x=1\n", '=', false, {{"#x", "1"}, {"/x", "1"}}},
        {" #x=1", '=', true, {{"#x", "1"}}},
        {"no separator\n\n", '=', true, {}},
        {"k=1\nk=2\n", '=', true, {{"k", "2"}}},
        {"Key=1\nkey=2", '=', true, {{"Key", "1"}, {"key", "2"}}},
        {"\tk\x01=\tv\r\n", '=', true, {{"k", "v"}}},
        {"size 10 20", ' ', true, {{"size", "10 20"}}},
        {"a=1\x1A" "b=2", '=', true, {{"a", "1"}}},
        {"", '=', true, {}},
    };
    TempDir dir;
    int i = 0;
    for (const Case& c : cases) {
        std::wstring path = dir.Write("kv" + std::to_string(i++), c.text);
        // Pairs are merged into the caller's map, so an unrelated entry must remain.
        Map values{{"other", "stays"}};
        // True says the file could be read, not that it held a pair: the empty file returns it
        // too.
        EXPECT_TRUE(ReadKeyValueFile(path, values, c.separator, c.skipComments));
        Map expected = c.expected;
        expected.emplace("other", "stays");
        EXPECT_EQ(values, expected) << testing::PrintToString(c.text);
    }
    Map values{{"a", "b"}};
    EXPECT_FALSE(ReadKeyValueFile(dir.WPath("missing"), values, '=', true));
    EXPECT_EQ(values, (Map{{"a", "b"}}));
}
