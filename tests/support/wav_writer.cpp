#include "support/wav_writer.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "formats/scrambler.h"

namespace testing_support {

void PutU16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(Bytes& b, uint32_t v) {
    PutU16(b, static_cast<uint16_t>(v));
    PutU16(b, static_cast<uint16_t>(v >> 16));
}

void PutU64(Bytes& b, uint64_t v) {
    PutU32(b, static_cast<uint32_t>(v));
    PutU32(b, static_cast<uint32_t>(v >> 32));
}

void PutText(Bytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

unsigned BitsOf(Stored s) {
    switch (s) {
    case Stored::U8: return 8;
    case Stored::S16: return 16;
    case Stored::S24: return 24;
    default: return 32;
    }
}

Bytes FmtPayloadTag(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    Bytes b;
    const uint16_t align = static_cast<uint16_t>(channels * (bits / 8));
    PutU16(b, tag);
    PutU16(b, channels);
    PutU32(b, rate);
    PutU32(b, rate * align);
    PutU16(b, align);
    PutU16(b, bits);
    return b;
}

Bytes FmtPayload(Stored s, uint16_t channels, uint32_t rate) {
    return FmtPayloadTag(s == Stored::Float ? 3 : 1, channels, rate, static_cast<uint16_t>(BitsOf(s)));
}

Bytes FmtExtensiblePayload(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t validBits, bool isFloat) {
    Bytes b = FmtPayloadTag(0xFFFE, channels, rate, bits);
    PutU16(b, 22);
    PutU16(b, validBits);
    PutU32(b, channels == 1 ? 0x4u : 0x3u);
    // {0000000x-0000-0010-8000-00AA00389B71}
    PutU32(b, isFloat ? 3 : 1);
    PutU16(b, 0);
    PutU16(b, 0x10);
    const uint8_t tail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.insert(b.end(), tail, tail + 8);
    return b;
}

Bytes CuePayload(const std::vector<uint32_t>& sampleOffsets) {
    Bytes b;
    PutU32(b, static_cast<uint32_t>(sampleOffsets.size()));
    uint32_t id = 1;
    for (uint32_t offset : sampleOffsets) {
        PutU32(b, id++);
        PutU32(b, offset); // play order position
        PutText(b, "data");
        PutU32(b, 0);
        PutU32(b, 0);
        PutU32(b, offset);
    }
    return b;
}

Bytes LablPayload(uint32_t id, const std::string& text, bool nul) {
    Bytes b;
    PutU32(b, id);
    PutText(b, text);
    if (nul) b.push_back(0);
    return b;
}

Bytes LtxtPayload(uint32_t id, uint32_t length) {
    Bytes b;
    PutU32(b, id);
    PutU32(b, length);
    PutText(b, "rgn ");
    PutU16(b, 0);
    PutU16(b, 0);
    PutU16(b, 0);
    PutU16(b, 0);
    return b;
}

Bytes SmplPayload(uint32_t unityNote, const std::vector<Loop>& loops) {
    Bytes b;
    PutU32(b, 0);         // manufacturer
    PutU32(b, 0);         // product
    PutU32(b, 22675);     // sample period
    PutU32(b, unityNote); // MIDI unity note
    PutU32(b, 0);         // pitch fraction
    PutU32(b, 0);         // SMPTE format
    PutU32(b, 0);         // SMPTE offset
    PutU32(b, static_cast<uint32_t>(loops.size()));
    PutU32(b, 0); // sampler data
    uint32_t id = 0;
    for (const Loop& l : loops) {
        PutU32(b, id++);
        PutU32(b, 0); // type
        PutU32(b, l.start);
        PutU32(b, l.end);
        PutU32(b, 0); // fraction
        PutU32(b, l.count);
    }
    return b;
}

Bytes InstPayload(int8_t detune, int8_t gain, uint8_t lowNote, uint8_t highNote, uint8_t lowVel, uint8_t highVel) {
    return Bytes{60,
                 static_cast<uint8_t>(detune),
                 static_cast<uint8_t>(gain),
                 lowNote,
                 highNote,
                 lowVel,
                 highVel};
}

Bytes QvxnPayload(uint32_t method, uint32_t direction) {
    Bytes b;
    PutU32(b, method);
    PutU32(b, 0);
    PutU32(b, direction);
    PutU32(b, 0);
    return b;
}

Bytes Chunk(const std::string& id, const Bytes& payload, bool pad, int64_t sizeField) {
    Bytes b;
    PutText(b, id.substr(0, 4));
    PutU32(b, sizeField < 0 ? static_cast<uint32_t>(payload.size()) : static_cast<uint32_t>(sizeField));
    b.insert(b.end(), payload.begin(), payload.end());
    if (pad && (payload.size() & 1)) b.push_back(0);
    return b;
}

Bytes List(const std::string& type, const std::vector<Bytes>& chunks, const std::string& id) {
    Bytes payload;
    PutText(payload, type);
    for (const Bytes& c : chunks) payload.insert(payload.end(), c.begin(), c.end());
    return Chunk(id, payload);
}

Bytes Riff(const std::vector<Bytes>& chunks, int64_t sizeDelta, const std::string& form) {
    Bytes body;
    PutText(body, form);
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    PutText(b, "RIFF");
    PutU32(b, static_cast<uint32_t>(static_cast<int64_t>(body.size()) + sizeDelta));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes ToRf64(const Bytes& riff, const std::string& id, const std::vector<std::string>& fromTable) {
    auto u32At = [&riff](size_t at) {
        return static_cast<uint32_t>(riff[at] | riff[at + 1] << 8 | riff[at + 2] << 16 | riff[at + 3] << 24);
    };
    Bytes chunks, table;
    uint64_t dataSize = 0;
    uint32_t entries = 0;
    for (size_t at = 12; at + 8 <= riff.size();) {
        const std::string name(riff.begin() + static_cast<long>(at), riff.begin() + static_cast<long>(at) + 4);
        const uint32_t size = u32At(at + 4);
        const size_t end = std::min(riff.size(), at + 8 + size + (size & 1));
        Bytes chunk(riff.begin() + static_cast<long>(at), riff.begin() + static_cast<long>(end));
        const bool listed = std::find(fromTable.begin(), fromTable.end(), name) != fromTable.end();
        if (name == "data") dataSize = size;
        if (listed) {
            PutText(table, name);
            PutU64(table, size);
            ++entries;
        }
        if (name == "data" || listed)
            for (int i = 4; i < 8; ++i) chunk[static_cast<size_t>(i)] = 0xFF;
        chunks.insert(chunks.end(), chunk.begin(), chunk.end());
        at = end;
    }
    Bytes ds64;
    PutU64(ds64, 0); // the form's size, once known
    PutU64(ds64, dataSize);
    PutU64(ds64, 0);
    PutU32(ds64, entries);
    ds64.insert(ds64.end(), table.begin(), table.end());
    Bytes b;
    PutText(b, id);
    PutU32(b, 0xFFFFFFFFu);
    PutText(b, "WAVE");
    const Bytes ds64Chunk = Chunk("ds64", ds64);
    b.insert(b.end(), ds64Chunk.begin(), ds64Chunk.end());
    b.insert(b.end(), chunks.begin(), chunks.end());
    const uint64_t formSize = b.size() - 8;
    for (int i = 0; i < 8; ++i) b[20 + static_cast<size_t>(i)] = static_cast<uint8_t>(formSize >> (8 * i));
    return b;
}

namespace {

// The riff GUID differs from the others, which share one tail.
void PutW64Id(Bytes& b, const std::string& id) {
    PutText(b, id.substr(0, 4));
    if (id == "riff") {
        const uint8_t tail[12] = {0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
        b.insert(b.end(), tail, tail + 12);
    } else {
        const uint8_t tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
        b.insert(b.end(), tail, tail + 12);
    }
}

} // namespace

Bytes W64Chunk(const std::string& id, const Bytes& payload) {
    Bytes b;
    PutW64Id(b, id);
    PutU64(b, payload.size() + 24);
    b.insert(b.end(), payload.begin(), payload.end());
    while (b.size() % 8) b.push_back(0);
    return b;
}

Bytes W64List(const std::string& type, const std::vector<Bytes>& chunks) {
    Bytes payload;
    PutW64Id(payload, type);
    for (const Bytes& c : chunks) payload.insert(payload.end(), c.begin(), c.end());
    return W64Chunk("list", payload);
}

Bytes Wave64(const std::vector<Bytes>& chunks) {
    Bytes body;
    PutW64Id(body, "wave");
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    PutW64Id(b, "riff");
    PutU64(b, body.size() + 24);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes SampleData(Stored s, uint16_t channels, uint32_t frames, uint32_t seed) {
    std::mt19937 rng(seed);
    const uint64_t n = static_cast<uint64_t>(channels) * frames;
    Bytes b;
    b.reserve(n * BitsOf(s) / 8);
    for (uint64_t i = 0; i < n; ++i) {
        const uint32_t r = rng();
        switch (s) {
        case Stored::U8: b.push_back(i == 0 ? 255 : i == 1 ? 0 : i == 2 ? 128 : static_cast<uint8_t>(r)); break;
        case Stored::S16:
            PutU16(b, i == 0 ? 0x7FFF : i == 1 ? 0x8000 : i == 2 ? 0 : static_cast<uint16_t>(r));
            break;
        case Stored::S24: {
            const uint32_t v = i == 0 ? 0x7FFFFF : i == 1 ? 0x800000 : i == 2 ? 0 : (r & 0xFFFFFF);
            b.push_back(static_cast<uint8_t>(v));
            b.push_back(static_cast<uint8_t>(v >> 8));
            b.push_back(static_cast<uint8_t>(v >> 16));
            break;
        }
        case Stored::S32: PutU32(b, i == 0 ? 0x7FFFFFFF : i == 1 ? 0x80000000u : i == 2 ? 0 : r); break;
        case Stored::Float: {
            const float f = i == 0 ? 1.0f : i == 1 ? -1.0f : i == 2 ? 0.0f
                                                             : static_cast<float>(static_cast<int32_t>(r)) / 2147483648.0f;
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            PutU32(b, bits);
            break;
        }
        }
    }
    return b;
}

Bytes SimpleWav(Stored s, uint16_t channels, uint32_t frames, const std::vector<Bytes>& extra) {
    std::vector<Bytes> chunks = {Chunk("fmt ", FmtPayload(s, channels)),
                                 Chunk("data", SampleData(s, channels, frames))};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    return Riff(chunks);
}

void ScrambleSampleData(Bytes& data, uint32_t method, uint32_t direction) {
    ScrambleState state;
    std::memset(&state, 0, sizeof state);
    state.method = method;
    state.direction = direction;
    for (size_t i = 0; i + 4 <= data.size(); i += 4) {
        uint32_t w;
        std::memcpy(&w, &data[i], 4);
        w = scrambleMethods[method](&state, w);
        std::memcpy(&data[i], &w, 4);
    }
}

} // namespace testing_support
