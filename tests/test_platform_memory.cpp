// Whole regions from VirtualAlloc: zeroed, writable, released as a whole by VirtualFree.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(PlatformMemory, RegionsArriveZeroedAndWritable) {
    // Small, and large enough to be placed on large pages natively, with a ragged end.
    for (SIZE_T size : {SIZE_T(1), SIZE_T(4096), SIZE_T(3) * 1024 * 1024 + 5}) {
        auto* p = static_cast<unsigned char*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        ASSERT_NE(p, nullptr) << size;
        uint64_t sum = 0;
        for (SIZE_T i = 0; i < size; i += 997) sum += p[i];
        EXPECT_EQ(sum + p[size - 1], 0u) << size;
        p[size - 1] = 2;
        p[0] = 1;
        EXPECT_EQ(p[0], 1);
        EXPECT_EQ(p[size - 1], size == 1 ? 1 : 2);
        EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE)) << size;
    }
}

TEST(PlatformMemory, Refusals) {
    EXPECT_EQ(VirtualAlloc(nullptr, 0, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE), nullptr);
    auto* p = static_cast<unsigned char*>(VirtualAlloc(nullptr, 65536, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    // Release takes the region's base and no size; anything else leaves the region alone.
    EXPECT_FALSE(VirtualFree(p, 65536, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(VirtualFree(p + 4096, 0, MEM_RELEASE));
    p[65535] = 7;
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}
