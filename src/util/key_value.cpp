#include "util/key_value.h"

#include <cstdio>
#include <memory>

#include "util/lines.h"
#include "util/strings.h"

bool ReadKeyValueFile(const std::wstring& path, std::map<std::string, std::string>& values, char separator,
                      bool skipComments) {
    FILE* file = OpenTextFile(path);
    if (!file) return false;
    std::unique_ptr<FILE, int (*)(FILE*)> closer(file, std::fclose);
    std::string line, key, value;
    line.reserve(256);
    while (GetLine(file, line)) {
        if (line.empty()) continue;
        if (skipComments && (line[0] == '/' || line[0] == '#')) continue;
        size_t at = line.find(separator);
        if (at == std::string::npos) continue;
        Trim(line.substr(0, at), key);
        Trim(line.substr(at + 1), value);
        values[key] = value;
    }
    return true;
}
