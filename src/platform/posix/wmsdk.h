// Native declarations of the Windows Media Format interfaces the reader and our runtime
// module share: the documented types and vtable order, written from the SDK's reference.
#pragma once

#include "platform/posix/com.h"

#pragma pack(push, 1)
// Lays out the structures, constants and abstract classes through which code built off Windows
// talks to a Windows Media reader at binary level. A call goes through a vtable slot, so the order
// of the virtual methods, their signatures and the base classes must not change; even a virtual
// destructor would shift slots. IWMSyncReader delivers samples as INSSBuffer objects, while
// IWMMediaProps describes formats through WM_MEDIA_TYPE. Methods report by HRESULT and hand
// results back through pointers. The two wave structures are packed to single bytes, which makes
// WAVEFORMATEX 18 bytes rather than 20.
typedef struct tWAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    // For PCM this is nChannels * wBitsPerSample / 8, and nAvgBytesPerSec is nSamplesPerSec times
    // that: 16-bit stereo at 44100 Hz gives 4 and 176400.
    WORD nBlockAlign;
    WORD wBitsPerSample;
    // Counts the bytes after this 18-byte header, not the header itself; WAVEFORMATEXTENSIBLE adds
    // 2 + 4 + 16 = 22.
    WORD cbSize;
} WAVEFORMATEX;

// Format must stay first, so that a WAVEFORMATEX pointer can be cast to this type once wFormatTag
// and cbSize show that the extra fields are there. The packed size is 40 bytes.
typedef struct {
    WAVEFORMATEX Format;
    union {
        // For PCM, the bits that carry signal, which may be fewer than the container in
        // Format.wBitsPerSample: 24 valid bits can sit in 32.
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    // One bit per speaker position; plain stereo, front left and front right, is 0x3.
    DWORD dwChannelMask;
    GUID SubFormat;
} WAVEFORMATEXTENSIBLE;
#pragma pack(pop)

#define WAVE_FORMAT_PCM 1
#define WAVE_FORMAT_IEEE_FLOAT 3
// The tag then says nothing about the samples themselves; SubFormat tells PCM from float.
#define WAVE_FORMAT_EXTENSIBLE 0xFFFE

// Declared after the pack pop, so it has natural alignment, unlike the wave structures. pbFormat
// points to cbFormat bytes whose layout formattype selects, so check both before casting it.
typedef struct _WMMediaType {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
} WM_MEDIA_TYPE;

typedef enum WMT_ATTR_DATATYPE {
    WMT_TYPE_DWORD = 0,
    WMT_TYPE_STRING = 1,
    WMT_TYPE_BINARY = 2,
    WMT_TYPE_BOOL = 3,
    WMT_TYPE_QWORD = 4,
    WMT_TYPE_WORD = 5,
    WMT_TYPE_GUID = 6
} WMT_ATTR_DATATYPE;

typedef enum WMT_STREAM_SELECTION { WMT_OFF = 0, WMT_CLEANPOINT_ONLY = 1, WMT_ON = 2 } WMT_STREAM_SELECTION;

// The major version sits in the high 16 bits: 0x90000 >> 16 is 9.
typedef enum WMT_VERSION {
    WMT_VER_4_0 = 0x40000,
    WMT_VER_7_0 = 0x70000,
    WMT_VER_8_0 = 0x80000,
    WMT_VER_9_0 = 0x90000
} WMT_VERSION;

typedef enum tagWMT_CODEC_INFO_TYPE {
    WMT_CODECINFO_AUDIO = 0,
    WMT_CODECINFO_VIDEO = 1,
    // Too large for a 32-bit int, so the enum may get an unsigned underlying type; compare with
    // this name, not with a test for negative values.
    WMT_CODECINFO_UNKNOWN = 0xFFFFFFFF
} WMT_CODEC_INFO_TYPE;

// GetNextSample returns this at the normal end of the range. It counts as a failure code, so a
// read loop must test for it before its general error check.
#define NS_E_NO_MORE_SAMPLES ((HRESULT)0xC00D0BCF)
#define NS_E_PROTECTED_CONTENT ((HRESULT)0xC00D0BBD)
#define NS_E_INVALID_REQUEST ((HRESULT)0xC00D002B)
#define NS_E_INVALID_DATA ((HRESULT)0xC00D002F)
#define NS_E_INVALID_INPUT_FORMAT ((HRESULT)0xC00D0BB8)
#define ASF_E_BUFFERTOOSMALL ((HRESULT)0xC00D07D1)
#define ASF_E_NOTFOUND ((HRESULT)0xC00D07F0)

// The sample memory belongs to the buffer object: a pointer from GetBuffer is good only while a
// reference is held, so copy the data out before Release.
class INSSBuffer : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE GetLength(DWORD* pdwLength) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetLength(DWORD dwLength) = 0;
    // Capacity, as opposed to the bytes in use that GetLength reports; SetLength cannot go beyond
    // it.
    virtual HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* pdwLength) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** ppdwBuffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBufferAndLength(BYTE** ppdwBuffer, DWORD* pdwLength) = 0;
};

