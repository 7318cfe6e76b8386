// Readable files behind one interface, so readers need not know how a file is opened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace taviro {

class VirtualFile {
public:
    virtual ~VirtualFile();
    virtual bool IsOpen() = 0;
    virtual uint64_t Read(void* buffer, uint64_t bytes) = 0;
    virtual uint8_t ReadU8() = 0;
    virtual uint16_t ReadU16() = 0;
    virtual uint32_t ReadU32() = 0;
    virtual bool Skip(int64_t delta) = 0;
    virtual bool Seek(uint64_t position) = 0;
    virtual int64_t Tell() = 0;
    virtual uint64_t GetSize() = 0;
    virtual bool AlwaysTrue();
    // Lends the bytes at the position that are already in memory: whole units of unit bytes, at
    // most bytes of them, valid until the next call on the object; the position moves past them.
    // 0 when nothing can be lent: the caller reads instead.
    virtual uint64_t Lend(uint64_t bytes, uint64_t unit, const uint8_t** data);
    // How many bytes at the position are already in memory, so that lending up to that many
    // reads nothing.
    virtual uint64_t Held();

    std::wstring name;
};

// Over an operating-system file handle, opened for reading with read and write sharing.
// Every read reads what the file holds at that moment, past the size taken at open too.
// Reads under LargeRead are served from a read-ahead block, so that a reader walking
// headers or streaming in small pieces makes one system call per block; larger reads go
// straight to the caller's memory and give the block back, as does a seek or a skip, so
// the next read after one always reads the file. A run of small reads starts with a block
// of FirstAhead and grows it eightfold with each refill, up to AheadBytes while the reads
// stay under SmallRead and up to HeldBytes once they reach it: what the block serves was
// read at most one block ahead of the reader, and a handle opened and left, or read in
// pieces of SmallRead or more, holds little.
class NATIVEFile : public VirtualFile {
public:
    explicit NATIVEFile(const std::wstring& path);
    ~NATIVEFile() override;
    bool IsOpen() override;
    uint64_t Read(void* buffer, uint64_t bytes) override;
    uint8_t ReadU8() override;
    uint16_t ReadU16() override;
    uint32_t ReadU32() override;
    bool Skip(int64_t delta) override;
    bool Seek(uint64_t position) override;
    int64_t Tell() override;
    uint64_t GetSize() override;
    // From the read-ahead block, refilled first when it is used up and a read of bytes would
    // refill it; so lending and then reading the rest makes the same system calls as one read.
    uint64_t Lend(uint64_t bytes, uint64_t unit, const uint8_t** data) override;
    uint64_t Held() override;
    void Close();

    void* handle = nullptr;
    uint64_t size = 0;

    static constexpr uint64_t FirstAhead = 1024;
    static constexpr uint64_t SmallRead = 4 * 1024;
    static constexpr uint64_t AheadBytes = 64 * 1024;
    static constexpr uint64_t HeldBytes = 16 * 1024;
    static constexpr uint64_t LargeRead = 8 * 1024;

private:
    bool Refill(uint64_t bytes);
    uint64_t ReadDirect(uint8_t* out, uint64_t bytes);
    void GiveBack();
    void Forget();

    // ahead holds the file's bytes from aheadStart on, aheadLength of them; the
    // position is aheadStart + aheadPos, and the handle stands at aheadStart + aheadLength.
    // nextAhead is the size of the next refill, FirstAhead after a seek.
    std::unique_ptr<uint8_t[]> ahead;
    uint64_t aheadCapacity = 0;
    uint64_t aheadStart = 0;
    uint64_t aheadLength = 0;
    uint64_t aheadPos = 0;
    uint64_t nextAhead = FirstAhead;
};

// Over a C runtime stream.
class TAVFile : public VirtualFile {
public:
    explicit TAVFile(const std::wstring& path);
    explicit TAVFile(const char* utf8Path);
    ~TAVFile() override;
    bool IsOpen() override;
    uint64_t Read(void* buffer, uint64_t bytes) override;
    uint8_t ReadU8() override;
    uint16_t ReadU16() override;
    uint32_t ReadU32() override;
    bool Skip(int64_t delta) override;
    bool Seek(uint64_t position) override;
    int64_t Tell() override;
    uint64_t GetSize() override;
    void Close();

    FILE* file = nullptr;
    uint64_t size = 0;

private:
    void OpenPath(const std::wstring& path);
};

} // namespace taviro

// Position of a bare operating-system file handle; 0 when it cannot be read.
int64_t GetHandlePosition(void* handle);
