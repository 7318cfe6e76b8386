// FLAC reader: libFLAC's stream decoder driven one frame at a time over a file object.
#include <FLAC/stream_decoder.h>

#include <cstring>
#include <memory>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "formats/flac.h"
#include "io/byte_reader.h"
#include "io/virtual_file.h"

namespace {

struct FLACContext {
    Instrument instrument;
    FLAC__StreamDecoder* decoder;
    uint8_t errorFlag;
    taviro::VirtualFile* fileObject;
    uint64_t streamChannels;
    uint64_t maxFrameSize;
    uint64_t maxBlockSize;
    // A copy, not a pointer: libFLAC hands frames that live on its stack
    // (the frame it trims after a seek, the silence it pads gaps with).
    FLAC__FrameHeader currentFrame;
    const FLAC__int32* channelBuffers[2];
    uint64_t pendingSamples;
    uint64_t frameOffset;
    uint64_t totalSamples;
};

void ResetInstrument(Instrument* instrument) {
    std::memset(instrument, 0, sizeof *instrument);
    instrument->reserved0 = 1;
}

void ClearFrameState(FLACContext* c) {
    std::memset(&c->currentFrame, 0, sizeof c->currentFrame);
    c->channelBuffers[0] = nullptr;
    c->channelBuffers[1] = nullptr;
    c->pendingSamples = 0;
    c->frameOffset = 0;
}

FLACContext* ContextOf(void* clientData) {
    return static_cast<FLACContext*>(static_cast<Private*>(clientData)->context);
}

FLAC__StreamDecoderReadStatus FLACReadCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                               void* clientData) {
    FLACContext* c = ContextOf(clientData);
    if (c->errorFlag) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    *bytes = static_cast<size_t>(c->fileObject->Read(buffer, *bytes));
    return *bytes > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_ABORT;
}

FLAC__StreamDecoderSeekStatus FLACSeekCallback(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* clientData) {
    FLACContext* c = ContextOf(clientData);
    ClearFrameState(c);
    if (c->fileObject->Seek(offset)) return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    c->errorFlag = 1;
    return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus FLACTellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* clientData) {
    *offset = static_cast<FLAC__uint64>(ContextOf(clientData)->fileObject->Tell());
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus FLACLengthCallback(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                   void* clientData) {
    *length = ContextOf(clientData)->fileObject->GetSize();
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool FLACEofCallback(const FLAC__StreamDecoder*, void* clientData) {
    taviro::VirtualFile* file = ContextOf(clientData)->fileObject;
    uint64_t size = file->GetSize();
    return static_cast<uint64_t>(file->Tell()) == size;
}

FLAC__StreamDecoderWriteStatus FLACWriteCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const buffer[], void* clientData) {
    FLACContext* c = ContextOf(clientData);
    ClearFrameState(c);
    if (c->errorFlag) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    // The reads lay frames out by the stream's channel count; a frame that
    // disagrees cannot be delivered without reading arrays it did not supply.
    if (frame->header.channels != c->streamChannels || c->streamChannels > 2) {
        LogMessage(LogLevelError, "FLAC frame at sample %llu has %u channels, the stream %llu; decoding stopped.",
                   static_cast<unsigned long long>(frame->header.number.sample_number), frame->header.channels,
                   static_cast<unsigned long long>(c->streamChannels));
        c->errorFlag = 1;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    c->currentFrame = frame->header;
    c->pendingSamples = frame->header.blocksize;
    c->frameOffset = 0;
    c->channelBuffers[0] = buffer[0];
    c->channelBuffers[1] = frame->header.channels > 1 ? buffer[1] : nullptr;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// One RIFF chunk as it stood in a WAV file. A block too short for any field taken
// from its chunk is ignored whole, so an earlier block's values stay.
void TakeRiffChunk(Private* h, FLACContext* c, const uint8_t* data, uint64_t length) {
    const taviro::ByteReader r(data, length);
    if (!r.Has(0, 4)) return;
    if (std::memcmp(data, "smpl", 4) == 0) {
        if (!r.Has(36, 1)) return;
        const uint8_t loops = r.U8(36);
        if (loops != 0 && !r.Has(64, 4)) return;
        c->instrument.baseNote = r.S8(20);
        c->instrument.loopCount = loops;
        if (loops != 0) {
            InstrumentLoop& loop = c->instrument.loops[0];
            loop.start = r.U32(52);
            loop.end = r.U32(56);
            if (loop.end == 0) loop.end = static_cast<uint64_t>(h->info.frames);
            loop.count = r.U32(64);
        }
    } else if (std::memcmp(data, "inst", 4) == 0) {
        if (!r.Has(10, 1)) return;
        c->instrument.gain = r.S8(10);
    }
}

void FLACMetadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* clientData) {
    Private* h = static_cast<Private*>(clientData);
    FLACContext* c = ContextOf(clientData);
    if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
        const FLAC__StreamMetadata_StreamInfo& si = block->data.stream_info;
        h->info.channels = static_cast<int32_t>(si.channels);
        h->info.sampleRate = static_cast<int32_t>(si.sample_rate);
        h->info.frames = static_cast<int64_t>(si.total_samples);
        c->totalSamples = si.total_samples;
        c->maxBlockSize = si.max_blocksize;
        c->streamChannels = si.channels;
        c->maxFrameSize = si.max_framesize;
        h->info.format = 0;
        if (si.bits_per_sample == 8) h->info.format = SampleFormatS8;
        else if (si.bits_per_sample == 16) h->info.format = SampleFormatS16;
        else if (si.bits_per_sample == 24) h->info.format = SampleFormatS24;
    } else if (block->type == FLAC__METADATA_TYPE_APPLICATION) {
        if (std::memcmp(block->data.application.id, "riff", 4) != 0) return;
        uint64_t length = block->length >= 4 ? block->length - 4 : 0;
        TakeRiffChunk(h, c, block->data.application.data, length);
    }
}

void FLACErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* clientData) {
    FLACContext* c = ContextOf(clientData);
    // libFLAC may go on through bytes it already holds after the first error; each fault it finds is logged.
    const char* name = "FLAC__STREAM_DECODER_ERROR_STATUS_UNKNOWN";
    if (static_cast<unsigned>(status) <= FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA)
        name = FLAC__StreamDecoderErrorStatusString[status];
    LogMessage(LogLevelError, "%s", name);
    c->errorFlag = 1;
}

