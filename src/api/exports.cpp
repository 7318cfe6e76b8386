// The fifteen exports: each forwards to the handle's operation slot or gives its empty result.
#include <cstring>

#include "api/handle.h"

extern "C" {

ZELK_API int ZELK_CALL Close(ZelkHandle* handle) {
    int result = 0;
    if (handle && handle->fnClose) result = handle->fnClose(handle);
    openHandleCount.fetch_sub(1);
    delete handle;
    return result;
}

ZELK_API uint64_t ZELK_CALL Reads(ZelkHandle* handle, int16_t* buffer, uint64_t frames) {
    return handle && handle->fnReads ? handle->fnReads(handle, buffer, frames) : 0;
}

ZELK_API uint64_t ZELK_CALL Readf(ZelkHandle* handle, float* buffer, uint64_t frames) {
    return handle && handle->fnReadf ? handle->fnReadf(handle, buffer, frames) : 0;
}

ZELK_API uint64_t ZELK_CALL Readi(ZelkHandle*, int32_t*, uint64_t) { return 0; }

ZELK_API uint64_t ZELK_CALL Readd(ZelkHandle*, double*, uint64_t) { return 0; }

ZELK_API bool ZELK_CALL Seek(ZelkHandle* handle, uint64_t frame) {
    return handle && handle->fnSeek ? handle->fnSeek(handle, frame) : false;
}

ZELK_API void ZELK_CALL GetFormatInfo(ZelkHandle* handle, FormatInfo* info) {
    if (handle && handle->fnGetFormatInfo) handle->fnGetFormatInfo(handle, info);
}

ZELK_API int ZELK_CALL GetInstrument(ZelkHandle* handle, Instrument* instrument) {
    if (handle && handle->fnGetInstrument) {
        handle->fnGetInstrument(handle, instrument);
        return 1;
    }
    std::memset(instrument, 0, sizeof *instrument);
    return 0;
}

ZELK_API Section* ZELK_CALL GetSections(ZelkHandle* handle, int64_t* count) {
    return handle && handle->fnGetSections ? handle->fnGetSections(handle, count) : nullptr;
}

ZELK_API void ZELK_CALL SetAsyncCallback(ZelkHandle* handle, AsyncCallback callback, void* user) {
    if (handle && handle->fnSetAsyncCallback) handle->fnSetAsyncCallback(handle, callback, user);
}

ZELK_API int ZELK_CALL ReadAsyncs(ZelkHandle* handle, int16_t* buffer, uint64_t frames) {
    return handle && handle->fnReadAsyncs ? handle->fnReadAsyncs(handle, buffer, frames) : 0;
}

ZELK_API int ZELK_CALL ReadAsyncf(ZelkHandle* handle, float* buffer, uint64_t frames) {
    return handle && handle->fnReadAsyncf ? handle->fnReadAsyncf(handle, buffer, frames) : 0;
}

ZELK_API int ZELK_CALL AsyncIOAvailable(void) { return 0; }

ZELK_API void ZELK_CALL SetLogCallback(LogCallback callback) {
    logCallback.store(callback, std::memory_order_release);
}

} // extern "C"
