// Placeholder until the reader exists: refuses every file.
#include "api/openers.h"
#include "io/virtual_file.h"

Private* OpenBRR(const std::wstring&, uint32_t) { return nullptr; }
