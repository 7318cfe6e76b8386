// Opening a file through the Windows Media runtime.
#include <cmath>
#include <cstring>
#include <atomic>
#include <cwctype>
#include <mutex>
#include <new>
#include <vector>

#include "wm/wm_open.h"
#include "wm/wm_reader.h"

HMODULE wmvcoreModule = nullptr;
WMCreateSyncReaderProc wmCreateSyncReader = nullptr;
WMCreateEditorProc wmCreateEditor = nullptr;

namespace {

struct SubtypeName {
    const GUID* subtype;
    const char* name;
};

const SubtypeName wmSubtypeNames[] = {
    {&wmguid::WMMEDIASUBTYPE_PCM, "WMMEDIASUBTYPE_PCM"},
    {&wmguid::WMMEDIASUBTYPE_DRM, "WMMEDIASUBTYPE_DRM"},
    {&wmguid::WMMEDIASUBTYPE_WMAudioV9, "WMMEDIASUBTYPE_WMAudioV9"},
    {&wmguid::WMMEDIASUBTYPE_WMAudio_Lossless, "WMMEDIASUBTYPE_WMAudio_Lossless"},
    {&wmguid::WMMEDIASUBTYPE_MSS2, "WMMEDIASUBTYPE_MSS2"},
    {&wmguid::WMMEDIASUBTYPE_WMSP1, "WMMEDIASUBTYPE_WMSP1"},
    {&wmguid::WMMEDIASUBTYPE_WMSP2, "WMMEDIASUBTYPE_WMSP2"},
    {&wmguid::WMMEDIASUBTYPE_WMV3, "WMMEDIASUBTYPE_WMV3"},
    {&wmguid::WMMEDIASUBTYPE_WMVP, "WMMEDIASUBTYPE_WMVP"},
    {&wmguid::WMMEDIASUBTYPE_WVP2, "WMMEDIASUBTYPE_WVP2"},
    {&wmguid::WMMEDIASUBTYPE_WMVA, "WMMEDIASUBTYPE_WMVA"},
    {&wmguid::WMMEDIASUBTYPE_WVC1, "WMMEDIASUBTYPE_WVC1"},
    {&wmguid::WMMEDIASUBTYPE_WMAudioV8, "WMMEDIASUBTYPE_WMAudioV8"},
    {&wmguid::WMMEDIASUBTYPE_WMAudioV7, "WMMEDIASUBTYPE_WMAudioV7"},
    {&wmguid::WMMEDIASUBTYPE_WMAudioV2, "WMMEDIASUBTYPE_WMAudioV2"},
    {&wmguid::WMMEDIASUBTYPE_ACELPnet, "WMMEDIASUBTYPE_ACELPnet"},
    {&wmguid::WMMEDIASUBTYPE_MP3, "WMMEDIASUBTYPE_MP3"},
    {&wmguid::WMMEDIASUBTYPE_WebStream, "WMMEDIASUBTYPE_WebStream"},
};

const char* SubtypeToName(const GUID& subtype) {
    for (const SubtypeName& entry : wmSubtypeNames)
        if (wmguid::Same(*entry.subtype, subtype)) return entry.name;
    return "unknown!";
}

void CopyName(char* out, const char* name) {
    size_t n = std::strlen(name);
    if (n > 127) n = 127;
    std::memcpy(out, name, n);
    out[n] = 0;
}

unsigned Hex(HRESULT hr) { return static_cast<unsigned>(hr); }

template <class To>
To ProcAs(FARPROC proc) {
    return reinterpret_cast<To>(reinterpret_cast<void (*)()>(proc));
}

// Reads one attribute of the whole file, length first. Empty when absent.
std::vector<uint8_t> AttributeByName(IWMHeaderInfo3* header, const wchar_t* name) {
    WORD stream = 0;
    WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
    WORD length = 0;
    if (FAILED(header->GetAttributeByName(&stream, name, &type, nullptr, &length)) || length == 0) return {};
    std::vector<uint8_t> value(length, 0);
    WORD filled = length;
    stream = 0;
    if (FAILED(header->GetAttributeByName(&stream, name, &type, value.data(), &filled))) return {};
    if (filled < length) value.resize(filled);
    return value;
}

// Bytes of one decoded sample: the container the wave format gives, at least what the
// encoding needs; 2 for output we read as 16-bit.
uint32_t ContainerBytes(uint32_t format, uint32_t bitsPerSample) {
    uint32_t least;
    switch (format & 0xFFFF) {
    case SampleFormatU8: least = 1; break;
    case SampleFormatS16: least = 2; break;
    case SampleFormatS24: least = 3; break;
    case SampleFormatS32: least = 4; break;
    case SampleFormatFloat: return 4;
    case SampleFormatDouble: return 8;
    default: return 2;
    }
    // Integer samples with fewer valid bits than their container sit left-justified in it.
    uint32_t container = bitsPerSample / 8;
    return container > least && container <= 4 ? container : least;
}

} // namespace

