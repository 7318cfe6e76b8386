#include "util/time_random.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/win32.h"

namespace {

// Queried once; every caller waits for it, so no call divides by a frequency not yet stored.
std::once_flag perfFrequencyOnce;
int64_t perfFrequency = 0;

int64_t PerfFrequency() {
    std::call_once(perfFrequencyOnce, [] {
        LARGE_INTEGER f;
        f.QuadPart = 0;
        QueryPerformanceFrequency(&f);
        perfFrequency = f.QuadPart > 0 ? f.QuadPart : 1;
    });
    return perfFrequency;
}

int64_t PerfCounter() {
    LARGE_INTEGER c;
    c.QuadPart = 0;
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

// MT19937: 624 words; 625 in mtIndex means never seeded.
constexpr int kStateWords = 624;
uint32_t mtState[kStateWords];
int32_t mtIndex = kStateWords + 1;
bool randomDisabled = false;

void Regenerate() {
    constexpr uint32_t kUpper = 0x80000000u, kLower = 0x7FFFFFFFu, kMatrix = 0x9908B0DFu;
    for (int i = 0; i < kStateWords; ++i) {
        uint32_t y = (mtState[i] & kUpper) | (mtState[(i + 1) % kStateWords] & kLower);
        uint32_t next = mtState[(i + 397) % kStateWords] ^ (y >> 1);
        if (y & 1u) next ^= kMatrix;
        mtState[i] = next;
    }
}

std::string LocalTimeFields(const FILETIME& time) {
    SYSTEMTIME utc{}, local{};
    FileTimeToSystemTime(&time, &utc);
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    return TwoDigits(local.wHour) + ":" + TwoDigits(local.wMinute) + ":" + TwoDigits(local.wSecond) + " " +
           TwoDigits(local.wDay) + "-" + TwoDigits(local.wMonth) + "-" + std::to_string(local.wYear);
}

} // namespace

double GetTimeMs() {
    double frequency = static_cast<double>(PerfFrequency());
    return static_cast<double>(PerfCounter()) * 1000.0 / frequency;
}

void SleepMs(uint32_t milliseconds) { Sleep(milliseconds); }

void DebugPrintf(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
}

std::string TwoDigits(int32_t value) {
    char buffer[64] = {};
    std::snprintf(buffer, 63, "%02d", static_cast<int>(value));
    return buffer;
}

std::string FileTimesText(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "Error";
    FILETIME created{}, accessed{}, written{};
    if (!GetFileTime(file, &created, &accessed, &written)) {
        CloseHandle(file);
        return "Error";
    }
    std::string result = "Creation : " + LocalTimeFields(created) + " | Modification : " + LocalTimeFields(written);
    CloseHandle(file);
    return result;
}

void SeedRandom(uint32_t seed) {
    mtState[0] = seed;
    for (int i = 1; i < kStateWords; ++i)
        mtState[i] = 1812433253u * (mtState[i - 1] ^ (mtState[i - 1] >> 30)) + static_cast<uint32_t>(i);
    mtIndex = kStateWords;
}

uint32_t RandomUInt32() {
    if (mtIndex == kStateWords + 1) SeedRandom(5489u);
    if (mtIndex >= kStateWords) {
        Regenerate();
        mtIndex = 0;
    }
    uint32_t y = mtState[mtIndex++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

void DisableRandom() { randomDisabled = true; }

double RandomUnit() {
    if (randomDisabled) return 0.0;
    return static_cast<double>(RandomUInt32()) * (1.0 / 4294967295.0);
}

float RandomUnitFloat() {
    if (randomDisabled) return 0.0f;
    return static_cast<float>(static_cast<double>(RandomUInt32()) * (1.0 / 4294967295.0));
}

double RandomSigned() {
    if (randomDisabled) return 0.0;
    return static_cast<double>(RandomUInt32()) * (2.0 / 4294967295.0) - 1.0;
}

float RandomSignedFloat() {
    if (randomDisabled) return 0.0f;
    return static_cast<float>(static_cast<double>(RandomUInt32()) * (2.0 / 4294967295.0) - 1.0);
}

double SystemTimeSeconds() {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    return static_cast<double>(ticks - 116444736000000000LL) / 10000000.0;
}

double SteadyTimeSeconds() {
    int64_t frequency = PerfFrequency();
    int64_t counter = PerfCounter();
    // Seconds and the remainder separately, so counter × 10^9 cannot overflow.
    int64_t nanoseconds = counter / frequency * 1000000000LL + counter % frequency * 1000000000LL / frequency;
    return static_cast<double>(nanoseconds) / 1000000000.0;
}
