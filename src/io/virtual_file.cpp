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

// Reads the next block after what the buffer holds. A block ends at the size taken
// at open when that comes first, so the last one needs no second call to find the
// end; past that size a whole block is asked for, as the file may have grown.
bool NATIVEFile::Refill() {
    if (!ahead) {
        uint64_t capacity = size < AheadBytes ? (size + 4095) & ~uint64_t(4095) : AheadBytes;
        if (capacity == 0) capacity = 4096;
        ahead.reset(new (std::nothrow) uint8_t[capacity]);
        if (!ahead) return false;
        aheadCapacity = capacity;
    }
    const uint64_t at = aheadStart + aheadLength;
    uint64_t want = aheadCapacity;
    if (at < size && size - at < want) want = size - at;
    DWORD got = 0;
    const BOOL ok = ReadFile(handle, ahead.get(), static_cast<DWORD>(want), &got, nullptr);
    aheadStart = at;
    aheadLength = got;
    aheadPos = 0;
    return ok != 0;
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
    if (rest >= AheadBytes || (ahead && rest >= aheadCapacity)) {
        DWORD got = 0;
        const BOOL ok = ReadFile(handle, out + done, static_cast<DWORD>(rest), &got, nullptr);
        aheadStart += aheadLength + got;
        aheadLength = aheadPos = 0;
        return ok ? done + got : done;
    }
    if (!Refill()) return done;
    const uint64_t n = aheadLength < rest ? aheadLength : rest;
    if (n) std::memcpy(out + done, ahead.get(), static_cast<size_t>(n));
    aheadPos = n;
    return done + n;
}

uint64_t NATIVEFile::Lend(uint64_t bytes, uint64_t unit, const uint8_t** data) {
    if (!handle || unit == 0) return 0;
    bytes = static_cast<DWORD>(bytes); // as in Read, so that lending and reading add up alike
    if (aheadPos == aheadLength) {
        if (bytes >= AheadBytes || (ahead && bytes >= aheadCapacity)) return 0;
        if (!Refill()) return 0;
    }
    uint64_t n = aheadLength - aheadPos < bytes ? aheadLength - aheadPos : bytes;
    n -= (unit & (unit - 1)) ? n % unit : n & (unit - 1); // a division only for odd widths
    if (n == 0) return 0;
    *data = ahead.get() + aheadPos;
    aheadPos += n;
    return n;
}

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

// Moves inside the buffer cost no system call. Otherwise the handle, which stands
// after the buffered bytes, is moved to the same target and the buffer dropped.
bool NATIVEFile::Skip(int64_t delta) {
    if (!handle) return false;
    const uint64_t unread = aheadLength - aheadPos;
    if (delta >= 0 ? static_cast<uint64_t>(delta) <= unread : static_cast<uint64_t>(-(delta + 1)) < aheadPos) {
        aheadPos += static_cast<uint64_t>(delta);
        return true;
    }
    int64_t fromHandle;
    if (__builtin_sub_overflow(delta, static_cast<int64_t>(unread), &fromHandle)) fromHandle = INT64_MIN;
    LARGE_INTEGER d, now;
    d.QuadPart = fromHandle;
    if (!SetFilePointerEx(handle, d, &now, FILE_CURRENT)) return false;
    aheadStart = static_cast<uint64_t>(now.QuadPart);
    aheadLength = aheadPos = 0;
    return true;
}

bool NATIVEFile::Seek(uint64_t position) {
    if (!handle) return false;
    if (position >= aheadStart && position - aheadStart <= aheadLength) {
        aheadPos = position - aheadStart;
        return true;
    }
    LARGE_INTEGER d;
    d.QuadPart = static_cast<LONGLONG>(position);
    if (!SetFilePointerEx(handle, d, nullptr, FILE_BEGIN)) return false;
    aheadStart = position;
    aheadLength = aheadPos = 0;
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
