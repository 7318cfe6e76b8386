// The media runtime on native: WMCreateSyncReader and WMCreateEditor over FFmpeg, answering
// as the Windows Media Format runtime answers the Windows Media reader.
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include "platform/wmsdk.h"

#define ZELK_RUNTIME_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int64_t UnitsPerSecond = 10000000; // 100-ns units
constexpr int MaxFramesPerBuffer = 4096;     // decoded buffers are cut to this many frames
constexpr double SeekPrerollSeconds = 0.5;   // decoded and dropped before a seek target

// Reference counting shared by every object here.
template <class Base>
class RefCounted : public Base {
public:
    virtual ~RefCounted() = default;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

private:
    std::atomic<ULONG> refs_{1};
};

// What the Windows Media runtime reads: ASF (WMA, WMV) and MP3 files.
bool IsRuntimeFormat(const AVFormatContext* format) {
    const char* name = format->iformat ? format->iformat->name : "";
    return std::strcmp(name, "asf") == 0 || std::strcmp(name, "asf_o") == 0 || std::strcmp(name, "mp3") == 0;
}

std::string WideToUtf8Path(const WCHAR* path) {
    std::string out;
    for (; *path; ++path) {
        uint32_t c = static_cast<uint32_t>(*path);
        if (c == '\\') c = '/';
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring Utf8ToWide(const char* text) {
    std::wstring out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        uint32_t c = *p++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more) c &= 0x3F >> more;
        for (; more > 0 && (*p & 0xC0) == 0x80; --more) c = c << 6 | (*p++ & 0x3F);
        out += static_cast<wchar_t>(more ? 0xFFFD : c);
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Buffers and media types

class SampleBuffer : public RefCounted<INSSBuffer> {
public:
    explicit SampleBuffer(std::vector<uint8_t> data) : data_(std::move(data)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (wmguid::Same(riid, wmguid::IID_IUnknown) || wmguid::Same(riid, wmguid::IID_INSSBuffer)) {
            *out = static_cast<INSSBuffer*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetLength(DWORD* length) override {
        if (!length) return E_POINTER;
        *length = static_cast<DWORD>(data_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetLength(DWORD length) override {
        if (length > data_.capacity()) return E_INVALIDARG;
        data_.resize(length);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* length) override {
        if (!length) return E_POINTER;
        *length = static_cast<DWORD>(data_.capacity());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** buffer) override {
        if (!buffer) return E_POINTER;
        *buffer = data_.data();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBufferAndLength(BYTE** buffer, DWORD* length) override {
        if (!buffer || !length) return E_POINTER;
        *buffer = data_.data();
        *length = static_cast<DWORD>(data_.size());
        return S_OK;
    }

private:
    std::vector<uint8_t> data_;
};

struct MediaType {
    GUID major{};
    GUID subtype{};
    GUID formatType{};
    bool fixedSize = false;
    ULONG sampleSize = 0;
    std::vector<uint8_t> format;

    HRESULT Fill(WM_MEDIA_TYPE* type, DWORD* size) const {
        if (!size) return E_POINTER;
        DWORD needed = static_cast<DWORD>(sizeof(WM_MEDIA_TYPE) + format.size());
        if (!type) {
            *size = needed;
            return S_OK;
        }
        if (*size < needed) {
            *size = needed;
            return ASF_E_BUFFERTOOSMALL;
        }
        std::memset(type, 0, sizeof *type);
        type->majortype = major;
        type->subtype = subtype;
        type->bFixedSizeSamples = fixedSize ? TRUE : FALSE;
        type->bTemporalCompression = fixedSize ? FALSE : TRUE;
        type->lSampleSize = sampleSize;
        type->formattype = formatType;
        type->cbFormat = static_cast<ULONG>(format.size());
        type->pbFormat = format.empty() ? nullptr : reinterpret_cast<BYTE*>(type) + sizeof(WM_MEDIA_TYPE);
        if (!format.empty()) std::memcpy(type->pbFormat, format.data(), format.size());
        *size = needed;
        return S_OK;
    }
};

class OutputProps : public RefCounted<IWMOutputMediaProps> {
public:
    explicit OutputProps(MediaType type) : type_(std::move(type)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (wmguid::Same(riid, wmguid::IID_IUnknown) || wmguid::Same(riid, wmguid::IID_IWMMediaProps) ||
            wmguid::Same(riid, wmguid::IID_IWMOutputMediaProps)) {
            *out = static_cast<IWMOutputMediaProps*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetType(GUID* type) override {
        if (!type) return E_POINTER;
        *type = type_.major;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override { return type_.Fill(type, size); }
    HRESULT STDMETHODCALLTYPE SetMediaType(WM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStreamGroupName(WCHAR*, WORD* length) override {
        if (length) *length = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionName(WCHAR*, WORD* length) override {
        if (length) *length = 0;
        return S_OK;
    }

private:
    MediaType type_;
};

class StreamConfig : public IWMStreamConfig, public IWMMediaProps {
public:
    StreamConfig(WORD number, MediaType type, DWORD bitrate) : number_(number), type_(std::move(type)), bitrate_(bitrate) {}
    virtual ~StreamConfig() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (wmguid::Same(riid, wmguid::IID_IUnknown) || wmguid::Same(riid, wmguid::IID_IWMStreamConfig)) {
            *out = static_cast<IWMStreamConfig*>(this);
        } else if (wmguid::Same(riid, wmguid::IID_IWMMediaProps)) {
            *out = static_cast<IWMMediaProps*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE GetStreamType(GUID* type) override {
        if (!type) return E_POINTER;
        *type = type_.major;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStreamNumber(WORD* number) override {
        if (!number) return E_POINTER;
        *number = number_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetStreamNumber(WORD number) override {
        number_ = number;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStreamName(WCHAR*, WORD* length) override {
        if (length) *length = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetStreamName(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConnectionName(WCHAR*, WORD* length) override {
        if (length) *length = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetConnectionName(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBitrate(DWORD* bitrate) override {
        if (!bitrate) return E_POINTER;
        *bitrate = bitrate_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetBitrate(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBufferWindow(DWORD* window) override {
        if (!window) return E_POINTER;
        *window = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetBufferWindow(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetType(GUID* type) override { return GetStreamType(type); }
    HRESULT STDMETHODCALLTYPE GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override { return type_.Fill(type, size); }
    HRESULT STDMETHODCALLTYPE SetMediaType(WM_MEDIA_TYPE*) override { return E_NOTIMPL; }

private:
    std::atomic<ULONG> refs_{1};
    WORD number_;
    MediaType type_;
    DWORD bitrate_;
};

std::vector<uint8_t> WaveFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t avgBytes, uint16_t align,
                                uint16_t bits, const uint8_t* extra, size_t extraSize) {
    if (extraSize > 0xFFFF) extraSize = 0;
    WAVEFORMATEX wf;
    std::memset(&wf, 0, sizeof wf);
    wf.wFormatTag = tag;
    wf.nChannels = channels;
    wf.nSamplesPerSec = rate;
    wf.nAvgBytesPerSec = avgBytes;
    wf.nBlockAlign = align;
    wf.wBitsPerSample = bits;
    wf.cbSize = static_cast<WORD>(extraSize);
    std::vector<uint8_t> out(sizeof wf + extraSize);
    std::memcpy(out.data(), &wf, sizeof wf);
    if (extraSize) std::memcpy(out.data() + sizeof wf, extra, extraSize);
    return out;
}

// The decoded output: 16-bit PCM at the stream's rate and channels; extensible beyond stereo.
MediaType PcmOutputType(int channels, int rate) {
    MediaType t;
    t.major = wmguid::WMMEDIATYPE_Audio;
    t.subtype = wmguid::WMMEDIASUBTYPE_PCM;
    t.formatType = wmguid::WMFORMAT_WaveFormatEx;
    t.fixedSize = true;
    t.sampleSize = static_cast<ULONG>(2 * channels);
    const uint16_t align = static_cast<uint16_t>(2 * channels);
    if (channels <= 2) {
        t.format = WaveFormat(WAVE_FORMAT_PCM, static_cast<uint16_t>(channels), static_cast<uint32_t>(rate),
                              static_cast<uint32_t>(rate) * align, align, 16, nullptr, 0);
    } else {
        WAVEFORMATEXTENSIBLE x;
        std::memset(&x, 0, sizeof x);
        x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        x.Format.nChannels = static_cast<WORD>(channels);
        x.Format.nSamplesPerSec = static_cast<DWORD>(rate);
        x.Format.nAvgBytesPerSec = static_cast<DWORD>(rate) * align;
        x.Format.nBlockAlign = align;
        x.Format.wBitsPerSample = 16;
        x.Format.cbSize = sizeof x - sizeof x.Format;
        x.Samples.wValidBitsPerSample = 16;
        x.dwChannelMask = 0;
        x.SubFormat = wmguid::KSDATAFORMAT_SUBTYPE_PCM;
        t.format.resize(sizeof x);
        std::memcpy(t.format.data(), &x, sizeof x);
    }
    return t;
}

uint32_t WaveTagOf(const AVCodecParameters* par) {
    switch (par->codec_id) {
    case AV_CODEC_ID_WMAV1: return 0x160;
    case AV_CODEC_ID_WMAV2: return 0x161;
    case AV_CODEC_ID_WMAPRO: return 0x162;
    case AV_CODEC_ID_WMALOSSLESS: return 0x163;
    case AV_CODEC_ID_WMAVOICE: return 0x0A;
    case AV_CODEC_ID_MP3: return 0x55;
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_U8: return 0x01;
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F64LE: return 0x03;
    default: break;
    }
    if (par->codec_tag) return par->codec_tag;
    const AVCodecTag* const tags[] = {avformat_get_riff_audio_tags(), nullptr};
    return av_codec_get_tag(tags, par->codec_id);
}

// The stream as stored: its compressed media type.
MediaType StoredType(const AVStream* st) {
    const AVCodecParameters* par = st->codecpar;
    MediaType t;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        uint32_t tag = WaveTagOf(par);
        t.major = wmguid::WMMEDIATYPE_Audio;
        t.subtype = wmguid::FromTag(tag);
        t.formatType = wmguid::WMFORMAT_WaveFormatEx;
        t.format = WaveFormat(static_cast<uint16_t>(tag), static_cast<uint16_t>(par->ch_layout.nb_channels),
                              static_cast<uint32_t>(par->sample_rate), static_cast<uint32_t>(par->bit_rate / 8),
                              static_cast<uint16_t>(par->block_align),
                              static_cast<uint16_t>(par->bits_per_coded_sample), par->extradata,
                              par->extradata ? static_cast<size_t>(par->extradata_size) : 0);
    } else if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        uint32_t fourcc = par->codec_tag;
        if (!fourcc) {
            const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
            fourcc = av_codec_get_tag(tags, par->codec_id);
        }
        t.major = wmguid::WMMEDIATYPE_Video;
        t.subtype = wmguid::FromTag(fourcc);
        t.formatType = wmguid::WMFORMAT_VideoInfo;
    } else {
        t.major = wmguid::WMMEDIATYPE_FileTransfer;
    }
    return t;
}

// ---------------------------------------------------------------------------------------
// The synchronous reader

struct Output {
    int streamIndex = -1;
    int channels = 0;
    int rate = 0;
    AVCodecContext* decoder = nullptr;
    SwrContext* converter = nullptr;
    AVSampleFormat converterFormat = AV_SAMPLE_FMT_NONE;
    int converterRate = 0;
    AVChannelLayout converterLayout{};
    int64_t nextSample = 0;   // sample number of the next decoded frame
    int64_t dropUntil = -1;   // after a seek: samples before this one are not delivered
    bool resync = false;      // after a seek: take the position from the next frame's time
    bool fromStart = true;    // decoding began at the start of the stream
    bool calibrated = false;  // ptsOffset is known
    int64_t ptsOffset = 0;    // a frame's time in samples minus its place in the decoded stream
    bool discard = false;     // decoding only to calibrate: nothing is kept
    bool drained = false;
    struct Chunk {
        std::vector<uint8_t> data;
        int64_t firstSample;
    };
    std::deque<Chunk> pending;
};

struct StreamEntry {
    WORD number = 0;
    int output = -1;
    bool selected = true;
    bool compressed = false;
};

class SyncReader : public IWMSyncReader, public IWMProfile {
public:
    SyncReader() = default;
    virtual ~SyncReader() { Shut(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (wmguid::Same(riid, wmguid::IID_IUnknown) || wmguid::Same(riid, wmguid::IID_IWMSyncReader)) {
            *out = static_cast<IWMSyncReader*>(this);
        } else if (wmguid::Same(riid, wmguid::IID_IWMProfile)) {
            if (!format_) {
                *out = nullptr;
                return NS_E_INVALID_REQUEST;
            }
            *out = static_cast<IWMProfile*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    // IWMSyncReader
    HRESULT STDMETHODCALLTYPE Open(const WCHAR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Close() override {
        if (!format_) return NS_E_INVALID_REQUEST;
        Shut();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetRange(QWORD start, LONGLONG duration) override;
    HRESULT STDMETHODCALLTYPE SetRangeByFrame(WORD, QWORD, LONGLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNextSample(WORD number, INSSBuffer** sample, QWORD* time, QWORD* duration,
                                            DWORD* flags, DWORD* output, WORD* streamNumber) override;
    HRESULT STDMETHODCALLTYPE SetStreamsSelected(WORD count, WORD* numbers, WMT_STREAM_SELECTION* selections) override {
        if (!format_) return NS_E_INVALID_REQUEST;
        if (!numbers || !selections) return E_POINTER;
        for (WORD i = 0; i < count; ++i) {
            StreamEntry* s = ByNumber(numbers[i]);
            if (!s) return E_INVALIDARG;
            s->selected = selections[i] != WMT_OFF;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStreamSelected(WORD number, WMT_STREAM_SELECTION* selection) override {
        StreamEntry* s = ByNumber(number);
        if (!s) return E_INVALIDARG;
        if (!selection) return E_POINTER;
        *selection = s->selected ? WMT_ON : WMT_OFF;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetReadStreamSamples(WORD number, BOOL compressed) override {
        StreamEntry* s = ByNumber(number);
        if (!s) return E_INVALIDARG;
        // Only decoded delivery is offered.
        if (compressed) return E_NOTIMPL;
        s->compressed = false;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetReadStreamSamples(WORD number, BOOL* compressed) override {
        StreamEntry* s = ByNumber(number);
        if (!s) return E_INVALIDARG;
        if (!compressed) return E_POINTER;
        *compressed = s->compressed ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetOutputSetting(DWORD, LPCWSTR, WMT_ATTR_DATATYPE*, BYTE*, WORD*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetOutputSetting(DWORD, LPCWSTR, WMT_ATTR_DATATYPE, const BYTE*, WORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetOutputCount(DWORD* count) override {
        if (!count) return E_POINTER;
        if (!format_) return NS_E_INVALID_REQUEST;
        *count = static_cast<DWORD>(outputs_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetOutputProps(DWORD index, IWMOutputMediaProps** props) override {
        if (!props) return E_POINTER;
        if (index >= outputs_.size()) return E_INVALIDARG;
        *props = new OutputProps(PcmOutputType(outputs_[index].channels, outputs_[index].rate));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetOutputProps(DWORD, IWMOutputMediaProps*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOutputFormatCount(DWORD index, DWORD* count) override {
        if (!count) return E_POINTER;
        if (index >= outputs_.size()) return E_INVALIDARG;
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetOutputFormat(DWORD index, DWORD format, IWMOutputMediaProps** props) override {
        if (format != 0) return E_INVALIDARG;
        return GetOutputProps(index, props);
    }
    HRESULT STDMETHODCALLTYPE GetOutputNumberForStream(WORD number, DWORD* output) override {
        StreamEntry* s = ByNumber(number);
        if (!s || s->output < 0) return E_INVALIDARG;
        if (!output) return E_POINTER;
        *output = static_cast<DWORD>(s->output);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStreamNumberForOutput(DWORD output, WORD* number) override {
        if (output >= outputs_.size()) return E_INVALIDARG;
        if (!number) return E_POINTER;
        *number = streams_[static_cast<size_t>(outputs_[output].streamIndex)].number;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMaxOutputSampleSize(DWORD output, DWORD* max) override {
        if (output >= outputs_.size()) return E_INVALIDARG;
        if (!max) return E_POINTER;
        *max = static_cast<DWORD>(MaxFramesPerBuffer * 2 * outputs_[output].channels);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMaxStreamSampleSize(WORD, DWORD* max) override {
        if (!max) return E_POINTER;
        *max = 0;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE OpenStream(IStream* stream) override;

    // IWMProfile: the streams of the open file.
    HRESULT STDMETHODCALLTYPE GetVersion(WMT_VERSION* version) override {
        if (!version) return E_POINTER;
        *version = WMT_VER_9_0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetName(WCHAR*, DWORD* length) override {
        if (length) *length = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetName(const WCHAR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDescription(WCHAR*, DWORD* length) override {
        if (length) *length = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetDescription(const WCHAR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD* count) override {
        if (!count) return E_POINTER;
        *count = format_ ? static_cast<DWORD>(streams_.size()) : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStream(DWORD index, IWMStreamConfig** config) override {
        if (!config) return E_POINTER;
        if (!format_ || index >= streams_.size()) return E_INVALIDARG;
        const AVStream* st = format_->streams[index];
        *config = new StreamConfig(streams_[index].number, StoredType(st), static_cast<DWORD>(st->codecpar->bit_rate));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStreamByNumber(WORD number, IWMStreamConfig** config) override {
        for (size_t i = 0; i < streams_.size(); ++i)
            if (streams_[i].number == number) return GetStream(static_cast<DWORD>(i), config);
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE RemoveStream(IWMStreamConfig*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveStreamByNumber(WORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddStream(IWMStreamConfig*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReconfigStream(IWMStreamConfig*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateNewStream(REFGUID, IWMStreamConfig**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMutualExclusionCount(DWORD* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMutualExclusion(DWORD, IWMMutualExclusion**) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE RemoveMutualExclusion(IWMMutualExclusion*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddMutualExclusion(IWMMutualExclusion*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateNewMutualExclusion(IWMMutualExclusion**) override { return E_NOTIMPL; }

private:
    static int ReadPacket(void* opaque, uint8_t* buffer, int size);
    static int64_t SeekStream(void* opaque, int64_t offset, int whence);

    StreamEntry* ByNumber(WORD number) {
        for (StreamEntry& s : streams_)
            if (s.number == number) return &s;
        return nullptr;
    }
    void Shut();
    // Decodes what a packet (or, null, the end) gives into the output's pending buffers.
    void Decode(Output& out, const AVPacket* packet);
    AVCodecContext* NewDecoder(const AVStream* st);
    void Convert(Output& out, AVFrame* frame);
    bool SeekTo(double seconds);
    void Calibrate();
    int64_t TargetSample(const Output& out, QWORD start) const {
        return static_cast<int64_t>(std::llround(static_cast<double>(start) * out.rate / UnitsPerSecond));
    }

    std::atomic<ULONG> refs_{1};
    IStream* stream_ = nullptr;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    std::vector<StreamEntry> streams_;
    std::vector<Output> outputs_;
    bool endOfFile_ = false;
};

int SyncReader::ReadPacket(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<SyncReader*>(opaque);
    ULONG read = 0;
    if (size <= 0) return 0;
    if (FAILED(self->stream_->Read(buffer, static_cast<ULONG>(size), &read))) return AVERROR(EIO);
    return read == 0 ? AVERROR_EOF : static_cast<int>(read);
}

int64_t SyncReader::SeekStream(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<SyncReader*>(opaque);
    if (whence & AVSEEK_SIZE) {
        STATSTG st;
        std::memset(&st, 0, sizeof st);
        if (FAILED(self->stream_->Stat(&st, STATFLAG_NONAME))) return -1;
        return static_cast<int64_t>(st.cbSize.QuadPart);
    }
    DWORD origin;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: origin = STREAM_SEEK_SET; break;
    case SEEK_CUR: origin = STREAM_SEEK_CUR; break;
    case SEEK_END: origin = STREAM_SEEK_END; break;
    default: return -1;
    }
    LARGE_INTEGER move;
    move.QuadPart = offset;
    ULARGE_INTEGER position;
    position.QuadPart = 0;
    if (FAILED(self->stream_->Seek(move, origin, &position))) return -1;
    return static_cast<int64_t>(position.QuadPart);
}

void SyncReader::Shut() {
    for (Output& out : outputs_) {
        avcodec_free_context(&out.decoder);
        swr_free(&out.converter);
        av_channel_layout_uninit(&out.converterLayout);
    }
    outputs_.clear();
    streams_.clear();
    if (format_) avformat_close_input(&format_);
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (stream_) {
        stream_->Release();
        stream_ = nullptr;
    }
    endOfFile_ = false;
}

HRESULT STDMETHODCALLTYPE SyncReader::OpenStream(IStream* stream) {
    if (!stream) return E_INVALIDARG;
    if (format_) return NS_E_INVALID_REQUEST;
    stream->AddRef();
    stream_ = stream;
    const int ioSize = 65536;
    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(ioSize));
    io_ = ioBuffer ? avio_alloc_context(ioBuffer, ioSize, 0, this, ReadPacket, nullptr, SeekStream) : nullptr;
    if (!io_) {
        av_free(ioBuffer);
        Shut();
        return E_OUTOFMEMORY;
    }
    format_ = avformat_alloc_context();
    if (!format_) {
        Shut();
        return E_OUTOFMEMORY;
    }
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&format_, nullptr, nullptr, nullptr) < 0) {
        format_ = nullptr; // freed by the failed open
        Shut();
        return NS_E_INVALID_DATA;
    }
    if (!IsRuntimeFormat(format_)) {
        Shut();
        return NS_E_INVALID_INPUT_FORMAT;
    }
    if (avformat_find_stream_info(format_, nullptr) < 0 || format_->nb_streams == 0) {
        Shut();
        return NS_E_INVALID_DATA;
    }
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        AVStream* st = format_->streams[i];
        StreamEntry entry;
        entry.number = static_cast<WORD>(i + 1);
        const AVCodecParameters* par = st->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0 && par->ch_layout.nb_channels > 0) {
            if (AVCodecContext* decoder = NewDecoder(st)) {
                Output out;
                out.streamIndex = static_cast<int>(i);
                out.channels = par->ch_layout.nb_channels;
                out.rate = par->sample_rate;
                out.decoder = decoder;
                entry.output = static_cast<int>(outputs_.size());
                outputs_.push_back(std::move(out));
            }
        }
        streams_.push_back(entry);
    }
    return S_OK;
}

AVCodecContext* SyncReader::NewDecoder(const AVStream* st) {
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!decoder) return nullptr;
    decoder->pkt_timebase = st->time_base; // frame times then follow skipped samples
    if (avcodec_parameters_to_context(decoder, st->codecpar) < 0 || avcodec_open2(decoder, codec, nullptr) < 0)
        avcodec_free_context(&decoder);
    return decoder;
}

void SyncReader::Convert(Output& out, AVFrame* frame) {
    const auto format = static_cast<AVSampleFormat>(frame->format);
    if (frame->nb_samples <= 0) return;
    if (!out.converter || format != out.converterFormat || frame->sample_rate != out.converterRate ||
        av_channel_layout_compare(&frame->ch_layout, &out.converterLayout) != 0) {
        swr_free(&out.converter);
        av_channel_layout_uninit(&out.converterLayout);
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, out.channels);
        AVChannelLayout inLayout;
        if (frame->ch_layout.nb_channels > 0) av_channel_layout_copy(&inLayout, &frame->ch_layout);
        else av_channel_layout_default(&inLayout, out.channels);
        int inRate = frame->sample_rate > 0 ? frame->sample_rate : out.rate;
        if (swr_alloc_set_opts2(&out.converter, &outLayout, AV_SAMPLE_FMT_S16, out.rate, &inLayout, format, inRate, 0,
                                nullptr) < 0 ||
            swr_init(out.converter) < 0) {
            swr_free(&out.converter);
        }
        av_channel_layout_copy(&out.converterLayout, &frame->ch_layout);
        av_channel_layout_uninit(&outLayout);
        av_channel_layout_uninit(&inLayout);
        out.converterFormat = format;
        out.converterRate = frame->sample_rate;
        if (!out.converter) return;
    }

    // The position of this frame: counted on from the previous one, or after a seek taken
    // from the frame's time. A decoder's frame times can run ahead of its output (WMA
    // reports the packet that completed a frame), so the difference seen on the first frame
    // from the start is taken off.
    int64_t first = out.nextSample;
    const bool firstFromStart = out.fromStart && out.nextSample == 0 && !out.calibrated;
    if (out.resync || firstFromStart) {
        const AVStream* st = format_->streams[out.streamIndex];
        int64_t ts = frame->best_effort_timestamp;
        if (ts != AV_NOPTS_VALUE) {
            if (st->start_time != AV_NOPTS_VALUE) ts -= st->start_time;
            int64_t at = av_rescale_q_rnd(ts, st->time_base, AVRational{1, out.rate},
                                          static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
            // Times coarser than a sample (ASF counts milliseconds) are put on the grid of the
            // codec's fixed-size frames.
            const int grid = out.decoder->frame_size > 0 ? out.decoder->frame_size : frame->nb_samples;
            if (grid > 0 && static_cast<int64_t>(st->time_base.num) * out.rate > st->time_base.den)
                at = (at + grid / 2) / grid * grid;
            if (firstFromStart) {
                out.ptsOffset = at;
                out.calibrated = true;
            } else {
                first = at - out.ptsOffset;
            }
        }
        out.resync = false;
    }
    if (out.discard) return;

    int capacity = swr_get_out_samples(out.converter, frame->nb_samples);
    if (capacity <= 0) return;
    std::vector<uint8_t> data(static_cast<size_t>(capacity) * 2 * static_cast<size_t>(out.channels));
    uint8_t* planes[1] = {data.data()};
    int got = swr_convert(out.converter, planes, capacity, const_cast<const uint8_t**>(frame->extended_data),
                          frame->nb_samples);
    if (got <= 0) return;
    out.nextSample = first + got;

    int64_t skip = 0;
    if (out.dropUntil >= 0) {
        if (first + got <= out.dropUntil) return;
        if (out.dropUntil > first) skip = out.dropUntil - first;
        out.dropUntil = -1;
    }
    const size_t frameBytes = 2 * static_cast<size_t>(out.channels);
    for (int64_t at = skip; at < got; at += MaxFramesPerBuffer) {
        int64_t n = got - at < MaxFramesPerBuffer ? got - at : MaxFramesPerBuffer;
        Output::Chunk chunk;
        chunk.data.assign(data.begin() + static_cast<ptrdiff_t>(at * frameBytes),
                          data.begin() + static_cast<ptrdiff_t>((at + n) * frameBytes));
        chunk.firstSample = first + at;
        out.pending.push_back(std::move(chunk));
    }
}

void SyncReader::Decode(Output& out, const AVPacket* packet) {
    if (avcodec_send_packet(out.decoder, packet) < 0 && packet) return; // damaged packet: passed over
    AVFrame* frame = av_frame_alloc();
    if (!frame) return;
    while (avcodec_receive_frame(out.decoder, frame) >= 0) {
        Convert(out, frame);
        av_frame_unref(frame);
    }
    av_frame_free(&frame);
}

HRESULT STDMETHODCALLTYPE SyncReader::GetNextSample(WORD number, INSSBuffer** sample, QWORD* time, QWORD* duration,
                                                    DWORD* flags, DWORD* outputNumber, WORD* streamNumber) {
    if (!sample) return E_POINTER;
    *sample = nullptr;
    if (!format_) return NS_E_INVALID_REQUEST;
    if (number != 0) {
        StreamEntry* s = ByNumber(number);
        if (!s) return E_INVALIDARG;
    }
    AVPacket* packet = av_packet_alloc();
    if (!packet) return E_OUTOFMEMORY;
    HRESULT result = NS_E_NO_MORE_SAMPLES;
    for (;;) {
        // A decoded buffer waiting for a stream the caller asks for.
        Output* ready = nullptr;
        for (Output& out : outputs_) {
            const StreamEntry& s = streams_[static_cast<size_t>(out.streamIndex)];
            if (out.pending.empty() || !s.selected) continue;
            if (number != 0 && s.number != number) continue;
            ready = &out;
            break;
        }
        if (ready) {
            Output::Chunk chunk = std::move(ready->pending.front());
            ready->pending.pop_front();
            const int64_t frames = static_cast<int64_t>(chunk.data.size() / (2 * static_cast<size_t>(ready->channels)));
            if (time) *time = static_cast<QWORD>(av_rescale(chunk.firstSample, UnitsPerSecond, ready->rate));
            if (duration) *duration = static_cast<QWORD>(av_rescale(frames, UnitsPerSecond, ready->rate));
            if (flags) *flags = 0;
            if (outputNumber) *outputNumber = static_cast<DWORD>(ready - outputs_.data());
            if (streamNumber) *streamNumber = streams_[static_cast<size_t>(ready->streamIndex)].number;
            *sample = new SampleBuffer(std::move(chunk.data));
            result = S_OK;
            break;
        }
        if (endOfFile_) break;
        int ret = av_read_frame(format_, packet);
        if (ret < 0) {
            if (ret != AVERROR_EOF && !avio_feof(format_->pb)) {
                result = NS_E_INVALID_DATA;
                break;
            }
            endOfFile_ = true;
            for (Output& out : outputs_) {
                if (out.drained) continue;
                out.drained = true;
                Decode(out, nullptr);
            }
            continue;
        }
        const auto index = static_cast<size_t>(packet->stream_index);
        if (index < streams_.size()) {
            StreamEntry& s = streams_[index];
            bool wanted = s.selected && (number == 0 || s.number == number);
            if (wanted && s.output >= 0) {
                Decode(outputs_[static_cast<size_t>(s.output)], packet);
            } else if (wanted && packet->size > 0) {
                // Streams without a decoder are delivered as stored.
                const AVStream* st = format_->streams[index];
                int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : 0;
                if (st->start_time != AV_NOPTS_VALUE) pts -= st->start_time;
                if (time) *time = static_cast<QWORD>(av_rescale_q(pts < 0 ? 0 : pts, st->time_base, AVRational{1, UnitsPerSecond}));
                if (duration) *duration = static_cast<QWORD>(av_rescale_q(packet->duration, st->time_base, AVRational{1, UnitsPerSecond}));
                if (flags) *flags = (packet->flags & AV_PKT_FLAG_KEY) ? 1 : 0;
                if (outputNumber) *outputNumber = 0xFFFFFFFFu;
                if (streamNumber) *streamNumber = s.number;
                *sample = new SampleBuffer(std::vector<uint8_t>(packet->data, packet->data + packet->size));
                av_packet_unref(packet);
                result = S_OK;
                break;
            }
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return result;
}

bool SyncReader::SeekTo(double seconds) {
    int reference = outputs_.empty() ? -1 : outputs_[0].streamIndex;
    int ret;
    if (reference >= 0) {
        const AVStream* st = format_->streams[reference];
        int64_t ts = static_cast<int64_t>(seconds * st->time_base.den / st->time_base.num);
        if (st->start_time != AV_NOPTS_VALUE) ts += st->start_time;
        ret = avformat_seek_file(format_, reference, INT64_MIN, ts, ts, 0);
        if (ret < 0) ret = av_seek_frame(format_, reference, ts, AVSEEK_FLAG_BACKWARD);
    } else {
        int64_t ts = static_cast<int64_t>(seconds * AV_TIME_BASE);
        if (format_->start_time != AV_NOPTS_VALUE) ts += format_->start_time;
        ret = avformat_seek_file(format_, -1, INT64_MIN, ts, ts, 0);
    }
    if (ret < 0 && seconds == 0) ret = avformat_seek_file(format_, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE);
    if (ret < 0) return false;
    endOfFile_ = false;
    for (Output& out : outputs_) {
        // From the start, a decoder as the open made it: a flush keeps state such as the generator
        // of substituted noise, and a re-read would differ from the first.
        AVCodecContext* fresh = seconds == 0 ? NewDecoder(format_->streams[out.streamIndex]) : nullptr;
        if (fresh) {
            avcodec_free_context(&out.decoder);
            out.decoder = fresh;
        } else {
            avcodec_flush_buffers(out.decoder);
        }
        if (out.converter) swr_init(out.converter);
        out.pending.clear();
        out.drained = false;
        out.nextSample = 0;
        out.fromStart = seconds == 0;
        out.resync = false;
        out.dropUntil = -1;
    }
    return true;
}

// Learns each output's frame time offset by decoding its first frame from the start.
void SyncReader::Calibrate() {
    if (!SeekTo(0)) return;
    AVPacket* packet = av_packet_alloc();
    if (!packet) return;
    for (Output& out : outputs_) out.discard = true;
    for (int packets = 0; packets < 10000; ++packets) {
        bool done = true;
        for (const Output& out : outputs_) done &= out.calibrated;
        if (done || av_read_frame(format_, packet) < 0) break;
        const auto index = static_cast<size_t>(packet->stream_index);
        if (index < streams_.size() && streams_[index].output >= 0)
            Decode(outputs_[static_cast<size_t>(streams_[index].output)], packet);
        av_packet_unref(packet);
    }
    for (Output& out : outputs_) {
        out.discard = false;
        out.calibrated = true; // no time seen: taken as 0
    }
    av_packet_free(&packet);
}

HRESULT STDMETHODCALLTYPE SyncReader::SetRange(QWORD start, LONGLONG duration) {
    if (!format_) return NS_E_INVALID_REQUEST;
    if (duration < 0) return E_INVALIDARG;
    // Seek every decoded stream to a little before the target; decoding then drops up to it.
    double seconds = static_cast<double>(start) / UnitsPerSecond - SeekPrerollSeconds;
    if (seconds < 0) seconds = 0;
    if (seconds > 0) {
        bool known = true;
        for (const Output& out : outputs_) known &= out.calibrated;
        if (!known) Calibrate();
    }
    if (!SeekTo(seconds)) return NS_E_INVALID_REQUEST;
    for (Output& out : outputs_) {
        out.resync = seconds > 0;
        out.dropUntil = TargetSample(out, start);
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// The metadata editor

struct Attribute {
    std::wstring name;
    WMT_ATTR_DATATYPE type;
    std::vector<uint8_t> value;
};

Attribute StringAttribute(const wchar_t* name, const char* utf8) {
    std::wstring text = Utf8ToWide(utf8 ? utf8 : "");
    if (text.size() > 16000) text.resize(16000); // values are counted in 16 bits by name
    Attribute a{name, WMT_TYPE_STRING, {}};
    a.value.resize((text.size() + 1) * sizeof(wchar_t));
    std::memcpy(a.value.data(), text.c_str(), a.value.size());
    return a;
}

template <class T>
Attribute NumberAttribute(const wchar_t* name, WMT_ATTR_DATATYPE type, T v) {
    Attribute a{name, type, std::vector<uint8_t>(sizeof v)};
    std::memcpy(a.value.data(), &v, sizeof v);
    return a;
}

class MetadataEditor : public IWMMetadataEditor, public IWMHeaderInfo3 {
public:
    virtual ~MetadataEditor() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (wmguid::Same(riid, wmguid::IID_IUnknown) || wmguid::Same(riid, wmguid::IID_IWMMetadataEditor)) {
            *out = static_cast<IWMMetadataEditor*>(this);
        } else if (wmguid::Same(riid, wmguid::IID_IWMHeaderInfo) || wmguid::Same(riid, wmguid::IID_IWMHeaderInfo2) ||
                   wmguid::Same(riid, wmguid::IID_IWMHeaderInfo3)) {
            *out = static_cast<IWMHeaderInfo3*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    HRESULT STDMETHODCALLTYPE Open(const WCHAR* path) override;
    HRESULT STDMETHODCALLTYPE Close() override {
        if (!open_) return NS_E_INVALID_REQUEST;
        open_ = false;
        attributes_.clear();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Flush() override { return open_ ? S_OK : NS_E_INVALID_REQUEST; }

    HRESULT STDMETHODCALLTYPE GetAttributeCount(WORD stream, WORD* count) override { return GetAttributeCountEx(stream, count); }
    HRESULT STDMETHODCALLTYPE GetAttributeByIndex(WORD index, WORD* stream, WCHAR* name, WORD* nameLength,
                                                  WMT_ATTR_DATATYPE* type, BYTE* value, WORD* length) override {
        if (!stream || !length) return E_INVALIDARG;
        DWORD big = *length;
        WORD language = 0;
        HRESULT hr = GetAttributeByIndexEx(*stream, index, name, nameLength, type, &language, value, &big);
        *length = static_cast<WORD>(big);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetAttributeByName(WORD* stream, LPCWSTR name, WMT_ATTR_DATATYPE* type, BYTE* value,
                                                 WORD* length) override {
        if (!stream || !name || !type || !length) return E_INVALIDARG;
        if (!open_) return NS_E_INVALID_REQUEST;
        if (*stream != 0) return ASF_E_NOTFOUND;
        for (const Attribute& a : attributes_) {
            if (a.name != name) continue;
            if (a.value.size() > 0xFFFF) return ASF_E_BUFFERTOOSMALL;
            *type = a.type;
            if (!value) {
                *length = static_cast<WORD>(a.value.size());
                return S_OK;
            }
            if (*length < a.value.size()) {
                *length = static_cast<WORD>(a.value.size());
                return ASF_E_BUFFERTOOSMALL;
            }
            std::memcpy(value, a.value.data(), a.value.size());
            *length = static_cast<WORD>(a.value.size());
            return S_OK;
        }
        return ASF_E_NOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE SetAttribute(WORD, LPCWSTR, WMT_ATTR_DATATYPE, const BYTE*, WORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMarkerCount(WORD* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMarker(WORD, WCHAR*, WORD*, QWORD*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE AddMarker(LPCWSTR, QWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveMarker(WORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetScriptCount(WORD* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetScript(WORD, WCHAR*, WORD*, WCHAR*, WORD*, QWORD*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE AddScript(LPCWSTR, LPCWSTR, QWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveScript(WORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCodecInfoCount(DWORD* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCodecInfo(DWORD, WORD*, WCHAR*, WORD*, WCHAR*, WMT_CODEC_INFO_TYPE*, WORD*, BYTE*) override {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE GetAttributeCountEx(WORD stream, WORD* count) override {
        if (!count) return E_POINTER;
        if (!open_) return NS_E_INVALID_REQUEST;
        *count = stream == 0 ? static_cast<WORD>(attributes_.size()) : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAttributeIndices(WORD, LPCWSTR, WORD*, WORD*, WORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAttributeByIndexEx(WORD stream, WORD index, LPWSTR name, WORD* nameLength,
                                                    WMT_ATTR_DATATYPE* type, WORD* language, BYTE* value,
                                                    DWORD* length) override {
        if (!nameLength || !type || !language || !length) return E_INVALIDARG;
        if (!open_) return NS_E_INVALID_REQUEST;
        if (stream != 0 || index >= attributes_.size()) return E_INVALIDARG;
        const Attribute& a = attributes_[index];
        const WORD chars = static_cast<WORD>(a.name.size() + 1);
        if (name) {
            if (*nameLength < chars) return ASF_E_BUFFERTOOSMALL;
            std::memcpy(name, a.name.c_str(), chars * sizeof(wchar_t));
        }
        if (value) {
            if (*length < a.value.size()) return ASF_E_BUFFERTOOSMALL;
            if (!a.value.empty()) std::memcpy(value, a.value.data(), a.value.size());
        }
        *nameLength = chars;
        *type = a.type;
        *language = 0;
        *length = static_cast<DWORD>(a.value.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ModifyAttribute(WORD, WORD, WMT_ATTR_DATATYPE, WORD, const BYTE*, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE AddAttribute(WORD, LPCWSTR, WORD*, WMT_ATTR_DATATYPE, WORD, const BYTE*, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteAttribute(WORD, WORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddCodecInfo(LPCWSTR, LPCWSTR, WMT_CODEC_INFO_TYPE, WORD, BYTE*) override { return E_NOTIMPL; }

private:
    std::atomic<ULONG> refs_{1};
    bool open_ = false;
    std::vector<Attribute> attributes_;
};

const char* Tag(AVFormatContext* format, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(format->metadata, key, nullptr, 0);
    return e ? e->value : nullptr;
}

HRESULT STDMETHODCALLTYPE MetadataEditor::Open(const WCHAR* path) {
    if (!path) return E_INVALIDARG;
    if (open_) return NS_E_INVALID_REQUEST;
    std::string narrow = WideToUtf8Path(path);
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, narrow.c_str(), nullptr, nullptr) < 0) return NS_E_INVALID_DATA;
    if (!IsRuntimeFormat(format)) {
        avformat_close_input(&format);
        return NS_E_INVALID_INPUT_FORMAT;
    }
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return NS_E_INVALID_DATA;
    }
    attributes_.clear();
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        attributes_.push_back(NumberAttribute(L"Duration", WMT_TYPE_QWORD, static_cast<uint64_t>(format->duration) * 10));
    attributes_.push_back(NumberAttribute(L"Bitrate", WMT_TYPE_DWORD,
                                          static_cast<uint32_t>(format->bit_rate > 0 ? format->bit_rate : 0)));
    const bool seekable = format->pb && (format->pb->seekable & AVIO_SEEKABLE_NORMAL);
    attributes_.push_back(NumberAttribute(L"Seekable", WMT_TYPE_BOOL, static_cast<uint32_t>(seekable ? 1 : 0)));
    bool audio = false, video = false;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        audio |= format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
        video |= format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    }
    attributes_.push_back(NumberAttribute(L"HasAudio", WMT_TYPE_BOOL, static_cast<uint32_t>(audio)));
    attributes_.push_back(NumberAttribute(L"HasVideo", WMT_TYPE_BOOL, static_cast<uint32_t>(video)));
    const char* author = Tag(format, "author") ? Tag(format, "author") : Tag(format, "artist");
    const char* description = Tag(format, "comment") ? Tag(format, "comment") : Tag(format, "description");
    attributes_.push_back(StringAttribute(L"Title", Tag(format, "title")));
    attributes_.push_back(StringAttribute(L"Author", author));
    attributes_.push_back(StringAttribute(L"Copyright", Tag(format, "copyright")));
    attributes_.push_back(StringAttribute(L"Description", description));
    // Every other tag under its own name.
    static const char* const mapped[] = {"title", "author", "artist", "copyright", "comment", "description"};
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(format->metadata, "", e, AV_DICT_IGNORE_SUFFIX)) && attributes_.size() < 1000) {
        bool known = false;
        for (const char* m : mapped) known |= std::strcmp(m, e->key) == 0;
        if (known) continue;
        std::wstring key = Utf8ToWide(e->key);
        attributes_.push_back(StringAttribute(L"", e->value));
        attributes_.back().name = key;
    }
    avformat_close_input(&format);
    open_ = true;
    return S_OK;
}

} // namespace

ZELK_RUNTIME_EXPORT HRESULT WMCreateSyncReader(IUnknown*, DWORD, IWMSyncReader** reader) {
    if (!reader) return E_POINTER;
    av_log_set_level(AV_LOG_QUIET);
    *reader = new SyncReader;
    return S_OK;
}

ZELK_RUNTIME_EXPORT HRESULT WMCreateEditor(IWMMetadataEditor** editor) {
    if (!editor) return E_POINTER;
    av_log_set_level(AV_LOG_QUIET);
    *editor = new MetadataEditor;
    return S_OK;
}
