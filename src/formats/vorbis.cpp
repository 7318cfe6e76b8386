// Ogg Vorbis reader: libvorbisfile decodes; the bytes come from the source the open mode chose.
#include "formats/vorbis.h"

#include <vorbis/vorbisfile.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "iff/iff_tree.h"
#include "io/byte_reader.h"
#include "io/virtual_file.h"

using taviro::IFFTree;

namespace {

struct VorbisContext {
    OggVorbis_File vf;
    bool decoderOpen = false;
    // A decoding error or a failed seek: the position is no longer known.
    bool dead = false;
    // libvorbisfile takes a failed read for the end of the stream; it is an error here.
    bool readFailed = false;
    // Only its byte access is used (no chunk walk): one source type for the file
    // object, the loaded image and the mapped view, which survives a file shrinking.
    std::unique_ptr<IFFTree> source;
    uint64_t sourceBytes = 0;
    uint64_t frames = 0;
    uint64_t channels = 0;
    Instrument instrument;

    ~VorbisContext() {
        if (decoderOpen) ov_clear(&vf);
    }
};

VorbisContext* ContextOf(Private* h) { return h ? static_cast<VorbisContext*>(h->context) : nullptr; }

// A loaded image is padded past the file's end: reads stop at the end the file had.
size_t SourceRead(void* to, size_t size, size_t count, void* data) {
    auto* c = static_cast<VorbisContext*>(data);
    errno = 0;
    if (size == 0 || count == 0) return 0;
    const int64_t at = c->source->Tell();
    if (at < 0) {
        c->readFailed = true;
        errno = EIO;
        return 0;
    }
    const uint64_t pos = static_cast<uint64_t>(at);
    const uint64_t left = pos < c->sourceBytes ? c->sourceBytes - pos : 0;
    uint64_t want = count > left / size ? left / size * size : static_cast<uint64_t>(count) * size;
    if (want == 0) return 0;
    const uint64_t got = c->source->Read(to, 1, want);
    // Short of the end the file had: it shrank or failed.
    if (got == 0) {
        c->readFailed = true;
        errno = EIO;
    }
    return static_cast<size_t>(got / size);
}

int SourceSeek(void* data, ogg_int64_t offset, int whence) {
    auto* c = static_cast<VorbisContext*>(data);
    int64_t base = 0;
    if (whence == SEEK_CUR) base = c->source->Tell();
    else if (whence == SEEK_END) base = static_cast<int64_t>(c->sourceBytes);
    else if (whence != SEEK_SET) return -1;
    if (base < 0 || (offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
    return c->source->Seek(base + offset, 0) ? 0 : -1;
}

long SourceTell(void* data) {
    const int64_t at = static_cast<VorbisContext*>(data)->source->Tell();
    return at < 0 || at > LONG_MAX ? -1 : static_cast<long>(at);
}

const ov_callbacks sourceCallbacks = {SourceRead, SourceSeek, nullptr, SourceTell};

// The first page: its 27-byte header, the segment table, then the first packet, which in a
// Vorbis stream is the identification header and starts a segment of at least its 7 bytes.
bool StartsVorbis(IFFTree* source) {
    uint8_t page[27 + 255 + 7];
    const uint64_t got = source->Read(page, 1, 27);
    if (got < 27) return false;
    const taviro::ByteReader head(page, 27);
    if (std::memcmp(page, "OggS", 4) != 0 || head.U8(4) != 0) return false;
    const uint64_t segments = head.U8(26);
    if (segments == 0 || source->Read(page + 27, 1, segments + 7) < segments + 7) return false;
    if (page[27] < 7) return false;
    return std::memcmp(page + 27 + segments, "\x01vorbis", 7) == 0;
}

// A comment's value as a frame number: decimal digits only.
bool ParseFrame(const char* text, uint64_t length, uint64_t& value) {
    if (length == 0 || length > 19) return false;
    value = 0;
    for (uint64_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    return true;
}

bool SameName(const char* a, uint64_t length, const char* name) {
    if (std::strlen(name) != length) return false;
    for (uint64_t i = 0; i < length; ++i) {
        char ch = a[i];
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        if (ch != name[i]) return false;
    }
    return true;
}

// LOOPSTART with LOOPLENGTH, or with LOOPEND (the first frame after the loop). The first of
// each name counts; a loop that does not lie inside the stream is none.
void TakeLoop(VorbisContext* c, const vorbis_comment* comments) {
    bool hasStart = false, hasLength = false, hasEnd = false;
    uint64_t start = 0, length = 0, end = 0;
    for (int i = 0; comments && i < comments->comments; ++i) {
        const char* text = comments->user_comments[i];
        const int size = comments->comment_lengths[i];
        if (!text || size <= 0) continue;
        const char* eq = static_cast<const char*>(std::memchr(text, '=', static_cast<size_t>(size)));
        if (!eq) continue;
        const uint64_t nameLength = static_cast<uint64_t>(eq - text);
        const char* value = eq + 1;
        const uint64_t valueLength = static_cast<uint64_t>(size) - nameLength - 1;
        uint64_t v;
        if (!ParseFrame(value, valueLength, v)) continue;
        if (!hasStart && SameName(text, nameLength, "LOOPSTART")) {
            start = v;
            hasStart = true;
        } else if (!hasLength && SameName(text, nameLength, "LOOPLENGTH")) {
            length = v;
            hasLength = true;
        } else if (!hasEnd && SameName(text, nameLength, "LOOPEND")) {
            end = v;
            hasEnd = true;
        }
    }
    if (!hasStart || (!hasLength && !hasEnd)) return;
    if (hasLength) {
        if (length == 0 || length > c->frames) return;
        end = start + length;
    }
    if (end <= start || end > c->frames) return;
    c->instrument.loopCount = 1;
    c->instrument.loops[0].start = start;
    c->instrument.loops[0].end = end - 1;
}

// x * 32768 rounded to nearest (ties to even), clipped; NaN becomes -32768 on either path.
inline int16_t ToShort(float x) {
    float v = x * 32768.0f;
    if (!(v >= -32768.0f)) v = -32768.0f;
    if (v > 32767.0f) v = 32767.0f;
    return static_cast<int16_t>(std::nearbyint(v));
}

#if defined(__SSE2__) || defined(_M_X64)
inline __m128i ToShorts4(const float* p) {
    const __m128 v = _mm_mul_ps(_mm_loadu_ps(p), _mm_set1_ps(32768.0f));
    return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f)));
}
#endif

void InterleaveFloats(float* out, float** pcm, uint64_t channels, uint64_t n) {
    if (channels == 1) {
        std::memcpy(out, pcm[0], static_cast<size_t>(n) * sizeof(float));
        return;
    }
    uint64_t i = 0;
    if (channels == 2) {
        const float* l = pcm[0];
        const float* r = pcm[1];
#if defined(__SSE2__) || defined(_M_X64)
        for (; i + 4 <= n; i += 4) {
            const __m128 a = _mm_loadu_ps(l + i), b = _mm_loadu_ps(r + i);
            _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(a, b));
            _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(a, b));
        }
#endif
        for (; i < n; ++i) {
            out[2 * i] = l[i];
            out[2 * i + 1] = r[i];
        }
        return;
    }
    for (uint64_t ch = 0; ch < channels; ++ch) {
        const float* src = pcm[ch];
        float* dst = out + ch;
        for (i = 0; i < n; ++i) dst[i * channels] = src[i];
    }
}

