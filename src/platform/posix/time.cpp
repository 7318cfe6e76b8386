// Clocks, file times and calendar conversion.
#include "platform/posix/internal.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <sys/stat.h>

namespace zelk_platform {
namespace {

// Converts between three forms of time: 64-bit counts of 100 ns ticks since 1601, calendar fields,
// and POSIX timespecs. Clock and file times enter through FileTimeFromTimespec, while calendar
// work goes through ticks in both directions, using day numbers relative to 1970 as the middle
// step. A local-time conversion turns UTC fields into ticks, adds a zone offset and turns the sum
// back into fields. The helpers keep no mutable state, and the public functions that can fail
// return FALSE after setting the last error.
constexpr uint64_t kTicksPerSecond = 10000000;       // FILETIME ticks
constexpr int64_t kSecondsFrom1601To1970 = 11644473600; // 369 years with 89 leap days
constexpr uint64_t kTicksPerDay = kTicksPerSecond * 86400;

// Days since 1970-01-01 for a civil date (proleptic Gregorian), and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counting years from 1 March puts the leap day at the end of the year, so January and
    // February belong to the previous one. For 1601-01-01, y becomes 1600, era 4, yoe 0 and doy
    // 306, giving 4 * 146097 + 306 - 719468 = -134774.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to get a floor; yoe then
    // stays in 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Removes the leap days before dividing by 365. The last term matters on the final day of an
    // era: for doe 146096 the sum is 146096 - 100 + 4 - 1 = 145999, which gives year 399; without
    // it the result would be 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month index with March as 0, the inverse of the 153-based formula in DaysFromCivil.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(int64_t y, unsigned m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

const int64_t kDays1601 = DaysFromCivil(1601, 1, 1);

void TicksToSystemTime(uint64_t ticks, SYSTEMTIME* st) {
    const int64_t days = static_cast<int64_t>(ticks / kTicksPerDay);
    const uint64_t rest = ticks % kTicksPerDay;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days + kDays1601, y, m, d);
    st->wYear = static_cast<WORD>(y);
    st->wMonth = static_cast<WORD>(m);
    st->wDay = static_cast<WORD>(d);
    st->wDayOfWeek = static_cast<WORD>((days + 1) % 7); // 1601-01-01 was a Monday
    st->wHour = static_cast<WORD>(rest / (kTicksPerSecond * 3600));
    st->wMinute = static_cast<WORD>(rest / (kTicksPerSecond * 60) % 60);
    st->wSecond = static_cast<WORD>(rest / kTicksPerSecond % 60);
    // 10000 ticks make a millisecond; any finer remainder is dropped, so a round trip through
    // SYSTEMTIME loses it.
    st->wMilliseconds = static_cast<WORD>(rest / 10000 % 1000);
}

bool SystemTimeToTicks(const SYSTEMTIME& st, uint64_t& ticks) {
    // The month test must precede DaysInMonth, which indexes its table with m - 1. wDayOfWeek is
    // not checked, and the year limit keeps the tick count within a signed 64-bit value.
    if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
        st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
        st.wMilliseconds > 999)
        return false;
    const int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) - kDays1601;
    ticks = static_cast<uint64_t>(days) * kTicksPerDay +
            ((st.wHour * 3600ull + st.wMinute * 60ull + st.wSecond) * 1000ull + st.wMilliseconds) * 10000ull;
    return true;
}

// A zone's transition in a year, in ticks of the zone's local time before the change. The rule form
// (wYear 0) names the wDay-th (5: last) weekday wDayOfWeek of wMonth.
bool TransitionTicks(const SYSTEMTIME& rule, int64_t year, uint64_t& ticks) {
    if (rule.wMonth < 1 || rule.wMonth > 12) return false;
    SYSTEMTIME t = rule;
    t.wYear = static_cast<WORD>(year);
    if (rule.wYear == 0) {
        const int64_t first = DaysFromCivil(year, rule.wMonth, 1);
        // The added 7 keeps the weekday non-negative for dates before 1970, where % yields a
        // negative remainder.
        const int64_t firstWeekday = ((first % 7) + 7 + 4) % 7; // 1970-01-01 was a Thursday
        // Finds the first matching weekday, then steps by whole weeks. For the second Sunday of
        // March 2024, the 1st is a Friday (5), so day is 1 + (0 + 7 - 5) % 7 = 3, then 10. For the
        // last Sunday of October 2024, day reaches 6 + 28 = 34 and is pulled back to 27.
        unsigned day = 1 + static_cast<unsigned>((rule.wDayOfWeek + 7 - firstWeekday) % 7);
        day += 7 * (rule.wDay > 0 ? rule.wDay - 1u : 0u);
        while (day > DaysInMonth(year, rule.wMonth)) day -= 7;
        t.wDay = static_cast<WORD>(day);
    } else if (rule.wYear != year) {
        // A rule with a fixed year applies to that year alone; elsewhere ZoneBiasMinutes falls
        // back to standard time.
        return false;
    }
    t.wDayOfWeek = 0;
    return SystemTimeToTicks(t, ticks);
}