// States in which the decoder has stopped for good: no step or seek moves it again.
bool DecoderStopped(FLAC__StreamDecoderState state) {
    return state != FLAC__STREAM_DECODER_SEARCH_FOR_METADATA && state != FLAC__STREAM_DECODER_READ_METADATA &&
           state != FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC && state != FLAC__STREAM_DECODER_READ_FRAME &&
           state != FLAC__STREAM_DECODER_END_OF_STREAM;
}

// Drives the decoder one step. False when the read has to end with what it delivered.
bool DecodeStep(FLACContext* c) {
    if (DecoderStopped(FLAC__stream_decoder_get_state(c->decoder))) return false;
    bool ok = FLAC__stream_decoder_process_single(c->decoder) != 0;
    if (c->errorFlag) {
        ClearFrameState(c);
        return false;
    }
    if (c->pendingSamples > 0) return true;
    if (!ok) return false;
    FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(c->decoder);
    return state != FLAC__STREAM_DECODER_END_OF_STREAM && !DecoderStopped(state);
}

// The copy-out loops run four frames at a time where SSE2 is there (every x86-64
// target). Samples of a 16-bit frame fit in 16 bits (libFLAC checks), so the
// pack sees no value it would saturate; the shifts keep it a plain truncation anyway.
#if defined(__SSE2__) || defined(_M_X64)
inline __m128i Low16(__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); }
inline __m128i Load(const FLAC__int32* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
#endif

void CopyShorts(int16_t* out, const FLAC__int32* a, const FLAC__int32* b, uint64_t n) {
    uint64_t i = 0;
    if (!b) {
#if defined(__SSE2__) || defined(_M_X64)
        for (; i + 8 <= n; i += 8) {
            __m128i v = _mm_packs_epi32(Low16(Load(a + i)), Low16(Load(a + i + 4)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
        }
#endif
        for (; i < n; ++i) out[i] = static_cast<int16_t>(a[i]);
        return;
    }
#if defined(__SSE2__) || defined(_M_X64)
    for (; i + 4 <= n; i += 4) {
        __m128i l = Low16(Load(a + i)), r = Low16(Load(b + i));
        __m128i v = _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), v);
    }
#endif
    for (; i < n; ++i) {
        out[2 * i] = static_cast<int16_t>(a[i]);
        out[2 * i + 1] = static_cast<int16_t>(b[i]);
    }
}

void CopyFloats(float* out, const FLAC__int32* a, const FLAC__int32* b, uint64_t n, float scale) {
    uint64_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 k = _mm_set1_ps(scale);
#endif
    if (!b) {
#if defined(__SSE2__) || defined(_M_X64)
        for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(Load(a + i)), k));
#endif
        for (; i < n; ++i) out[i] = static_cast<float>(a[i]) * scale;
        return;
    }
#if defined(__SSE2__) || defined(_M_X64)
    for (; i + 4 <= n; i += 4) {
        __m128 l = _mm_mul_ps(_mm_cvtepi32_ps(Load(a + i)), k);
        __m128 r = _mm_mul_ps(_mm_cvtepi32_ps(Load(b + i)), k);
        _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(l, r));
    }
#endif
    for (; i < n; ++i) {
        out[2 * i] = static_cast<float>(a[i]) * scale;
        out[2 * i + 1] = static_cast<float>(b[i]) * scale;
    }
}