bool LoadWindowsMediaRuntime() {
    // The entry points are looked up once and published by runtimeReady; until then each call
    // takes the lock and tries again. Messages wait for the lock's release, since a host's log
    // callback may itself open files.
    static std::atomic<bool> runtimeReady{false};
    static std::mutex runtimeLock;
    if (runtimeReady.load(std::memory_order_acquire)) return true;
    bool loaded = false, loadedNow = false;
    DWORD loadError = 0;
    const char* missing = nullptr;
    {
        std::lock_guard<std::mutex> guard(runtimeLock);
        if (runtimeReady.load(std::memory_order_relaxed)) return true;
        if (!wmvcoreModule) {
            HMODULE module = LoadLibraryA("wmvcore.dll");
            if (module) {
                wmvcoreModule = module;
                loadedNow = true;
            } else {
                loadError = GetLastError();
            }
        }
        loaded = wmvcoreModule != nullptr;
        if (loaded) {
            FARPROC sync = GetProcAddress(wmvcoreModule, "WMCreateSyncReader");
            FARPROC editor = sync ? GetProcAddress(wmvcoreModule, "WMCreateEditor") : nullptr;
            if (sync) wmCreateSyncReader = ProcAs<WMCreateSyncReaderProc>(sync);
            if (editor) wmCreateEditor = ProcAs<WMCreateEditorProc>(editor);
            if (!sync) missing = "WMCreateSyncReader";
            else if (!editor) missing = "WMCreateEditor";
            else runtimeReady.store(true, std::memory_order_release);
        }
    }
    if (!loaded) {
        LogMessage(LogLevelError, "LoadLibrary of wmvcore.dll failed!, error=0x%x", static_cast<unsigned>(loadError));
        return false;
    }
    if (loadedNow) LogMessage(LogLevelInfo, "LoadLibrary of wmvcore.dll success");
    if (missing) {
        LogMessage(LogLevelError, "GetProcAddr failed for %s", missing);
        return false;
    }
    return true;
}

void SetFormatFromWaveFormat(const WAVEFORMATEX* format, FileInfo* info, uint64_t* bytesPerFrame) {
    info->sampleRate = format->nSamplesPerSec;
    info->channels = format->nChannels;
    *bytesPerFrame = format->nChannels;
    uint32_t tag = format->wFormatTag;
    uint32_t bits = format->wBitsPerSample;
    bool isFloat = tag == WAVE_FORMAT_IEEE_FLOAT;
    bool isInteger = tag == WAVE_FORMAT_PCM;
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        const auto* extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
        GUID sub;
        std::memcpy(&sub, &extensible->SubFormat, sizeof sub);
        bits = extensible->Samples.wValidBitsPerSample;
        isInteger = wmguid::Same(sub, wmguid::KSDATAFORMAT_SUBTYPE_PCM);
        isFloat = wmguid::Same(sub, wmguid::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    }
    uint32_t code = 0, width = 1;
    if (isInteger) {
        switch (bits) {
        case 8: code = SampleFormatU8; width = 1; break;
        case 16: code = SampleFormatS16; width = 2; break;
        case 24: code = SampleFormatS24; width = 3; break;
        case 32: code = SampleFormatS32; width = 4; break;
        default: break;
        }
    } else if (isFloat) {
        switch (bits) {
        case 32: code = SampleFormatFloat; width = 4; break;
        case 64: code = SampleFormatDouble; width = 8; break;
        default: break;
        }
    }
    info->format = code;
    *bytesPerFrame = static_cast<uint64_t>(format->nChannels) * width;
}

void ReadDurationAndMono(const wchar_t* path, double* seconds, bool* mono) {
    IWMMetadataEditor* editor = nullptr;
    if (!wmCreateEditor || wmCreateEditor(&editor) != 0 || !editor) return;
    *seconds = 0.0;
    editor->Open(path);
    IWMHeaderInfo3* header = nullptr;
    if (SUCCEEDED(editor->QueryInterface(wmguid::IID_IWMHeaderInfo3, reinterpret_cast<void**>(&header))) && header) {
        std::vector<uint8_t> duration = AttributeByName(header, L"Duration");
        if (!duration.empty()) {
            uint8_t bytes[8] = {};
            std::memcpy(bytes, duration.data(), duration.size() < 8 ? duration.size() : 8);
            uint64_t units = 0;
            for (int i = 7; i >= 0; --i) units = units << 8 | bytes[i];
            *seconds = static_cast<double>(units) / 10000000.0;
        }
        std::vector<uint8_t> description = AttributeByName(header, L"Description");
        if (!description.empty()) {
            size_t chars = description.size() / sizeof(wchar_t);
            std::wstring text(chars, L'\0');
            if (chars) std::memcpy(&text[0], description.data(), chars * sizeof(wchar_t));
            text.resize(std::wcslen(text.c_str()));
            *mono = text == L"mono";
        }
        header->Release();
    }
    editor->Close();
    editor->Release();
}

