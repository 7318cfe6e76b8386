// The Windows Media reader's opener.
#pragma once

#include <string>

#include "core/handle.h"

Private* OpenWindowsMedia(const std::wstring& path, uint32_t flags);
