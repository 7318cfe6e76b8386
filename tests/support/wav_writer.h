// Builds RIFF WAVE and Wave64 files in memory for tests: chunk payloads, chunks,
// forms, and sample data of every stored width.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

void PutU16(Bytes& b, uint16_t v);
void PutU32(Bytes& b, uint32_t v);
void PutU64(Bytes& b, uint64_t v);
void PutText(Bytes& b, const std::string& text); // the characters, no NUL
Bytes Cat(std::initializer_list<Bytes> parts);

// Stored sample layouts the writer knows.
enum class Stored { U8, S16, S24, S32, Float };
unsigned BitsOf(Stored s);

// "fmt " payloads: the 16-byte plain header (tag 1 or 3 follows from the layout
// unless tag is given), and the 40-byte extensible header.
Bytes FmtPayload(Stored s, uint16_t channels, uint32_t rate = 44100);
Bytes FmtPayloadTag(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits);
Bytes FmtExtensiblePayload(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t validBits, bool isFloat);

Bytes CuePayload(const std::vector<uint32_t>& sampleOffsets); // identifiers 1, 2, ...
Bytes LablPayload(uint32_t id, const std::string& text, bool nul = true);
Bytes LtxtPayload(uint32_t id, uint32_t length);
struct Loop {
    uint32_t start, end, count;
};
Bytes SmplPayload(uint32_t unityNote, const std::vector<Loop>& loops);
Bytes InstPayload(int8_t detune, int8_t gain, uint8_t lowNote, uint8_t highNote, uint8_t lowVel, uint8_t highVel);
Bytes QvxnPayload(uint32_t method, uint32_t direction);

// A RIFF chunk: id, size, payload and the pad byte of an odd payload (unless pad is false).
// sizeField replaces the stored size when not -1.
Bytes Chunk(const std::string& id, const Bytes& payload, bool pad = true, int64_t sizeField = -1);
// A "LIST" chunk of the given type holding the given chunks.
Bytes List(const std::string& type, const std::vector<Bytes>& chunks, const std::string& id = "LIST");
// A whole RIFF file: "RIFF", size (the true size plus sizeDelta), form type, chunks.
Bytes Riff(const std::vector<Bytes>& chunks, int64_t sizeDelta = 0, const std::string& form = "WAVE");

// The same RIFF WAVE file as RF64 (or BW64): "ds64" comes first, and the form, "data" and the
// top-level chunks named in fromTable state 0xFFFFFFFF, taking their sizes from it (the named
// ones from its table, in file order).
Bytes ToRf64(const Bytes& riff, const std::string& id = "RF64", const std::vector<std::string>& fromTable = {});

// Wave64: chunk ids are 16-byte GUIDs built from a four-character name, sizes are
// 64-bit and count the 24-byte header, chunks are padded to 8 bytes.
Bytes W64Chunk(const std::string& id, const Bytes& payload);
// A Wave64 "list" chunk whose type GUID begins with type, holding Wave64 chunks.
Bytes W64List(const std::string& type, const std::vector<Bytes>& chunks);
// A whole Wave64 file; its size field counts the padding of the last chunk.
Bytes Wave64(const std::vector<Bytes>& chunks);

// Deterministic sample data of frames × channels samples covering the whole range
// (both extremes and zero come first).
Bytes SampleData(Stored s, uint16_t channels, uint32_t frames, uint32_t seed = 1);

// The common case: fmt, data and the extra chunks after them.
Bytes SimpleWav(Stored s, uint16_t channels, uint32_t frames, const std::vector<Bytes>& extra = {});

// Scrambles whole 32-bit words of sample data in place, as a writer of "qvxn" files does.
void ScrambleSampleData(Bytes& data, uint32_t method, uint32_t direction);

} // namespace testing_support
