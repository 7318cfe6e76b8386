// FLAC streams made with libFLAC's own encoder, and libFLAC's plain decode of
// them to compare with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct FlacApplication {
    std::string id; // 4 bytes
    std::vector<uint8_t> data;
};

struct FlacSpec {
    unsigned channels = 2;
    unsigned bits = 16;
    unsigned rate = 44100;
    unsigned blocksize = 1152;
    unsigned level = 5;
    std::vector<FlacApplication> applications;
};

// Encodes interleaved samples; the whole file, with STREAMINFO rewritten at the end.
std::vector<uint8_t> EncodeFlac(const FlacSpec& spec, const std::vector<int32_t>& interleaved);

// Deterministic noise over tones, with both extremes of the width in it.
std::vector<int32_t> TestSignal(uint64_t frames, unsigned channels, unsigned bits, uint32_t seed);

struct FlacDecoded {
    unsigned channels = 0;
    unsigned bits = 0;
    uint64_t totalSamples = 0;
    std::vector<int32_t> samples; // interleaved
    bool ok = false;
};
FlacDecoded DecodeFlacReference(const std::vector<uint8_t>& file);

// Rewrites STREAMINFO's channel count (when channels > 0) and total sample count
// (when total >= 0) in a file from EncodeFlac.
void PatchStreamInfo(std::vector<uint8_t>& file, int channels, int64_t total);

// A RIFF chunk as a WAV file holds it: id, little-endian size, payload.
std::vector<uint8_t> RiffChunk(const char* id, const std::vector<uint8_t>& payload);
// Offset of the first audio frame (just past the metadata blocks).
size_t FirstFrameOffset(const std::vector<uint8_t>& file);

} // namespace testing_support