void InterleaveShorts(int16_t* out, float** pcm, uint64_t channels, uint64_t n) {
    uint64_t i = 0;
    if (channels == 1) {
        const float* m = pcm[0];
#if defined(__SSE2__) || defined(_M_X64)
        for (; i + 8 <= n; i += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(ToShorts4(m + i), ToShorts4(m + i + 4)));
#endif
        for (; i < n; ++i) out[i] = ToShort(m[i]);
        return;
    }
    if (channels == 2) {
        const float* l = pcm[0];
        const float* r = pcm[1];
#if defined(__SSE2__) || defined(_M_X64)
        for (; i + 4 <= n; i += 4) {
            const __m128i a = ToShorts4(l + i), b = ToShorts4(r + i);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i),
                             _mm_packs_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b)));
        }
#endif
        for (; i < n; ++i) {
            out[2 * i] = ToShort(l[i]);
            out[2 * i + 1] = ToShort(r[i]);
        }
        return;
    }
    for (uint64_t ch = 0; ch < channels; ++ch) {
        const float* src = pcm[ch];
        int16_t* dst = out + ch;
        for (i = 0; i < n; ++i) dst[i * channels] = ToShort(src[i]);
    }
}

template <typename Sample>
uint64_t Deliver(Private* h, Sample* buffer, uint64_t frames) {
    VorbisContext* c = ContextOf(h);
    if (!c || c->dead || frames == 0) return 0;
    const uint64_t left = h->position < c->frames ? c->frames - h->position : 0;
    const uint64_t want = frames < left ? frames : left;
    uint64_t delivered = 0;
    while (delivered < want) {
        float** pcm = nullptr;
        int link = 0;
        const uint64_t ask = want - delivered < 1u << 20 ? want - delivered : 1u << 20;
        const long got = ov_read_float(&c->vf, &pcm, static_cast<int>(ask), &link);
        if (got == OV_HOLE) {
            LogMessage(LogLevelNote, "Ogg Vorbis: data missing before frame %llu; decoding goes on.",
                       static_cast<unsigned long long>(h->position + delivered));
            continue;
        }
        if (got < 0) {
            LogMessage(LogLevelError, "Ogg Vorbis: decoding failed at frame %llu (%ld); decoding stopped.",
                       static_cast<unsigned long long>(h->position + delivered), got);
            c->dead = true;
            break;
        }
        if (c->readFailed) {
            LogMessage(LogLevelError, "Ogg Vorbis: reading the file failed at frame %llu; decoding stopped.",
                       static_cast<unsigned long long>(h->position + delivered));
            c->dead = true;
            break;
        }
        // The end, or the next logical stream, whose channels or rate may differ.
        if (got == 0 || link != 0) break;
        const uint64_t n = static_cast<uint64_t>(got) < ask ? static_cast<uint64_t>(got) : ask;
        Sample* out = buffer + delivered * c->channels;
        if constexpr (sizeof(Sample) == 2) InterleaveShorts(out, pcm, c->channels, n);
        else InterleaveFloats(out, pcm, c->channels, n);
        delivered += n;
    }
    h->position += delivered;
    return delivered;
}