// Returns the minutes to add to local time to get UTC, so zones west of Greenwich are positive.
// With Bias 300 and DaylightBias -60, standard is 300 and daylight 240.
int64_t ZoneBiasMinutes(const TIME_ZONE_INFORMATION& tz, uint64_t utc, int64_t year) {
    const int64_t standard = tz.Bias + tz.StandardBias;
    const int64_t daylight = tz.Bias + tz.DaylightBias;
    uint64_t start, end;
    if (tz.DaylightDate.wMonth == 0 || tz.StandardDate.wMonth == 0 || !TransitionTicks(tz.DaylightDate, year, start) ||
        !TransitionTicks(tz.StandardDate, year, end))
        return standard;
    const auto toUtc = [](uint64_t local, int64_t bias) {
        return static_cast<uint64_t>(static_cast<int64_t>(local) + bias * 60 * static_cast<int64_t>(kTicksPerSecond));
    };
    // Each change is written in the clock in force just before it: daylight time starts on the
    // standard clock and ends on the daylight one. With the biases 300 and 240, changes at 02:00
    // fall at 07:00 and 06:00 UTC.
    start = toUtc(start, standard);
    end = toUtc(end, daylight);
    // In the southern hemisphere daylight time spans the new year, so start lies after end and the
    // standard period is the inner interval.
    const bool inDaylight = start < end ? (utc >= start && utc < end) : !(utc >= end && utc < start);
    return inDaylight ? daylight : standard;
}

} // namespace

uint64_t FileTimeFromTimespec(const struct timespec& ts) {
    const int64_t s = static_cast<int64_t>(ts.tv_sec) + kSecondsFrom1601To1970;
    // Times before 1601 have no unsigned tick value and become 0.
    if (s < 0) return 0;
    return static_cast<uint64_t>(s) * kTicksPerSecond + static_cast<uint64_t>(ts.tv_nsec) / 100;
}

struct timespec BirthTime(int dirfd, const char* path, int flags, const struct stat& st) {
    struct statx sx;
    // A successful call is not enough: stx_mask tells whether the file system supplied a birth
    // time. Otherwise the modification time stands in.
    if (statx(dirfd, path, flags | AT_STATX_SYNC_AS_STAT, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
        struct timespec ts;
        ts.tv_sec = static_cast<time_t>(sx.stx_btime.tv_sec);
        ts.tv_nsec = static_cast<long>(sx.stx_btime.tv_nsec);
        return ts;
    }
    return st.st_mtim;
}

} // namespace zelk_platform

using namespace zelk_platform;

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct timespec ts;
    // The monotonic clock does not jump when the wall clock is set, so differences between counts
    // measure elapsed time.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    count->QuadPart = static_cast<LONGLONG>(ts.tv_sec) * static_cast<LONGLONG>(kTicksPerSecond) + ts.tv_nsec / 100;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    frequency->QuadPart = static_cast<LONGLONG>(kTicksPerSecond); // what current Windows reports
    return TRUE;
}

void GetSystemTimePreciseAsFileTime(LPFILETIME out) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    *out = MakeFileTime(FileTimeFromTimespec(ts));
}

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME access, LPFILETIME write) {
    int fd = FileDescriptor(file, nullptr);
    if (fd < 0) return FALSE;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        SetLastError(ErrnoToWin32(errno));
        return FALSE;
    }
    // AT_EMPTY_PATH makes statx examine the open descriptor itself. Each output pointer may be
    // null.
    if (creation) *creation = MakeFileTime(FileTimeFromTimespec(BirthTime(fd, "", AT_EMPTY_PATH, st)));
    if (access) *access = MakeFileTime(FileTimeFromTimespec(st.st_atim));
    if (write) *write = MakeFileTime(FileTimeFromTimespec(st.st_mtim));
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
    if (!ft || !st) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint64_t ticks = (static_cast<uint64_t>(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
    // Keeps the top bit clear; the largest accepted value falls in the year 30828, which still
    // fits a WORD.
    if (ticks > 0x7FFFFFFFFFFFFFFFull) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    TicksToSystemTime(ticks, st);
    return TRUE;
}

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* tz, const SYSTEMTIME* utc, LPSYSTEMTIME local) {
    uint64_t ticks;
    if (!utc || !local || !SystemTimeToTicks(*utc, ticks)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t offsetTicks;
    if (tz) {
        // The bias is UTC minus local, so it is negated to become an offset added to UTC.
        offsetTicks = -ZoneBiasMinutes(*tz, ticks, utc->wYear) * 60 * static_cast<int64_t>(kTicksPerSecond);
    } else {
        // The process's own zone, with the rules the C library knows for that instant.
        const time_t secs = static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970);
        struct tm tmv;
        if (!localtime_r(&secs, &tmv)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        offsetTicks = static_cast<int64_t>(tmv.tm_gmtoff) * static_cast<int64_t>(kTicksPerSecond);
    }
    // Signed arithmetic lets a time just after 1601 in a western zone go below zero and be
    // rejected. The output is written last, so utc and local may point to the same object.
    const int64_t result = static_cast<int64_t>(ticks) + offsetTicks;
    if (result < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    TicksToSystemTime(static_cast<uint64_t>(result), local);
    return TRUE;
}

void Sleep(DWORD ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    if (ms == INFINITE) {
        // pause returns after a handled signal, so the loop is what makes the wait endless.
        for (;;) pause();
    }
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // An interrupted nanosleep stores the remaining time back in ts, so the retry waits for the
    // rest and not the full period again.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
