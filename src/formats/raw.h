// Headerless PCM whose layout the caller's FileInfo describes.
#pragma once

#include <string>

#include "core/handle.h"

Private* OpenRaw(const std::wstring& path, uint32_t flags, const FileInfo* info);
