#include "io/virtual_file.h"

#include <climits>
#include <cstring>
#include <new>

#include "io/paths.h"
#include "platform/win32.h"
#include "text/text.h"

namespace taviro {

VirtualFile::~VirtualFile() = default;
bool VirtualFile::AlwaysTrue() { return true; }
uint64_t VirtualFile::Lend(uint64_t, uint64_t, const uint8_t**) { return 0; }
uint64_t VirtualFile::Held() { return 0; }

NATIVEFile::NATIVEFile(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER s;
    if (!GetFileSizeEx(h, &s)) {
        CloseHandle(h);
        return;
    }
    handle = h;
    size = static_cast<uint64_t>(s.QuadPart);
}

NATIVEFile::~NATIVEFile() { Close(); }

void NATIVEFile::Close() {
    if (handle) {
        CloseHandle(handle);
        handle = nullptr;
    }
    ahead.reset();
    aheadCapacity = aheadStart = aheadLength = aheadPos = 0;
}

bool NATIVEFile::IsOpen() { return handle != nullptr; }

// One ReadFile into out at the handle's position, which the position then is; the block
// is spent.
uint64_t NATIVEFile::ReadDirect(uint8_t* out, uint64_t bytes) {
    DWORD got = 0;
    const BOOL ok = ReadFile(handle, out, static_cast<DWORD>(bytes), &got, nullptr);
    aheadStart += aheadLength + got;
    aheadLength = aheadPos = 0;
    return ok ? got : 0;
}

// Gives back the block, which the position leaves at its place; what was not yet read of it
// is dropped, so the caller then moves the handle or finds it where the block ended.
void NATIVEFile::GiveBack() {
    ahead.reset();
    aheadStart += aheadPos;
    aheadCapacity = aheadLength = aheadPos = 0;
}

// Reads the next block after what the block holds (which is all read) for a request of
// bytes (under LargeRead): the size the run of small reads has reached, or bytes when more,
// within the cap that the request's size sets. Nothing stops it at the size taken at open,
// as the file may have grown. False when the block cannot be had or the read failed with
// nothing read; the caller then reads directly.
bool NATIVEFile::Refill(uint64_t bytes) {
    const uint64_t cap = bytes < SmallRead ? AheadBytes : HeldBytes;
    uint64_t want = nextAhead < bytes ? bytes : nextAhead;
    if (want > cap) want = cap;
    if (aheadCapacity < want || aheadCapacity > cap) {
        GiveBack(); // all read
        ahead.reset(new (std::nothrow) uint8_t[want]);
        if (!ahead) return false;
        aheadCapacity = want;
    }
    const uint64_t at = aheadStart + aheadLength;
    DWORD got = 0;
    const BOOL ok = ReadFile(handle, ahead.get(), static_cast<DWORD>(want), &got, nullptr);
    aheadStart = at;
    aheadLength = got;
    aheadPos = 0;
    nextAhead = nextAhead < AheadBytes / 8 ? nextAhead * 8 : AheadBytes;
    return ok != 0 || got > 0;
}

uint64_t NATIVEFile::Read(void* buffer, uint64_t bytes) {
    if (!handle) return 0;
    // One call reads less than 4 GiB: the request is taken modulo 2^32.
    const uint64_t want = static_cast<DWORD>(bytes);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t done = aheadLength - aheadPos < want ? aheadLength - aheadPos : want;
    if (done) {
        std::memcpy(out, ahead.get() + aheadPos, static_cast<size_t>(done));
        aheadPos += done;
    }
    if (done == want) return done;
    const uint64_t rest = want - done;
    if (rest < LargeRead && Refill(rest)) {
        const uint64_t n = aheadLength < rest ? aheadLength : rest;
        if (n) std::memcpy(out + done, ahead.get(), static_cast<size_t>(n));
        aheadPos = n;
        return done + n;
    }
    // Reads this large make few system calls without the block.
    if (rest >= LargeRead) GiveBack();
    return done + ReadDirect(out + done, rest);
}

uint64_t NATIVEFile::Lend(uint64_t bytes, uint64_t unit, const uint8_t** data) {
    if (!handle || unit == 0) return 0;
    bytes = static_cast<DWORD>(bytes); // as in Read, so that lending and reading add up alike
    if (aheadPos == aheadLength) {
        if (bytes >= LargeRead || !Refill(bytes)) return 0;
    }
    uint64_t n = aheadLength - aheadPos < bytes ? aheadLength - aheadPos : bytes;
    n -= (unit & (unit - 1)) ? n % unit : n & (unit - 1); // a division only for odd widths
    if (n == 0) return 0;
    *data = ahead.get() + aheadPos;
    aheadPos += n;
    return n;
}

uint64_t NATIVEFile::Held() { return handle ? aheadLength - aheadPos : 0; }

uint8_t NATIVEFile::ReadU8() {
    uint8_t v = 0;
    Read(&v, 1);
    return v;
}

uint16_t NATIVEFile::ReadU16() {
    uint16_t v = 0;
    Read(&v, 2);
    return v;
}

uint32_t NATIVEFile::ReadU32() {
    uint32_t v = 0;
    Read(&v, 4);
    return v;
}

// After a seek the block is given back, even where the new position lies inside it, so
// that the next read sees what the file holds now; the run of small reads starts again.
void NATIVEFile::Forget() {
    GiveBack();
    nextAhead = FirstAhead;
}

// The handle stands after the buffered bytes: it moves by what was not yet read less.
bool NATIVEFile::Skip(int64_t delta) {
    if (!handle) return false;
    const uint64_t unread = aheadLength - aheadPos;
    int64_t fromHandle;
    if (__builtin_sub_overflow(delta, static_cast<int64_t>(unread), &fromHandle)) fromHandle = INT64_MIN;
    LARGE_INTEGER d, now;
    d.QuadPart = fromHandle;
    if (!SetFilePointerEx(handle, d, &now, FILE_CURRENT)) return false;
    Forget();
    aheadStart = static_cast<uint64_t>(now.QuadPart);
    return true;
}

bool NATIVEFile::Seek(uint64_t position) {
    if (!handle) return false;
    LARGE_INTEGER d;
    d.QuadPart = static_cast<LONGLONG>(position);
    if (!SetFilePointerEx(handle, d, nullptr, FILE_BEGIN)) return false;
    Forget();
    aheadStart = position;
    return true;
}

int64_t NATIVEFile::Tell() { return handle ? static_cast<int64_t>(aheadStart + aheadPos) : 0; }

uint64_t NATIVEFile::GetSize() { return size; }

TAVFile::TAVFile(const std::wstring& path) { OpenPath(path); }

TAVFile::TAVFile(const char* utf8Path) { OpenPath(Utf8CStringToWide(utf8Path)); }

void TAVFile::OpenPath(const std::wstring& path) {
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return;
    _fseeki64(f, 0, SEEK_END);
    int64_t end = _ftelli64(f);
    _fseeki64(f, 0, SEEK_SET);
    file = f;
    size = end > 0 ? static_cast<uint64_t>(end) : 0;
    name = GetFileName(path);
}

TAVFile::~TAVFile() { Close(); }

void TAVFile::Close() {
    if (file) {
        fclose(file);
        file = nullptr;
    }
}

bool TAVFile::IsOpen() { return file != nullptr; }

uint64_t TAVFile::Read(void* buffer, uint64_t bytes) { return file ? fread(buffer, 1, bytes, file) : 0; }

uint8_t TAVFile::ReadU8() {
    uint8_t v = 0;
    if (file) fread(&v, 1, 1, file);
    return v;
}

uint16_t TAVFile::ReadU16() {
    uint16_t v = 0;
    if (file) fread(&v, 2, 1, file);
    return v;
}

uint32_t TAVFile::ReadU32() {
    uint32_t v = 0;
    if (file) fread(&v, 4, 1, file);
    return v;
}

bool TAVFile::Skip(int64_t delta) { return file && _fseeki64(file, delta, SEEK_CUR) == 0; }

bool TAVFile::Seek(uint64_t position) {
    return file && _fseeki64(file, static_cast<int64_t>(position), SEEK_SET) == 0;
}

int64_t TAVFile::Tell() { return file ? _ftelli64(file) : -1; }

uint64_t TAVFile::GetSize() { return size; }

} // namespace taviro

int64_t GetHandlePosition(void* handle) {
    LARGE_INTEGER zero, pos;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(handle, zero, &pos, FILE_CURRENT)) return 0;
    return pos.QuadPart;
}
