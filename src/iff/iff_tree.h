// Chunk tree of one RIFF or IFF-like source: chunk headers are walked into
// nodes, chunk data is read or lent on demand.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "io/view_reads.h"

namespace taviro {
class VirtualFile;
}

enum class IFFSourceMode : uint32_t {
    None = 0,
    LoadedFile = 1,    // whole file in a zero-padded heap block
    MappedFile = 2,    // read-only view of the whole file
    StreamedFile = 3,  // C runtime stream on the path
    CallerBuffer = 4,  // memory the caller owns
    VirtualStream = 5, // a taviro::VirtualFile handed to the tree
};

namespace taviro {

struct IFFTreeNode {
    IFFTreeNode() = default;
    IFFTreeNode(const IFFTreeNode&) = delete;
    IFFTreeNode& operator=(const IFFTreeNode&) = delete;
    virtual ~IFFTreeNode();

    // First direct child with exactly this name, or null.
    IFFTreeNode* FindChild(const std::string& childName) const;
    // Appends a new child owned by this node and returns it.
    IFFTreeNode* AddChild(const char* childName, uint64_t childOffset, uint64_t childSize);

    uint64_t offset = 0;     // of the chunk header in the source
    uint64_t size = 0;       // data size the walk steps over: padded to even where the form pads
                             // (containers: form type included)
    uint64_t statedSize = 0; // data size as the header states it, without the pad byte
    std::string name;
    IFFTreeNode* parent = nullptr;
    std::vector<std::unique_ptr<IFFTreeNode>> children;
};

class IFFTree {
public:
    // Over memory the caller owns and keeps alive; never freed or written by the tree.
    IFFTree(void* data, uint64_t size);
    // By path; the source is opened by Open/OpenSource.
    explicit IFFTree(const std::wstring& filePath);
    // Over a file object, used from its current position; the tree deletes it.
    explicit IFFTree(VirtualFile* file);
    IFFTree(const IFFTree&) = delete;
    IFFTree& operator=(const IFFTree&) = delete;
    virtual ~IFFTree();

    bool OpenSource(IFFSourceMode mode);
    void CloseSource();
    // Reads count elements of elementSize bytes; returns whole elements read.
    uint64_t Read(void* destination, uint64_t elementSize, uint64_t count);
    // origin 0 start, 1 current; 2 (end) only for StreamedFile.
    bool Seek(int64_t offset, int32_t origin);
    int64_t Tell();
    // Lends size bytes at an absolute offset, or null when they are not all there.
    // Memory sources lend in place; stream sources lend a 16-byte-aligned copy
    // shared per offset. Give it back with ReleaseData.
    uint8_t* GetData(uint64_t dataOffset, uint64_t size);
    bool ReleaseData(const void* data);
    // Memory sources: copies size bytes at an absolute offset into destination; false
    // when they are not all there, as when a mapped file shrank before or during the copy.
    bool CopyData(uint64_t dataOffset, uint64_t size, void* destination);

    // Runs body, which reads the source's memory below bufferExtent (from bufferPos on,
    // say). Other programs may shrink a mapped file: when body read past its new end,
    // the extent follows the file, bufferPos goes back to where it was and body runs
    // again, so that what it delivers is only bytes that still exist. False when the
    // source cannot deliver them.
    template <typename Body>
    bool GuardedRead(Body& body) {
        // One call of body, so that it is compiled in place.
        const bool mapped = sourceMode == IFFSourceMode::MappedFile;
        const uint64_t pos = bufferPos;
        for (;;) {
            ViewRead read;
            if (mapped) BeginViewRead(read, buffer, bufferCapacity);
            body();
            if (!mapped || EndViewRead(read)) return true;
            bufferPos = pos;
            if (!FollowShrunkFile(static_cast<uint64_t>(read.firstFault - reinterpret_cast<const char*>(buffer))))
                return false;
        }
    }
    // Lowers the extent of a mapped source to what its file holds now, and below a
    // fault at faultOffset (a page the system could not read); true when it did.
    bool FollowShrunkFile(uint64_t faultOffset = UINT64_MAX);

