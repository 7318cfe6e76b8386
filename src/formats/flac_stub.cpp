// Placeholder until the reader exists: refuses every file.
#include "api/openers.h"
#include "io/virtual_file.h"

Private* OpenFLAC(taviro::VirtualFile* file) {
    delete file;
    return nullptr;
}