namespace taviro {

HRESULT CReader::Open(const wchar_t* path, FileInfo* info, uint64_t* bytesPerFrame) {
    if (!path || !*path) return E_INVALIDARG;
    if (std::wcslen(path) >= 4) {
        wchar_t head[5] = {};
        for (int i = 0; i < 4; ++i) head[i] = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(path[i])));
        if (std::wcscmp(head, L"http") == 0) {
            LogMessage(LogLevelError, "Wrong input file - streams are not supported : (hr=0x%08x).", 0u);
            return E_INVALIDARG;
        }
    }

    HRESULT hr;
    if (!reader) {
        hr = wmCreateSyncReader(nullptr, 0, &reader);
        if (FAILED(hr)) {
            reader = nullptr;
            LogMessage(LogLevelError, "Could not create reader (hr=0x%08x).", Hex(hr));
            return hr;
        }
    }

    stream = new CROStream;
    hr = stream->Open(path);
    if (FAILED(hr)) {
        LogMessage(LogLevelError, "Could not open file (hr=0x%08x).", Hex(hr));
        return hr;
    }

    hr = reader->OpenStream(stream);
    if (FAILED(hr)) {
        if (static_cast<uint32_t>(hr) == 0xC00D0BBDu) LogMessage(LogLevelError, "FILE IS DRMED");
        LogMessage(LogLevelError, "Could not open file (hr=0x%08x).", Hex(hr));
        return hr;
    }

    DWORD outputs = 0;
    reader->GetOutputCount(&outputs);
    for (DWORD i = 0; i < outputs; ++i) {
        IWMOutputMediaProps* props = nullptr;
        if (FAILED(reader->GetOutputProps(i, &props)) || !props) break;
        DWORD size = 0;
        hr = props->GetMediaType(nullptr, &size);
        if (FAILED(hr)) {
            LogMessage(LogLevelError, "Could not query for the space needed for media type (hr=0x%08x).", Hex(hr));
            props->Release();
            break;
        }
        // Room for the record itself, whatever size the runtime claims.
        size_t room = size < sizeof(WM_MEDIA_TYPE) ? sizeof(WM_MEDIA_TYPE) : size;
        auto* storage = new (std::nothrow) uint64_t[(room + 7) / 8]();
        if (!storage) {
            props->Release();
            break;
        }
        auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(storage);
        hr = props->GetMediaType(type, &size);
        if (FAILED(hr)) {
            LogMessage(LogLevelError, "Could not get media type (hr=0x%08x).", Hex(hr));
            delete[] storage;
            props->Release();
            break;
        }
        bool chosen = false;
        if (wmguid::Same(type->majortype, wmguid::WMMEDIATYPE_Audio) &&
            wmguid::Same(type->formattype, wmguid::WMFORMAT_WaveFormatEx)) {
            chosen = true;
            DWORD max = 0;
            reader->GetMaxOutputSampleSize(i, &max);
            maxOutputSampleSize = max;
            leftoverCapacity = 2 * static_cast<uint64_t>(max);
            leftover = new (std::nothrow) uint8_t[leftoverCapacity ? leftoverCapacity : 1];
            if (!leftover) leftoverCapacity = 0;
            // A short block (a 16-byte WAVEFORMAT, an extensible one cut short) leaves the rest of the
            // record zero: no size field, no known subformat.
            WAVEFORMATEXTENSIBLE format;
            std::memset(&format, 0, sizeof format);
            if (type->pbFormat)
                std::memcpy(&format, type->pbFormat, type->cbFormat < sizeof format ? type->cbFormat : sizeof format);
            SetFormatFromWaveFormat(&format.Format, info, bytesPerFrame);
            outputChannels = format.Format.nChannels;
            outputFormat = info->format;
            outputWidth = ContainerBytes(info->format, format.Format.wBitsPerSample);
        }
        delete[] storage;
        props->Release();
        if (chosen) break;
    }

    double seconds = 0.0;
    bool mono = false;
    ReadDurationAndMono(path, &seconds, &mono);
    if (mono) info->channels = 1;
    double frames = static_cast<double>(info->sampleRate) * seconds;
    info->frames = frames >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(frames);
    sampleRate = static_cast<double>(info->sampleRate);

    IWMProfile* profile = nullptr;
    hr = reader->QueryInterface(wmguid::IID_IWMProfile, reinterpret_cast<void**>(&profile));
    if (FAILED(hr) || !profile) {
        LogMessage(LogLevelError, "Could not QI for IWMProfile (hr=0x%08x).", Hex(hr));
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    hr = GetStreamNumbers(profile);
    profile->Release();
    if (FAILED(hr)) {
        LogMessage(LogLevelError, "Could not stream numbers (hr=0x%08x).", Hex(hr));
        return hr;
    }

    WORD number = audioStream;
    WMT_STREAM_SELECTION selection = selectAudio ? WMT_ON : WMT_OFF;
    hr = reader->SetStreamsSelected(1, &number, &selection);
    if (FAILED(hr)) {
        LogMessage(LogLevelError, "SetStreamsSelected (hr=0x%08x).", Hex(hr));
        return hr;
    }
    hr = reader->SetReadStreamSamples(audioStream, compressedSamples ? TRUE : FALSE);
    if (FAILED(hr)) LogMessage(LogLevelError, "SetReadStreamSamples (hr=0x%08x).", Hex(hr));
    return hr;
}