uint64_t VorbisReads(Private* h, int16_t* buffer, uint64_t frames) { return Deliver(h, buffer, frames); }

uint64_t VorbisReadf(Private* h, float* buffer, uint64_t frames) { return Deliver(h, buffer, frames); }

// Any frame is accepted, as in the WAV reader; past the end reads deliver nothing.
bool VorbisSeek(Private* h, uint64_t frame) {
    VorbisContext* c = ContextOf(h);
    if (!c || c->dead) return false;
    const uint64_t at = frame < c->frames ? frame : c->frames;
    const int result = ov_pcm_seek(&c->vf, static_cast<ogg_int64_t>(at));
    if (result != 0 || c->readFailed) {
        LogMessage(LogLevelError, "Ogg Vorbis: seek to frame %llu failed (%d); decoding stopped.",
                   static_cast<unsigned long long>(at), result);
        c->dead = true;
        return false;
    }
    h->position = at;
    return true;
}

int VorbisClose(Private* h) {
    VorbisContext* c = ContextOf(h);
    if (!c) return 0;
    delete c;
    h->context = nullptr;
    return 1;
}

void VorbisGetFormatInfo(Private* h, FormatInfo* info) {
    if (!ContextOf(h) || !info) return;
    std::memcpy(info->formatName, "Ogg Vorbis", sizeof "Ogg Vorbis");
    std::memcpy(info->encodingName, "Vorbis", sizeof "Vorbis");
}

