// Placeholder until the reader exists: refuses every file.
#include "api/openers.h"
#include "io/virtual_file.h"

Private* OpenSaleae(const std::wstring&, uint32_t, int) { return nullptr; }
