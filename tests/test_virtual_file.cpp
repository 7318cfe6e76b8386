// The two file objects: what a reader over them relies on, at the edges of the file.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/virtual_file.h"
#include "platform/win32.h"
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

namespace {

// Bytes that differ at every offset a read or seek could land on.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 1;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

} // namespace

// The native object serves small reads from a read-ahead block; every read, seek and
// skip must still answer as the file's bytes and a single position would.
TEST(VirtualFile, ReadAheadAgreesWithTheFileAtItsEdges) {
    TempDir dir;
    const uint64_t block = taviro::NATIVEFile::AheadBytes;
    const std::string bytes = Pattern(3 * block + 123);
    const std::wstring path = dir.Write("pattern.bin", bytes);
    const uint64_t size = bytes.size();
    enum Op { Read, SeekTo, SkipBy };
    struct Step {
        Op op;
        int64_t arg;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"straddling the block", {{Read, 4}, {SeekTo, int64_t(block) - 3}, {Read, 8}, {Read, 1}, {Read, int64_t(block)}}},
        {"small then a block-sized read", {{Read, 10}, {Read, int64_t(block)}, {Read, 10}, {Read, int64_t(2 * block)}}},
        {"seeks inside and outside", {{Read, 100}, {SeekTo, 50}, {Read, 10}, {SeekTo, int64_t(block) + 7}, {Read, 3},
                                      {SeekTo, 0}, {Read, 2}, {SeekTo, int64_t(block) / 2}, {Read, 5}}},
        {"skips both ways", {{Read, 16}, {SkipBy, -16}, {Read, 4}, {SkipBy, 1000}, {Read, 4}, {SkipBy, -1024},
                             {Read, 4}, {SkipBy, int64_t(block)}, {Read, 4}, {SkipBy, -int64_t(2 * block)}, {Read, 4}}},
        {"short read at the end, then more", {{SeekTo, int64_t(size) - 5}, {Read, 8}, {Read, 8}, {SkipBy, -2},
                                              {Read, 8}, {SeekTo, int64_t(size)}, {Read, 1}}},
        {"past the end and back", {{SeekTo, int64_t(size) + 1000}, {Read, 8}, {SkipBy, -1003}, {Read, 8},
                                   {Read, int64_t(block)}, {SeekTo, 3}, {Read, 4}}},
        {"a failed skip keeps the position", {{Read, 20}, {SkipBy, -21}, {Read, 4}, {SkipBy, INT64_MIN}, {Read, 4}}},
        {"small reads through the growing block, then larger ones",
         {{Read, 700}, {Read, 700}, {Read, 700}, {Read, 5000}, {Read, 3}, {Read, 20000}, {Read, 20000}, {Read, 20000},
          {Read, 20000}, {Read, 4096}, {Read, 4097}, {Read, 8191}, {Read, 8192}, {Read, 1}, {Read, 9000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Kind& k : kinds) {
            SCOPED_TRACE(k.name);
            std::unique_ptr<taviro::VirtualFile> f(k.make(path));
            ASSERT_TRUE(f->IsOpen());
            uint64_t pos = 0;
            for (size_t i = 0; i < c.steps.size(); ++i) {
                SCOPED_TRACE(i);
                const Step& s = c.steps[i];
                if (s.op == Read) {
                    std::string got(static_cast<size_t>(s.arg), '\0');
                    const uint64_t n = f->Read(&got[0], got.size());
                    const uint64_t expect = pos >= size ? 0 : std::min<uint64_t>(got.size(), size - pos);
                    ASSERT_EQ(n, expect);
                    EXPECT_EQ(got.substr(0, n), bytes.substr(static_cast<size_t>(pos < size ? pos : 0), n));
                    pos += n;
                } else if (s.op == SeekTo) {
                    ASSERT_TRUE(f->Seek(static_cast<uint64_t>(s.arg)));
                    pos = static_cast<uint64_t>(s.arg);
                } else {
                    const bool ok = s.arg >= 0 || uint64_t(-(s.arg + 1)) < pos;
                    ASSERT_EQ(f->Skip(s.arg), ok);
                    if (ok) {
                        pos += static_cast<uint64_t>(s.arg);
                    } else if (k.failedTell < 0) {
                        // The Windows runtime's stream may stand anywhere after a refused seek.
                        ASSERT_TRUE(f->Seek(pos));
                    }
                }
                ASSERT_EQ(f->Tell(), static_cast<int64_t>(pos));
            }
        }
    }
}

// A request of 4 GiB or more is taken modulo 2^32, buffered or not.
TEST(VirtualFile, NativeReadTakesTheLow32BitsOfTheRequest) {
    TempDir dir;
    const std::wstring path = dir.Write("six.bin", std::string("\x01\x02\x03\x04\x05\x06", 6));
    taviro::NATIVEFile f(path);
    uint8_t b[4] = {};
    EXPECT_EQ(f.Read(b, (uint64_t(1) << 32) + 2), 2u);
    EXPECT_EQ(f.Read(b, uint64_t(1) << 32), 0u);
    EXPECT_EQ(f.Tell(), 2);
    EXPECT_EQ(f.ReadU16(), 0x0403u);
}

// Lending hands out whole units of what the read-ahead block holds, never past its end and never
// past the file's; whatever it cannot lend a read takes over from the same position. The block
// starts at FirstAhead after a seek, grows with each refill, and is held to HeldBytes for
// requests of SmallRead or more.
TEST(VirtualFile, NativeLendStopsAtTheBlockEdgeAndReadsTakeOver) {
    TempDir dir;
    using F = taviro::NATIVEFile;
    const uint64_t first = F::FirstAhead;
    const std::string bytes = Pattern(3 * F::AheadBytes + 5);
    const std::wstring path = dir.Write("pattern.bin", bytes);
    const uint64_t size = bytes.size();
    enum Op { Lend, Read, SeekTo };
    struct Step {
        Op op;
        uint64_t arg, unit, expect; // Lend: bytes asked, unit, bytes lent; Read: bytes asked, -, bytes read
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"first lend fills the block", {{Lend, 12, 3, 12}, {Lend, 5, 2, 4}, {Read, 3, 0, 3}}},
        {"a unit straddling the edge is read, not lent",
         {{Read, first - 4, 0, first - 4}, {Lend, 6, 3, 3}, {Lend, 3, 3, 0}, {Read, 3, 0, 3}, {Lend, 8, 4, 8}}},
        {"the block's last whole units, then a refill",
         {{Read, first - 6, 0, first - 6}, {Lend, 100, 2, 6}, {Lend, 100, 2, 100}}},
        {"a large request on a spent block goes to a read",
         {{Lend, F::LargeRead, 1, 0}, {Read, 2, 0, 2}, {Lend, F::LargeRead, 1, first - 2}, {Lend, F::LargeRead, 1, 0},
          {Read, F::LargeRead, 0, F::LargeRead}, {Lend, 4, 1, 4}}},
        {"a seek inside the block starts a small block again",
         {{Read, 1, 0, 1}, {Read, first - 1, 0, first - 1}, {Read, 1, 0, 1}, {SeekTo, 5, 0, 0}, {Lend, 1, 1, 1},
          {Lend, 7 * first, 1, first - 1}}},
        {"after a long run of small reads, requests of SmallRead or more hold the block to HeldBytes",
         {{Read, first, 0, first},
          {Read, 1, 0, 1},
          {Read, 8 * first - 1, 0, 8 * first - 1},
          {Read, 1, 0, 1},
          {Read, F::AheadBytes - 1, 0, F::AheadBytes - 1},
          {Lend, F::SmallRead, 1, F::SmallRead},
          {Lend, F::HeldBytes, 1, F::HeldBytes - F::SmallRead},
          {Lend, 1, 1, 1},
          {Lend, F::AheadBytes, 1, F::AheadBytes - 1}}},
        {"the end of the file", {{SeekTo, size - 3, 0, 0}, {Lend, 4, 2, 2}, {Lend, 4, 1, 1}, {Lend, 4, 1, 0},
                                 {Read, 4, 0, 0}, {SeekTo, size + 10, 0, 0}, {Lend, 4, 1, 0}}},
        {"a request of 4 GiB or more is taken modulo 2^32", {{Lend, (uint64_t(1) << 32) + 2, 1, 2},
                                                             {Lend, uint64_t(1) << 32, 1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        taviro::NATIVEFile f(path);
        ASSERT_TRUE(f.IsOpen());
        uint64_t pos = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& s = c.steps[i];
            if (s.op == SeekTo) {
                ASSERT_TRUE(f.Seek(s.arg));
                pos = s.arg;
            } else {
                std::string got;
                if (s.op == Lend) {
                    const uint8_t* data = nullptr;
                    const uint64_t n = f.Lend(s.arg, s.unit, &data);
                    ASSERT_EQ(n, s.expect);
                    if (n) got.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
                } else {
                    got.resize(static_cast<size_t>(s.arg));
                    got.resize(static_cast<size_t>(f.Read(&got[0], s.arg)));
                    ASSERT_EQ(got.size(), s.expect);
                }
                EXPECT_EQ(got, bytes.substr(static_cast<size_t>(std::min(pos, size)), got.size()));
                pos += got.size();
            }
            ASSERT_EQ(f.Tell(), static_cast<int64_t>(pos));
        }
    }
    // A C runtime stream has nothing of its own to lend.
    taviro::TAVFile stream(path);
    const uint8_t* data = nullptr;
    EXPECT_EQ(stream.Lend(4, 1, &data), 0u);
    EXPECT_EQ(stream.Tell(), 0);
}

namespace {

// Writes bytes at offset through a stream of its own, as another program would.
void WriteAt(const std::wstring& path, uint64_t offset, const std::string& bytes) {
    FILE* f = _wfopen(path.c_str(), L"r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(_fseeki64(f, static_cast<int64_t>(offset), SEEK_SET), 0);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
}

} // namespace

// A file that grows while it is open is read on past the size taken at open, by small
// reads through the block, by large reads, and by lending; the size stays the first one.
TEST(VirtualFile, NativeReadsPastTheSizeTakenAtOpen) {
    TempDir dir;
    const std::string bytes = Pattern(200000);
    const uint64_t atOpen = 70000;
    enum Way { Small, Large, Lending };
    for (Way way : {Small, Large, Lending}) {
        SCOPED_TRACE(way);
        const std::wstring path = dir.Write("growing" + std::to_string(way) + ".bin", bytes.substr(0, atOpen));
        taviro::NATIVEFile f(path);
        ASSERT_TRUE(f.IsOpen());
        // Read part of the way first, so that the block (or the large read) stands across the old end.
        std::string got(atOpen - 5000, '\0');
        ASSERT_EQ(f.Read(&got[0], got.size()), got.size());
        WriteAt(path, atOpen, bytes.substr(atOpen));
        for (;;) {
            uint64_t n = 0;
            if (way == Lending) {
                const uint8_t* data = nullptr;
                n = f.Lend(700, 4, &data);
                if (n) got.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
            }
            if (n == 0) {
                std::string piece(way == Large ? 30000 : 700, '\0');
                n = f.Read(&piece[0], piece.size());
                got.append(piece, 0, static_cast<size_t>(n));
            }
            if (n == 0) break;
        }
        EXPECT_EQ(got.size(), bytes.size());
        EXPECT_TRUE(got == bytes);
        EXPECT_EQ(f.GetSize(), atOpen);
    }
}

// What another program writes is read as it is now after any seek or skip, even to the
// position the reader stands at; without one, what the block serves was read at most one
// block before the reader got there.
TEST(VirtualFile, NativeSeeksRereadWhatAnotherProgramWrote) {
    TempDir dir;
    const struct {
        const char* name;
        std::function<bool(taviro::NATIVEFile&)> move;
        uint64_t at;
    } moves[] = {
        {"seek to the position", [](taviro::NATIVEFile& f) { return f.Seek(4); }, 4},
        {"skip by nothing", [](taviro::NATIVEFile& f) { return f.Skip(0); }, 4},
        {"seek back inside the block", [](taviro::NATIVEFile& f) { return f.Seek(2); }, 2},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.name);
        const std::wstring path = dir.Write("a100.bin", std::string(100, 'a'));
        taviro::NATIVEFile f(path);
        char b[8] = {};
        ASSERT_EQ(f.Read(b, 4), 4u);
        EXPECT_EQ(std::string(b, 4), "aaaa");
        WriteAt(path, 4, "BBBB");
        ASSERT_TRUE(m.move(f));
        ASSERT_EQ(f.Read(b, 8), 8u);
        EXPECT_EQ(std::string(b, 8), std::string("aaaaBBBBaaaa").substr(m.at, 8));
    }

    // Reading on in small pieces: a write one block ahead of the reader is always seen.
    const uint64_t block = taviro::NATIVEFile::AheadBytes;
    const std::wstring path = dir.Write("long.bin", std::string(4 * block, 'a'));
    taviro::NATIVEFile f(path);
    uint64_t pos = 0;
    char c[100];
    for (uint64_t first : {0, 2000, 50}) {
        SCOPED_TRACE(pos);
        for (uint64_t end = pos + first; pos < end;) pos += f.Read(c, sizeof c);
        const uint64_t mark = pos + block;
        WriteAt(path, mark, "B");
        while (pos <= mark) {
            const uint64_t n = f.Read(c, sizeof c);
            ASSERT_GT(n, 0u);
            if (mark < pos + n) {
                EXPECT_EQ(c[mark - pos], 'B');
            }
            pos += n;
        }
    }
}
