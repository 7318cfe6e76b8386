// Clocks, a sleep, file times as text and the process-wide MT19937 generator.
#pragma once

#include <cstdint>
#include <string>

double GetTimeMs();           // performance counter, milliseconds
void SleepMs(uint32_t milliseconds);
void DebugPrintf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
std::string TwoDigits(int32_t value);
// "Creation : hh:mm:ss dd-mm-yyyy | Modification : hh:mm:ss dd-mm-yyyy" in local time, or "Error".
std::string FileTimesText(const std::wstring& path);

void SeedRandom(uint32_t seed);
uint32_t RandomUInt32(); // unseeded, draws the default sequence (seed 5489)
void DisableRandom();    // for the rest of the process the four scaled forms answer 0
double RandomUnit();     // [0, 1], both ends included
float RandomUnitFloat();
double RandomSigned();   // [-1, 1], both ends included
float RandomSignedFloat();

double SystemTimeSeconds(); // since 1970-01-01 00:00:00 UTC
double SteadyTimeSeconds(); // monotonic
