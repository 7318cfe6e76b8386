// The scripted runtime module (see stub_runtime.h).
#include "wm/stub_runtime.h"

#include <cstring>
#include <vector>

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

StubState state;

void WaveFormat(uint32_t i, uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    WAVEFORMATEX wf;
    std::memset(&wf, 0, sizeof wf);
    wf.wFormatTag = tag;
    wf.nChannels = channels;
    wf.nSamplesPerSec = rate;
    wf.wBitsPerSample = bits;
    wf.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wf.nAvgBytesPerSec = rate * wf.nBlockAlign;
    std::memcpy(state.outputFormat[i], &wf, sizeof wf);
    state.outputFormatSize[i] = sizeof wf;
}

template <class Base>
class Counted : public Base {
public:
    Counted() { ++state.liveObjects; }
    virtual ~Counted() { --state.liveObjects; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --refs;
        if (n == 0) delete this;
        return n;
    }
    ULONG refs = 1;
};

class Buffer : public Counted<INSSBuffer> {
public:
    explicit Buffer(const StubSample& s) : data(s.bytes, s.bytes + s.length) {}
    HRESULT STDMETHODCALLTYPE GetLength(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetLength(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBuffer(BYTE**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBufferAndLength(BYTE** bytes, DWORD* length) override {
        *bytes = data.data();
        *length = static_cast<DWORD>(data.size());
        return state.bufferResult;
    }
    std::vector<uint8_t> data;
};

HRESULT FillType(WM_MEDIA_TYPE* type, DWORD* size, const GUID& major, const GUID& subtype, const GUID& formatType,
                 const uint8_t* format, uint32_t formatSize) {
    DWORD needed = static_cast<DWORD>(sizeof(WM_MEDIA_TYPE) + formatSize);
    if (!type) {
        *size = needed;
        return S_OK;
    }
    if (*size < needed) return ASF_E_BUFFERTOOSMALL;
    std::memset(type, 0, sizeof *type);
    type->majortype = major;
    type->subtype = subtype;
    type->formattype = formatType;
    type->cbFormat = formatSize;
    type->pbFormat = reinterpret_cast<BYTE*>(type) + sizeof(WM_MEDIA_TYPE);
    std::memcpy(type->pbFormat, format, formatSize);
    return S_OK;
}

class Props : public Counted<IWMOutputMediaProps> {
public:
    explicit Props(uint32_t i) : index(i) {}
    HRESULT STDMETHODCALLTYPE GetType(GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override {
        return FillType(type, size, state.outputMajor[index], wmguid::WMMEDIASUBTYPE_PCM, state.outputFormatType[index],
                        state.outputFormat[index], state.outputFormatSize[index]);
    }
    HRESULT STDMETHODCALLTYPE SetMediaType(WM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStreamGroupName(WCHAR*, WORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConnectionName(WCHAR*, WORD*) override { return E_NOTIMPL; }
    uint32_t index;
};

class StreamProps : public Counted<IWMMediaProps> {
public:
    explicit StreamProps(uint32_t i) : index(i) {}
    HRESULT STDMETHODCALLTYPE GetType(GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override {
        return FillType(type, size, state.stream[index].type, state.stream[index].subtype,
                        wmguid::WMFORMAT_WaveFormatEx, state.outputFormat[0], state.outputFormatSize[0]);
    }
    HRESULT STDMETHODCALLTYPE SetMediaType(WM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    uint32_t index;
};

class Config : public Counted<IWMStreamConfig> {
public:
    explicit Config(uint32_t i) : index(i) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        *out = nullptr;
        if (!wmguid::Same(riid, wmguid::IID_IWMMediaProps)) return E_NOINTERFACE;
        if (FAILED(state.stream[index].propsResult)) return state.stream[index].propsResult;
        *out = static_cast<IWMMediaProps*>(new StreamProps(index));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStreamType(GUID* type) override {
        *type = state.stream[index].type;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStreamNumber(WORD* number) override {
        *number = state.stream[index].number;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetStreamNumber(WORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStreamName(WCHAR*, WORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStreamName(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConnectionName(WCHAR*, WORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetConnectionName(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBitrate(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetBitrate(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBufferWindow(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetBufferWindow(DWORD) override { return E_NOTIMPL; }
    uint32_t index;
};

class Profile : public Counted<IWMProfile> {
public:
    HRESULT STDMETHODCALLTYPE GetVersion(WMT_VERSION*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetName(WCHAR*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetName(const WCHAR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDescription(WCHAR*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDescription(const WCHAR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD* count) override {
        *count = state.streams;
        return state.streamCount;
    }
    HRESULT STDMETHODCALLTYPE GetStream(DWORD i, IWMStreamConfig** config) override {
        if (i >= state.streams) return E_INVALIDARG;
        *config = new Config(i);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStreamByNumber(WORD, IWMStreamConfig**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveStream(IWMStreamConfig*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveStreamByNumber(WORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddStream(IWMStreamConfig*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReconfigStream(IWMStreamConfig*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateNewStream(REFGUID, IWMStreamConfig**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMutualExclusionCount(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMutualExclusion(DWORD, IWMMutualExclusion**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveMutualExclusion(IWMMutualExclusion*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddMutualExclusion(IWMMutualExclusion*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateNewMutualExclusion(IWMMutualExclusion**) override { return E_NOTIMPL; }
};

class Reader : public Counted<IWMSyncReader> {
public:
    ~Reader() override {
        if (stream) {
            stream->Release();
            --state.streamRefsHeld;
        }
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        *out = nullptr;
        if (!wmguid::Same(riid, wmguid::IID_IWMProfile)) return E_NOINTERFACE;
        if (FAILED(state.profileQI)) return state.profileQI;
        *out = static_cast<IWMProfile*>(new Profile);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Open(const WCHAR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Close() override { return state.close; }
    HRESULT STDMETHODCALLTYPE SetRange(QWORD start, LONGLONG) override {
        state.rangeStart = start;
        if (SUCCEEDED(state.setRange)) next = 0;
        return state.setRange;
    }
    HRESULT STDMETHODCALLTYPE SetRangeByFrame(WORD, QWORD, LONGLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNextSample(WORD, INSSBuffer** sample, QWORD* time, QWORD*, DWORD*, DWORD*,
                                            WORD* number) override {
        ++state.nextSampleCalls;
        if (next >= state.samples) return state.endOfSamples;
        const StubSample& s = state.sample[next++];
        *sample = new Buffer(s);
        *time = s.time;
        *number = s.stream;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetStreamsSelected(WORD, WORD* numbers, WMT_STREAM_SELECTION* selections) override {
        state.selectedStream = numbers[0];
        state.selection = selections[0];
        return state.setStreamsSelected;
    }
    HRESULT STDMETHODCALLTYPE GetStreamSelected(WORD, WMT_STREAM_SELECTION*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetReadStreamSamples(WORD number, BOOL) override {
        state.readStream = number;
        return state.setReadStreamSamples;
    }
    HRESULT STDMETHODCALLTYPE GetReadStreamSamples(WORD, BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOutputSetting(DWORD, LPCWSTR, WMT_ATTR_DATATYPE*, BYTE*, WORD*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetOutputSetting(DWORD, LPCWSTR, WMT_ATTR_DATATYPE, const BYTE*, WORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetOutputCount(DWORD* count) override {
        *count = state.outputs;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetOutputProps(DWORD i, IWMOutputMediaProps** props) override {
        *props = new Props(i);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetOutputProps(DWORD, IWMOutputMediaProps*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOutputFormatCount(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOutputFormat(DWORD, DWORD, IWMOutputMediaProps**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOutputNumberForStream(WORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStreamNumberForOutput(DWORD, WORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMaxOutputSampleSize(DWORD, DWORD* max) override {
        *max = state.maxOutputSampleSize;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMaxStreamSampleSize(WORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OpenStream(IStream* s) override {
        if (FAILED(state.openStream)) return state.openStream;
        s->AddRef();
        ++state.streamRefsHeld;
        stream = s;
        return S_OK;
    }
    IStream* stream = nullptr;
    uint32_t next = 0;
};

class Editor : public Counted<IWMMetadataEditor> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    HRESULT STDMETHODCALLTYPE Open(const WCHAR*) override { return state.editorOpen; }
    HRESULT STDMETHODCALLTYPE Close() override { return state.editorClose; }
    HRESULT STDMETHODCALLTYPE Flush() override { return E_NOTIMPL; }
};

class Header : public Counted<IWMHeaderInfo3> {
public:
    HRESULT STDMETHODCALLTYPE GetAttributeCount(WORD, WORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAttributeByIndex(WORD, WORD*, WCHAR*, WORD*, WMT_ATTR_DATATYPE*, BYTE*, WORD*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetAttributeByName(WORD*, LPCWSTR name, WMT_ATTR_DATATYPE* type, BYTE* value,
                                                 WORD* length) override {
        for (uint32_t i = 0; i < state.attributes; ++i) {
            const StubAttribute& a = state.attribute[i];
            if (std::wcscmp(a.name, name) != 0) continue;
            *type = static_cast<WMT_ATTR_DATATYPE>(a.type);
            if (value) {
                if (*length < a.length) return ASF_E_BUFFERTOOSMALL;
                std::memcpy(value, a.value, a.length);
            }
            *length = static_cast<WORD>(a.length);
            return S_OK;
        }
        return ASF_E_NOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE SetAttribute(WORD, LPCWSTR, WMT_ATTR_DATATYPE, const BYTE*, WORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMarkerCount(WORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMarker(WORD, WCHAR*, WORD*, QWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddMarker(LPCWSTR, QWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveMarker(WORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetScriptCount(WORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetScript(WORD, WCHAR*, WORD*, WCHAR*, WORD*, QWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddScript(LPCWSTR, LPCWSTR, QWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveScript(WORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCodecInfoCount(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCodecInfo(DWORD, WORD*, WCHAR*, WORD*, WCHAR*, WMT_CODEC_INFO_TYPE*, WORD*, BYTE*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetAttributeCountEx(WORD, WORD* count) override {
        *count = static_cast<WORD>(state.attributes);
        return state.attributeCount;
    }
    HRESULT STDMETHODCALLTYPE GetAttributeIndices(WORD, LPCWSTR, WORD*, WORD*, WORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAttributeByIndexEx(WORD, WORD index, LPWSTR name, WORD* nameLength,
                                                    WMT_ATTR_DATATYPE* type, WORD* language, BYTE* value,
                                                    DWORD* length) override {
        if (state.failIndex >= 0 && index >= state.failIndex) return E_FAIL;
        const StubAttribute& a = state.attribute[index];
        WORD chars = static_cast<WORD>(std::wcslen(a.name) + 1);
        if (name) {
            if (*nameLength < chars) return ASF_E_BUFFERTOOSMALL;
            std::memcpy(name, a.name, chars * sizeof(wchar_t));
        }
        if (value) {
            if (*length < a.length) return ASF_E_BUFFERTOOSMALL;
            std::memcpy(value, a.value, a.length);
        }
        *nameLength = chars;
        *type = static_cast<WMT_ATTR_DATATYPE>(a.type);
        *language = 0;
        *length = a.length;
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
};

HRESULT STDMETHODCALLTYPE Editor::QueryInterface(REFIID riid, void** out) {
    *out = nullptr;
    if (!wmguid::Same(riid, wmguid::IID_IWMHeaderInfo3)) return E_NOINTERFACE;
    if (FAILED(state.editorQI)) return state.editorQI;
    *out = static_cast<IWMHeaderInfo3*>(new Header);
    return S_OK;
}

} // namespace

STUB_EXPORT StubState* StubReset() {
    int32_t live = state.liveObjects, refs = state.streamRefsHeld;
    std::memset(&state, 0, sizeof state);
    state.liveObjects = live;
    state.streamRefsHeld = refs;
    state.endOfSamples = static_cast<HRESULT>(0xC00D0BCF);
    state.outputs = 1;
    state.outputMajor[0] = wmguid::WMMEDIATYPE_Audio;
    state.outputFormatType[0] = wmguid::WMFORMAT_WaveFormatEx;
    WaveFormat(0, WAVE_FORMAT_PCM, 2, 8000, 16);
    state.maxOutputSampleSize = 64;
    state.streams = 1;
    state.stream[0] = StubStream{1, wmguid::WMMEDIATYPE_Audio, wmguid::WMMEDIASUBTYPE_WMAudioV2, S_OK};
    state.samples = 2;
    for (uint32_t i = 0; i < 2; ++i) {
        StubSample& s = state.sample[i];
        s.stream = 1;
        s.time = i * 40000;
        s.length = 64; // 16 stereo frames: values 100 * buffer + index
        for (int16_t k = 0; k < 32; ++k) {
            int16_t v = static_cast<int16_t>(100 * i + k);
            std::memcpy(s.bytes + 2 * k, &v, 2);
        }
    }
    state.failIndex = -1;
    state.attributes = 1;
    StubAttribute& d = state.attribute[0];
    std::wcscpy(d.name, L"Duration");
    d.type = WMT_TYPE_QWORD;
    d.length = 8;
    uint64_t units = 20000000; // 2 s
    std::memcpy(d.value, &units, 8);
    return &state;
}

STUB_EXPORT HRESULT WMCreateSyncReader(IUnknown*, DWORD, IWMSyncReader** reader) {
    if (FAILED(state.createReader)) return state.createReader;
    *reader = new Reader;
    return S_OK;
}

// Without the editor the entry point is there under another name only.
#ifdef STUB_WITHOUT_EDITOR
#define STUB_EDITOR_ENTRY StubCreateEditorElsewhere
#else
#define STUB_EDITOR_ENTRY WMCreateEditor
#endif
STUB_EXPORT HRESULT STUB_EDITOR_ENTRY(IWMMetadataEditor** editor) {
    if (state.createEditor != 0) return state.createEditor;
    *editor = new Editor;
    return S_OK;
}
