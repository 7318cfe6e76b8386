#include "core/handle.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

std::atomic<LogCallback> logCallback{nullptr};
std::atomic<int64_t> openHandleCount{0};

taviro::ZELK::Private::~Private() {
    delete[] sections;
    delete[] ownedImage;
}

void InitHandle(Private* handle) {
    Section* oldSections = handle->sections;
    uint8_t* oldImage = handle->ownedImage;
    handle->sections = nullptr;
    handle->ownedImage = nullptr;
    delete[] oldSections;
    delete[] oldImage;
    handle->version = 1000;
    std::memset(&handle->info, 0, sizeof handle->info);
    handle->context = nullptr;
    handle->scaleFloat = 1;
    handle->bytesPerFrame = 1;
    std::memset(&handle->scrambleState, 0, sizeof handle->scrambleState);
    handle->position = 0;
    handle->dataOffset = 0;
    handle->fnReads = nullptr;
    handle->fnReadf = nullptr;
    handle->fnSeek = nullptr;
    handle->fnClose = nullptr;
    handle->fnGetFormatInfo = nullptr;
    handle->fnGetInstrument = nullptr;
    handle->fnSetAsyncCallback = nullptr;
    handle->fnReadAsyncs = nullptr;
    handle->fnReadAsyncf = nullptr;
    handle->fnGetSections = nullptr;
    handle->asyncCallback = nullptr;
    handle->asyncUserData = nullptr;
}

void HandleDiscard::operator()(Private* handle) const {
    if (handle->fnClose) handle->fnClose(handle);
    delete handle;
}

HandlePtr NewHandle(const ReaderOps& ops) {
    HandlePtr handle(new Private);
    InitHandle(handle.get());
    handle->fnReads = ops.reads;
    handle->fnReadf = ops.readf;
    handle->fnSeek = ops.seek;
    handle->fnClose = ops.close;
    handle->fnGetFormatInfo = ops.getFormatInfo;
    handle->fnGetInstrument = ops.getInstrument;
    handle->fnSetAsyncCallback = ops.setAsyncCallback;
    handle->fnReadAsyncs = ops.readAsyncs;
    handle->fnReadAsyncf = ops.readAsyncf;
    handle->fnGetSections = ops.getSections;
    return handle;
}

void ClearSection(Section* section) { std::memset(section, 0, sizeof *section); }

void StoreAsyncCallback(Private* handle, AsyncCallback callback, void* user) {
    if (!handle) return;
    handle->asyncCallback = callback;
    handle->asyncUserData = user;
}

int NoAsyncReads(Private*, int16_t*, uint64_t) { return 0; }
int NoAsyncReadf(Private*, float*, uint64_t) { return 0; }

void LogMessage(int level, const char* format, ...) {
    LogCallback callback = logCallback.load(std::memory_order_acquire);
    if (!callback) return;
    char buffer[512] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    callback(buffer, level);
}