class IWMMediaProps : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE GetType(GUID* pguidType) = 0;
    // Called twice: a null pType yields the needed size in pcbType, then a buffer of that size
    // receives the structure with its format block behind it. A buffer of sizeof(WM_MEDIA_TYPE)
    // has no room for that block.
    virtual HRESULT STDMETHODCALLTYPE GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMediaType(WM_MEDIA_TYPE* pType) = 0;
};

// Inherits the three IWMMediaProps methods, so its own two take the slots right after them.
class IWMOutputMediaProps : public IWMMediaProps {
public:
    virtual HRESULT STDMETHODCALLTYPE GetStreamGroupName(WCHAR* pwszName, WORD* pcchName) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConnectionName(WCHAR* pwszName, WORD* pcchName) = 0;
};

class IWMStreamConfig : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE GetStreamType(GUID* pguidStreamType) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamNumber(WORD* pwStreamNum) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStreamNumber(WORD wStreamNum) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamName(WCHAR* pwszStreamName, WORD* pcchStreamName) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStreamName(LPCWSTR pwszStreamName) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConnectionName(WCHAR* pwszInputName, WORD* pcchInputName) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetConnectionName(LPCWSTR pwszInputName) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBitrate(DWORD* pdwBitrate) = 0;
    // Takes the bitrate by value, in bits per second, although the parameter is spelled like a
    // pointer.
    virtual HRESULT STDMETHODCALLTYPE SetBitrate(DWORD pdwBitrate) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBufferWindow(DWORD* pmsBufferWindow) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBufferWindow(DWORD msBufferWindow) = 0;
};

// Left incomplete because IWMProfile only passes pointers to it; calling a method on one, even
// Release, needs the full class.
class IWMMutualExclusion;

class IWMProfile : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE GetVersion(WMT_VERSION* pdwVersion) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetName(WCHAR* pwszName, DWORD* pcchName) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetName(const WCHAR* pwszName) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDescription(WCHAR* pwszDescription, DWORD* pcchDescription) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDescription(const WCHAR* pwszDescription) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD* pcStreams) = 0;
    // The index runs from 0 to the stream count minus 1 and is not the stream number, which starts
    // at 1; use GetStreamByNumber for the latter. The caller releases the returned object.
    virtual HRESULT STDMETHODCALLTYPE GetStream(DWORD dwStreamIndex, IWMStreamConfig** ppConfig) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamByNumber(WORD wStreamNum, IWMStreamConfig** ppConfig) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveStream(IWMStreamConfig* pConfig) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveStreamByNumber(WORD wStreamNum) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddStream(IWMStreamConfig* pConfig) = 0;
    // Edits made to an IWMStreamConfig reach the profile only through this call; a stream from
    // CreateNewStream needs AddStream instead.
    virtual HRESULT STDMETHODCALLTYPE ReconfigStream(IWMStreamConfig* pConfig) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateNewStream(REFGUID guidStreamType, IWMStreamConfig** ppConfig) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMutualExclusionCount(DWORD* pcME) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMutualExclusion(DWORD dwMEIndex, IWMMutualExclusion** ppME) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveMutualExclusion(IWMMutualExclusion* pME) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddMutualExclusion(IWMMutualExclusion* pME) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateNewMutualExclusion(IWMMutualExclusion** ppME) = 0;
};

