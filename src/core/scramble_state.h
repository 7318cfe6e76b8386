// The scramble parameters a handle carries for its reader.
#pragma once

#include <cstdint>

struct ScrambleState {
    uint32_t method;    // 0 bit permutation, 1 one-bit rotation
    uint32_t reserved1;
    uint32_t direction; // bit 0: rotation direction of method 1
    uint32_t reserved2;
};
static_assert(sizeof(ScrambleState) == 16, "ScrambleState is stored as 16 bytes");
