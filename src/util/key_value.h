// Settings files: one key, a separator and a value per line.
#pragma once

#include <map>
#include <string>

// Adds or replaces the file's pairs (key and value trimmed); with skipComments a line whose very
// first character is '/' or '#' is ignored. False only when the file does not open.
bool ReadKeyValueFile(const std::wstring& path, std::map<std::string, std::string>& values, char separator,
                      bool skipComments);
