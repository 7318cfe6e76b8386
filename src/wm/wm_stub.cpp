// Placeholder until the reader exists: refuses every file.
#include "api/openers.h"

Private* OpenWindowsMedia(const std::wstring&, uint32_t) { return nullptr; }