class IWMSyncReader : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE Open(const WCHAR* pwszFilename) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // Times are in 100-nanosecond units, so 10000000 is one second; a duration of 0 reads on to
    // the end of the file.
    virtual HRESULT STDMETHODCALLTYPE SetRange(QWORD cnsStartTime, LONGLONG cnsDuration) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRangeByFrame(WORD wStreamNum, QWORD qwFrameNumber,
                                                     LONGLONG cFramesToRead) = 0;
    // Stream number 0 asks for the next sample of any selected stream, and pwStreamNum then tells
    // which one it came from. The caller must release each returned buffer.
    virtual HRESULT STDMETHODCALLTYPE GetNextSample(WORD wStreamNum, INSSBuffer** ppSample, QWORD* pcnsSampleTime,
                                                   QWORD* pcnsDuration, DWORD* pdwFlags, DWORD* pdwOutputNum,
                                                   WORD* pwStreamNum) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStreamsSelected(WORD cStreamCount, WORD* pwStreamNumbers,
                                                        WMT_STREAM_SELECTION* pSelections) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamSelected(WORD wStreamNum, WMT_STREAM_SELECTION* pSelection) = 0;
    // TRUE delivers the stream's samples still compressed, bypassing the decoder and the output
    // format.
    virtual HRESULT STDMETHODCALLTYPE SetReadStreamSamples(WORD wStreamNum, BOOL fCompressed) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetReadStreamSamples(WORD wStreamNum, BOOL* pfCompressed) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputSetting(DWORD dwOutputNum, LPCWSTR pszName, WMT_ATTR_DATATYPE* pType,
                                                      BYTE* pValue, WORD* pcbLength) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOutputSetting(DWORD dwOutputNum, LPCWSTR pszName, WMT_ATTR_DATATYPE Type,
                                                      const BYTE* pValue, WORD cbLength) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputCount(DWORD* pcOutputs) = 0;
    // Changing the returned object does not alter the output until it is passed to SetOutputProps.
    virtual HRESULT STDMETHODCALLTYPE GetOutputProps(DWORD dwOutputNum, IWMOutputMediaProps** ppOutput) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOutputProps(DWORD dwOutputNum, IWMOutputMediaProps* pOutput) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputFormatCount(DWORD dwOutputNum, DWORD* pcFormats) = 0;
    // dwFormatNum runs from 0 to one less than GetOutputFormatCount reports.
    virtual HRESULT STDMETHODCALLTYPE GetOutputFormat(DWORD dwOutputNum, DWORD dwFormatNum,
                                                     IWMOutputMediaProps** ppProps) = 0;
    // Outputs count from 0 and streams from 1, and mutually exclusive streams share an output, so
    // map between them with this pair instead of by arithmetic.
    virtual HRESULT STDMETHODCALLTYPE GetOutputNumberForStream(WORD wStreamNum, DWORD* pdwOutputNum) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamNumberForOutput(DWORD dwOutputNum, WORD* pwStreamNum) = 0;
    // Bounds a decompressed sample; GetMaxStreamSampleSize bounds a compressed one.
    virtual HRESULT STDMETHODCALLTYPE GetMaxOutputSampleSize(DWORD dwOutput, DWORD* pcbMax) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMaxStreamSampleSize(WORD wStream, DWORD* pcbMax) = 0;
    // The alternative to Open for data that is not a named file; its slot is the last one.
    virtual HRESULT STDMETHODCALLTYPE OpenStream(IStream* pStream) = 0;
};

// Attributes are edited through the header interfaces obtained with QueryInterface. Changes are
// written by Flush; Close alone drops them.
class IWMMetadataEditor : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE Open(const WCHAR* pwszFilename) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual HRESULT STDMETHODCALLTYPE Flush() = 0;
};

