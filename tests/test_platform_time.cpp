// Clocks, file times and calendar conversion through the platform.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "support/temp_dir.h"

namespace {

// Checks the clocks, the times stored with files and the conversion of tick counts and UTC dates
// into calendar fields. Ticks and TicksOf translate between a 64-bit count and the two halves of a
// FILETIME, and Utc builds calendar input with seconds, milliseconds and weekday left at zero.
// Conversions are checked against fixed moments and zones where possible; tests that read the real
// clock or the current zone allow a margin or range.
FILETIME Ticks(uint64_t v) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(v);
    ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
    return ft;
}

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
uint64_t TicksOf(const FILETIME& ft) { return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

// 1 January 1970 in 100 ns ticks since 1601: 11644473600 seconds times 10^7.
constexpr uint64_t kUnixEpoch = 116444736000000000ull;

SYSTEMTIME Utc(WORD y, WORD mo, WORD d, WORD h, WORD mi) {
    SYSTEMTIME st = {};
    st.wYear = y;
    st.wMonth = mo;
    st.wDay = d;
    st.wHour = h;
    st.wMinute = mi;
    return st;
}

} // namespace

TEST(PlatformTime, PerformanceCounterIsMonotonic) {
    LARGE_INTEGER f, a, b;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    EXPECT_GT(f.QuadPart, 0);
    ASSERT_TRUE(QueryPerformanceCounter(&a));
    for (int i = 0; i < 10000; ++i) {
        ASSERT_TRUE(QueryPerformanceCounter(&b));
        ASSERT_GE(b.QuadPart, a.QuadPart);
        // Compares each reading with the one just before it; equal readings are allowed.
        a = b;
    }
    LARGE_INTEGER before, after;
    QueryPerformanceCounter(&before);
    Sleep(20);
    QueryPerformanceCounter(&after);
    // Multiplying before dividing keeps the milliseconds: at 10000000 counts a second, 200000
    // counts give 20.
    EXPECT_GE((after.QuadPart - before.QuadPart) * 1000 / f.QuadPart, 15); // slept at least about that long
}

TEST(PlatformTime, FileTimeToSystemTimeOfKnownValues) {
    // The last row adds 10000 ticks, one millisecond, to the row before it. That carries through
    // seconds, minutes, hours, day and month, from 29 February to 1 March.
    struct Case {
        uint64_t ticks;
        WORD year, month, dayOfWeek, day, hour, minute, second, ms;
    } cases[] = {
        {0, 1601, 1, 1, 1, 0, 0, 0, 0},                                 // a Monday
        {kUnixEpoch, 1970, 1, 4, 1, 0, 0, 0, 0},                        // a Thursday
        {132539780967890000ull, 2021, 1, 5, 1, 12, 34, 56, 789},        // a Friday
        {133537247999990000ull, 2024, 2, 4, 29, 23, 59, 59, 999},       // leap day, a Thursday
        {133537247999990000ull + 10000, 2024, 3, 5, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        FILETIME ft = Ticks(c.ticks);
        SYSTEMTIME st;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
        EXPECT_EQ(st.wYear, c.year);
        EXPECT_EQ(st.wMonth, c.month);
        EXPECT_EQ(st.wDayOfWeek, c.dayOfWeek);
        EXPECT_EQ(st.wDay, c.day);
        EXPECT_EQ(st.wHour, c.hour);
        EXPECT_EQ(st.wMinute, c.minute);
        EXPECT_EQ(st.wSecond, c.second);
        EXPECT_EQ(st.wMilliseconds, c.ms);
    }
    // With the top bit set, the count is negative as a signed number and must be refused.
    FILETIME bad = Ticks(0x8000000000000000ull);
    SYSTEMTIME st;
    EXPECT_FALSE(FileTimeToSystemTime(&bad, &st));
}

TEST(PlatformTime, SystemClockAndFileTimesAreNow) {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    const int64_t unixNow = static_cast<int64_t>((TicksOf(now) - kUnixEpoch) / 10000000);
    EXPECT_LT(std::llabs(static_cast<long long>(unixNow - static_cast<int64_t>(time(nullptr)))), 5LL);

    testing_support::TempDir dir;
    const std::wstring path = dir.Write("t.bin", "x");
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME created, accessed, written;
    ASSERT_TRUE(GetFileTime(h, &created, &accessed, &written));
    ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &written)); // any of them may be left out
    CloseHandle(h);
    // An hour in ticks. The differences are taken as doubles because the file is written after now
    // was read, and an unsigned subtraction would wrap around.
    const double hour = 3600.0 * 1e7;
    EXPECT_LT(std::abs(static_cast<double>(TicksOf(written)) - static_cast<double>(TicksOf(now))), hour);
    EXPECT_LT(std::abs(static_cast<double>(TicksOf(created)) - static_cast<double>(TicksOf(now))), hour);
}

