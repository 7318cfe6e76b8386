// Saleae analog exports: mode 0 ".saleaebin", 1 ".s8", 2 ".s8p".
#pragma once

#include <string>

#include "core/handle.h"

Private* OpenSaleae(const std::wstring& path, uint32_t flags, int mode);
