// The compressed container: unpacking from a file and from memory, writing, and Open over containers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/handle.h"
#include "formats/packed.h"
#include "formats/scrambler.h"
#include "support/temp_dir.h"
#include "zelk.h"

using testing_support::TempDir;

namespace {

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(length);
    EXPECT_EQ(compress(out.data(), &length, data.data(), static_cast<uLong>(data.size())), Z_OK);
    out.resize(length);
    return out;
}

// Method 0 over the whole words, word by word through the scrambler's table.
void ScramblePayload(std::vector<uint8_t>& payload) {
    const ScrambleState zero{};
    for (size_t i = 0; i + 4 <= payload.size(); i += 4) {
        uint32_t w;
        std::memcpy(&w, &payload[i], 4);
        w = PermuteWord(&zero, w);
        std::memcpy(&payload[i], &w, 4);
    }
}

// A container built by hand: the header fields as given, the payload scrambled when asked.
std::vector<uint8_t> Container(uint32_t plain, uint32_t uncompressedSize, std::vector<uint8_t> payload,
                               bool scramble, const char* name = "take1") {
    if (scramble) ScramblePayload(payload);
    std::vector<uint8_t> bytes(32 + payload.size(), 0);
    std::memcpy(&bytes[0], "KQZV", 4);
    const uint32_t version = 1000;
    std::memcpy(&bytes[4], &version, 4);
    std::memcpy(&bytes[8], &plain, 4);
    std::memcpy(&bytes[12], &uncompressedSize, 4);
    std::strncpy(reinterpret_cast<char*>(&bytes[16]), name, 15);
    std::copy(payload.begin(), payload.end(), bytes.begin() + 32);
    return bytes;
}

std::vector<uint8_t> Container(uint32_t plain, const std::vector<uint8_t>& data) {
    return Container(plain, static_cast<uint32_t>(data.size()), Deflate(data), plain == 0);
}

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(seed);
    for (auto& b : v) b = static_cast<uint8_t>(rng() % 7); // compressible, not trivially
    return v;
}

struct Unpacked {
    uint8_t* data = nullptr;
    PackedHeader header{};
    ~Unpacked() { delete[] data; }
};

} // namespace

