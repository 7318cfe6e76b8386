#include "iff/iff_tree.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "io/byte_reader.h"
#include "io/mapped_files.h"
#include "io/virtual_file.h"
#include "platform/win32.h"
#include "text/text.h"

namespace {

void PrintLine(const char* text) {
    printf("%s\n", text);
    fflush(stdout);
}

uint32_t FourCC(const char* text) { return taviro::ByteReader(text, 4).U32(0); }

bool IsContainerId(const uint8_t* id) {
    static const char* const ids[] = {"RIFF", "IF64", "LIST", "FORM", "CAT ", "PROP", "riff", "if64", "list", "RIFX"};
    for (const char* c : ids)
        if (std::memcmp(id, c, 4) == 0) return true;
    return false;
}

bool AllZero(const uint8_t* bytes, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i)
        if (bytes[i]) return false;
    return true;
}

// Number of zero bytes at the start of a block.
uint64_t ZeroPrefix(const uint8_t* bytes, uint64_t count) {
    uint64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        if (word) break;
    }
    while (i < count && bytes[i] == 0) ++i;
    return i;
}

// Measures an open stream and leaves it at the start; -1 when it cannot be measured.
int64_t MeasureStream(FILE* f) {
    _fseeki64(f, 0, SEEK_END);
    int64_t end = _ftelli64(f);
    _fseeki64(f, 0, SEEK_SET);
    return end;
}

// Large images come from the system's page allocator, as zeroed pages that it may back with large
// pages; filling a heap block of that size costs one page fault per small page.
constexpr uint64_t kPagedImageBytes = uint64_t(2) << 20;

