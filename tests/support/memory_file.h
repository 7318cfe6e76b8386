// A file object over bytes in memory, with faults that can be switched on:
// reads that yield nothing from a given offset on, and seeks that fail.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "io/virtual_file.h"

namespace testing_support {

class MemoryFile : public taviro::VirtualFile {
public:
    explicit MemoryFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    bool IsOpen() override { return true; }
    uint64_t Read(void* buffer, uint64_t count) override {
        ++reads;
        uint64_t end = bytes_.size() < readLimit ? bytes_.size() : readLimit;
        if (position_ >= end) return 0;
        uint64_t n = end - position_ < count ? end - position_ : count;
        std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
        position_ += n;
        return n;
    }
    uint8_t ReadU8() override {
        uint8_t v = 0;
        Read(&v, 1);
        return v;
    }
    uint16_t ReadU16() override {
        uint16_t v = 0;
        Read(&v, 2);
        return v;
    }
    uint32_t ReadU32() override {
        uint32_t v = 0;
        Read(&v, 4);
        return v;
    }
    bool Skip(int64_t delta) override { return Seek(position_ + static_cast<uint64_t>(delta)); }
    bool Seek(uint64_t position) override {
        ++seeks;
        if (failSeeks || position > bytes_.size()) return false;
        position_ = position;
        return true;
    }
    int64_t Tell() override { return static_cast<int64_t>(position_); }
    uint64_t GetSize() override { return bytes_.size(); }

    uint64_t readLimit = UINT64_MAX; // reads at or past this offset yield nothing
    bool failSeeks = false;
    uint64_t reads = 0;
    uint64_t seeks = 0;

private:
    std::vector<uint8_t> bytes_;
    uint64_t position_ = 0;
};

} // namespace testing_support
