// Open: the path test and the choice of reader.
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <memory>

#include "api/openers.h"
#include "formats/packed.h"
#include "io/byte_reader.h"
#include "io/paths.h"
#include "io/virtual_file.h"
#include "platform/win32.h"

namespace {

constexpr uint32_t MagicRIFF = 0x46464952;
constexpr uint32_t MagicRF64 = 0x34364652;
constexpr uint32_t MagicBW64 = 0x34365742;
constexpr uint32_t MagicFLAC = 0x43614C66;
constexpr uint32_t MagicCDXA = 0x41584443;
constexpr uint32_t MagicWAVE = 0x45564157;
constexpr uint32_t MagicZRMT = 0x544D525A;
constexpr uint32_t MagicPacked = 0x565A514B; // "KQZV"
constexpr uint32_t MagicASF = 0x75B22630;
constexpr uint32_t MagicWFM = 0x0000A5A5;
constexpr uint32_t MagicFORM = 0x4D524F46;
constexpr uint32_t MagicAIFF = 0x46464941;
constexpr uint32_t MagicAIFC = 0x43464941;
constexpr uint32_t MagicOgg = 0x5367674F; // "OggS"
constexpr uint32_t MagicCAF = 0x66666163; // "caff"
const uint8_t Wave64Guid[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11,
                                0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};

// A RIFF WAVE, AIFF, CAF or FLAC file that does not open as a file object ends the open:
// stop is set and no later test runs.
Private* OpenThroughFile(const std::wstring& path, Private* (*opener)(taviro::VirtualFile*), bool& stop) {
    std::unique_ptr<taviro::NATIVEFile> file(new taviro::NATIVEFile(path));
    if (!file->IsOpen()) {
        stop = true;
        return nullptr;
    }
    return opener(file.release());
}

// With an unpacked image, a WAV handle that opens takes the image over.
Private* OpenByMagic(const std::wstring& path, uint32_t flags, const uint8_t* head, std::unique_ptr<uint8_t[]>& image,
                     uint32_t imageSize, bool& stop) {
    const taviro::ByteReader probe(head, 16);
    uint32_t first = probe.U32(0);
    if (std::memcmp(head, Wave64Guid, 16) == 0) return OpenWAVFromPath(path, flags);
    if (first == MagicASF) return OpenWindowsMedia(path, flags);
    if (first == MagicRIFF || first == MagicRF64 || first == MagicBW64) {
        uint32_t form = probe.U32(8);
        // The 64-bit forms hold WAVE only.
        const bool wave = form == MagicWAVE || (first == MagicRIFF && (form == MagicCDXA || form == MagicZRMT));
        if (wave) {
            if (image) {
                Private* h = OpenWAVFromMemory(path, image.get(), imageSize);
                if (h) h->ownedImage = image.release();
                return h;
            }
            if (flags & (OpenModeLoad | OpenModeMap)) return OpenWAVFromPath(path, flags);
            return OpenThroughFile(path, OpenWAVFromFile, stop);
        }
        return nullptr;
    }
    if (first == MagicFORM && !image) {
        const uint32_t form = probe.U32(8);
        if (form != MagicAIFF && form != MagicAIFC) return nullptr;
        if (flags & (OpenModeLoad | OpenModeMap)) return OpenAIFFFromPath(path, flags);
        return OpenThroughFile(path, OpenAIFFFromFile, stop);
    }
    // CAF version 1 with no flags set; any other header is no CAF file this reader knows.
    if (first == MagicCAF && probe.U32(4) == 0x00000100u && !image) {
        if (flags & (OpenModeLoad | OpenModeMap)) return OpenCAFFromPath(path, flags);
        return OpenThroughFile(path, OpenCAFFromFile, stop);
    }
    if (first == MagicWFM) return OpenWFM(path, flags);
    if (first == MagicFLAC) return OpenThroughFile(path, OpenFLAC, stop);
    // Other Ogg streams (Opus, FLAC, Speex, Theora) are refused there and go on.
    if (first == MagicOgg) return OpenVorbis(path, flags);
    return nullptr;
}

Private* OpenByExtension(const std::wstring& path, uint32_t flags) {
    std::wstring ext = GetExtension(path);
    for (wchar_t& c : ext) c = static_cast<wchar_t>(towlower(static_cast<wint_t>(c)));
    if (ext == L"brr") return OpenBRR(path, flags);
    if (ext == L"saleaebin") return OpenSaleae(path, flags, 0);
    if (ext == L"s8") return OpenSaleae(path, flags, 1);
    if (ext == L"s8p") return OpenSaleae(path, flags, 2);
    return nullptr;
}

// A device or a pipe holds no sample file, and reading one may never end. Its file status tells
// most; a Windows device such as NUL has none, only its handle's type.
bool IsDeviceOrPipe(const std::wstring& path) {
    struct _stat64 st;
    std::memset(&st, 0, sizeof st);
    if (_wstat64(path.c_str(), &st) == 0)
        return (st.st_mode & _S_IFMT) != _S_IFREG && (st.st_mode & _S_IFMT) != _S_IFDIR;
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool device = GetFileType(file) != FILE_TYPE_DISK;
    CloseHandle(file);
    return device;
}

Private* Dispatch(const std::wstring& path, FileInfo* info, uint32_t flags) {
    if (flags & OpenFlagRefuse) return nullptr;
    if (IsDeviceOrPipe(path)) return nullptr;

    FILE* stream = _wfopen(path.c_str(), L"rb");
    if (!stream) {
        struct _stat64 st;
        std::memset(&st, 0, sizeof st);
        if (_wstat64(path.c_str(), &st) == 0 && (st.st_mode & 0x8000)) return nullptr;
        stream = _wfopen(GetDirectory(path).c_str(), L"rb");
        if (!stream) return nullptr;
    }

    openHandleCount.fetch_add(1);

    Private* handle = nullptr;
    if (info && (info->format & FormatTypeMask) == FormatTypeRaw) {
        fclose(stream);
        handle = OpenRaw(path, flags, info);
    } else {
        uint8_t head[16];
        // With a buffer of its own size the probe reads the 16 bytes it looks at, in one call,
        // rather than a whole stream buffer (or, unbuffered, a byte at a time).
        char probeBuffer[sizeof head];
        setvbuf(stream, probeBuffer, _IOFBF, sizeof probeBuffer);
        size_t items = fread(head, 4, 4, stream);
        fclose(stream);
        if (items < 4) return nullptr;

        std::unique_ptr<uint8_t[]> image;
        uint32_t imageSize = 0;
        if (taviro::ByteReader(head, sizeof head).U32(0) == MagicPacked) {
            PackedHeader header;
            std::memset(&header, 0, sizeof header);
            image.reset(ReadPackedFile(path, &header));
            if (!image || header.uncompressedSize < 16) return nullptr;
            imageSize = header.uncompressedSize;
            std::memcpy(head, image.get(), 16);
        }
        bool stop = false;
        handle = OpenByMagic(path, flags, head, image, imageSize, stop);
        if (stop) return nullptr;
    }

    if (!handle) handle = OpenByExtension(path, flags);
    if (!handle) handle = OpenWindowsMedia(path, flags);
    return handle;
}

} // namespace

// Every opener owns what it creates until it succeeds, so whatever is thrown on the
// way (an allocation that fails) leaves nothing behind and the open gives null.
extern "C" ZELK_API ZelkHandle* ZELK_CALL Open(const wchar_t* path, FileInfo* info, uint32_t flags) {
    if (!path) return nullptr;
    try {
        Private* handle = Dispatch(std::wstring(path), info, flags);
        if (handle && info) std::memcpy(info, &handle->info, sizeof *info);
        return handle;
    } catch (...) {
        return nullptr;
    }
}
