// The handle behind every exported function, and the process-wide state it shares.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/scramble_state.h"
#include "zelk.h"

namespace taviro {
namespace ZELK {

struct Private;

typedef uint64_t (*ReadsOp)(Private*, int16_t*, uint64_t);
typedef uint64_t (*ReadfOp)(Private*, float*, uint64_t);
typedef bool (*SeekOp)(Private*, uint64_t);
typedef int (*CloseOp)(Private*);
typedef void (*GetFormatInfoOp)(Private*, FormatInfo*);
typedef int (*GetInstrumentOp)(Private*, Instrument*);
typedef void (*SetAsyncCallbackOp)(Private*, AsyncCallback, void*);
typedef int (*ReadAsyncsOp)(Private*, int16_t*, uint64_t);
typedef int (*ReadAsyncfOp)(Private*, float*, uint64_t);
typedef Section* (*GetSectionsOp)(Private*, int64_t*);

struct Private {
    virtual ~Private();

    uint32_t version = 1000;
    FileInfo info{};
    void* context = nullptr;
    uint8_t scaleFloat = 1;
    uint64_t bytesPerFrame = 1;
    ScrambleState scrambleState{};
    uint64_t position = 0;
    uint64_t dataOffset = 0;

    ReadsOp fnReads = nullptr;
    ReadfOp fnReadf = nullptr;
    SeekOp fnSeek = nullptr;
    CloseOp fnClose = nullptr;
    GetFormatInfoOp fnGetFormatInfo = nullptr;
    GetInstrumentOp fnGetInstrument = nullptr;
    SetAsyncCallbackOp fnSetAsyncCallback = nullptr;
    ReadAsyncsOp fnReadAsyncs = nullptr;
    ReadAsyncfOp fnReadAsyncf = nullptr;
    GetSectionsOp fnGetSections = nullptr;

    AsyncCallback asyncCallback = nullptr;
    void* asyncUserData = nullptr;
    Section* sections = nullptr; // sectionCount entries, owned

    // Unpacked container image the WAV reader points into; released after the
    // reader's close, when the handle is destroyed.
    uint8_t* ownedImage = nullptr;
};

} // namespace ZELK
} // namespace taviro

using taviro::ZELK::Private;

// Resets every field to its creation value.
void InitHandle(Private* handle);

// Owns a handle while its opener fills it in: discarding it lets the reader's close
// operation release whatever state the handle holds, then deletes the handle. An
// opener releases it to its caller only once the open has succeeded.
struct HandleDiscard {
    void operator()(Private* handle) const;
};
using HandlePtr = std::unique_ptr<Private, HandleDiscard>;
// A reader's operations, one per slot in slot order, as it installs them into every
// handle it opens; a null entry leaves its slot empty.
struct ReaderOps {
    taviro::ZELK::ReadsOp reads;
    taviro::ZELK::ReadfOp readf;
    taviro::ZELK::SeekOp seek;
    taviro::ZELK::CloseOp close;
    taviro::ZELK::GetFormatInfoOp getFormatInfo;
    taviro::ZELK::GetInstrumentOp getInstrument;
    taviro::ZELK::SetAsyncCallbackOp setAsyncCallback;
    taviro::ZELK::ReadAsyncsOp readAsyncs;
    taviro::ZELK::ReadAsyncfOp readAsyncf;
    taviro::ZELK::GetSectionsOp getSections;
};

// A new handle with its creation values and the reader's operations installed.
HandlePtr NewHandle(const ReaderOps& ops);
void ClearSection(Section* section);

// Shared slot implementations for readers that store the callback and serve no async reads.
void StoreAsyncCallback(Private* handle, AsyncCallback callback, void* user);
int NoAsyncReads(Private* handle, int16_t* buffer, uint64_t frames);
int NoAsyncReadf(Private* handle, float* buffer, uint64_t frames);

enum LogLevel { LogLevelInfo = 0, LogLevelNote = 1, LogLevelError = 3 };

// Set while other threads may be logging. A message that took the old callback just before
// SetLogCallback still reaches it after SetLogCallback returned: holding it back would need a
// lock around the host's callback, which deadlocks a callback that changes the callback.
extern std::atomic<LogCallback> logCallback;
extern std::atomic<int64_t> openHandleCount;

#if defined(__GNUC__)
#define ZELK_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define ZELK_PRINTF(f, a)
#endif
void LogMessage(int level, const char* format, ...) ZELK_PRINTF(2, 3);

inline uint32_t OpenModeOf(uint32_t flags) { return flags & OpenModeMask; }
