// How many rounds a loop going round on credit may take: against rounds
// counted one by one, at the edges of each bound and at random.
#include "dispatch/interp_loop_rounds.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Round k (from 0) fits while k < credit and both counts at its start stay
// within their caps; counted one round at a time, in 128 bits.
uint32_t rounds_one_by_one(uint64_t c0, uint64_t count_cap, uint64_t i0, uint64_t insns_cap, uint32_t step, uint32_t len,
                           uint32_t credit)
{
    uint32_t k = 0;
    while (k < credit && static_cast<unsigned __int128>(c0) + static_cast<unsigned __int128>(k) * step <= count_cap &&
           static_cast<unsigned __int128>(i0) + static_cast<unsigned __int128>(k) * len <= insns_cap)
        k++;
    return k;
}

TEST(InterpLoopRounds, EachBoundStopsTheRoundsAtItsEdge)
{
    struct Case {
        const char *name;
        uint64_t c0, count_cap, i0, insns_cap;
        uint32_t step, len, credit, rounds;
    };
    const Case cases[] = {
        {"no credit", 0, 1000, 0, 1000, 10, 6, 0, 0},
        {"the count already past its cap", 101, 100, 0, 1000, 10, 6, 50, 0},
        {"the instructions already past theirs", 0, 1000, 1001, 1000, 10, 6, 50, 0},
        {"the credit binds", 0, 1000, 0, 1000, 10, 6, 7, 7},
        {"the count's cap reached exactly", 100, 170, 0, 1000, 10, 6, 50, 8},
        {"the count's cap one short", 100, 169, 0, 1000, 10, 6, 50, 7},
        {"the instructions' cap reached exactly", 0, 1000, 40, 76, 10, 6, 50, 7},
        {"the instructions' cap one short", 0, 1000, 40, 75, 10, 6, 50, 6},
        {"a round that takes no count", 5, 5, 0, 60, 0, 6, 50, 11},
        {"the start on both caps", 7, 7, 9, 9, 3, 2, 50, 1},
        {"all the credit there is, one cycle a round", 0, 10, 0, UINT64_MAX, 1, 6, UINT32_MAX, 11},
        {"counts near the top", UINT64_MAX - 100, UINT64_MAX, UINT64_MAX - 1000, UINT64_MAX, 30, 6, 50, 4},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(interp_loop_rounds_fit(c.c0, c.count_cap, c.i0, c.insns_cap, c.step, c.len, c.credit), c.rounds)
            << c.name;
        if (c.credit <= 1000000u) {
            EXPECT_EQ(rounds_one_by_one(c.c0, c.count_cap, c.i0, c.insns_cap, c.step, c.len, c.credit), c.rounds)
                << c.name << " (the table itself)";
        }
    }
    // The widest products: every round a 32-bit step over most of the count.
    const uint64_t c0 = uint64_t{1} << 63;
    const uint32_t step = UINT32_MAX;
    EXPECT_EQ(interp_loop_rounds_fit(c0, UINT64_MAX, 0, UINT64_MAX, step, 255, UINT32_MAX),
              static_cast<uint32_t>((UINT64_MAX - c0) / step + 1u));
}

TEST(InterpLoopRounds, RandomBoundsMatchRoundsCountedOneByOne)
{
    std::mt19937_64 rng(38);
    for (int i = 0; i < 200000; i++) {
        const uint64_t c0 = rng() % 2000, i0 = rng() % 2000;
        const uint64_t count_cap = c0 + rng() % 3000 - 200, insns_cap = i0 + rng() % 3000 - 200;
        const uint32_t step = static_cast<uint32_t>(rng() % 60), len = static_cast<uint32_t>(rng() % 40);
        const uint32_t credit = static_cast<uint32_t>(rng() % 400);
        ASSERT_EQ(interp_loop_rounds_fit(c0, count_cap, i0, insns_cap, step, len, credit),
                  rounds_one_by_one(c0, count_cap, i0, insns_cap, step, len, credit))
            << "c0 " << c0 << " cap " << count_cap << " i0 " << i0 << " cap " << insns_cap << " step " << step
            << " len " << len << " credit " << credit;
    }
}

} // namespace
