// Splitting wide paths ('\' and '/' both separate) and asking for a path's status.
#pragma once

#include <cstdint>
#include <string>

std::wstring GetExtension(const std::wstring& path);
std::wstring RemoveExtension(const std::wstring& path);
std::wstring GetDirectory(const std::wstring& path);
std::wstring GetFileName(const std::wstring& path);
void SanitizeFileName(std::wstring& text);
bool IsDirectory(const std::wstring& path);
bool IsDirectoryOrFile(const std::wstring& path, bool wantFile);
int64_t GetModificationTime(const std::wstring& path);
int64_t GetFileSizeByPath(const std::wstring& path);
