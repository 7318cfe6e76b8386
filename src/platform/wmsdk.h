// COM and Windows Media Format declarations for the Windows Media reader: the SDK's own
// headers on Windows, ours elsewhere. The GUID constants are defined here for both, with
// the platform's values, because the Windows import libraries do not carry all of them.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/win32.h"

#if defined(_WIN32)
#include <objbase.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <wmsdk.h>
#else
#include "platform/posix/com.h"
#include "platform/posix/wmsdk.h"
#endif

// Gives the reader its entry-point types and the GUIDs it needs to ask for interfaces and
// recognise formats. The two function pointer types describe the creation calls, so these can be
// resolved at run time instead of linked. Make and FromTag build the GUIDs at compile time, and
// Same compares them. The constants live in a namespace, apart from the SDK's global names, and
// being inline they are one object across the program.
typedef HRESULT(WINAPI* WMCreateSyncReaderProc)(IUnknown* pUnkCert, DWORD dwRights, IWMSyncReader** ppSyncReader);
// On success the new editor comes back with a reference that the caller must release.
typedef HRESULT(WINAPI* WMCreateEditorProc)(IWMMetadataEditor** ppEditor);

namespace wmguid {

// The eight d bytes follow the text form from left to right: the first two are its fourth group,
// the other six its last.
constexpr GUID Make(uint32_t a, uint16_t b, uint16_t c, uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3, uint8_t d4,
                    uint8_t d5, uint8_t d6, uint8_t d7) {
    return GUID{a, b, c, {d0, d1, d2, d3, d4, d5, d6, d7}};
}
// {XXXXXXXX-0000-0010-8000-00AA00389B71}: media subtypes built from a wave format tag or FourCC.
constexpr GUID FromTag(uint32_t tag) { return Make(tag, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71); }

inline constexpr GUID IID_IUnknown = Make(0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
inline constexpr GUID IID_IStream = Make(0x0000000C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
inline constexpr GUID IID_ISequentialStream =
    Make(0x0C733A30, 0x2A1C, 0x11CE, 0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D);
inline constexpr GUID IID_IWMSyncReader =
    Make(0x9397F121, 0x7705, 0x4DC9, 0xB0, 0x49, 0x98, 0xB6, 0x98, 0x18, 0x84, 0x14);
// The six IDs with this tail differ only in the first field, from 0x96406BCE to 0x96406BDC, so a
// slip in one digit can name another interface.
inline constexpr GUID IID_IWMMediaProps =
    Make(0x96406BCE, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
inline constexpr GUID IID_IWMOutputMediaProps =
    Make(0x96406BD7, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
inline constexpr GUID IID_IWMMetadataEditor =
    Make(0x96406BD9, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
inline constexpr GUID IID_IWMHeaderInfo =
    Make(0x96406BDA, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
inline constexpr GUID IID_IWMProfile =
    Make(0x96406BDB, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
inline constexpr GUID IID_IWMStreamConfig =
    Make(0x96406BDC, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
// Not derived from the IID_IWMHeaderInfo value: an object offering the later interface must answer
// each of the three IDs in QueryInterface.
inline constexpr GUID IID_IWMHeaderInfo2 =
    Make(0x15CF9781, 0x454E, 0x482E, 0xB3, 0x93, 0x85, 0xFA, 0xE4, 0x87, 0xA8, 0x10);
inline constexpr GUID IID_IWMHeaderInfo3 =
    Make(0x15CC68E3, 0x27CC, 0x4ECD, 0xB2, 0x22, 0x3F, 0x5D, 0x02, 0xD8, 0x0B, 0xD5);
inline constexpr GUID IID_INSSBuffer = Make(0xE1CD3524, 0x03D7, 0x11D2, 0x9E, 0xED, 0x00, 0x60, 0x97, 0xD2, 0xD7, 0xCF);

// A FourCC is stored low byte first: 0x73647561 is the bytes 61 75 64 73, "auds".
inline constexpr GUID WMMEDIATYPE_Audio = FromTag(0x73647561);
inline constexpr GUID WMMEDIATYPE_Video = FromTag(0x73646976);
// Runs the other way from audio and video: "scmd" appears when read from the high byte down.
inline constexpr GUID WMMEDIATYPE_Script = FromTag(0x73636D64);
inline constexpr GUID WMMEDIATYPE_FileTransfer =
    Make(0xD9E47579, 0x930E, 0x4427, 0xAD, 0xFC, 0xAD, 0x80, 0xF2, 0x90, 0xE4, 0x70);
// As formattype, it says that pbFormat holds a WAVEFORMATEX; the video ID below differs by one in
// the first field.
inline constexpr GUID WMFORMAT_WaveFormatEx =
    Make(0x05589F81, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
inline constexpr GUID WMFORMAT_VideoInfo =
    Make(0x05589F80, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
// Same value as WMMEDIASUBTYPE_PCM, so a SubFormat and a media subtype can be compared directly.
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = FromTag(0x00000001);
inline constexpr GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = FromTag(0x00000003);

inline constexpr GUID WMMEDIASUBTYPE_PCM = FromTag(0x00000001);
inline constexpr GUID WMMEDIASUBTYPE_DRM = FromTag(0x00000009);
inline constexpr GUID WMMEDIASUBTYPE_WMAudioV9 = FromTag(0x00000162);
inline constexpr GUID WMMEDIASUBTYPE_WMAudio_Lossless = FromTag(0x00000163);
inline constexpr GUID WMMEDIASUBTYPE_MSS2 = FromTag(0x3253534D);
inline constexpr GUID WMMEDIASUBTYPE_WMSP1 = FromTag(0x0000000A);
inline constexpr GUID WMMEDIASUBTYPE_WMSP2 = FromTag(0x0000000B);
inline constexpr GUID WMMEDIASUBTYPE_WMV3 = FromTag(0x33564D57);
inline constexpr GUID WMMEDIASUBTYPE_WMVP = FromTag(0x50564D57);
inline constexpr GUID WMMEDIASUBTYPE_WVP2 = FromTag(0x32505657);
inline constexpr GUID WMMEDIASUBTYPE_WMVA = FromTag(0x41564D57);
inline constexpr GUID WMMEDIASUBTYPE_WVC1 = FromTag(0x31435657);
// V8, V7 and V2 share tag 0x161, so the subtype cannot tell these versions apart.
inline constexpr GUID WMMEDIASUBTYPE_WMAudioV8 = FromTag(0x00000161);
inline constexpr GUID WMMEDIASUBTYPE_WMAudioV7 = FromTag(0x00000161);
inline constexpr GUID WMMEDIASUBTYPE_WMAudioV2 = FromTag(0x00000161);
inline constexpr GUID WMMEDIASUBTYPE_ACELPnet = FromTag(0x00000130);
inline constexpr GUID WMMEDIASUBTYPE_MP3 = FromTag(0x00000055);
// Does not follow the FromTag pattern, so its first field is not a format tag.
inline constexpr GUID WMMEDIASUBTYPE_WebStream =
    Make(0x776257D4, 0xC627, 0x41CB, 0x8F, 0x81, 0x7A, 0xC7, 0xFF, 0x1C, 0x40, 0xCC);

// Data1 comes first because tag-based GUIDs differ only there: PCM against float stops at 1 == 3.
inline bool Same(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

} // namespace wmguid
