// Whole files to and from memory, in binary mode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// data becomes exactly the file's bytes; true when all were read.
bool ReadFileToVector(const std::wstring& path, std::vector<uint8_t>& data);
// A new[] buffer of the file followed by at least padding zero bytes, its length a multiple of 16;
// size receives the file size and padding the zero bytes actually there. Release with delete[].
uint8_t* ReadFileToBuffer(const std::wstring& path, uint64_t& size, uint64_t& padding);
// Creates or truncates path; true when all size bytes were written.
bool WriteBufferToFile(const std::wstring& path, const void* data, uint64_t size);
