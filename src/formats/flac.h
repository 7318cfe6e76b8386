// FLAC reader: libFLAC's stream decoder over a file object.
#pragma once

#include "core/handle.h"

namespace taviro {
class VirtualFile;
}

// Owns file from the call on.
Private* OpenFLAC(taviro::VirtualFile* file);
