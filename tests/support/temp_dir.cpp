#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/win32.h"

namespace fs = std::filesystem;

namespace testing_support {

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    auto base = fs::temp_directory_path();
    for (;;) {
        auto candidate = base / ("zelk-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            root_ = candidate.u8string();
            break;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(fs::u8path(root_), ec);
}

std::string TempDir::Path(const std::string& name) const { return (fs::u8path(root_) / fs::u8path(name)).u8string(); }

std::wstring TempDir::WPath(const std::string& name) const { return Widen(Path(name)); }

std::wstring TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(fs::u8path(Path(name)), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return WPath(name);
}

std::wstring TempDir::Write(const std::string& name, const std::string& bytes) const {
    return Write(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Through the platform's own conversion: the C++ library's wide paths depend on the locale on native.
std::wstring Widen(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
    return out;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(fs::u8path(path), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace testing_support
