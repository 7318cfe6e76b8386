// Breadth-first walks of a directory tree through the platform's directory search.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/wide_order.h"

// Paths are formed as start + "\" + name + ...; nothing is normalised. The walks only insert into
// the caller's set, never enter a directory whose name begins with '.', and never enter directory
// links. A non-zero *abortFlag (read anew at every test) stops the walk.
void ListFiles(const std::wstring& start, const std::wstring& pattern, WideStringSet& result,
               uint64_t unused, const uint32_t* abortFlag);
void ListFilesEx(const std::wstring& start, const std::vector<std::wstring>& patterns,
                 WideStringSet& result, const uint32_t* abortFlag);
// Inserts every walked directory that holds an entry whose name begins with '.' ("." normally).
void ListDirectories(const std::wstring& start, WideStringSet& result, const uint32_t* abortFlag);
// Sum of the sizes of every file that ListFiles finds with "*.*".
uint64_t GetDirectorySize(const std::wstring& start);
int DirectoryScanStub();
