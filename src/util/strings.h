// Splitting, replacing and small transforms of 8-bit and wide strings, unit by unit.
#pragma once

#include <string>
#include <vector>

// Appends the pieces between the occurrences of delimiter (n occurrences give n + 1 pieces); when
// the list is still empty afterwards, the whole text becomes its only piece.
void SplitString(const std::string& text, const std::string& delimiter, std::vector<std::string>& pieces);
void SplitWideString(const std::wstring& text, const std::wstring& delimiter, std::vector<std::wstring>& pieces);
// out may be text itself. Text brought in by to is never searched again.
void ReplaceAll(const std::string& text, std::string& out, const std::string& from, const std::string& to);
void ReplaceAllWide(const std::wstring& text, std::wstring& out, const std::wstring& from, const std::wstring& to);

// The transforms below take an input and an output that may be the same object.
void ToForwardSlashes(const std::string& input, std::string& output);
void ToForwardSlashes(const char* input, std::string& output);
void ToForwardSlashes(const std::wstring& input, std::wstring& output);

struct XmlEntity {
    char entity[8];
    char character[8];
};
extern const XmlEntity xmlEntities[5];
std::string XmlEscape(const std::string& text);

void TrimLeft(const std::string& input, std::string& output);  // spaces only
void TrimRight(const std::string& input, std::string& output); // spaces only
void Trim(const std::string& input, std::string& output);      // bytes 0 to 32, both ends

void ToLower(const std::string& input, std::string& output);
void ToLower(const std::wstring& input, std::wstring& output);
void ToUpper(const std::string& input, std::string& output);
void ToUpper(const std::wstring& input, std::wstring& output);

// In place, up to the terminator.
void CommaToPoint(char* text);
void ReplaceWithUnderscore(wchar_t character, wchar_t* text);
