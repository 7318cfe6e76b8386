// SNES BRR sample files: 9-byte blocks of sixteen 4-bit ADPCM samples.
#pragma once

#include <cstdint>
#include <string>

#include "core/handle.h"

// Decodes the nibble held in the top 4 bits of word. p1 is the previous output, p2 the one before.
int16_t DecodeBRRSample(bool shiftAtLeast13, int shift, int filter, uint32_t word, int16_t p1, int16_t p2);
// Decodes the four samples of two data bytes (high nibble first); returns the fourth.
int16_t DecodeBRRQuad(uint8_t header, uint8_t first, uint8_t second, int16_t* out, int16_t p1, int16_t p2);
// Decodes one 9-byte block into 16 samples.
void DecodeBRRBlock(const uint8_t* block, int16_t* out, int16_t p1, int16_t p2);

Private* OpenBRR(const std::wstring& path, uint32_t flags);
