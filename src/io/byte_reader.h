// Little-endian fields of a block of bytes, bounded by the block's size: a field
// that does not lie wholly inside the block reads as 0, and nothing outside it is
// ever touched. Where a missing field must leave a value as it was, ask Has first.
#pragma once

#include <cstdint>
#include <cstring>

namespace taviro {

class ByteReader {
public:
    ByteReader(const void* data, uint64_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}

    uint64_t Size() const { return size_; }
    // Whether count bytes from offset all lie inside the block.
    bool Has(uint64_t offset, uint64_t count) const { return offset <= size_ && count <= size_ - offset; }

    uint8_t U8(uint64_t offset) const { return Has(offset, 1) ? data_[offset] : 0; }
    int8_t S8(uint64_t offset) const { return static_cast<int8_t>(U8(offset)); }
    uint16_t U16(uint64_t offset) const { return static_cast<uint16_t>(Little(offset, 2)); }
    uint32_t U32(uint64_t offset) const { return static_cast<uint32_t>(Little(offset, 4)); }
    uint64_t U64(uint64_t offset) const { return Little(offset, 8); }
    float F32(uint64_t offset) const {
        const uint32_t bits = U32(offset);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    double F64(uint64_t offset) const {
        const uint64_t bits = U64(offset);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // An unsigned field of 1 to 8 bytes, least significant byte first.
    uint64_t Little(uint64_t offset, uint64_t bytes) const {
        if (bytes == 0 || bytes > 8 || !Has(offset, bytes)) return 0;
        uint64_t v = 0;
        for (uint64_t i = bytes; i-- > 0;) v = v << 8 | data_[offset + i];
        return v;
    }

private:
    const uint8_t* data_;
    uint64_t size_;
};

} // namespace taviro
