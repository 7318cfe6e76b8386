#include "util/file_io.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/win32.h"

namespace {
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;
} // namespace

bool ReadFileToVector(const std::wstring& path, std::vector<uint8_t>& data) {
    File file(_wfopen(path.c_str(), L"rb"));
    if (!file) return false;
    if (_fseeki64(file.get(), 0, SEEK_END) != 0) return false;
    int64_t size = _ftelli64(file.get());
    if (size < 0 || _fseeki64(file.get(), 0, SEEK_SET) != 0) return false;
    const size_t n = static_cast<size_t>(size);
    if (data.capacity() < n) data.reserve(n); // exactly the size, no growth margin
    data.resize(n);
    size_t got = n ? std::fread(data.data(), 1, n, file.get()) : 0;
    return got == n;
}

uint8_t* ReadFileToBuffer(const std::wstring& path, uint64_t& size, uint64_t& padding) {
    size = 0;
    File file(_wfopen(path.c_str(), L"rb"));
    if (!file) return nullptr;
    _fseeki64(file.get(), 0, SEEK_END);
    int64_t end = _ftelli64(file.get());
    _fseeki64(file.get(), 0, SEEK_SET);
    if (end < 0) return nullptr;
    size = static_cast<uint64_t>(end);
    // A total beyond 64 bits (only from an absurd padding) gets no buffer.
    if (padding > UINT64_MAX - size - 15) return nullptr;
    const uint64_t total = (size + padding + 15) / 16 * 16;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(total)]());
    size_t got = size ? std::fread(buffer.get(), 1, static_cast<size_t>(size), file.get()) : 0;
    file.reset();
    if (got != size) return nullptr;
    padding = total - size;
    return buffer.release();
}

bool WriteBufferToFile(const std::wstring& path, const void* data, uint64_t size) {
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file) return false;
    size_t written = size ? std::fwrite(data, 1, static_cast<size_t>(size), file) : 0;
    std::fclose(file); // a failure only seen when flushing here does not change the answer
    return written == size;
}
