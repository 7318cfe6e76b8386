/*
 * zelk: reading audio sample files through one opaque handle.
 *
 * Every function takes and returns plain C types; a null handle is accepted
 * everywhere and gives the function's empty result.
 */
#ifndef ZELK_H
#define ZELK_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32)
#define ZELK_CALL __cdecl
#if defined(ZELK_STATIC)
#define ZELK_API
#elif defined(ZELK_BUILDING)
#define ZELK_API __declspec(dllexport)
#else
#define ZELK_API __declspec(dllimport)
#endif
#else
#define ZELK_CALL
#if defined(ZELK_BUILDING) && !defined(ZELK_STATIC)
#define ZELK_API __attribute__((visibility("default")))
#else
#define ZELK_API
#endif
#endif

#ifdef __cplusplus
namespace taviro { namespace ZELK { struct Private; } }
typedef taviro::ZELK::Private ZelkHandle;
extern "C" {
#else
typedef struct ZelkHandle ZelkHandle;
#endif

/* Sample encodings: the low 16 bits of FileInfo.format. */
typedef enum SampleFormat {
    SampleFormatS8 = 1,
    SampleFormatS16 = 2,
    SampleFormatS24 = 3, /* 3 bytes packed, little-endian */
    SampleFormatS32 = 4,
    SampleFormatU8 = 5,  /* 128 is silence */
    SampleFormatFloat = 6,
    SampleFormatDouble = 7
} SampleFormat;

/* Container types: FileInfo.format & FormatTypeMask. */
#define FormatTypeMask 0x0FFF0000u
#define FormatTypeRaw 0x00040000u /* headerless PCM described by the caller */
#define FormatTypeBRR 0x00FC0000u

/* Open flags. The open mode is flags & 0xFFFF0000, compared for equality. */
#define OpenFlagRefuse 0x2u
#define OpenModeMask 0xFFFF0000u
#define OpenModeDefault 0x0u
#define OpenModeStream 0x10000u
#define OpenModeCoreFormats 0x20000u /* no BRR, Saleae, WFM or Windows Media */
#define OpenModeLoad 0x40000u
#define OpenModeMap 0x80000u
#define OpenModeVirtualFile 0x200000u /* internal; not for callers */

typedef struct FileInfo {
    int64_t frames;
    int32_t sampleRate;
    int32_t channels;
    uint32_t format;
    int32_t sectionCount;
    int32_t reserved1;
    int32_t reserved2;
    const void* sampleData; /* whole sample data when the reader holds the image */
    uint32_t multiChannel;
    uint32_t imageSize;
    uint64_t reserved3;
    uint64_t reserved4;
} FileInfo;

typedef struct FormatInfo {
    char formatName[128];
    char encodingName[128];
} FormatInfo;

typedef struct InstrumentLoop {
    uint64_t start; /* first frame */
    uint64_t end;   /* last frame */
    uint64_t count; /* play count */
    uint64_t reserved;
} InstrumentLoop;

typedef struct Instrument {
    uint8_t reserved0;
    int8_t baseNote;
    int8_t detune;
    int8_t keyLow;
    int8_t keyHigh;
    int8_t velocityLow;
    int8_t velocityHigh;
    uint8_t loopCount;
    int32_t gain; /* dB */
    uint8_t reserved[244];
    InstrumentLoop loops[8]; /* the first entry; AIFF's release loop in the second after a sustain loop */
} Instrument;

typedef struct Section {
    char name[128];
    uint64_t position; /* first frame */
    uint64_t length;   /* frames */
} Section;

/* level: 0 information, 1 note, 3 error. text lives for the call only. */
typedef void (*LogCallback)(const char* text, int level);
/* Stored by SetAsyncCallback and never called: asynchronous I/O is not served. */
typedef void (*AsyncCallback)(void* user);

ZELK_API ZelkHandle* ZELK_CALL Open(const wchar_t* path, FileInfo* info, uint32_t flags);
ZELK_API int ZELK_CALL Close(ZelkHandle* handle);
ZELK_API uint64_t ZELK_CALL Reads(ZelkHandle* handle, int16_t* buffer, uint64_t frames);
ZELK_API uint64_t ZELK_CALL Readf(ZelkHandle* handle, float* buffer, uint64_t frames);
/* Not served: always 0. */
ZELK_API uint64_t ZELK_CALL Readi(ZelkHandle* handle, int32_t* buffer, uint64_t frames);
/* Not served: always 0. */
ZELK_API uint64_t ZELK_CALL Readd(ZelkHandle* handle, double* buffer, uint64_t frames);
ZELK_API bool ZELK_CALL Seek(ZelkHandle* handle, uint64_t frame);
ZELK_API void ZELK_CALL GetFormatInfo(ZelkHandle* handle, FormatInfo* info);
ZELK_API int ZELK_CALL GetInstrument(ZelkHandle* handle, Instrument* instrument);
ZELK_API Section* ZELK_CALL GetSections(ZelkHandle* handle, int64_t* count);
/* Asynchronous I/O is not served: the callback is stored, never called. */
ZELK_API void ZELK_CALL SetAsyncCallback(ZelkHandle* handle, AsyncCallback callback, void* user);
/* Not served: always 0. */
ZELK_API int ZELK_CALL ReadAsyncs(ZelkHandle* handle, int16_t* buffer, uint64_t frames);
/* Not served: always 0. */
ZELK_API int ZELK_CALL ReadAsyncf(ZelkHandle* handle, float* buffer, uint64_t frames);
ZELK_API int ZELK_CALL AsyncIOAvailable(void);
ZELK_API void ZELK_CALL SetLogCallback(LogCallback callback);

#ifdef __cplusplus
}
#define ZELK_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define ZELK_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