class IWMHeaderInfo : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE GetAttributeCount(WORD wStreamNum, WORD* pcAttributes) = 0;
    // Call first with null name and value pointers to learn both lengths, then again with buffers
    // of those sizes. The name length counts characters including the NUL, the value length counts
    // bytes.
    virtual HRESULT STDMETHODCALLTYPE GetAttributeByIndex(WORD wIndex, WORD* pwStreamNum, WCHAR* pwszName,
                                                         WORD* pcchNameLen, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                                                         WORD* pcbLength) = 0;
    // The stream number goes in through a pointer, unlike in SetAttribute; 0 means the file as a
    // whole. A missing name gives ASF_E_NOTFOUND.
    virtual HRESULT STDMETHODCALLTYPE GetAttributeByName(WORD* pwStreamNum, LPCWSTR pszName, WMT_ATTR_DATATYPE* pType,
                                                        BYTE* pValue, WORD* pcbLength) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAttribute(WORD wStreamNum, LPCWSTR pszName, WMT_ATTR_DATATYPE Type,
                                                  const BYTE* pValue, WORD cbLength) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMarkerCount(WORD* pcMarkers) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMarker(WORD wIndex, WCHAR* pwszMarkerName, WORD* pcchMarkerNameLen,
                                               QWORD* pcnsMarkerTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddMarker(LPCWSTR pwszMarkerName, QWORD cnsMarkerTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveMarker(WORD wIndex) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetScriptCount(WORD* pcScripts) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetScript(WORD wIndex, WCHAR* pwszType, WORD* pcchTypeLen, WCHAR* pwszCommand,
                                               WORD* pcchCommandLen, QWORD* pcnsScriptTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddScript(LPCWSTR pwszType, LPCWSTR pwszCommand, QWORD cnsScriptTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveScript(WORD wIndex) = 0;
};

class IWMHeaderInfo2 : public IWMHeaderInfo {
public:
    virtual HRESULT STDMETHODCALLTYPE GetCodecInfoCount(DWORD* pcCodecInfos) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCodecInfo(DWORD wIndex, WORD* pcchName, WCHAR* pwszName,
                                                  WORD* pcchDescription, WCHAR* pwszDescription,
                                                  WMT_CODEC_INFO_TYPE* pCodecType, WORD* pcbCodecInfo,
                                                  BYTE* pbCodecInfo) = 0;
};

// Allows several attributes with one name, told apart by index and language, so lookups go from
// name to indices to value.
class IWMHeaderInfo3 : public IWMHeaderInfo2 {
public:
    virtual HRESULT STDMETHODCALLTYPE GetAttributeCountEx(WORD wStreamNum, WORD* pcAttributes) = 0;
    // A null pwIndices yields just the count, which sizes the array for the second call.
    virtual HRESULT STDMETHODCALLTYPE GetAttributeIndices(WORD wStreamNum, LPCWSTR pwszName, WORD* pwLangIndex,
                                                         WORD* pwIndices, WORD* pwCount) = 0;
    // The data length is a DWORD here: a 100000-byte picture fits, while the WORD length of
    // GetAttributeByIndex stops at 65535.
    virtual HRESULT STDMETHODCALLTYPE GetAttributeByIndexEx(WORD wStreamNum, WORD wIndex, LPWSTR pwszName,
                                                           WORD* pwNameLen, WMT_ATTR_DATATYPE* pType,
                                                           WORD* pwLangIndex, BYTE* pValue,
                                                           DWORD* pdwDataLength) = 0;
    virtual HRESULT STDMETHODCALLTYPE ModifyAttribute(WORD wStreamNum, WORD wIndex, WMT_ATTR_DATATYPE Type,
                                                     WORD wLangIndex, const BYTE* pValue, DWORD dwLength) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddAttribute(WORD wStreamNum, LPCWSTR pszName, WORD* pwIndex,
                                                  WMT_ATTR_DATATYPE Type, WORD wLangIndex, const BYTE* pValue,
                                                  DWORD dwLength) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteAttribute(WORD wStreamNum, WORD wIndex) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddCodecInfo(LPCWSTR pwszName, LPCWSTR pwszDescription,
                                                  WMT_CODEC_INFO_TYPE codecType, WORD cbCodecInfo,
                                                  BYTE* pbCodecInfo) = 0;
};
