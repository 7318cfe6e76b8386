#include "util/strings.h"

#include <cctype>
#include <cwctype>

namespace {

template <typename S>
void Split(const S& text, const S& delimiter, std::vector<S>& pieces) {
    const S copy = text; // text may be an element of pieces, which push_back can move
    const size_t length = delimiter.size();
    // An empty delimiter would match everywhere: taken as never found.
    size_t p = length ? copy.find(delimiter, 0) : S::npos;
    if (p != S::npos) {
        size_t start = 0;
        while (p != S::npos) {
            pieces.push_back(copy.substr(start, p - start));
            start = p + length;
            p = copy.find(delimiter, start);
        }
        pieces.push_back(copy.substr(start));
    }
    if (pieces.empty()) pieces.push_back(copy);
}

template <typename S>
void Replace(const S& text, S& out, const S& from, const S& to) {
    std::vector<S> pieces;
    Split(text, from, pieces);
    if (pieces.size() == 1) {
        out = text;
        return;
    }
    out = pieces[0];
    for (size_t i = 1; i < pieces.size(); ++i) {
        out += to;
        out += pieces[i];
    }
}

template <typename S>
S& Prepare(const S& input, S& output) {
    if (&input != &output) output = input;
    return output;
}

template <typename S>
void Slashes(const S& input, S& output) {
    for (auto& c : Prepare(input, output))
        if (c == '\\') c = '/';
}

} // namespace

void SplitString(const std::string& text, const std::string& delimiter, std::vector<std::string>& pieces) {
    Split(text, delimiter, pieces);
}

void SplitWideString(const std::wstring& text, const std::wstring& delimiter, std::vector<std::wstring>& pieces) {
    Split(text, delimiter, pieces);
}

void ReplaceAll(const std::string& text, std::string& out, const std::string& from, const std::string& to) {
    Replace(text, out, from, to);
}

void ReplaceAllWide(const std::wstring& text, std::wstring& out, const std::wstring& from, const std::wstring& to) {
    Replace(text, out, from, to);
}

void ToForwardSlashes(const std::string& input, std::string& output) { Slashes(input, output); }

void ToForwardSlashes(const char* input, std::string& output) {
    output = input ? input : "";
    Slashes(output, output);
}

void ToForwardSlashes(const std::wstring& input, std::wstring& output) { Slashes(input, output); }

const XmlEntity xmlEntities[5] = {
    {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"},
};

std::string XmlEscape(const std::string& text) {
    // The ampersand row runs first, so the entities brought in later are not escaped again.
    std::string result = text;
    for (const XmlEntity& row : xmlEntities) ReplaceAll(result, result, row.character, row.entity);
    return result;
}

void TrimLeft(const std::string& input, std::string& output) {
    std::string& s = Prepare(input, output);
    size_t n = 0;
    while (n < s.size() && s[n] == ' ') ++n;
    s.erase(0, n);
}

void TrimRight(const std::string& input, std::string& output) {
    std::string& s = Prepare(input, output);
    size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    s.resize(n);
}

void Trim(const std::string& input, std::string& output) {
    std::string& s = Prepare(input, output);
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    size_t first = 0;
    while (first < s.size() && blank(s[first])) ++first;
    s.erase(0, first);
    size_t n = s.size();
    while (n > 0 && blank(s[n - 1])) --n;
    s.resize(n);
}

void ToLower(const std::string& input, std::string& output) {
    for (char& c : Prepare(input, output)) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

void ToLower(const std::wstring& input, std::wstring& output) {
    for (wchar_t& c : Prepare(input, output)) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

void ToUpper(const std::string& input, std::string& output) {
    for (char& c : Prepare(input, output)) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void ToUpper(const std::wstring& input, std::wstring& output) {
    for (wchar_t& c : Prepare(input, output)) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}

void CommaToPoint(char* text) {
    if (!text) return;
    for (; *text; ++text)
        if (*text == ',') *text = '.';
}

void ReplaceWithUnderscore(wchar_t character, wchar_t* text) {
    // A NUL character would only match the terminator, which must stay.
    if (!text || character == L'\0') return;
    for (; *text; ++text)
        if (*text == character) *text = L'_';
}
