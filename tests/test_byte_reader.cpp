// The bounded little-endian reader: fields inside the block, at its end and past it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "io/byte_reader.h"

using taviro::ByteReader;

namespace {

// An exactly sized heap block, so that the sanitizer build catches any read beyond it.
std::unique_ptr<uint8_t[]> Block(std::initializer_list<uint8_t> bytes) {
    std::unique_ptr<uint8_t[]> b(new uint8_t[bytes.size()]);
    uint64_t i = 0;
    for (uint8_t v : bytes) b[i++] = v;
    return b;
}

} // namespace

TEST(ByteReader, FieldsAreLittleEndian) {
    auto b = Block({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88, 0x00, 0x00, 0xC0, 0x3F});
    const ByteReader r(b.get(), 12);
    EXPECT_EQ(r.U8(7), 0x88u);
    EXPECT_EQ(r.S8(7), -120);
    EXPECT_EQ(r.U16(0), 0x0201u);
    EXPECT_EQ(r.U32(1), 0x05040302u);
    EXPECT_EQ(r.U64(0), 0x8807060504030201ull);
    EXPECT_EQ(r.Little(4, 3), 0x070605u);
    EXPECT_EQ(r.F32(8), 1.5f);
    auto d = Block({0, 0, 0, 0, 0, 0, 0xF8, 0xBF}); // -1.5
    EXPECT_EQ(ByteReader(d.get(), 8).F64(0), -1.5);
}

TEST(ByteReader, FieldsNotWhollyInsideReadZero) {
    auto b = Block({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    const ByteReader r(b.get(), 6);
    struct Case {
        uint64_t offset, bytes;
        bool inside;
    };
    const Case cases[] = {
        {5, 1, true},  {6, 1, false}, {4, 2, true},  {5, 2, false}, {2, 4, true},          {3, 4, false},
        {6, 0, true},  {7, 0, false}, {0, 8, false}, {0, 6, true},  {UINT64_MAX, 1, false}, {1, UINT64_MAX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.bytes);
        EXPECT_EQ(r.Has(c.offset, c.bytes), c.inside);
        if (c.bytes >= 1 && c.bytes <= 8) {
            EXPECT_EQ(r.Little(c.offset, c.bytes), c.inside ? (~0ull >> (64 - 8 * c.bytes)) : 0u);
        }
    }
    // Every width at and past the end, and at offsets that would wrap.
    for (uint64_t at : {uint64_t{6}, uint64_t{7}, uint64_t{1} << 63, UINT64_MAX - 1, UINT64_MAX}) {
        EXPECT_EQ(r.U8(at), 0u);
        EXPECT_EQ(r.U16(at), 0u);
        EXPECT_EQ(r.U32(at), 0u);
        EXPECT_EQ(r.U64(at), 0u);
        EXPECT_EQ(r.F32(at), 0.0f);
        EXPECT_EQ(r.F64(at), 0.0);
    }
    EXPECT_EQ(r.U64(0), 0u); // a field partly inside is no field
    EXPECT_EQ(r.Little(0, 9), 0u);
}

TEST(ByteReader, EmptyAndNullBlocks) {
    const ByteReader none(nullptr, 100); // no bytes, whatever size is claimed
    EXPECT_EQ(none.Size(), 0u);
    EXPECT_FALSE(none.Has(0, 1));
    EXPECT_TRUE(none.Has(0, 0));
    EXPECT_EQ(none.U32(0), 0u);
    auto b = Block({0x7F});
    const ByteReader empty(b.get(), 0);
    EXPECT_EQ(empty.U8(0), 0u);
}