TEST(Packed, NonContainerFileComesBackAsStored) {
    TempDir dir;
    auto bytes = Pattern(100, 1);
    bytes[0] = 'R';
    Unpacked u;
    std::memset(&u.header, 0x77, sizeof u.header);
    u.data = ReadPackedFile(dir.Write("clip.abc", bytes), &u.header);
    ASSERT_NE(u.data, nullptr);
    EXPECT_EQ(std::memcmp(u.data, bytes.data(), 100), 0);
    for (int i = 100; i < 112; ++i) EXPECT_EQ(u.data[i], 0) << i; // (100 + 1) rounded up to 16
    EXPECT_EQ(std::memcmp(u.header.magic, "\0\0\0\0", 4), 0);
    EXPECT_EQ(u.header.version, 1u);
    EXPECT_EQ(u.header.plain, 0u);
    EXPECT_EQ(u.header.uncompressedSize, 100u);
    EXPECT_EQ(std::memcmp(u.header.name, "abc\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);

    Unpacked longExt;
    longExt.data = ReadPackedFile(dir.Write("clip.abcdefghijklmnopqrst", bytes), &longExt.header);
    ASSERT_NE(longExt.data, nullptr);
    EXPECT_EQ(std::memcmp(longExt.header.name, "abcdefghijklmno\0", 16), 0);
}

TEST(Packed, TinyAndMissingFilesGiveNull) {
    TempDir dir;
    PackedHeader header{};
    EXPECT_EQ(ReadPackedFile(dir.WPath("missing.kqz"), &header), nullptr);
    for (size_t n = 0; n <= 32; ++n) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> bytes(n, 0);
        if (n >= 4) std::memcpy(bytes.data(), "KQZV", 4);
        else if (n > 0) bytes[0] = 'K';
        EXPECT_EQ(ReadPackedFile(dir.Write("t.kqz", bytes), &header), nullptr);
        auto words = std::vector<uint32_t>((n + 3) / 4 + 1);
        if (n) std::memcpy(words.data(), bytes.data(), n);
        EXPECT_EQ(UnpackBuffer(words.data(), static_cast<uint32_t>(n), &header, "x"), nullptr);
    }
}

TEST(Packed, PlainWordDecidesScrambling) {
    TempDir dir;
    const auto data = Pattern(5000, 2);
    const auto deflated = Deflate(data);
    for (uint32_t plain : {0u, 1u, 2u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(plain);
        const bool scrambled = plain == 0;
        Unpacked right;
        right.data = ReadPackedFile(dir.Write("p.kqz", Container(plain, 5000, deflated, scrambled)), &right.header);
        ASSERT_NE(right.data, nullptr);
        EXPECT_EQ(std::memcmp(right.data, data.data(), data.size()), 0);
        EXPECT_EQ(right.data[5000], 0);
        EXPECT_EQ(right.header.plain, plain);
        EXPECT_EQ(std::memcmp(right.header.name, "take1", 6), 0);
        // The same payload read the other way is damaged.
        PackedHeader header{};
        EXPECT_EQ(ReadPackedFile(dir.Write("w.kqz", Container(plain, 5000, deflated, !scrambled)), &header), nullptr);
    }
}

TEST(Packed, TrailingBytesOfThePayloadAreNotScrambled) {
    TempDir dir;
    // Find data whose stream is two whole words and two bytes.
    std::vector<uint8_t> data;
    std::vector<uint8_t> deflated;
    for (uint32_t seed = 0; deflated.size() != 10; ++seed) {
        ASSERT_LT(seed, 100000u);
        data = {static_cast<uint8_t>(seed), static_cast<uint8_t>(seed >> 8)};
        deflated = Deflate(data);
    }
    Unpacked u;
    u.data = ReadPackedFile(dir.Write("ten.kqz", Container(0, 2, deflated, true)), &u.header);
    ASSERT_NE(u.data, nullptr);
    EXPECT_EQ(std::memcmp(u.data, data.data(), 2), 0);
}

TEST(Packed, DamagedPayloadsAndFalseSizes) {
    TempDir dir;
    const auto data = Pattern(20000, 3);
    const auto deflated = Deflate(data);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"cut short", Container(1, 20000, std::vector<uint8_t>(deflated.begin(), deflated.end() - 20), false)},
        {"one byte flipped", Container(1, 20000, deflated, false)},
        {"size claims more than inflates", Container(1, 20001, deflated, false)},
        {"size claims less than inflates", Container(1, 19999, deflated, false)},
        {"size claims 4 GiB", Container(1, 0xFFFFFFFFu, deflated, false)},
        {"no zlib stream at all", Container(1, 64, std::vector<uint8_t>(40, 0x5A), false)},
    };
    cases[1].bytes[32 + deflated.size() / 2] ^= 0x10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackedHeader header{};
        EXPECT_EQ(ReadPackedFile(dir.Write("d.kqz", c.bytes), &header), nullptr);
        std::vector<uint32_t> words((c.bytes.size() + 3) / 4);
        std::memcpy(words.data(), c.bytes.data(), c.bytes.size());
        EXPECT_EQ(UnpackBuffer(words.data(), static_cast<uint32_t>(c.bytes.size()), &header, ""), nullptr);
    }
    // Header and an empty stream: zero bytes unpack.
    Unpacked empty;
    empty.data = ReadPackedFile(dir.Write("e.kqz", Container(0, {})), &empty.header);
    ASSERT_NE(empty.data, nullptr);
    EXPECT_EQ(empty.header.uncompressedSize, 0u);
    EXPECT_EQ(empty.data[0], 0);
}

