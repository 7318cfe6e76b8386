// Scratch files for tests: a fresh directory removed at the end of the test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Narrow (UTF-8) and wide paths of a file inside the directory.
    std::string Path(const std::string& name) const;
    std::wstring WPath(const std::string& name) const;
    // Writes bytes to name and returns its wide path.
    std::wstring Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    std::wstring Write(const std::string& name, const std::string& bytes) const;
    const std::string& Root() const { return root_; }

private:
    std::string root_;
};

std::wstring Widen(const std::string& utf8);
std::vector<uint8_t> ReadAll(const std::string& path);

} // namespace testing_support
