// The word scrambler: fixed points, the documented bit layout of method 0, rotation and round trips.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "formats/scrambler.h"

namespace {

ScrambleState State(uint32_t method, uint32_t direction = 0) {
    ScrambleState s;
    std::memset(&s, 0, sizeof s);
    s.method = method;
    s.direction = direction;
    return s;
}

// Where input bit i lands under method 0: byte-wise bit reversal, then a rotation left by 13.
unsigned Destination(unsigned i) { return (8 * (i / 8) + 7 - i % 8 + 13) % 32; }

} // namespace

TEST(Scrambler, PermutationMovesEachBitToItsDocumentedPlace) {
    const ScrambleState s = State(0);
    std::vector<bool> hit(32, false);
    for (unsigned i = 0; i < 32; ++i) {
        const uint32_t out = PermuteWord(&s, 1u << i);
        EXPECT_EQ(out, 1u << Destination(i)) << "bit " << i;
        hit[Destination(i)] = true;
        EXPECT_EQ(UnpermuteWord(&s, out), 1u << i);
    }
    for (unsigned i = 0; i < 32; ++i) EXPECT_TRUE(hit[i]) << "output bit " << i << " never written";
    // A change of layout breaks every stored scrambled file: pin one full word too.
    EXPECT_EQ(PermuteWord(&s, 0x12345678u), 0x8D43C905u);
}

TEST(Scrambler, PermutationFixedPointsAndIgnoresDirection) {
    for (uint32_t direction : {0u, 1u, 0xFFFFFFFFu}) {
        const ScrambleState s = State(0, direction);
        EXPECT_EQ(PermuteWord(&s, 0), 0u);
        EXPECT_EQ(PermuteWord(&s, 0xFFFFFFFFu), 0xFFFFFFFFu);
        for (uint32_t w : {0u, 0xFFFFFFFFu, 1u, 0x80000000u, 0xDEADBEEFu}) {
            EXPECT_EQ(UnpermuteWord(&s, PermuteWord(&s, w)), w);
            EXPECT_EQ(PermuteWord(&s, UnpermuteWord(&s, w)), w);
            EXPECT_EQ(PermuteWord(&s, w), PermuteWord(nullptr, w));
        }
    }
}

TEST(Scrambler, RotationDirectionIsBitZero) {
    for (uint32_t direction : {1u, 3u}) {
        const ScrambleState s = State(1, direction);
        EXPECT_EQ(RotateWord(&s, 0x80000000u), 1u);
        EXPECT_EQ(RotateWord(&s, 1u), 2u);
        EXPECT_EQ(UnrotateWord(&s, 1u), 0x80000000u);
    }
    for (uint32_t direction : {0u, 2u}) {
        const ScrambleState s = State(1, direction);
        EXPECT_EQ(RotateWord(&s, 1u), 0x80000000u);
        EXPECT_EQ(RotateWord(&s, 0x80000000u), 0x40000000u);
        EXPECT_EQ(UnrotateWord(&s, 0x80000000u), 1u);
    }
}

TEST(Scrambler, WordArraysMatchTheTablesAndRoundTrip) {
    std::mt19937 rng(7);
    std::vector<uint32_t> plain(1001);
    for (auto& w : plain) w = rng();
    for (const ScrambleState s : {State(0), State(1, 0), State(1, 1)}) {
        std::vector<uint32_t> words = plain;
        EXPECT_EQ(ScrambleWords(&s, words.data(), words.size()), words.size());
        for (size_t i = 0; i < words.size(); ++i)
            ASSERT_EQ(words[i], scrambleMethods[s.method](&s, plain[i])) << "word " << i;
        EXPECT_NE(words, plain);
        EXPECT_EQ(UnscrambleWords(&s, words.data(), words.size()), words.size());
        EXPECT_EQ(words, plain);
        UnscrambleWords(&s, words.data(), words.size());
        for (size_t i = 0; i < words.size(); ++i)
            ASSERT_EQ(words[i], unscrambleMethods[s.method](&s, plain[i]));
        ScrambleWords(&s, words.data(), words.size());
        EXPECT_EQ(words, plain);
    }
}

TEST(Scrambler, CountZeroAndUnknownMethodTouchNothing) {
    std::vector<uint32_t> words = {1, 2, 3};
    const ScrambleState zero = State(0);
    EXPECT_EQ(ScrambleWords(&zero, words.data(), 0), 0u);
    EXPECT_EQ(words, (std::vector<uint32_t>{1, 2, 3}));
    for (uint32_t method : {2u, 0xFFFFFFFFu}) {
        const ScrambleState bad = State(method);
        EXPECT_EQ(ScrambleWords(&bad, words.data(), words.size()), 0u);
        EXPECT_EQ(UnscrambleWords(&bad, words.data(), words.size()), 0u);
        EXPECT_EQ(words, (std::vector<uint32_t>{1, 2, 3}));
    }
}
