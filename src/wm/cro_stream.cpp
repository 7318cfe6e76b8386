#include "wm/cro_stream.h"

#include <cstring>

namespace taviro {

namespace {
HRESULT LastErrorResult() { return HRESULT_FROM_WIN32(GetLastError()); }
} // namespace

CROStream::CROStream() : file(INVALID_HANDLE_VALUE), refCount(1) {}

CROStream::~CROStream() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

HRESULT CROStream::Open(const wchar_t* path) {
    file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastErrorResult();
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
        return E_FAIL;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CROStream::QueryInterface(REFIID riid, void** ppvObject) {
    if (!ppvObject) return E_POINTER;
    if (wmguid::Same(riid, wmguid::IID_IUnknown) || wmguid::Same(riid, wmguid::IID_IStream)) {
        *ppvObject = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CROStream::AddRef() { return refCount.fetch_add(1) + 1; }

ULONG STDMETHODCALLTYPE CROStream::Release() {
    ULONG count = refCount.fetch_sub(1) - 1;
    if (count == 0) delete this;
    return count;
}

HRESULT STDMETHODCALLTYPE CROStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    DWORD read = 0;
    if (!ReadFile(file, pv, cb, &read, nullptr)) return LastErrorResult();
    if (pcbRead) *pcbRead = read;
    return S_OK;
}

// Positions and the size are 64-bit, so files of 2 GiB and more are served exactly.
HRESULT STDMETHODCALLTYPE CROStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) {
    DWORD method;
    switch (dwOrigin) {
    case 0: method = FILE_BEGIN; break;
    case 1: method = FILE_CURRENT; break;
    case 2: method = FILE_END; break;
    default: return E_INVALIDARG;
    }
    LARGE_INTEGER position;
    position.QuadPart = 0;
    if (!SetFilePointerEx(file, dlibMove, &position, method)) return LastErrorResult();
    if (plibNewPosition) plibNewPosition->QuadPart = static_cast<ULONGLONG>(position.QuadPart);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CROStream::Stat(STATSTG* pstatstg, DWORD grfStatFlag) {
    if (!pstatstg || grfStatFlag != STATFLAG_NONAME) return E_INVALIDARG;
    LARGE_INTEGER size;
    size.QuadPart = 0;
    if (!GetFileSizeEx(file, &size)) return LastErrorResult();
    std::memset(pstatstg, 0, sizeof *pstatstg);
    pstatstg->type = STGTY_STREAM;
    pstatstg->cbSize.QuadPart = static_cast<ULONGLONG>(size.QuadPart);
    pstatstg->grfLocksSupported = LOCK_WRITE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CROStream::Write(const void*, ULONG, ULONG*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE CROStream::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE CROStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE CROStream::Commit(DWORD) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE CROStream::Revert() { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE CROStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE CROStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE CROStream::Clone(IStream**) { return E_NOTIMPL; }

} // namespace taviro
