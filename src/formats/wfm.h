// WFM waveform files.
#pragma once

#include <string>

#include "core/handle.h"

Private* OpenWFM(const std::wstring& path, uint32_t flags);
