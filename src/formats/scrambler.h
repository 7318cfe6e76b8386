// Keyless, invertible transforms over 32-bit words ("qvxn" data and the container payload).
#pragma once

#include <cstdint>

struct ScrambleState {
    uint32_t method;    // 0 bit permutation, 1 one-bit rotation
    uint32_t reserved1;
    uint32_t direction; // bit 0: rotation direction of method 1
    uint32_t reserved2;
};
static_assert(sizeof(ScrambleState) == 16, "ScrambleState is stored as 16 bytes");

typedef uint32_t (*ScrambleMethod)(const ScrambleState* state, uint32_t word);
extern const ScrambleMethod scrambleMethods[2];
extern const ScrambleMethod unscrambleMethods[2];

uint32_t PermuteWord(const ScrambleState* state, uint32_t word);
uint32_t UnpermuteWord(const ScrambleState* state, uint32_t word);
uint32_t RotateWord(const ScrambleState* state, uint32_t word);
uint32_t UnrotateWord(const ScrambleState* state, uint32_t word);

uint64_t ScrambleWords(const ScrambleState* state, uint32_t* words, uint64_t count);
uint64_t UnscrambleWords(const ScrambleState* state, uint32_t* words, uint64_t count);
