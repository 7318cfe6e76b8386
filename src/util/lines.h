// Texts as lines: a line ends at LF, CR or CR LF, and never holds a line-end character.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "util/wide_order.h"

void RemoveNewlines(std::string& text);
void RemoveNewlines(std::wstring& text);
// Empties lines first. True when lines is not empty afterwards, and for an empty text.
bool SplitLines(const std::string& text, std::vector<std::string>& lines, bool skipEmpty);
// One line from a stream; false only when the stream had no further character.
bool GetLine(FILE* stream, std::string& line);

// Text files, read in the C runtime's text mode. False when the file does not open; the output is
// only ever added to.
bool ReadLinesWide(const std::wstring& path, std::vector<std::wstring>& lines);
bool ReadLinesNarrow(const std::wstring& path, std::vector<std::string>& lines);
bool ReadLinesToWideSet(const std::wstring& path, WideStringSet& lines);
bool ReadWholeText(const std::wstring& path, std::string& text);
bool ReadLinesNarrowPath(const std::string& path, std::vector<std::string>& lines); // ANSI path

// Opens path for reading in text mode (CR LF read as LF, Ctrl-Z ends the input), shared.
FILE* OpenTextFile(const std::wstring& path);
