// The Windows Media reader: its per-handle state, the operations it installs in a handle,
// the runtime's entry points and the attribute listing.
#pragma once

#include <cstdint>
#include <string>

#include "core/handle.h"
#include "platform/wmsdk.h"
#include "wm/cro_stream.h"

namespace taviro {

class CReader {
public:
    CReader();
    virtual ~CReader();
    CReader(const CReader&) = delete;
    CReader& operator=(const CReader&) = delete;

    HRESULT Open(const wchar_t* path, FileInfo* info, uint64_t* bytesPerFrame);
    HRESULT Close();
    bool Seek(uint64_t frame);
    INSSBuffer* GetNextAudioSample();
    HRESULT GetStreamNumbers(IWMProfile* profile);

    // Decoded samples of the chosen output in their own width; leftoverCount samples wait
    // at the start. leftoverCapacity is its size in bytes.
    uint8_t* leftover = nullptr;
    uint64_t leftoverCount = 0;
    IWMSyncReader* reader = nullptr;
    uint16_t audioStream = 0;
    uint16_t videoStream = 0;
    uint32_t maxOutputSampleSize = 0;
    uint32_t compressedSamples = 0;
    uint32_t selectAudio = 1;
    CROStream* stream = nullptr;
    double sampleRate = 44100.0;
    char codecName[128] = {};

    uint64_t leftoverCapacity = 0;
    // The chosen output as decoded: channels, the format code of its samples and the bytes
    // each sample takes (a 24-bit sample may sit in 4).
    uint32_t outputChannels = 0;
    uint32_t outputFormat = 0;
    uint32_t outputWidth = 2;
};

} // namespace taviro

// Process-wide runtime state: loaded once, never freed.
extern HMODULE wmvcoreModule;
extern WMCreateSyncReaderProc wmCreateSyncReader;
extern WMCreateEditorProc wmCreateEditor;
// Loads the runtime and its entry points when still absent; false (after its message) when
// that fails.
bool LoadWindowsMediaRuntime();

void SetFormatFromWaveFormat(const WAVEFORMATEX* format, FileInfo* info, uint64_t* bytesPerFrame);
void ReadDurationAndMono(const wchar_t* path, double* seconds, bool* mono);

uint64_t WMReadFrames(Private* handle, void* buffer, uint64_t frames, uint32_t mode);
uint64_t WMReads(Private* handle, int16_t* buffer, uint64_t frames);
uint64_t WMReadf(Private* handle, float* buffer, uint64_t frames);
bool WMSeek(Private* handle, uint64_t frame);
int WMClose(Private* handle);
void WMGetFormatInfo(Private* handle, FormatInfo* info);

HRESULT OpenMetadataEditor(const wchar_t* path, IWMMetadataEditor** editor, IWMHeaderInfo3** header);
void PrintAttributeHeader();
int PrintAttributeRow(uint16_t index, uint16_t stream, const wchar_t* name, WMT_ATTR_DATATYPE type,
                      uint16_t language, const uint8_t* value, uint32_t length);
HRESULT DumpAttributes(const wchar_t* path, uint16_t stream);
