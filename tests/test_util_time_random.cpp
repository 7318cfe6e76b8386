// Clocks, file times as text and the process-wide generator. The generator's state is the
// process's: the unseeded test comes first and the one-way disable last.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32.h"
#include "support/temp_dir.h"
#include "util/time_random.h"

using testing_support::TempDir;

TEST(Random, UnseededDrawsTheDefaultSequence) {
    EXPECT_EQ(RandomUInt32(), 3499211612u);
    std::mt19937 reference; // the published default seed, 5489
    reference();
    for (int i = 1; i < 2000; ++i) ASSERT_EQ(RandomUInt32(), reference()) << i; // across block renewals
    SeedRandom(5489);
    EXPECT_EQ(RandomUInt32(), 3499211612u);
}

TEST(Random, SeedRestartsTheSequence) {
    for (uint32_t seed : {0u, 1u, 42u, 0xFFFFFFFFu}) {
        std::mt19937 reference(seed);
        SeedRandom(seed);
        std::vector<uint32_t> first;
        for (int i = 0; i < 700; ++i) first.push_back(RandomUInt32());
        SeedRandom(seed);
        for (int i = 0; i < 700; ++i) {
            uint32_t expected = reference();
            ASSERT_EQ(first[i], expected) << seed << " " << i;
            ASSERT_EQ(RandomUInt32(), expected) << seed << " " << i;
        }
    }
}

TEST(Random, ScaledFormsDivideByTwoToThe32MinusOne) {
    EXPECT_EQ(1.0 / 4294967295.0, 2.3283064370807974e-10);
    EXPECT_EQ(2.0 / 4294967295.0, 4.656612874161595e-10);
    std::mt19937 reference(99);
    SeedRandom(99);
    for (int i = 0; i < 200; ++i) {
        double u = static_cast<double>(reference());
        EXPECT_EQ(RandomUnit(), u * (1.0 / 4294967295.0));
        u = static_cast<double>(reference());
        EXPECT_EQ(RandomUnitFloat(), static_cast<float>(u * (1.0 / 4294967295.0)));
        u = static_cast<double>(reference());
        double s = RandomSigned();
        EXPECT_EQ(s, u * (2.0 / 4294967295.0) - 1.0);
        EXPECT_GE(s, -1.0);
        EXPECT_LE(s, 1.0);
        u = static_cast<double>(reference());
        EXPECT_EQ(RandomSignedFloat(), static_cast<float>(u * (2.0 / 4294967295.0) - 1.0));
    }
}

TEST(Random, DisableStopsOnlyTheScaledForms) {
    std::mt19937 reference(7);
    SeedRandom(7);
    DisableRandom();
    EXPECT_EQ(RandomUnit(), 0.0);
    EXPECT_EQ(RandomUnitFloat(), 0.0f);
    EXPECT_EQ(RandomSigned(), 0.0);
    EXPECT_EQ(RandomSignedFloat(), 0.0f);
    EXPECT_EQ(RandomUInt32(), reference()); // nothing was drawn meanwhile
    EXPECT_EQ(RandomUnit(), 0.0);
}

TEST(Clock, FirstCallsFromManyThreadsGiveValidTimes) {
    // The first GetTimeMs of the process may race others for the frequency.
    std::atomic<bool> go{false};
    std::vector<double> seen(8, std::nan(""));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            seen[i] = GetTimeMs();
        });
    go = true;
    for (auto& t : threads) t.join();
    for (double ms : seen) EXPECT_TRUE(std::isfinite(ms)) << ms;
}

TEST(Clock, IntervalsInMilliseconds) {
    double t0 = GetTimeMs();
    double s0 = SteadyTimeSeconds();
    SleepMs(60);
    double t1 = GetTimeMs();
    double s1 = SteadyTimeSeconds();
    EXPECT_GE(t1 - t0, 50.0);
    EXPECT_LT(t1 - t0, 60000.0);
    EXPECT_GE(s1 - s0, 0.050);
    EXPECT_LT(s1 - s0, 60.0);
    EXPECT_NEAR(SystemTimeSeconds(), static_cast<double>(std::time(nullptr)), 5.0);
}

TEST(Text, TwoDigitsAndDebugPrintf) {
    struct Case {
        int32_t value;
        const char* text;
    } cases[] = {{0, "00"}, {9, "09"}, {10, "10"}, {123, "123"}, {-5, "-5"}, {2024, "2024"}};
    for (const Case& c : cases) EXPECT_EQ(TwoDigits(c.value), c.text);
    std::string longText(3000, 'y');
    DebugPrintf("%s %d", longText.c_str(), 5); // formats into its buffer, cut, and shows nothing
}

namespace {
// The platform's own conversion of a file time to the local zone, as fields.
std::string Fields(const FILETIME& time) {
    SYSTEMTIME utc{}, local{};
    EXPECT_TRUE(FileTimeToSystemTime(&time, &utc));
    EXPECT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d %02d-%02d-%d", local.wHour, local.wMinute, local.wSecond,
                  local.wDay, local.wMonth, local.wYear);
    return text;
}
} // namespace

TEST(FileTimes, TextInLocalTime) {
    TempDir dir;
    std::wstring path = dir.Write("timed.bin", std::string("abc"));
    std::string text = FileTimesText(path);
    std::regex shape(
        R"(Creation : \d\d:\d\d:\d\d \d\d-\d\d-\d{4} \| Modification : \d\d:\d\d:\d\d \d\d-\d\d-\d{4})");
    EXPECT_TRUE(std::regex_match(text, shape)) << text;

    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME created, accessed, written;
    ASSERT_TRUE(GetFileTime(h, &created, &accessed, &written));
    CloseHandle(h);
    EXPECT_EQ(text, "Creation : " + Fields(created) + " | Modification : " + Fields(written));

    EXPECT_EQ(FileTimesText(dir.WPath("missing.bin")), "Error");
    EXPECT_EQ(FileTimesText(testing_support::Widen(dir.Root())), "Error");
}