int VorbisGetInstrument(Private* h, Instrument* instrument) {
    VorbisContext* c = ContextOf(h);
    if (!c || !instrument) return 0;
    std::memcpy(instrument, &c->instrument, sizeof *instrument);
    return 1;
}

const ReaderOps vorbisOps = {VorbisReads,        VorbisReadf, VorbisSeek, VorbisClose, VorbisGetFormatInfo,
                             VorbisGetInstrument, nullptr,    nullptr,    nullptr,     nullptr};

// Takes the source over; it stands at its start. inMemory: the loaded image or the view.
Private* OpenSource(std::unique_ptr<IFFTree> source, bool inMemory) {
    if (!StartsVorbis(source.get()) || !source->Seek(0, 0)) return nullptr;
    HandlePtr h = NewHandle(vorbisOps);
    auto* c = new VorbisContext;
    h->context = c;
    std::memset(&c->instrument, 0, sizeof c->instrument);
    c->instrument.reserved0 = 1;
    c->sourceBytes = source->sourceLength;
    c->source = std::move(source);

    if (ov_open_callbacks(c, &c->vf, nullptr, 0, sourceCallbacks) != 0) return nullptr;
    c->decoderOpen = true;
    // libvorbisfile leaves a chained file open at the start of its last stream, not its first.
    if (ov_streams(&c->vf) > 1 && ov_pcm_seek(&c->vf, 0) != 0) return nullptr;
    if (c->readFailed) return nullptr;
    const vorbis_info* vi = ov_info(&c->vf, 0);
    const ogg_int64_t total = ov_pcm_total(&c->vf, 0);
    if (!vi || vi->channels < 1 || vi->rate < 1 || vi->rate > INT32_MAX || total < 0) return nullptr;
    c->frames = static_cast<uint64_t>(total);
    c->channels = static_cast<uint64_t>(vi->channels);
    TakeLoop(c, ov_comment(&c->vf, 0));

    h->info.frames = total;
    h->info.sampleRate = static_cast<int32_t>(vi->rate);
    h->info.channels = vi->channels;
    h->info.format = SampleFormatFloat;
    h->info.sampleData = nullptr;
    h->info.multiChannel = inMemory && vi->channels > 1 ? 1 : 0;
    return h.release();
}

} // namespace

Private* OpenVorbisFromFile(taviro::VirtualFile* file) {
    std::unique_ptr<taviro::VirtualFile> owned(file);
    std::unique_ptr<IFFTree> source(new IFFTree(file));
    owned.release();
    return OpenSource(std::move(source), false);
}

Private* OpenVorbisFromMemory(const void* data, uint64_t size) {
    return OpenSource(std::unique_ptr<IFFTree>(new IFFTree(const_cast<void*>(data), size)), true);
}

Private* OpenVorbis(const std::wstring& path, uint32_t flags) {
    const uint32_t mode = OpenModeOf(flags);
    if (mode == OpenModeLoad || mode == OpenModeMap) {
        std::unique_ptr<IFFTree> source(new IFFTree(path));
        if (!source->OpenSource(mode == OpenModeLoad ? IFFSourceMode::LoadedFile : IFFSourceMode::MappedFile))
            return nullptr;
        return OpenSource(std::move(source), true);
    }
    std::unique_ptr<taviro::NATIVEFile> file(new taviro::NATIVEFile(path));
    if (!file->IsOpen()) return nullptr;
    return OpenVorbisFromFile(file.release());
}
