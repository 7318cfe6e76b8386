#include "support/flac_fixtures.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <cmath>
#include <cstring>
#include <random>

namespace testing_support {

namespace {

struct Sink {
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

FLAC__StreamEncoderWriteStatus SinkWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                         uint32_t, uint32_t, void* client) {
    auto* s = static_cast<Sink*>(client);
    if (s->position + bytes > s->bytes.size()) s->bytes.resize(s->position + bytes);
    std::memcpy(s->bytes.data() + s->position, buffer, bytes);
    s->position += bytes;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus SinkSeek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) {
    auto* s = static_cast<Sink*>(client);
    if (offset > s->bytes.size()) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    s->position = static_cast<size_t>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus SinkTell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) {
    *offset = static_cast<Sink*>(client)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

struct Source {
    const std::vector<uint8_t>* bytes;
    size_t position = 0;
    FlacDecoded* out;
};

FLAC__StreamDecoderReadStatus SourceRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                         void* client) {
    auto* s = static_cast<Source*>(client);
    size_t left = s->bytes->size() - s->position;
    if (left == 0) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    if (*bytes > left) *bytes = left;
    std::memcpy(buffer, s->bytes->data() + s->position, *bytes);
    s->position += *bytes;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus SourceWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                           const FLAC__int32* const buffer[], void* client) {
    auto* out = static_cast<Source*>(client)->out;
    for (unsigned i = 0; i < frame->header.blocksize; ++i)
        for (unsigned ch = 0; ch < frame->header.channels; ++ch) out->samples.push_back(buffer[ch][i]);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void SourceMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* client) {
    auto* out = static_cast<Source*>(client)->out;
    if (block->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    out->channels = block->data.stream_info.channels;
    out->bits = block->data.stream_info.bits_per_sample;
    out->totalSamples = block->data.stream_info.total_samples;
}

void SourceError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
    static_cast<Source*>(client)->out->ok = false;
}

} // namespace

std::vector<uint8_t> EncodeFlac(const FlacSpec& spec, const std::vector<int32_t>& interleaved) {
    FLAC__StreamEncoder* enc = FLAC__stream_encoder_new();
    if (!enc) return {};
    FLAC__stream_encoder_set_channels(enc, spec.channels);
    FLAC__stream_encoder_set_bits_per_sample(enc, spec.bits);
    FLAC__stream_encoder_set_sample_rate(enc, spec.rate);
    FLAC__stream_encoder_set_compression_level(enc, spec.level);
    FLAC__stream_encoder_set_blocksize(enc, spec.blocksize);
    FLAC__stream_encoder_set_streamable_subset(enc, false);
    std::vector<FLAC__StreamMetadata*> blocks;
    for (const FlacApplication& app : spec.applications) {
        FLAC__StreamMetadata* m = FLAC__metadata_object_new(FLAC__METADATA_TYPE_APPLICATION);
        std::memcpy(m->data.application.id, app.id.data(), 4);
        std::vector<uint8_t> copy = app.data;
        FLAC__metadata_object_application_set_data(m, copy.empty() ? nullptr : copy.data(),
                                                   static_cast<uint32_t>(copy.size()), true);
        blocks.push_back(m);
    }
    if (!blocks.empty()) FLAC__stream_encoder_set_metadata(enc, blocks.data(), static_cast<uint32_t>(blocks.size()));
    Sink sink;
    bool ok = FLAC__stream_encoder_init_stream(enc, SinkWrite, SinkSeek, SinkTell, nullptr, &sink) ==
              FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    const uint64_t frames = interleaved.size() / spec.channels;
    const uint64_t chunk = 8192;
    for (uint64_t done = 0; ok && done < frames; done += chunk) {
        uint64_t n = frames - done < chunk ? frames - done : chunk;
        ok = FLAC__stream_encoder_process_interleaved(enc, interleaved.data() + done * spec.channels,
                                                      static_cast<uint32_t>(n)) != 0;
    }
    ok = FLAC__stream_encoder_finish(enc) && ok;
    FLAC__stream_encoder_delete(enc);
    for (FLAC__StreamMetadata* m : blocks) FLAC__metadata_object_delete(m);
    return ok ? sink.bytes : std::vector<uint8_t>();
}

std::vector<int32_t> TestSignal(uint64_t frames, unsigned channels, unsigned bits, uint32_t seed) {
    std::mt19937 rng(seed);
    const double peak = std::ldexp(1.0, static_cast<int>(bits) - 1);
    const int32_t top = static_cast<int32_t>(peak - 1);
    const int32_t bottom = static_cast<int32_t>(-peak);
    std::uniform_real_distribution<double> noise(-0.1, 0.1);
    std::vector<int32_t> out(frames * channels);
    for (uint64_t i = 0; i < frames; ++i) {
        for (unsigned ch = 0; ch < channels; ++ch) {
            double t = static_cast<double>(i) / 44100.0;
            double v = 0.6 * std::sin(2 * 3.14159265358979 * (220.0 + 110.0 * ch) * t) + noise(rng);
            int32_t s = static_cast<int32_t>(std::lround(v * peak));
            if (i % 997 == 5) s = ch % 2 ? bottom : top;
            if (s > top) s = top;
            if (s < bottom) s = bottom;
            out[i * channels + ch] = s;
        }
    }
    return out;
}

FlacDecoded DecodeFlacReference(const std::vector<uint8_t>& file) {
    FlacDecoded out;
    FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
    if (!dec) return out;
    Source src{&file, 0, &out};
    out.ok = FLAC__stream_decoder_init_stream(dec, SourceRead, nullptr, nullptr, nullptr, nullptr, SourceWrite,
                                              SourceMetadata, SourceError,
                                              &src) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    if (out.ok) out.ok = FLAC__stream_decoder_process_until_end_of_stream(dec) && out.ok;
    FLAC__stream_decoder_finish(dec);
    FLAC__stream_decoder_delete(dec);
    return out;
}

void PatchStreamInfo(std::vector<uint8_t>& file, int channels, int64_t total) {
    // "fLaC", a 4-byte block header, then STREAMINFO; bytes 10..17 of it pack
    // the rate (20 bits), channels - 1 (3), bits - 1 (5) and the total (36).
    uint8_t* p = file.data() + 8 + 10;
    uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word = word << 8 | p[i];
    if (channels > 0) word = (word & ~(uint64_t{7} << 41)) | (static_cast<uint64_t>(channels - 1) << 41);
    if (total >= 0) word = (word & ~((uint64_t{1} << 36) - 1)) | static_cast<uint64_t>(total);
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(word);
        word >>= 8;
    }
}

std::vector<uint8_t> RiffChunk(const char* id, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out(id, id + 4);
    uint32_t size = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

size_t FirstFrameOffset(const std::vector<uint8_t>& file) {
    size_t at = 4;
    for (;;) {
        if (at + 4 > file.size()) return file.size();
        bool last = file[at] & 0x80;
        size_t length = static_cast<size_t>(file[at + 1]) << 16 | static_cast<size_t>(file[at + 2]) << 8 | file[at + 3];
        at += 4 + length;
        if (last) return at;
    }
}

} // namespace testing_support
