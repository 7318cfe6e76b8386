// Placeholder until the container exists: nothing unpacks.
#include "formats/packed.h"

uint8_t* ReadPackedFile(const std::wstring&, PackedHeader*) { return nullptr; }
