// The cycle watch: arrivals at its anchor, regions from anchor to end, the
// repeat filter, the maximum that disarms it, and the dirty-RAM dispatch
// check that feeds it while the interpreter runs.
#include "diag_commands_fixture.h"
#include "mips_encode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace mips;

namespace {

// A KSEG0 address whose physical form is 0x00100000. Going by the rows below, the watch matches
// arrivals by physical address, so 0x80100000, 0xA0100000 and 0x00100000 all reach this anchor.
constexpr uint32_t ANCHOR = 0x80100000u;
constexpr uint32_t END = 0x80100100u;

struct Arrival {
    uint32_t address;
    uint64_t cycle;
};

struct Hit {
    uint32_t index, pc;
    uint64_t cycles;
};

std::vector<Hit> hits()
{
    std::vector<Hit> out;
    const CycleWatch *w = cycle_watch_get();
    for (uint32_t i = 0; i < w->hits; i++)
        out.push_back({w->hit[i].hit_index, w->hit[i].pc, w->hit[i].cycles});
    return out;
}

// The watch's state lives outside the fixture, so it is cleared on both sides of each test: a
// watch left armed would go on collecting arrivals in the next one.
class CycleWatchTest : public ::testing::Test {
protected:
    void SetUp() override { cycle_watch_clear(); }
    void TearDown() override { cycle_watch_clear(); }
};

// Each row arms the watch afresh and replays its arrivals in order. In the first region row, END
// at 50 has no open region and is ignored, the anchor at 100 opens one, the anchor at 120 does not
// restart it, and END at 175 closes it with 175 - 100 = 75; END at 180 finds nothing open.
TEST_F(CycleWatchTest, RecordsArrivalsAndRegionsByTheirRules)
{
    const struct {
        const char *name;
        uint32_t end, max_hits;
        std::vector<Arrival> arrivals;
        std::vector<Hit> expected;
        int armed_after;
    } rows[] = {
        {"no end: each arrival at the anchor (any segment) at its cycle",
         0, 16, {{ANCHOR, 100}, {END, 150}, {0xA0100000u, 200}}, {{0, ANCHOR, 100}, {1, 0xA0100000u, 200}}, 1},
        {"the same address at the same cycle is one arrival",
         0, 16, {{ANCHOR, 100}, {0x00100000u, 100}, {ANCHOR, 101}}, {{0, ANCHOR, 100}, {1, ANCHOR, 101}}, 1},
        {"a region from the anchor to the end, stored at the end's physical address",
         END, 16, {{END, 50}, {ANCHOR, 100}, {ANCHOR, 120}, {END, 175}, {END, 180}}, {{0, 0x00100100u, 75}}, 1},
        {"regions follow each other",
         END, 16, {{ANCHOR, 10}, {END, 30}, {ANCHOR, 40}, {END, 100}}, {{0, 0x00100100u, 20}, {1, 0x00100100u, 60}},
         1},
        {"the maximum disarms the watch",
         0, 2, {{ANCHOR, 1}, {ANCHOR, 2}, {ANCHOR, 3}}, {{0, ANCHOR, 1}, {1, ANCHOR, 2}}, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        cycle_watch_arm(ANCHOR, r.end, r.max_hits);
        for (const Arrival &a : r.arrivals)
            cycle_watch_observe(a.address, a.cycle);
        const std::vector<Hit> got = hits();
        // Has to stop the test on a mismatch, since the loop below indexes both vectors by the
        // same `i`.
        ASSERT_EQ(got.size(), r.expected.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].index, r.expected[i].index);
            EXPECT_EQ(got[i].pc, r.expected[i].pc);
            EXPECT_EQ(got[i].cycles, r.expected[i].cycles);
        }
        EXPECT_EQ(cycle_watch_get()->armed, r.armed_after);
    }
}

TEST_F(CycleWatchTest, ArmingClampsTheMaximumAndClearsTheHits)
{
    // Requests outside 1 to 1024 are pulled to the nearer bound: 5000 becomes 1024, and 0 below
    // becomes 1.
    cycle_watch_arm(ANCHOR, 0, 5000);
    EXPECT_EQ(cycle_watch_get()->max_hits, 1024u);
    cycle_watch_observe(ANCHOR, 1);
    cycle_watch_arm(ANCHOR, END, 0);
    EXPECT_EQ(cycle_watch_get()->max_hits, 1u);
    EXPECT_EQ(cycle_watch_get()->hits, 0u);
    EXPECT_EQ(cycle_watch_get()->end_phys, 0x00100100u);
    cycle_watch_clear();
    cycle_watch_observe(ANCHOR, 2); // disarmed: nothing
    EXPECT_EQ(cycle_watch_get()->hits, 0u);
}

class CycleWatchDispatch : public DiagCommands {};

TEST_F(CycleWatchDispatch, TheInterpretersDispatchCheckFeedsTheWatch)
{
    const uint32_t callee = ANCHOR + 0x100;
    // Builds the callee's address 0x80100200 in two halves. The low half, 0x0200, is below 0x8000,
    // so addiu's sign extension leaves the upper half from lui intact.
    put_code(ANCHOR, {lui(10, callee >> 16), addiu(10, 10, callee & 0xFFFFu), jalr(31, 10), NOP});
    put_code(callee, {addiu(3, 0, 9), j(0x80050000u), NOP});
    cycle_watch_arm(callee, 0, 4);
    ASSERT_EQ(dirty_ram_dispatch(&cpu_, ANCHOR, 0), 1);
    ASSERT_EQ(cycle_watch_get()->hits, 1u); // the entry at ANCHOR is no arrival at the callee
    EXPECT_EQ(cycle_watch_get()->hit[0].pc, callee);
    EXPECT_EQ(g_debug_dispatch_check_armed, 1);
    // With a maximum of 1 the second run disarms the watch at its first hit, and the dispatch
    // check flag must drop with it.
    cycle_watch_arm(callee, 0, 1);
    ASSERT_EQ(dirty_ram_dispatch(&cpu_, ANCHOR, 0), 1);
    EXPECT_EQ(cycle_watch_get()->armed, 0); // its one hit taken
    EXPECT_EQ(g_debug_dispatch_check_armed, 0);
    // the check itself, with the break off, reports no break
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(callee, &cpu_), 0);
}

} // namespace