TEST(Packed, UnpackBufferWorksInTheCallersMemory) {
    const auto data = Pattern(3000, 4);
    const auto container = Container(0, data);
    std::vector<uint32_t> words((container.size() + 3) / 4);
    std::memcpy(words.data(), container.data(), container.size());
    PackedHeader header{};
    Unpacked u;
    u.data = UnpackBuffer(words.data(), static_cast<uint32_t>(container.size()), &header, "ignored");
    ASSERT_NE(u.data, nullptr);
    EXPECT_NE(static_cast<void*>(u.data), static_cast<void*>(words.data()));
    EXPECT_EQ(std::memcmp(u.data, data.data(), data.size()), 0);
    EXPECT_EQ(header.uncompressedSize, 3000u);
    // The payload was unscrambled in place.
    const auto deflated = Deflate(data);
    EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(words.data()) + 32, deflated.data(), deflated.size()), 0);

    // Not a container: the caller's own buffer comes back, with a header made up for it.
    std::vector<uint32_t> plainWords = {0x46464952, 1, 2, 3};
    PackedHeader made{};
    EXPECT_EQ(UnpackBuffer(plainWords.data(), 16, &made, "a-name-longer-than-fifteen"), reinterpret_cast<uint8_t*>(plainWords.data()));
    EXPECT_EQ(made.uncompressedSize, 16u);
    EXPECT_EQ(made.version, 1u);
    EXPECT_EQ(std::memcmp(made.name, "a-name-longer-t\0", 16), 0);
}

TEST(Packed, WriteThenReadRoundTrips) {
    TempDir dir;
    std::vector<uint8_t> noise(1 << 20);
    std::mt19937 rng(5);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    struct Case {
        std::vector<uint8_t> data;
        uint32_t plain;
    } cases[] = {{Pattern(4097, 6), 0}, {Pattern(4097, 6), 1}, {noise, 0}, {{}, 0}, {{42}, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.data.size()) + " plain " + std::to_string(c.plain));
        PackedHeader header{};
        header.plain = c.plain;
        std::strcpy(header.name, "session-03");
        auto path = dir.WPath("w.kqz");
        ASSERT_EQ(WritePackedFile(path, c.data.data(), static_cast<uint32_t>(c.data.size()), &header), 1);
        EXPECT_EQ(std::memcmp(header.magic, "KQZV", 4), 0);
        EXPECT_EQ(header.version, 1000u);
        EXPECT_EQ(header.uncompressedSize, c.data.size());

        Unpacked u;
        u.data = ReadPackedFile(path, &u.header);
        ASSERT_NE(u.data, nullptr);
        EXPECT_EQ(std::memcmp(&u.header, &header, sizeof header), 0);
        if (!c.data.empty()) {
            EXPECT_EQ(std::memcmp(u.data, c.data.data(), c.data.size()), 0);
        }
        EXPECT_EQ(u.data[c.data.size()], 0);
    }
    PackedHeader header{};
    const uint8_t one = 1;
    EXPECT_EQ(WritePackedFile(dir.WPath("no-such-folder/w.kqz"), &one, 1, &header), 0);
}

TEST(Packed, OpenReleasesImagesNoReaderTakes) {
    // Run under LeakSanitizer, each of these would report the image if Open kept it.
    TempDir dir;
    PackedHeader header{};
    header.plain = 0;
    const auto noise = Pattern(600, 7);
    auto notWav = dir.WPath("notwav.kqz");
    ASSERT_EQ(WritePackedFile(notWav, noise.data(), static_cast<uint32_t>(noise.size()), &header), 1);
    const uint8_t tiny[15] = {'R', 'I', 'F', 'F'};
    auto tooSmall = dir.WPath("tiny.kqz");
    ASSERT_EQ(WritePackedFile(tooSmall, tiny, sizeof tiny, &header), 1);
    // RIFF WAVE words ahead of bytes no WAV opener accepts.
    std::vector<uint8_t> fakeWav(64, 0);
    std::memcpy(fakeWav.data(), "RIFF\x38\0\0\0WAVEjunk", 16);
    auto badWav = dir.WPath("bad.kqz");
    ASSERT_EQ(WritePackedFile(badWav, fakeWav.data(), static_cast<uint32_t>(fakeWav.size()), &header), 1);
    auto damaged = dir.Write("damaged.kqz", Container(1, 5000, std::vector<uint8_t>(100, 1), false));
    auto huge = dir.Write("huge.kqz", Container(1, 0xFFFFFFFFu, Deflate(noise), false));

    for (const std::wstring* path : {&notWav, &tooSmall, &badWav, &damaged, &huge}) {
        FileInfo info;
        std::memset(&info, 0x11, sizeof info);
        EXPECT_EQ(Open(path->c_str(), &info, 0), nullptr);
        EXPECT_EQ(info.frames, 0x1111111111111111); // written only on success
    }
}