TEST(PlatformTime, ExplicitZoneWithDaylightRules) {
    // A zone five hours west with daylight time from the second Sunday of March to the first of November.
    TIME_ZONE_INFORMATION tz = {};
    // Bias is the number of minutes to add to local time to get UTC, so noon UTC becomes 7:00. In
    // summer the two biases add up to 240 and give 8:00.
    tz.Bias = 300;
    tz.DaylightBias = -60;
    // With the year left at zero this is a yearly rule, and wDay counts which such weekday of the
    // month is meant: 1 for the first, 2 for the second.
    tz.StandardDate.wMonth = 11;
    tz.StandardDate.wDayOfWeek = 0;
    tz.StandardDate.wDay = 1;
    tz.StandardDate.wHour = 2;
    tz.DaylightDate.wMonth = 3;
    tz.DaylightDate.wDayOfWeek = 0;
    tz.DaylightDate.wDay = 2;
    tz.DaylightDate.wHour = 2;
    // Daylight time starts at 2:00 standard time, which is 7:00 UTC. One minute earlier is still
    // 1:59, and the hour from 2:00 to 3:00 is skipped.
    struct Case {
        SYSTEMTIME utc;
        WORD day, hour;
    } cases[] = {
        {Utc(2021, 1, 1, 12, 0), 1, 7},
        {Utc(2021, 7, 1, 12, 0), 1, 8},
        {Utc(2021, 3, 14, 6, 59), 14, 1}, // just before the change at 2:00 local
        {Utc(2021, 3, 14, 7, 0), 14, 3},
        {Utc(2021, 1, 1, 2, 0), 31, 21}, // back into the previous year
    };
    for (const Case& c : cases) {
        SYSTEMTIME local;
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&tz, &c.utc, &local));
        EXPECT_EQ(local.wDay, c.day);
        EXPECT_EQ(local.wHour, c.hour);
    }
    TIME_ZONE_INFORMATION fixed = {};
    fixed.Bias = -90; // ninety minutes east, no daylight time
    SYSTEMTIME utc = Utc(2021, 7, 1, 12, 0), local;
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&fixed, &utc, &local));
    EXPECT_EQ(local.wHour, 13);
    EXPECT_EQ(local.wMinute, 30);
}

TEST(PlatformTime, CurrentZoneIsAWholeQuarterHourAway) {
    SYSTEMTIME utc = Utc(2021, 7, 1, 12, 0), local;
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    // Starting at noon on 1 July, offsets up to twelve hours west stay in that day and eastern
    // ones reach 2 July at most, so the day number alone covers the change of date.
    const int minutes = ((local.wDay - 1) * 24 + local.wHour) * 60 + local.wMinute - (12 * 60);
    EXPECT_EQ(minutes % 15, 0);
    EXPECT_LE(std::abs(minutes), 14 * 60);
}

#if !defined(_WIN32)
TEST(PlatformTime, NativeOnly_NoZoneMeansTheProcessZone) {
    const char* old = getenv("TZ");
    // Copied before setenv, which may invalidate the text that old points to. Afterwards old only
    // tells whether the variable was set.
    const std::string saved = old ? old : "";
    // The same zone and change dates as the explicit rules above, here taken from the environment.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
    SYSTEMTIME winter = Utc(2021, 1, 1, 12, 0), summer = Utc(2021, 7, 1, 12, 0), local;
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &winter, &local));
    EXPECT_EQ(local.wHour, 7);
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &summer, &local));
    EXPECT_EQ(local.wHour, 8);
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    // Makes the C library read the restored zone, so later tests don't run in this one.
    tzset();
}
#endif
