#include "util/lines.h"

#include <algorithm>
#include <memory>

#include "platform/win32.h"
#include "text/text.h"

namespace {

template <typename S>
void StripLineEnds(S& text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](auto c) { return c == 10 || c == 13; }), text.end());
}

// Runs action on every line of the text file; false when it does not open.
template <typename Action>
bool ForEachLine(FILE* file, Action action) {
    if (!file) return false;
    std::unique_ptr<FILE, int (*)(FILE*)> closer(file, std::fclose); // also when storing a line throws
    std::string line;
    while (GetLine(file, line)) action(line);
    return true;
}

} // namespace

void RemoveNewlines(std::string& text) { StripLineEnds(text); }

void RemoveNewlines(std::wstring& text) { StripLineEnds(text); }

bool SplitLines(const std::string& text, std::vector<std::string>& lines, bool skipEmpty) {
    lines.clear();
    if (text.empty()) return true;
    std::string current;
    current.reserve(text.size());
    auto endLine = [&] {
        if (!current.empty() || !skipEmpty) lines.push_back(current);
        current.clear();
    };
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c == '\n') {
            endLine();
        } else if (c == '\r') {
            if (i + 1 < n && text[i + 1] == '\n') ++i;
            endLine();
        } else if (!(c == '\0' && i + 1 == n)) {
            current += c;
        }
    }
    char last = text[n - 1];
    if (last != '\n' && last != '\r' && (!current.empty() || !skipEmpty)) lines.push_back(current);
    return !lines.empty();
}

bool GetLine(FILE* stream, std::string& line) {
    line.clear();
    for (;;) {
        int c = std::fgetc(stream);
        if (c == EOF) return !line.empty();
        if (c == '\n') return true;
        if (c == '\r') {
            int next = std::fgetc(stream);
            if (next != EOF && next != '\n') std::ungetc(next, stream);
            return true;
        }
        line += static_cast<char>(c);
    }
}

FILE* OpenTextFile(const std::wstring& path) { return _wfopen(path.c_str(), L"r"); }

bool ReadLinesWide(const std::wstring& path, std::vector<std::wstring>& lines) {
    return ForEachLine(OpenTextFile(path), [&](const std::string& line) { lines.push_back(Utf8ToWide(line)); });
}

bool ReadLinesNarrow(const std::wstring& path, std::vector<std::string>& lines) {
    return ForEachLine(OpenTextFile(path), [&](const std::string& line) { lines.push_back(line); });
}

bool ReadLinesToWideSet(const std::wstring& path, WideStringSet& lines) {
    return ForEachLine(OpenTextFile(path), [&](const std::string& line) { lines.insert(Utf8ToWide(line)); });
}

bool ReadWholeText(const std::wstring& path, std::string& text) {
    return ForEachLine(OpenTextFile(path), [&](const std::string& line) {
        text += line;
        text += '\n';
    });
}

bool ReadLinesNarrowPath(const std::string& path, std::vector<std::string>& lines) {
    // The C runtime reads a narrow path in the ANSI code page; so do we, then open it wide.
    std::wstring wide;
    if (!path.empty()) {
        int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
        if (n <= 0) return false;
        std::vector<wchar_t> buffer(static_cast<size_t>(n));
        if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, buffer.data(), n) <= 0) return false;
        wide.assign(buffer.data());
    }
    return ReadLinesNarrow(wide, lines);
}