template <typename Sample>
uint64_t Deliver(FLACContext* c, Sample* buffer, uint64_t frames) {
    const uint64_t channels = c->streamChannels == 1 ? 1 : 2;
    uint64_t delivered = 0;
    while (delivered < frames) {
        if (c->pendingSamples == 0) {
            if (!DecodeStep(c)) return delivered;
            continue;
        }
        uint64_t n = frames - delivered < c->pendingSamples ? frames - delivered : c->pendingSamples;
        const unsigned bits = c->currentFrame.bits_per_sample;
        const FLAC__int32* a = c->channelBuffers[0] + c->frameOffset;
        const FLAC__int32* b = channels == 2 ? c->channelBuffers[1] + c->frameOffset : nullptr;
        Sample* out = buffer + delivered * channels;
        if constexpr (sizeof(Sample) == 2) {
            if (bits != 16) return delivered;
            CopyShorts(out, a, b, n);
        } else {
            if (bits == 16) CopyFloats(out, a, b, n, 1.0f / 32768.0f);
            else if (bits == 24) CopyFloats(out, a, b, n, 1.0f / 8388608.0f);
            else return delivered;
        }
        c->pendingSamples -= n;
        c->frameOffset += n;
        delivered += n;
    }
    return delivered;
}

uint64_t FLACDeliverShorts(FLACContext* c, int16_t* buffer, uint64_t frames) { return Deliver(c, buffer, frames); }

uint64_t FLACDeliverFloats(FLACContext* c, float* buffer, uint64_t frames) { return Deliver(c, buffer, frames); }

FLACContext* ReadableContext(Private* h, uint64_t frames) {
    if (!h || !h->context || frames == 0) return nullptr;
    auto* c = static_cast<FLACContext*>(h->context);
    return c->errorFlag ? nullptr : c;
}

uint64_t FLACReads(Private* h, int16_t* buffer, uint64_t frames) {
    FLACContext* c = ReadableContext(h, frames);
    return c ? FLACDeliverShorts(c, buffer, frames) : 0;
}

uint64_t FLACReadf(Private* h, float* buffer, uint64_t frames) {
    FLACContext* c = ReadableContext(h, frames);
    return c ? FLACDeliverFloats(c, buffer, frames) : 0;
}

bool FLACSeek(Private* h, uint64_t frame) {
    if (!h || !h->context) return false;
    auto* c = static_cast<FLACContext*>(h->context);
    ClearFrameState(c);
    if (c->errorFlag) return false;
    return FLAC__stream_decoder_seek_absolute(c->decoder, frame) != 0;
}

int FLACClose(Private* h) {
    if (!h || !h->context) return 0;
    auto* c = static_cast<FLACContext*>(h->context);
    if (c->decoder) {
        FLAC__stream_decoder_finish(c->decoder);
        FLAC__stream_decoder_delete(c->decoder);
    }
    delete c->fileObject;
    delete c;
    h->context = nullptr;
    return 1;
}

void FLACGetFormatInfo(Private* h, FormatInfo* info) {
    if (!h || !h->context) return;
    std::memcpy(info->formatName, "FLAC", 5);
    std::memcpy(info->encodingName, "IEEE", 5);
}

int FLACGetInstrument(Private* h, Instrument* instrument) {
    if (!h || !h->context) return 0;
    std::memcpy(instrument, &static_cast<FLACContext*>(h->context)->instrument, sizeof *instrument);
    return 1;
}

const ReaderOps flacOps = {FLACReads,        FLACReadf, FLACSeek, FLACClose, FLACGetFormatInfo,
                           FLACGetInstrument, nullptr,   nullptr,  nullptr,   nullptr};

} // namespace

Private* OpenFLAC(taviro::VirtualFile* file) {
    // The file object, then the state holding it, then the handle holding that: each
    // owned so that every way out of the open releases them through FLACClose.
    std::unique_ptr<taviro::VirtualFile> ownedFile(file);
    HandlePtr h = NewHandle(flacOps);
    auto* c = new FLACContext;
    std::memset(c, 0, sizeof *c);
    ResetInstrument(&c->instrument);
    c->fileObject = ownedFile.release();
    h->context = c;

    c->decoder = FLAC__stream_decoder_new();
    if (!c->decoder) return nullptr;
    FLAC__stream_decoder_set_metadata_respond_all(c->decoder);
    if (FLAC__stream_decoder_init_stream(c->decoder, FLACReadCallback, FLACSeekCallback, FLACTellCallback,
                                         FLACLengthCallback, FLACEofCallback, FLACWriteCallback,
                                         FLACMetadataCallback, FLACErrorCallback,
                                         h.get()) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return nullptr;
    FLAC__stream_decoder_process_until_end_of_metadata(c->decoder);

    h->info.sampleData = nullptr;
    h->info.multiChannel = 1;
    h->dataOffset = 0;
    if (h->info.channels == 1 || h->info.channels == 2) return h.release();
    return nullptr;
}
