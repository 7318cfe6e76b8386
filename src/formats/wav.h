// RIFF WAVE and Wave64 reader: the common opener and the handle's operations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/handle.h"
#include "iff/iff_tree.h"

// The sub-format identifiers of the extensible header, compared field by field.
struct WaveGuid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
extern const WaveGuid waveSubformats[2]; // PCM, IEEE float

bool IsSameGuid(const WaveGuid& a, const WaveGuid& b);

// RIFF WAVE and Wave64 by path (stream, load or map), a RIFF WAVE image in memory the
// caller keeps, and a RIFF WAVE file object (owned from the call on).
Private* OpenWAVFromPath(const std::wstring& path, uint32_t flags);
Private* OpenWAVFromMemory(const std::wstring& path, void* buffer, uint64_t size);
Private* OpenWAVFromFile(taviro::VirtualFile* file);

// Takes the tree over: deleted on failure, the handle's context on success.
Private* OpenWAV(const std::wstring& path, std::unique_ptr<taviro::IFFTree> tree, IFFSourceMode mode,
                 uint32_t openMode);

uint64_t WAVReads(Private* h, int16_t* buffer, uint64_t frames);
uint64_t WAVReadsScrambled(Private* h, int16_t* buffer, uint64_t frames);
uint64_t WAVReadf(Private* h, float* buffer, uint64_t frames);
uint64_t WAVReadfScrambled(Private* h, float* buffer, uint64_t frames);
bool WAVSeek(Private* h, uint64_t frame);
int WAVClose(Private* h);
void WAVGetFormatInfo(Private* h, FormatInfo* info);
int WAVGetInstrument(Private* h, Instrument* instrument);
Section* WAVGetSections(Private* h, int64_t* count);
