// The two file objects: what a reader over them relies on, at the edges of the file.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "io/virtual_file.h"
#include "support/temp_dir.h"

using testing_support::TempDir;

namespace {

struct Kind {
    const char* name;
    std::function<taviro::VirtualFile*(const std::wstring&)> make;
    int64_t failedTell;
};

const Kind kinds[] = {
    {"native", [](const std::wstring& p) { return new taviro::NATIVEFile(p); }, 0},
    {"stream", [](const std::wstring& p) { return new taviro::TAVFile(p); }, -1},
};

} // namespace

TEST(VirtualFile, ReadsSeeksAndShortValuesAtTheEnd) {
    TempDir dir;
    const std::wstring path = dir.Write("six.bin", std::string("\x01\x02\x03\x04\x05\x06", 6));
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<taviro::VirtualFile> f(k.make(path));
        ASSERT_TRUE(f->IsOpen());
        EXPECT_EQ(f->GetSize(), 6u);
        EXPECT_TRUE(f->AlwaysTrue());
        EXPECT_EQ(f->ReadU16(), 0x0201u);
        EXPECT_TRUE(f->Skip(2));
        EXPECT_EQ(f->Tell(), 4);
        // Two bytes left: they fill the low half, the rest stays 0.
        EXPECT_EQ(f->ReadU32(), 0x0605u);
        EXPECT_EQ(f->ReadU8(), 0u);
        EXPECT_TRUE(f->Skip(-3));
        uint8_t b[8] = {};
        EXPECT_EQ(f->Read(b, sizeof b), 3u);
        EXPECT_EQ(std::memcmp(b, "\x04\x05\x06", 3), 0);
        // Past the end: the seek succeeds and reads yield nothing.
        EXPECT_TRUE(f->Seek(100));
        EXPECT_EQ(f->Tell(), 100);
        EXPECT_EQ(f->Read(b, sizeof b), 0u);
        EXPECT_TRUE(f->Seek(1));
        EXPECT_EQ(f->ReadU8(), 2u);
    }
}

TEST(VirtualFile, EmptyAndMissingFiles) {
    TempDir dir;
    const std::wstring empty = dir.Write("empty.bin", std::string());
    const std::wstring missing = dir.WPath("missing.bin");
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<taviro::VirtualFile> e(k.make(empty));
        ASSERT_TRUE(e->IsOpen());
        EXPECT_EQ(e->GetSize(), 0u);
        uint8_t b[4];
        EXPECT_EQ(e->Read(b, sizeof b), 0u);

        std::unique_ptr<taviro::VirtualFile> m(k.make(missing));
        EXPECT_FALSE(m->IsOpen());
        EXPECT_EQ(m->GetSize(), 0u);
        EXPECT_TRUE(m->name.empty());
        EXPECT_EQ(m->Read(b, sizeof b), 0u);
        EXPECT_EQ(m->ReadU32(), 0u);
        EXPECT_FALSE(m->Skip(1));
        EXPECT_FALSE(m->Seek(0));
        EXPECT_EQ(m->Tell(), k.failedTell);
    }
}

TEST(VirtualFile, StreamNamesAndClosingTwice) {
    TempDir dir;
    dir.Write("take.wav", std::string(8, 'x'));
    taviro::TAVFile wide(dir.WPath("take.wav"));
    EXPECT_EQ(wide.name, L"take.wav");
    taviro::TAVFile narrow(dir.Path("take.wav").c_str());
    EXPECT_TRUE(narrow.IsOpen());
    EXPECT_EQ(narrow.name, L"take.wav");
    taviro::TAVFile none(static_cast<const char*>(nullptr));
    EXPECT_FALSE(none.IsOpen());
    EXPECT_TRUE(none.name.empty());
    wide.Close();
    wide.Close();
    EXPECT_FALSE(wide.IsOpen());

    taviro::NATIVEFile native(dir.WPath("take.wav"));
    EXPECT_TRUE(native.name.empty());
    native.Close();
    native.Close();
    EXPECT_FALSE(native.IsOpen());
    EXPECT_EQ(native.Read(nullptr, 4), 0u);
}
