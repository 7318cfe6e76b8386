#include "io/virtual_file.h"

#include "io/paths.h"
#include "platform/win32.h"
#include "text/text.h"

namespace taviro {

VirtualFile::~VirtualFile() = default;
bool VirtualFile::AlwaysTrue() { return true; }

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
}

bool NATIVEFile::IsOpen() { return handle != nullptr; }

uint64_t NATIVEFile::Read(void* buffer, uint64_t bytes) {
    if (!handle) return 0;
    DWORD got = 0;
    if (!ReadFile(handle, buffer, static_cast<DWORD>(bytes), &got, nullptr)) return 0;
    return got;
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

bool NATIVEFile::Skip(int64_t delta) {
    if (!handle) return false;
    LARGE_INTEGER d;
    d.QuadPart = delta;
    return SetFilePointerEx(handle, d, nullptr, FILE_CURRENT) != 0;
}

bool NATIVEFile::Seek(uint64_t position) {
    if (!handle) return false;
    LARGE_INTEGER d;
    d.QuadPart = static_cast<LONGLONG>(position);
    return SetFilePointerEx(handle, d, nullptr, FILE_BEGIN) != 0;
}

int64_t NATIVEFile::Tell() { return handle ? GetHandlePosition(handle) : 0; }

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