    // Opens the source, detects the form and walks the chunks.
    bool Open(IFFSourceMode mode);
    bool ParseChunks(IFFTreeNode* parentNode, int64_t remaining);
    // The node's data (after its id and size field), lent as by GetData.
    uint8_t* GetChunkData(const IFFTreeNode* node);
    // Source offset of the node's data.
    uint64_t PayloadStart(const IFFTreeNode* node) const;
    // The form node: the root's first child, or null.
    IFFTreeNode* Form() const;
    // How many of size bytes from offset the source holds.
    uint64_t BytesHeld(uint64_t offset, uint64_t size) const;

    // The source is addressable bytes (LoadedFile, MappedFile, CallerBuffer).
    bool IsMemory() const;
    // A memory source whose bytes may be written through what it lends (not a mapped view).
    bool IsWritable() const;
    // Bytes allocated or mapped for the source's image; 0 for the other kinds.
    uint64_t ImageCapacity() const { return bufferCapacity; }
    // Memory sources: count elements of elementSize bytes at the read position, in place.
    // Moves the position as Read does and sets elements to the whole elements there;
    // null for the stream kinds, which Read copies from instead.
    const uint8_t* ReadInPlace(uint64_t elementSize, uint64_t count, uint64_t& elements);

    std::unique_ptr<IFFTreeNode> root;
    uint64_t idSize = 4;
    uint64_t sizeFieldSize = 4;
    uint64_t typeSize = 4;
    uint32_t formId = 0;
    bool bigEndian = true;
    bool swapSizes = true;
    bool padToEven = true;
    bool sizeBeforeId = false;

    IFFSourceMode sourceMode = IFFSourceMode::None;
    uint8_t* buffer = nullptr;
    uint64_t bufferPos = 0;
    uint64_t bufferCapacity = 0;
    VirtualFile* stream = nullptr;
    FILE* file = nullptr;
    uint64_t cursor = 0;
    uint64_t sourceSize = 0;
    bool ownsSource = false;
    std::map<uint64_t, uint8_t*> loadedByOffset;
    std::map<uintptr_t, uint64_t> offsetByData;
    std::wstring path;

    // Bytes readable from buffer for the memory kinds (the caller's size for
    // CallerBuffer); unlike sourceSize it never changes after the source opens, but
    // for a mapped file that shrinks under its view.
    uint64_t bufferExtent = 0;
    // Byte length of the source as opened, before any form adjusts sourceSize.
    uint64_t sourceLength = 0;
    // A LoadedFile image from the page allocator rather than the heap.
    bool pagedImage = false;

    // Containers nested deeper than this fail the open.
    static constexpr int maxDepth = 64;

    // RF64 and BW64: a chunk whose 32-bit size is 0xFFFFFFFF takes its size from the "ds64"
    // chunk, which must come first: the form from riffSize, "data" from dataSize, any other
    // chunk from the table (its entries for one id in file order).
    bool sizesFromDs64 = false;
    uint64_t ds64RiffSize = 0;
    uint64_t ds64DataSize = 0;
    struct Ds64Entry {
        uint32_t id;
        uint32_t taken; // in the first entry of an id: how many of its entries sized a chunk
        uint64_t size;
    };
    std::vector<Ds64Entry> ds64Table; // by id, then in file order

private:
    bool ReadDs64();
    uint64_t Ds64Size(uint32_t id);
    bool SkipForward(uint64_t bytes);
    uint64_t SkipZeroHeaders(uint64_t limit);
    int depth = 0;
    // Set while the walk's first id is the form's magic, read already at openingId's place.
    bool openingIdRead = false;
    uint8_t openingId[4] = {};
};

} // namespace taviro

std::unique_ptr<taviro::IFFTreeNode> MakeTreeNode();
uint32_t ByteSwap32(uint32_t value);
uint64_t ByteSwap64(uint64_t value);
// Frees an aligned block held in *block when there is one and nulls the pointer.
void AlignedFreeAndNull(uint8_t** block);