uint8_t* AllocateImage(uint64_t capacity, bool& paged) {
    paged = capacity >= kPagedImageBytes;
    if (paged)
        return static_cast<uint8_t*>(
            VirtualAlloc(nullptr, static_cast<SIZE_T>(capacity), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    return static_cast<uint8_t*>(std::calloc(static_cast<size_t>(capacity), 1));
}

void FreeImage(uint8_t* block, bool paged) {
    if (!block) return;
    if (paged) VirtualFree(block, 0, MEM_RELEASE);
    else std::free(block);
}

} // namespace

namespace taviro {

IFFTreeNode::~IFFTreeNode() {
    for (auto& child : children) child.reset();
}

IFFTreeNode* IFFTreeNode::FindChild(const std::string& childName) const {
    for (const auto& child : children)
        if (child->name == childName) return child.get();
    return nullptr;
}

IFFTreeNode* IFFTreeNode::AddChild(const char* childName, uint64_t childOffset, uint64_t childSize) {
    std::unique_ptr<IFFTreeNode> node = MakeTreeNode();
    node->name = childName ? childName : "";
    node->offset = childOffset;
    node->size = childSize;
    node->statedSize = childSize;
    node->parent = this;
    children.push_back(std::move(node));
    return children.back().get();
}

IFFTree::IFFTree(void* data, uint64_t size)
    : sourceMode(IFFSourceMode::CallerBuffer), buffer(static_cast<uint8_t*>(data)), sourceSize(size),
      ownsSource(false), path(L"ram not owner"), bufferExtent(size), sourceLength(size) {}

IFFTree::IFFTree(const std::wstring& filePath) : ownsSource(true), path(filePath) {}

IFFTree::IFFTree(VirtualFile* file) : sourceMode(IFFSourceMode::VirtualStream), stream(file), ownsSource(true) {
    sourceSize = file ? file->GetSize() : 0;
    sourceLength = sourceSize;
}

IFFTree::~IFFTree() {
    CloseSource();
    path.clear();
    // Nothing can give a copy back once the tree is gone, so any still lent go with it.
    for (auto& lent : loadedByOffset) _aligned_free(lent.second);
    offsetByData.clear();
    loadedByOffset.clear();
    root.reset();
}

bool IFFTree::IsMemory() const {
    return sourceMode == IFFSourceMode::LoadedFile || sourceMode == IFFSourceMode::MappedFile ||
           sourceMode == IFFSourceMode::CallerBuffer;
}

bool IFFTree::IsWritable() const {
    return sourceMode == IFFSourceMode::LoadedFile || sourceMode == IFFSourceMode::CallerBuffer;
}

bool IFFTree::OpenSource(IFFSourceMode mode) {
    switch (mode) {
    case IFFSourceMode::LoadedFile: {
        if (buffer) CloseSource();
        buffer = nullptr;
        FILE* f = _wfopen(path.c_str(), L"rb");
        if (!f) return false;
        int64_t end = MeasureStream(f);
        if (end < 0 || static_cast<uint64_t>(end) > std::numeric_limits<size_t>::max() - 48) {
            fclose(f);
            return false;
        }
        uint64_t size = static_cast<uint64_t>(end);
        uint64_t capacity = (size + 32 + 15) & ~static_cast<uint64_t>(15);
        bool paged = false;
        uint8_t* block = AllocateImage(capacity, paged);
        if (!block) {
            fclose(f);
            return false;
        }
        size_t got = size ? fread(block, 1, static_cast<size_t>(size), f) : 0;
        fclose(f);
        if (got < size) {
            FreeImage(block, paged);
            return false;
        }
        buffer = block;
        pagedImage = paged;
        bufferPos = 0;
        bufferCapacity = capacity;
        bufferExtent = capacity;
        ownsSource = true;
        sourceMode = IFFSourceMode::LoadedFile;
        sourceSize = size;
        sourceLength = size;
        return true;
    }
    case IFFSourceMode::MappedFile: {
        if (buffer) CloseSource();
        buffer = static_cast<uint8_t*>(MapFile(path, sourceSize));
        if (!buffer) return false;
        sourceMode = IFFSourceMode::MappedFile;
        bufferPos = 0;
        bufferCapacity = sourceSize;
        bufferExtent = sourceSize;
        sourceLength = sourceSize;
        ownsSource = true;
        return true;
    }
    case IFFSourceMode::StreamedFile: {
        if (!file) file = _wfopen(path.c_str(), L"rb");
        if (!file) {
            PrintLine("Error opening file");
            return false;
        }
        int64_t end = MeasureStream(file);
        sourceSize = end > 0 ? static_cast<uint64_t>(end) : 0;
        sourceLength = sourceSize;
        ownsSource = true;
        sourceMode = IFFSourceMode::StreamedFile;
        return true;
    }
    default:
        return true;
    }
}

void IFFTree::CloseSource() {
    switch (sourceMode) {
    case IFFSourceMode::LoadedFile:
        FreeImage(buffer, pagedImage);
        buffer = nullptr;
        break;
    case IFFSourceMode::MappedFile:
        if (buffer) UnmapFile(buffer);
        buffer = nullptr;
        break;
    case IFFSourceMode::StreamedFile:
        if (file && ownsSource) fclose(file);
        file = nullptr;
        break;
    case IFFSourceMode::CallerBuffer:
        buffer = nullptr;
        break;
    case IFFSourceMode::VirtualStream:
        if (stream && ownsSource) delete stream;
        stream = nullptr;
        break;
    default:
        break;
    }
}

uint64_t IFFTree::Read(void* destination, uint64_t elementSize, uint64_t count) {
    if (count == 0 || elementSize == 0) return 0;
    uint64_t total = count > std::numeric_limits<uint64_t>::max() / elementSize
                         ? std::numeric_limits<uint64_t>::max()
                         : elementSize * count;
    if (IsMemory()) {
        if (!buffer) return 0;
        uint64_t n = 0;
        auto copy = [&] {
            uint64_t left = bufferPos < bufferExtent ? bufferExtent - bufferPos : 0;
            n = total < left ? total : left;
            if (n) std::memcpy(destination, buffer + bufferPos, static_cast<size_t>(n));
        };
        if (!GuardedRead(copy)) return 0;
        bufferPos += n;
        return n / elementSize;
    }
    if (sourceMode == IFFSourceMode::StreamedFile) {
        if (!file) return 0;
        return fread(destination, static_cast<size_t>(elementSize), static_cast<size_t>(count), file);
    }
    if (sourceMode == IFFSourceMode::VirtualStream) {
        if (!stream) return 0;
        return stream->Read(destination, total) / elementSize;
    }
    return 0;
}

bool IFFTree::Seek(int64_t offset, int32_t origin) {
    if (IsMemory()) {
        if (!buffer) return false;
        if (origin == 0) {
            bufferPos = static_cast<uint64_t>(offset);
        } else if (origin == 1) {
            bufferPos += static_cast<uint64_t>(offset);
        } else {
            return false;
        }
        return true;
    }
    if (sourceMode == IFFSourceMode::StreamedFile) return file && _fseeki64(file, offset, origin) == 0;
    if (sourceMode == IFFSourceMode::VirtualStream) {
        if (!stream) return false;
        if (origin == 0) return stream->Seek(static_cast<uint64_t>(offset));
        if (origin == 1) return stream->Seek(static_cast<uint64_t>(stream->Tell()) + static_cast<uint64_t>(offset));
        return false;
    }
    return false;
}

int64_t IFFTree::Tell() {
    if (IsMemory()) return static_cast<int64_t>(bufferPos);
    if (sourceMode == IFFSourceMode::StreamedFile) return file ? _ftelli64(file) : -1;
    if (sourceMode == IFFSourceMode::VirtualStream) return stream ? stream->Tell() : -1;
    return -1;
}

bool IFFTree::FollowShrunkFile(uint64_t faultOffset) {
    if (sourceMode != IFFSourceMode::MappedFile || !buffer) return false;
    uint64_t now = MappedFileSizeNow(buffer);
    if (faultOffset < now) now = faultOffset;
    if (now >= bufferExtent) return false;
    bufferExtent = now;
    return true;
}

uint8_t* IFFTree::GetData(uint64_t dataOffset, uint64_t size) {
    // A mapped file may have shrunk since the last look; what it no longer holds is not lent.
    FollowShrunkFile();
    if (IsMemory() && buffer) {
        if (dataOffset <= bufferExtent && size <= bufferExtent - dataOffset) return buffer + dataOffset;
        return nullptr;
    }
    if (!file && !stream) return nullptr;
    auto known = loadedByOffset.find(dataOffset);
    if (known != loadedByOffset.end()) return known->second;
    // A range the source cannot hold would come back short anyway; refusing it
    // first keeps a size field from choosing the allocation.
    if (dataOffset > sourceLength || size > sourceLength - dataOffset) return nullptr;
    if (size > std::numeric_limits<size_t>::max() || dataOffset > static_cast<uint64_t>(INT64_MAX)) return nullptr;
    uint8_t* copy = static_cast<uint8_t*>(_aligned_malloc(static_cast<size_t>(size), 16));
    if (!copy) return nullptr;
    uint64_t got = 0;
    if (sourceMode == IFFSourceMode::StreamedFile) {
        if (_fseeki64(file, static_cast<int64_t>(dataOffset), SEEK_SET) == 0)
            got = size ? fread(copy, 1, static_cast<size_t>(size), file) : 0;
        else
            got = size ? 0 : 1;
    } else if (stream->Seek(dataOffset)) {
        got = size ? stream->Read(copy, size) : 0;
    } else {
        got = size ? 0 : 1;
    }
    if (got != size) {
        _aligned_free(copy);
        return nullptr;
    }
    // Bookkeeping that cannot be had is a copy that cannot be lent, as when the copy itself fails.
    try {
        loadedByOffset[dataOffset] = copy;
        offsetByData[reinterpret_cast<uintptr_t>(copy)] = dataOffset;
    } catch (const std::bad_alloc&) {
        loadedByOffset.erase(dataOffset);
        _aligned_free(copy);
        return nullptr;
    }
    return copy;
}

bool IFFTree::CopyData(uint64_t dataOffset, uint64_t size, void* destination) {
    if (!IsMemory() || !buffer) return false;
    FollowShrunkFile();
    bool held = false;
    auto copy = [&] {
        held = dataOffset <= bufferExtent && size <= bufferExtent - dataOffset;
        if (held && size) std::memcpy(destination, buffer + dataOffset, static_cast<size_t>(size));
    };
    return GuardedRead(copy) && held;
}

bool IFFTree::ReleaseData(const void* data) {
    if (!file && !stream) return false;
    auto it = offsetByData.find(reinterpret_cast<uintptr_t>(data));
    if (it == offsetByData.end()) return false;
    loadedByOffset.erase(it->second);
    offsetByData.erase(it);
    _aligned_free(const_cast<void*>(data));
    return true;
}

// Moves over up to limit chunk headers ahead that are all zero bytes, stopping
// before the first one that is not or is cut short; returns how many it passed.
uint64_t IFFTree::SkipZeroHeaders(uint64_t limit) {
    const uint64_t header = idSize + sizeFieldSize;
    if (IsMemory()) {
        if (!buffer || bufferPos >= bufferExtent) return 0;
        uint64_t zeros = 0;
        auto scan = [&] {
            uint64_t whole = bufferPos < bufferExtent ? (bufferExtent - bufferPos) / header : 0;
            if (whole > limit) whole = limit;
            zeros = ZeroPrefix(buffer + bufferPos, whole * header) / header;
        };
        if (!GuardedRead(scan)) return 0;
        bufferPos += zeros * header;
        return zeros;
    }
    const int64_t start = Tell();
    if (start < 0) return 0;
    std::vector<uint8_t> block(static_cast<size_t>(header) * 4096);
    uint64_t zeros = 0;
    while (zeros < limit) {
        uint64_t want = limit - zeros < 4096 ? limit - zeros : 4096;
        const uint64_t got = Read(block.data(), header, want);
        const uint64_t run = ZeroPrefix(block.data(), got * header) / header;
        zeros += run;
        if (run < want) break;
    }
    Seek(start + static_cast<int64_t>(zeros * header), 0);
    return zeros;
}

// Moves forward over chunk data, never past the end of the source.
bool IFFTree::SkipForward(uint64_t bytes) {
    if (IsMemory()) {
        if (!buffer) return false;
        if (bufferPos < bufferExtent) {
            uint64_t left = bufferExtent - bufferPos;
            bufferPos += bytes < left ? bytes : left;
        }
        return true;
    }
    int64_t pos = Tell();
    if (pos < 0) return false;
    uint64_t here = static_cast<uint64_t>(pos);
    uint64_t left = here < sourceLength ? sourceLength - here : 0;
    uint64_t step = bytes < left ? bytes : left;
    if (sourceMode == IFFSourceMode::StreamedFile) return _fseeki64(file, static_cast<int64_t>(step), SEEK_CUR) == 0;
    // Payload the file object holds already is passed over there: a seek would read it again
    // for the next header.
    const uint8_t* passed = nullptr;
    if (step > 0 && step <= stream->Held() && stream->Lend(step, 1, &passed) == step) return true;
    return stream->Seek(here + step);
}

bool IFFTree::Open(IFFSourceMode mode) {
    if (!OpenSource(mode)) return false;
    uint8_t magic[4];
    if (Read(magic, 1, 4) < 4) {
        CloseSource();
        return false;
    }
    formId = ByteReader(magic, 4).U32(0);
    cursor = 0;
    depth = 0;

    root = MakeTreeNode();
    root->name = WideToNarrow(path, TextEncodingUTF8);
    root->size = sourceSize;

    struct Form {
        const char* magic;
        bool bigEndian;
        uint64_t idSize, sizeFieldSize, typeSize;
        bool padToEven, sizeBeforeId;
        const char* pseudo;
        uint64_t start;
        bool ds64;
    };
    static const Form forms[] = {
        {"FORM", true, 4, 4, 4, true, false, nullptr, 0, false},
        {"RIFX", true, 4, 4, 4, true, false, nullptr, 0, false},
        {"LIST", true, 4, 4, 4, true, false, nullptr, 0, false},
        {"CAT ", true, 4, 4, 4, true, false, nullptr, 0, false},
        {"RIFF", false, 4, 4, 4, true, false, nullptr, 0, false},
        {"RF64", false, 4, 4, 4, true, false, nullptr, 0, true},
        {"BW64", false, 4, 4, 4, true, false, nullptr, 0, true},
        {"IF64", false, 4, 8, 4, true, false, nullptr, 0, false},
        {"riff", false, 16, 8, 16, true, false, nullptr, 0, false},
        {"MThd", true, 4, 4, 0, false, false, "MIDI", 0, false},
        {"NSFE", false, 4, 4, 4, false, true, "EFSN", 4, false},
        {"caff", true, 4, 8, 4, false, false, "caff", 8, false},
        {"CAF ", true, 4, 8, 4, false, false, "caff", 8, false},
    };
    const Form* form = nullptr;
    for (const Form& f : forms)
        if (formId == FourCC(f.magic)) form = &f;
    if (!form) {
        PrintLine("Not an IFF-like file");
        CloseSource();
        root.reset();
        return false;
    }
    // A file object's block holds the form's opening id already: the walk takes it from
    // there, since a seek back would read the block again.
    openingIdRead = sourceMode == IFFSourceMode::VirtualStream && !form->ds64 && form->start == 0 &&
                    !form->sizeBeforeId && form->idSize >= sizeof magic;
    if (openingIdRead) std::memcpy(openingId, magic, sizeof magic);
    else Seek(0, 0);
    bigEndian = form->bigEndian;
    idSize = form->idSize;
    sizeFieldSize = form->sizeFieldSize;
    typeSize = form->typeSize;
    padToEven = form->padToEven;
    sizeBeforeId = form->sizeBeforeId;
    sizesFromDs64 = form->ds64;
    if (sizesFromDs64 && !ReadDs64()) {
        CloseSource();
        root.reset();
        return false;
    }
    IFFTreeNode* top = root.get();
    if (form->pseudo) {
        top = root->AddChild(form->pseudo, 0, sourceSize);
        if (form->start) {
            Seek(static_cast<int64_t>(form->start), 0);
            cursor = form->start;
            sourceSize = sourceSize > form->start ? sourceSize - form->start : 0;
        }
    }
    swapSizes = bigEndian;
    int64_t remaining = sourceSize > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(sourceSize);
    if (ParseChunks(top, remaining)) return true;
    root.reset();
    CloseSource();
    return false;
}

bool IFFTree::ParseChunks(IFFTreeNode* parentNode, int64_t remaining) {
    if (!parentNode) return false;
    const uint64_t header = idSize + sizeFieldSize;
    const bool wave64 = formId == FourCC("riff");
    // CAF writers may leave a pad byte after odd-sized data, outside every chunk: a header cut
    // short there ends the file.
    const bool caf = formId == FourCC("caff");
    while (remaining > 0) {
        uint8_t id[16] = {};
        uint8_t field[8] = {};
        // A header that starts past the file's own bytes lies in the zero tail of a
        // loaded block; where the block ends, so does the file, as for the other kinds.
        const bool inPadding = IsMemory() && bufferPos >= sourceLength;
        // Its zeros read as a Wave64 size below the header, which is no chunk either.
        if (inPadding && wave64) return true;
        if (!sizeBeforeId) {
            uint64_t got;
            if (openingIdRead) {
                openingIdRead = false;
                std::memcpy(id, openingId, sizeof openingId);
                got = sizeof openingId + Read(id + sizeof openingId, 1, idSize - sizeof openingId);
            } else {
                got = Read(id, 1, idSize);
            }
            // A source that ends exactly where a header would start has simply
            // ended; writers often leave a container's size a little off.
            if (got == 0 || ((inPadding || caf) && got < idSize)) return true;
            if (got < idSize) {
                PrintLine("Not enough space in real file for new chunks!!");
                return false;
            }
        }
        uint64_t got = Read(field, 1, sizeFieldSize);
        if (got == 0 && sizeBeforeId) return true;
        if ((inPadding || caf) && got < sizeFieldSize) return true;
        if (got < sizeFieldSize) {
            PrintLine(sizeFieldSize == 4 ? "Tree Error2" : "Tree Error3");
            return false;
        }
        const ByteReader sizeField(field, sizeFieldSize);
        uint64_t size;
        if (sizeFieldSize == 4) size = swapSizes ? ByteSwap32(sizeField.U32(0)) : sizeField.U32(0);
        else size = swapSizes ? ByteSwap64(sizeField.U64(0)) : sizeField.U64(0);
        if (sizesFromDs64 && size == 0xFFFFFFFFu) size = Ds64Size(ByteReader(id, 4).U32(0));
        if (wave64) size -= header;
        // A CAF chunk still being written states -1: it runs to the end of the file.
        if (size == UINT64_MAX && caf)
            size = sourceLength > cursor + header ? sourceLength - cursor - header : 0;
        if (size >= static_cast<uint64_t>(INT64_MAX)) return false;
        const uint64_t stated = size;
        if (padToEven) size += size & 1;
        uint64_t used = header + size;
        // Wave64 writers pad every chunk to a multiple of 8 bytes, so the next header
        // lies at the next 8-byte boundary of the file; the node keeps its size.
        uint64_t gap = 0;
        if (wave64) gap = (8 - ((cursor + used) & 7)) & 7;
        used += gap;
        remaining = used >= static_cast<uint64_t>(remaining) ? 0 : remaining - static_cast<int64_t>(used);
        if (sizeBeforeId && Read(id, 1, idSize) < idSize) {
            if (inPadding) return true;
            PrintLine("Not enough space in real file for new chunks!!");
            return false;
        }
        // In RF64 and BW64 the form's own id opens the form.
        const bool container = IsContainerId(id) || (sizesFromDs64 && ByteReader(id, 4).U32(0) == formId);
        if (!container) {
            if (formId == FourCC("NSFE") && std::memcmp(id, "NEND", 4) == 0) return true;
            char name[5] = {};
            std::memcpy(name, id, 4);
            parentNode->AddChild(name, cursor, size)->statedSize = stated;
            if (!SkipForward(size + gap)) return false;
            // Pre-allocated recordings end in long runs of zeros, which read as empty
            // chunks 8 bytes apart: the first of a run stands for all of it.
            if (!wave64 && size == 0 && AllZero(id, idSize) && AllZero(field, sizeFieldSize) && remaining > 0) {
                const uint64_t left = static_cast<uint64_t>(remaining);
                const uint64_t skipped = SkipZeroHeaders((left + header - 1) / header) * header;
                remaining = skipped >= left ? 0 : remaining - static_cast<int64_t>(skipped);
            }
            int64_t pos = Tell();
            if (pos < 0) return false;
            cursor = static_cast<uint64_t>(pos);
        } else {
            uint8_t type[16] = {};
            if (typeSize > 0 && Read(type, 1, typeSize) < typeSize) {
                PrintLine("Tree Error4");
                return false;
            }
            char name[11] = {};
            std::memcpy(name, id, 4);
            name[4] = '(';
            static const uint8_t none[4] = {};
            std::memcpy(name + 5, std::memcmp(type, none, 4) == 0 ? reinterpret_cast<const uint8_t*>("NULL") : type, 4);
            name[9] = ')';
            IFFTreeNode* node = parentNode->AddChild(name, cursor, size);
            node->statedSize = stated;
            cursor += header + typeSize;
            // Each level recurses; a crafted file must not exhaust the stack.
            if (depth >= maxDepth) return false;
            ++depth;
            bool ok = ParseChunks(node, static_cast<int64_t>(size) - static_cast<int64_t>(typeSize));
            --depth;
            if (!ok) return false;
        }
    }
    return true;
}

// The "ds64" chunk that must follow the form header: its three sizes and as much of its table
// as both the chunk and the source hold. The source is left at its start.
bool IFFTree::ReadDs64() {
    constexpr uint64_t fixed = 28; // three 64-bit sizes and the table's length
    constexpr uint64_t entryBytes = 12;
    uint8_t head[12 + 8 + fixed];
    const bool whole = Read(head, 1, sizeof head) == sizeof head;
    const ByteReader r(head, sizeof head);
    const uint32_t chunkSize = r.U32(16);
    // Bytes past the source (a loaded image's zero tail) complete no field.
    if (!whole || sourceLength < sizeof head || std::memcmp(head + 12, "ds64", 4) != 0 || chunkSize < fixed) {
        Seek(0, 0);
        return false;
    }
    ds64RiffSize = r.U64(20);
    ds64DataSize = r.U64(28); // the sample count after it is not needed: frames follow the data size
    uint64_t entries = r.U32(44);
    uint64_t room = (chunkSize - fixed) / entryBytes;
    if (room > (sourceLength - sizeof head) / entryBytes) room = (sourceLength - sizeof head) / entryBytes;
    if (entries > room) entries = room;
    uint8_t block[entryBytes * 256];
    while (entries > 0) {
        const uint64_t want = entries < 256 ? entries : 256;
        const uint64_t got = Read(block, entryBytes, want);
        const ByteReader table(block, got * entryBytes);
        for (uint64_t i = 0; i < got; ++i)
            ds64Table.push_back({table.U32(i * entryBytes), 0, table.U64(i * entryBytes + 4)});
        if (got < want) break;
        entries -= got;
    }
    std::stable_sort(ds64Table.begin(), ds64Table.end(),
                     [](const Ds64Entry& a, const Ds64Entry& b) { return a.id < b.id; });
    Seek(0, 0);
    return true;
}

uint64_t IFFTree::Ds64Size(uint32_t id) {
    if (id == formId) return ds64RiffSize;
    if (id == FourCC("data")) return ds64DataSize;
    // Entries for one id serve its chunks in file order; a chunk the table does not
    // size keeps the size it states.
    const auto first = std::lower_bound(ds64Table.begin(), ds64Table.end(), id,
                                        [](const Ds64Entry& e, uint32_t key) { return e.id < key; });
    if (first == ds64Table.end() || first->id != id) return 0xFFFFFFFFu;
    const auto entry = first + first->taken;
    if (entry == ds64Table.end() || entry->id != id) return 0xFFFFFFFFu;
    ++first->taken;
    return entry->size;
}

uint8_t* IFFTree::GetChunkData(const IFFTreeNode* node) {
    if (!node) return nullptr;
    return GetData(PayloadStart(node), node->size);
}

uint64_t IFFTree::PayloadStart(const IFFTreeNode* node) const { return node->offset + idSize + sizeFieldSize; }

IFFTreeNode* IFFTree::Form() const {
    if (!root || root->children.empty()) return nullptr;
    return root->children.front().get();
}

uint64_t IFFTree::BytesHeld(uint64_t offset, uint64_t size) const {
    if (offset >= sourceLength) return 0;
    return size < sourceLength - offset ? size : sourceLength - offset;
}

const uint8_t* IFFTree::ReadInPlace(uint64_t elementSize, uint64_t count, uint64_t& elements) {
    elements = 0;
    if (!IsMemory() || !buffer || elementSize == 0) return nullptr;
    const uint64_t total = count > std::numeric_limits<uint64_t>::max() / elementSize
                               ? std::numeric_limits<uint64_t>::max()
                               : elementSize * count;
    const uint64_t at = bufferPos < bufferExtent ? bufferPos : bufferExtent;
    const uint64_t left = bufferExtent - at;
    const uint64_t take = total < left ? total : left;
    bufferPos += take;
    elements = take / elementSize;
    return buffer + at;
}

} // namespace taviro

std::unique_ptr<taviro::IFFTreeNode> MakeTreeNode() { return std::make_unique<taviro::IFFTreeNode>(); }

uint32_t ByteSwap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

uint64_t ByteSwap64(uint64_t v) {
    return (static_cast<uint64_t>(ByteSwap32(static_cast<uint32_t>(v))) << 32) | ByteSwap32(static_cast<uint32_t>(v >> 32));
}

void AlignedFreeAndNull(uint8_t** block) {
    if (block && *block) {
        _aligned_free(*block);
        *block = nullptr;
    }
}
