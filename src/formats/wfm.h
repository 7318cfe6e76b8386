// WFM waveform files.
#pragma once

#include <string>

#include "api/handle.h"

Private* OpenWFM(const std::wstring& path, uint32_t flags);
