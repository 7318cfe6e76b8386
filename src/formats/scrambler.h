// Keyless, invertible transforms over 32-bit words ("qvxn" data and the container payload).
#pragma once

#include <cstdint>

#include "core/scramble_state.h"

typedef uint32_t (*ScrambleMethod)(const ScrambleState* state, uint32_t word);
extern const ScrambleMethod scrambleMethods[2];
extern const ScrambleMethod unscrambleMethods[2];

uint32_t PermuteWord(const ScrambleState* state, uint32_t word);
uint32_t UnpermuteWord(const ScrambleState* state, uint32_t word);
uint32_t RotateWord(const ScrambleState* state, uint32_t word);
uint32_t UnrotateWord(const ScrambleState* state, uint32_t word);

uint64_t ScrambleWords(const ScrambleState* state, uint32_t* words, uint64_t count);
uint64_t UnscrambleWords(const ScrambleState* state, uint32_t* words, uint64_t count);
