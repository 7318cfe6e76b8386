// The fifteen exports: each forwards to the handle's operation slot or gives its empty result.
// Nothing thrown inside (an allocation that fails, a host's log callback that throws) leaves
// them: the export then gives its empty result too.
#include <cstring>

#include "core/handle.h"

namespace {

template <typename Result, typename Body>
Result Guarded(Result empty, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return empty;
    }
}

template <typename Body>
void Guarded(Body body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

} // namespace

extern "C" {

ZELK_API int ZELK_CALL Close(ZelkHandle* handle) {
    int result = 0;
    if (handle && handle->fnClose) result = Guarded(0, [&] { return handle->fnClose(handle); });
    openHandleCount.fetch_sub(1);
    delete handle;
    return result;
}

ZELK_API uint64_t ZELK_CALL Reads(ZelkHandle* handle, int16_t* buffer, uint64_t frames) {
    if (!handle || !handle->fnReads || !buffer) return 0;
    return Guarded(uint64_t{0}, [&] { return handle->fnReads(handle, buffer, frames); });
}

ZELK_API uint64_t ZELK_CALL Readf(ZelkHandle* handle, float* buffer, uint64_t frames) {
    if (!handle || !handle->fnReadf || !buffer) return 0;
    return Guarded(uint64_t{0}, [&] { return handle->fnReadf(handle, buffer, frames); });
}

ZELK_API uint64_t ZELK_CALL Readi(ZelkHandle*, int32_t*, uint64_t) { return 0; }

ZELK_API uint64_t ZELK_CALL Readd(ZelkHandle*, double*, uint64_t) { return 0; }

ZELK_API bool ZELK_CALL Seek(ZelkHandle* handle, uint64_t frame) {
    if (!handle || !handle->fnSeek) return false;
    return Guarded(false, [&] { return handle->fnSeek(handle, frame); });
}

ZELK_API void ZELK_CALL GetFormatInfo(ZelkHandle* handle, FormatInfo* info) {
    if (!handle || !handle->fnGetFormatInfo || !info) return;
    Guarded([&] { handle->fnGetFormatInfo(handle, info); });
}

ZELK_API int ZELK_CALL GetInstrument(ZelkHandle* handle, Instrument* instrument) {
    if (!instrument) return 0;
    if (handle && handle->fnGetInstrument &&
        Guarded(false, [&] { return handle->fnGetInstrument(handle, instrument), true; }))
        return 1;
    std::memset(instrument, 0, sizeof *instrument);
    return 0;
}

ZELK_API Section* ZELK_CALL GetSections(ZelkHandle* handle, int64_t* count) {
    if (!handle || !handle->fnGetSections) return nullptr;
    return Guarded(static_cast<Section*>(nullptr), [&] { return handle->fnGetSections(handle, count); });
}

ZELK_API void ZELK_CALL SetAsyncCallback(ZelkHandle* handle, AsyncCallback callback, void* user) {
    if (!handle || !handle->fnSetAsyncCallback) return;
    Guarded([&] { handle->fnSetAsyncCallback(handle, callback, user); });
}

ZELK_API int ZELK_CALL ReadAsyncs(ZelkHandle* handle, int16_t* buffer, uint64_t frames) {
    if (!handle || !handle->fnReadAsyncs) return 0;
    return Guarded(0, [&] { return handle->fnReadAsyncs(handle, buffer, frames); });
}

ZELK_API int ZELK_CALL ReadAsyncf(ZelkHandle* handle, float* buffer, uint64_t frames) {
    if (!handle || !handle->fnReadAsyncf) return 0;
    return Guarded(0, [&] { return handle->fnReadAsyncf(handle, buffer, frames); });
}

ZELK_API int ZELK_CALL AsyncIOAvailable(void) { return 0; }

ZELK_API void ZELK_CALL SetLogCallback(LogCallback callback) {
    logCallback.store(callback, std::memory_order_release);
}

} // extern "C"
