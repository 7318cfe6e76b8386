// A scripted stand-in for the media runtime, loaded by the reader as "wmvcore.dll": each
// test sets what the runtime answers and reads back what the reader asked for.
#pragma once

#include <cstdint>

#include "platform/wmsdk.h"

struct StubSample {
    uint16_t stream;
    uint64_t time;
    uint32_t length;
    uint8_t bytes[512];
};

struct StubStream {
    uint16_t number;
    GUID type;
    GUID subtype;
    HRESULT propsResult; // QueryInterface for the media properties
};

struct StubAttribute {
    wchar_t name[32];
    uint32_t type;
    uint32_t length;
    uint8_t value[640];
};

struct StubState {
    // Reader
    HRESULT createReader, openStream, profileQI, streamCount, setStreamsSelected, setReadStreamSamples, setRange,
        close, endOfSamples, bufferResult;
    uint32_t outputs;
    GUID outputMajor[4];
    GUID outputFormatType[4];
    uint8_t outputFormat[4][64];
    uint32_t outputFormatSize[4];
    uint32_t maxOutputSampleSize;
    uint32_t streams;
    StubStream stream[4];
    uint32_t samples;
    StubSample sample[16];
    // Metadata editor
    HRESULT createEditor, editorOpen, editorQI, attributeCount, editorClose;
    int32_t failIndex; // GetAttributeByIndexEx fails from this index on; -1 never
    uint32_t attributes;
    StubAttribute attribute[8];
    // What the reader did
    uint32_t nextSampleCalls;
    uint64_t rangeStart;
    uint16_t selectedStream;
    int32_t selection;
    uint16_t readStream;
    int32_t liveObjects;
    int32_t streamRefsHeld; // references the runtime holds on the caller's IStream
};

// The stub's state, reset to a working 16-bit stereo file of two buffers.
typedef StubState* (*StubResetProc)();
