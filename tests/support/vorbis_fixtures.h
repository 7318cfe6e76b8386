// Ogg Vorbis streams made with libvorbis's own encoder, and libvorbisfile's plain decode of them
// to compare with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct VorbisSpec {
    int channels = 2;
    long rate = 44100;
    float quality = 0.1f;
    int serial = 1;
    // Comment fields, "NAME=value" each.
    std::vector<std::string> comments;
    // Audio packets per page, so that short streams have many pages; 0: as the encoder pages them.
    int packetsPerPage = 0;
};

// Encodes interleaved float frames into a whole Ogg Vorbis file.
std::vector<uint8_t> EncodeVorbis(const VorbisSpec& spec, const std::vector<float>& interleaved);

// Tones and a little noise on every channel, peaks well inside [-1, 1].
std::vector<float> VorbisSignal(uint64_t frames, int channels, uint32_t seed);

struct VorbisDecoded {
    int channels = 0;
    long rate = 0;
    int64_t total = -1; // ov_pcm_total of the first link
    std::vector<float> samples; // interleaved, the first link only
    bool ok = false;
};
VorbisDecoded DecodeVorbisReference(const std::vector<uint8_t>& file);

// Where each Ogg page starts in a file.
std::vector<size_t> OggPageOffsets(const std::vector<uint8_t>& file);

} // namespace testing_support
