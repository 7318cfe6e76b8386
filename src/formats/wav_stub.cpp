// Placeholder until the reader exists: refuses every file.
#include "api/openers.h"
#include "io/virtual_file.h"

Private* OpenWAVFromPath(const std::wstring&, uint32_t) { return nullptr; }
Private* OpenWAVFromMemory(const std::wstring&, void*, uint64_t) { return nullptr; }
Private* OpenWAVFromFile(taviro::VirtualFile* file) {
    delete file;
    return nullptr;
}
