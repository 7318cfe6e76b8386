// The word scrambler.
//
// Method 0 permutes the 32 bit positions of a word in two fixed steps: the bits
// of each byte are reversed (bit 8b + k goes to 8b + 7 - k), then the word is
// rotated left by 13. Input bit i therefore lands in output bit
// (8 * (i / 8) + 7 - i % 8 + 13) mod 32. This layout is part of the "qvxn" and
// container formats: changing it makes every stored scrambled file unreadable.
#include "formats/scrambler.h"

namespace {

constexpr unsigned PermuteRotation = 13;

inline uint32_t ReverseBitsInBytes(uint32_t w) {
    w = ((w >> 1) & 0x55555555u) | ((w & 0x55555555u) << 1);
    w = ((w >> 2) & 0x33333333u) | ((w & 0x33333333u) << 2);
    w = ((w >> 4) & 0x0F0F0F0Fu) | ((w & 0x0F0F0F0Fu) << 4);
    return w;
}

inline uint32_t Rotl(uint32_t w, unsigned n) { return (w << n) | (w >> (32 - n)); }
inline uint32_t Rotr(uint32_t w, unsigned n) { return (w >> n) | (w << (32 - n)); }

inline uint32_t Permute(uint32_t w) { return Rotl(ReverseBitsInBytes(w), PermuteRotation); }
inline uint32_t Unpermute(uint32_t w) { return ReverseBitsInBytes(Rotr(w, PermuteRotation)); }

// The per-word loops are kept free of calls so that they vectorise; the method
// cannot change during a call, so it is chosen once.
uint64_t Transform(const ScrambleState* state, uint32_t* words, uint64_t count, bool forward) {
    if (!state || state->method > 1) return 0;
    if (state->method == 0) {
        if (forward)
            for (uint64_t i = 0; i < count; ++i) words[i] = Permute(words[i]);
        else
            for (uint64_t i = 0; i < count; ++i) words[i] = Unpermute(words[i]);
        return count;
    }
    const bool left = ((state->direction & 1u) != 0) == forward;
    if (left)
        for (uint64_t i = 0; i < count; ++i) words[i] = Rotl(words[i], 1);
    else
        for (uint64_t i = 0; i < count; ++i) words[i] = Rotr(words[i], 1);
    return count;
}

} // namespace

const ScrambleMethod scrambleMethods[2] = {PermuteWord, RotateWord};
const ScrambleMethod unscrambleMethods[2] = {UnpermuteWord, UnrotateWord};

uint32_t PermuteWord(const ScrambleState*, uint32_t word) { return Permute(word); }
uint32_t UnpermuteWord(const ScrambleState*, uint32_t word) { return Unpermute(word); }

uint32_t RotateWord(const ScrambleState* state, uint32_t word) {
    return (state->direction & 1u) ? Rotl(word, 1) : Rotr(word, 1);
}

uint32_t UnrotateWord(const ScrambleState* state, uint32_t word) {
    return (state->direction & 1u) ? Rotr(word, 1) : Rotl(word, 1);
}

// A method the tables do not hold leaves the words as stored and answers 0, so
// a caller can tell that nothing was transformed.
uint64_t ScrambleWords(const ScrambleState* state, uint32_t* words, uint64_t count) {
    return Transform(state, words, count, true);
}

uint64_t UnscrambleWords(const ScrambleState* state, uint32_t* words, uint64_t count) {
    return Transform(state, words, count, false);
}