ZELK_STATIC_ASSERT(sizeof(void*) == 8, "zelk records assume a 64-bit target");
ZELK_STATIC_ASSERT(sizeof(FileInfo) == 64, "FileInfo is 64 bytes");
ZELK_STATIC_ASSERT(offsetof(FileInfo, sampleRate) == 8, "FileInfo.sampleRate");
ZELK_STATIC_ASSERT(offsetof(FileInfo, channels) == 12, "FileInfo.channels");
ZELK_STATIC_ASSERT(offsetof(FileInfo, format) == 16, "FileInfo.format");
ZELK_STATIC_ASSERT(offsetof(FileInfo, sectionCount) == 20, "FileInfo.sectionCount");
ZELK_STATIC_ASSERT(offsetof(FileInfo, reserved1) == 24, "FileInfo.reserved1");
ZELK_STATIC_ASSERT(offsetof(FileInfo, reserved2) == 28, "FileInfo.reserved2");
ZELK_STATIC_ASSERT(offsetof(FileInfo, sampleData) == 32, "FileInfo.sampleData");
ZELK_STATIC_ASSERT(offsetof(FileInfo, multiChannel) == 40, "FileInfo.multiChannel");
ZELK_STATIC_ASSERT(offsetof(FileInfo, imageSize) == 44, "FileInfo.imageSize");
ZELK_STATIC_ASSERT(offsetof(FileInfo, reserved3) == 48, "FileInfo.reserved3");
ZELK_STATIC_ASSERT(offsetof(FileInfo, reserved4) == 56, "FileInfo.reserved4");
ZELK_STATIC_ASSERT(sizeof(FormatInfo) == 256, "FormatInfo is 256 bytes");
ZELK_STATIC_ASSERT(offsetof(FormatInfo, encodingName) == 128, "FormatInfo.encodingName");
ZELK_STATIC_ASSERT(sizeof(InstrumentLoop) == 32, "InstrumentLoop is 32 bytes");
ZELK_STATIC_ASSERT(offsetof(InstrumentLoop, end) == 8, "InstrumentLoop.end");
ZELK_STATIC_ASSERT(offsetof(InstrumentLoop, count) == 16, "InstrumentLoop.count");
ZELK_STATIC_ASSERT(sizeof(Instrument) == 512, "Instrument is 512 bytes");
ZELK_STATIC_ASSERT(offsetof(Instrument, baseNote) == 1, "Instrument.baseNote");
ZELK_STATIC_ASSERT(offsetof(Instrument, detune) == 2, "Instrument.detune");
ZELK_STATIC_ASSERT(offsetof(Instrument, keyLow) == 3, "Instrument.keyLow");
ZELK_STATIC_ASSERT(offsetof(Instrument, keyHigh) == 4, "Instrument.keyHigh");
ZELK_STATIC_ASSERT(offsetof(Instrument, velocityLow) == 5, "Instrument.velocityLow");
ZELK_STATIC_ASSERT(offsetof(Instrument, velocityHigh) == 6, "Instrument.velocityHigh");
ZELK_STATIC_ASSERT(offsetof(Instrument, loopCount) == 7, "Instrument.loopCount");
ZELK_STATIC_ASSERT(offsetof(Instrument, gain) == 8, "Instrument.gain");
ZELK_STATIC_ASSERT(offsetof(Instrument, reserved) == 12, "Instrument.reserved");
ZELK_STATIC_ASSERT(offsetof(Instrument, loops) == 256, "Instrument.loops");
ZELK_STATIC_ASSERT(sizeof(Section) == 144, "Section is 144 bytes");
ZELK_STATIC_ASSERT(offsetof(Section, position) == 128, "Section.position");
ZELK_STATIC_ASSERT(offsetof(Section, length) == 136, "Section.length");

#endif
