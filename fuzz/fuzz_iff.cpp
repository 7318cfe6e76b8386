// Arbitrary bytes through the chunk tree, over a caller's buffer and over a
// file object: every chunk is lent and given back; then again with one allocation failing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "iff/iff_tree.h"
#include "io/virtual_file.h"
#include "alloc_failure.h"

namespace {

// A file object over memory, so that the stream paths run without a disk.
class MemoryFile : public taviro::VirtualFile {
public:
    MemoryFile(const uint8_t* data, size_t size) : bytes(data, data + size) {}
    bool IsOpen() override { return true; }
    uint64_t Read(void* out, uint64_t n) override {
        uint64_t left = pos < bytes.size() ? bytes.size() - pos : 0;
        if (n > left) n = left;
        if (n) std::memcpy(out, bytes.data() + pos, static_cast<size_t>(n));
        pos += n;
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
    bool Skip(int64_t d) override { return Seek(pos + static_cast<uint64_t>(d)); }
    bool Seek(uint64_t p) override {
        if (p > static_cast<uint64_t>(INT64_MAX)) return false;
        pos = p;
        return true;
    }
    int64_t Tell() override { return static_cast<int64_t>(pos); }
    uint64_t GetSize() override { return bytes.size(); }

private:
    std::vector<uint8_t> bytes;
    uint64_t pos = 0;
};

volatile uint8_t sink;

void LendEverything(taviro::IFFTree& tree, const taviro::IFFTreeNode* node) {
    for (const auto& child : node->children) {
        uint8_t* data = tree.GetChunkData(child.get());
        if (data && child->size) sink = static_cast<uint8_t>(data[0] ^ data[child->size - 1]);
        // A second lend of the same chunk is the same memory.
        if (data && tree.GetChunkData(child.get()) != data) __builtin_trap();
        tree.ReleaseData(data);
        LendEverything(tree, child.get());
    }
}

void Exercise(taviro::IFFTree& tree, IFFSourceMode mode) {
    if (!tree.Open(mode)) return;
    LendEverything(tree, tree.root.get());
    uint8_t out[64];
    tree.Seek(0, 0);
    while (tree.Read(out, 2, sizeof out / 2) > 0) {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The tree's diagnostics would drown the fuzzer's own output.
    if (!freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that any read past the end is caught.
    std::vector<uint8_t> buffer(data, data + size);
    alloc_failure::RunTwice(data, size, [&] {
        // The tree is no export: what it throws reaches here, and its destructor releases the rest.
        try {
            taviro::IFFTree tree(buffer.data(), buffer.size());
            Exercise(tree, IFFSourceMode::CallerBuffer);
        } catch (const std::bad_alloc&) {
        }
        try {
            taviro::IFFTree tree(new MemoryFile(data, size));
            Exercise(tree, IFFSourceMode::VirtualStream);
        } catch (const std::bad_alloc&) {
        }
    });
    return 0;
}