HRESULT CReader::GetStreamNumbers(IWMProfile* profile) {
    if (!profile) return E_INVALIDARG;
    DWORD count = 0;
    HRESULT hr = profile->GetStreamCount(&count);
    if (FAILED(hr)) {
        LogMessage(LogLevelError, "GetStreamCount on IWMProfile failed (hr=0x%08x).", Hex(hr));
        return hr;
    }
    audioStream = 0;
    videoStream = 0;
    const int n = static_cast<int>(count);
    for (DWORD i = 0; i < count; ++i) {
        const int index = static_cast<int>(i);
        IWMStreamConfig* config = nullptr;
        hr = profile->GetStream(i, &config);
        if (FAILED(hr) || !config) {
            LogMessage(LogLevelError, "Could not get Stream %d of %d from IWMProfile (hr=0x%08x).", index, n, Hex(hr));
            return FAILED(hr) ? hr : E_POINTER;
        }
        WORD number = 0;
        hr = config->GetStreamNumber(&number);
        if (FAILED(hr)) {
            LogMessage(LogLevelError, "Could not get stream number from IWMStreamConfig %d of %d (hr=0x%08x).\n",
                       index, n, Hex(hr));
            config->Release();
            return hr;
        }
        GUID kind;
        std::memset(&kind, 0, sizeof kind);
        hr = config->GetStreamType(&kind);
        if (FAILED(hr)) {
            LogMessage(LogLevelError,
                       "Could not get stream type of stream %d of %d from IWMStreamConfig (hr=0x%08x).\n", index, n,
                       Hex(hr));
            config->Release();
            return hr;
        }
        if (wmguid::Same(kind, wmguid::WMMEDIATYPE_Audio)) {
            const char* name = "unknown!";
            IWMMediaProps* props = nullptr;
            hr = config->QueryInterface(wmguid::IID_IWMMediaProps, reinterpret_cast<void**>(&props));
            if (SUCCEEDED(hr) && props) {
                DWORD size = 0;
                hr = props->GetMediaType(nullptr, &size);
                // A size that cannot hold the record is not asked for.
                if (size >= sizeof(WM_MEDIA_TYPE)) {
                    auto* storage = new (std::nothrow) uint64_t[(size + 7) / 8]();
                    if (storage) {
                        auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(storage);
                        hr = props->GetMediaType(type, &size);
                        if (SUCCEEDED(hr)) name = SubtypeToName(type->subtype);
                        delete[] storage;
                    }
                }
                props->Release();
            }
            CopyName(codecName, name);
            audioStream = number;
        } else if (wmguid::Same(kind, wmguid::WMMEDIATYPE_Video)) {
            videoStream = number;
        }
        config->Release();
    }
    return hr;
}

} // namespace taviro

Private* OpenWindowsMedia(const std::wstring& path, uint32_t flags) {
    if ((flags & 0xFFFF0000u) == OpenModeCoreFormats) return nullptr;
    if (!LoadWindowsMediaRuntime()) return nullptr;
    CoInitialize(nullptr);

    // The handle owns the reader state from the start: WMClose releases it on every way out.
    static const ReaderOps wmOps = {WMReads, WMReadf, WMSeek,  WMClose, WMGetFormatInfo,
                                    nullptr, nullptr, nullptr, nullptr, nullptr};
    HandlePtr handle = NewHandle(wmOps);
    auto* state = new taviro::CReader;
    handle->context = state;
    HRESULT hr = state->Open(path.c_str(), &handle->info, &handle->bytesPerFrame);
    if (hr != 0) return nullptr;
    return handle.release();
}
