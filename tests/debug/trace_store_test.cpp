// trace_store_test.cpp: the record stores and trace configuration the
// server sets up when it starts, and the range-list parser.
#include "debug/debug_server_internal.h"
#include "debug/debug_trace_ranges.h"
#include "debug/trace_store.h"
#include "dispatch/fntrace.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks how the trace stores and their configuration are set up: allocation, built-in ranges, the
// PC probe list, the function filter and the parser for range lists. Apart from the parser, which
// fills an array the caller passes in, the checks read the one shared store returned by
// debug_trace_store. That store outlives a single test, so several tests put back what they
// changed. Setup functions that read environment switches are mostly called directly with the
// text, and one test goes through the real variables.
TEST(TraceStore, StartAllocatesEveryStoreOnceAndResetsItsCounters)
{
    DebugTraceStore *s = debug_trace_store();
    trace_store_allocate();
    ASSERT_NE(s->frame_history, nullptr);
    ASSERT_NE(s->wtrace, nullptr);
    ASSERT_NE(s->wtrace_boot, nullptr);
    ASSERT_NE(s->wtrace_all, nullptr);
    ASSERT_NE(s->wtrace_trans, nullptr);
    ASSERT_NE(s->fn_entry, nullptr);
    ASSERT_NE(s->fn_exit, nullptr);
    ASSERT_NE(s->call_focus, nullptr);
    ASSERT_NE(s->evcb, nullptr);
    ASSERT_NE(s->mmio_write, nullptr);
    ASSERT_NE(s->mmio_read, nullptr);
    ASSERT_NE(s->gp1, nullptr);
    // Zero-filled, end to end.
    EXPECT_EQ(s->wtrace_all[TRACE_WTRACE_ALL_RECORDS - 1].seq, 0u);
    EXPECT_EQ(s->call_focus[TRACE_CALL_FOCUS_RECORDS - 1].objea, 0u);
    EXPECT_EQ(s->gp1[TRACE_GP1_RECORDS - 1].frame, 0u);

    // The address is kept to prove that the second call reuses the buffer instead of allocating
    // another.
    WtraceRecord *const wtrace = s->wtrace;
    s->wtrace[5].addr = 0x1234;
    s->wtrace_total = 6;
    s->wtrace_head = 6;
    s->gp1_total = 3;
    s->history_count = 9;
    trace_store_allocate(); // a second start keeps the stores, resets the counts
    EXPECT_EQ(s->wtrace, wtrace);
    EXPECT_EQ(s->wtrace[5].addr, 0x1234u);
    EXPECT_EQ(s->wtrace_total, 0u);
    EXPECT_EQ(s->wtrace_head, 0u);
    EXPECT_EQ(s->gp1_total, 0u);
    EXPECT_EQ(s->history_count, 0u);
    // Allocation leaves existing records alone, so the marker would otherwise still be there for
    // later tests.
    s->wtrace[5].addr = 0;
}

TEST(TraceStore, DefaultsInstallTheBuiltInRangesAndClearWatchesAndSnapshots)
{
    DebugTraceStore *s = debug_trace_store();
    // Stale values are planted first, so the checks below show that installing the defaults
    // overwrites them.
    s->watch[3].active = 1;
    s->snapshot_addrs[2] = 0x80001000;
    s->snapshot_active[2] = 1;
    s->wtrace_range_count = 0;
    trace_store_install_defaults();
    ASSERT_EQ(s->wtrace_range_count, 22);
    EXPECT_EQ(s->wtrace_ranges[0].lo, 0x79EB0u);
    EXPECT_EQ(s->wtrace_ranges[0].hi, 0x79EC0u);
    EXPECT_EQ(s->wtrace_ranges[4].lo, 0x1B6810u);
    EXPECT_EQ(s->wtrace_ranges[21].lo, 0x7260u);
    EXPECT_EQ(s->wtrace_ranges[21].hi, 0x7270u);
    // Each built-in range must have its start strictly below its end, so none is empty or
    // reversed.
    for (int i = 0; i < 22; i++)
        EXPECT_LT(s->wtrace_ranges[i].lo, s->wtrace_ranges[i].hi) << i;
    EXPECT_EQ(s->wtrace_boot_range_count, 1);
    EXPECT_EQ(s->wtrace_trans_range_count, 1);
    ASSERT_EQ(s->rtrace_range_count, 2);
    EXPECT_EQ(s->rtrace_ranges[0].lo, 0x1F801070u);
    EXPECT_EQ(s->rtrace_ranges[0].hi, 0x1F801078u);
    EXPECT_EQ(s->rtrace_ranges[1].lo, 0x1F801800u);
    EXPECT_EQ(s->rtrace_ranges[1].hi, 0x1F801804u);
    EXPECT_EQ(s->watch[3].active, 0);
    EXPECT_EQ(s->snapshot_addrs[2], 0u);
    EXPECT_EQ(s->snapshot_active[2], 0);
}

// The probe list lives in the shared store, so it is zeroed after each test to keep one test's
// addresses out of the next.
class PcProbe : public ::testing::Test {
protected:
    void TearDown() override
    {
        DebugTraceStore *s = debug_trace_store();
        std::memset(s->pc_probe, 0, sizeof s->pc_probe);
        s->pc_probe_count = 0;
        s->pc_probe_armed = 0;
        s->pc_probe_sample_max = 0;
    }
};

TEST_F(PcProbe, PresetListsAndGivenAddressesAreMaskedAndDeduplicated)
{
    DebugTraceStore *s = debug_trace_store();
    testing::internal::CaptureStdout();
    // Preset 3 fills slots 0 to 7. From the list, 0x8006A52C repeats a preset address, 0x80099990
    // takes slot 8, 0 is skipped, 0xA0099990 masks to the same physical address as slot 8, junk is
    // skipped and 0x1234 takes slot 9. Commas, spaces, tabs and line ends all separate entries.
    trace_store_pc_probe_from_env("3", "0x8006A52C, 0x80099990\t0\n0xA0099990 junk 0x1234");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "korvane: pc_probe armed (10 pcs)\n");
    ASSERT_EQ(s->pc_probe_count, 10);
    EXPECT_EQ(s->pc_probe[0].pc, 0x0006A52Cu); // physical
    EXPECT_EQ(s->pc_probe[7].pc, 0x0006A6B8u);
    EXPECT_EQ(s->pc_probe[8].pc, 0x00099990u); // the preset's 0x8006A52C was a duplicate
    EXPECT_EQ(s->pc_probe[9].pc, 0x00001234u);
    EXPECT_EQ(s->pc_probe_armed, 1);
    EXPECT_EQ(s->pc_probe_sample_max, 48u);
}

TEST_F(PcProbe, AnyOtherPresetNumberAndTheSixteenLimit)
{
    DebugTraceStore *s = debug_trace_store();
    testing::internal::CaptureStdout();
    // A preset number without a list of its own still gives nine addresses. Slot 9 then holds 1
    // and slot 15 holds 7, and the remaining 8, 9 and 10 are dropped without an error.
    trace_store_pc_probe_from_env("9", "1,2,3,4,5,6,7,8,9,10");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s->pc_probe_count, 16); // 9 preset addresses, then 7 of the 10
    EXPECT_EQ(s->pc_probe[0].pc, 0x00044580u);
    EXPECT_EQ(s->pc_probe[8].pc, 0x00044EC8u);
    EXPECT_EQ(s->pc_probe[15].pc, 7u);
}

TEST_F(PcProbe, AnUnsetOrZeroPresetWithoutAListLeavesTheProbeAlone)
{
    DebugTraceStore *s = debug_trace_store();
    // A lone planted entry shows whether the calls below touch the list at all.
    s->pc_probe_count = 1;
    s->pc_probe[0].pc = 0x4444;
    testing::internal::CaptureStdout();
    trace_store_pc_probe_from_env(nullptr, nullptr);
    trace_store_pc_probe_from_env("0", "");
    trace_store_pc_probe_from_env("", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(s->pc_probe_count, 1);
    // A list of nothing usable clears and stays unarmed.
    testing::internal::CaptureStdout();
    trace_store_pc_probe_from_env(nullptr, "0, junk");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A list that was given replaces the old one even when none of its entries is usable. The
    // pc_probe_arm command differs: it refuses such a list and keeps the one already armed.
    EXPECT_EQ(s->pc_probe_count, 0);
    EXPECT_EQ(s->pc_probe_armed, 0);
}

TEST(FnFilter, TwoNumbersWithOneSeparatorAndLoBelowHi)
{
    DebugTraceStore *s = debug_trace_store();
    // The separator may be a colon, dash, comma or semicolon with blanks around it, but blanks
    // alone do not count. The bounds are kept as written, without masking to physical addresses.
    // Refused text leaves the filter off with the full 32-bit span as its bounds.
    const struct {
        const char *text;
        int active;
        uint32_t lo, hi;
    } cases[] = {
        {"0x80010000:0x80020000", 1, 0x80010000, 0x80020000},
        {"100 - 200", 1, 100, 200},
        {"0x10\t;\t0x20", 1, 0x10, 0x20},
        {"5,9", 1, 5, 9},
        {"9,5", 0, 0, 0xFFFFFFFF},
        {"5 9", 0, 0, 0xFFFFFFFF},
        {"5:", 0, 0, 0xFFFFFFFF},
        {"x:9", 0, 0, 0xFFFFFFFF},
        {nullptr, 0, 0, 0xFFFFFFFF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        // Setting a valid filter first means a refused text has to reset it; otherwise leftovers
        // from this call would show.
        trace_store_fn_filter_from_env("1:2"); // something to reset
        trace_store_fn_filter_from_env(c.text);
        EXPECT_EQ(s->fn_filter_active, c.active);
        EXPECT_EQ(s->fn_filter_lo, c.lo);
        EXPECT_EQ(s->fn_filter_hi, c.hi);
    }
}

TEST(TraceStore, PrepareArmsTheFunctionTraceAndReadsTheFilter)
{
    // The armed addresses are global, so the count of 2 below holds only if earlier ones are
    // cleared.
    fntrace_reset();
    {
        ScopedEnv arm("PSX_FNTRACE_ARM", "0x80010000, 0x80020000");
        ScopedEnv filter("PSX_FN_FILTER", "0x1000-0x2000");
        debug_server_prepare_trace_stores();
    }
    EXPECT_EQ(fntrace_arm_count(), 2u);
    EXPECT_EQ(fntrace_arm_get(1), 0x80020000u);
    EXPECT_EQ(debug_trace_store()->fn_filter_active, 1);
    // The same call installs the built-in ranges as well, not just the two environment settings.
    EXPECT_EQ(debug_trace_store()->wtrace_range_count, 22);
    // Both settings are undone, so the function trace and the filter do not reach into later
    // tests.
    fntrace_reset();
    trace_store_fn_filter_from_env(nullptr);
}

// One parser call and its outcome: result is the number of ranges stored, -1 for a fault in the
// text or the arguments, or -2 when there are more ranges than capacity. A range whose hi is 0 is
// not compared.
struct RangeCase {
    const char *text;
    int capacity;
    int result;
    TraceRange first, second;
};
// Bounds are masked to 29 bits before they are compared: 0x80010000 becomes 0x10000, while
// 0x80001000 and 0x1000 become equal and are refused. Numbers follow C prefixes, so 010 is 8.
// Signs, stray text and empty items are faults. A capacity of 0 is merely full, giving -2, but a
// negative one is a bad argument, giving -1.
const RangeCase k_range_cases[] = {
    {"0x80010000,0x80020000;0x1000,0x2000", 4, 2, {0x10000, 0x20000}, {0x1000, 0x2000}},
    {"  0x10 , 0x20 ;\t32,48\n", 4, 2, {0x10, 0x20}, {32, 48}},
    {"010,020", 4, 1, {8, 16}, {}},                      // octal
    {"0xFFFFFFF0,0xFFFFFFFF", 4, 1, {0x1FFFFFF0, 0x1FFFFFFF}, {}},
    {"", 4, 0, {}, {}},
    {" \t\n", 4, 0, {}, {}},
    {"0x2000,0x1000", 4, -1, {}, {}},                    // start not below end
    {"0x80001000,0x1000", 4, -1, {}, {}},                // equal once masked
    {"1,2;", 4, -1, {}, {}},                             // trailing ";"
    {"1,2;;3,4", 4, -1, {}, {}},
    {"1,2 x", 4, -1, {}, {}},
    {"-1,2", 4, -1, {}, {}},
    {"+1,2", 4, -1, {}, {}},
    {"1,0x100000000", 4, -1, {}, {}},                    // past 32 bits
    {"1", 4, -1, {}, {}},
    {"1,", 4, -1, {}, {}},
    {"0x,5", 4, -1, {}, {}},
    {"1,2;3,4;5,6", 2, -2, {1, 2}, {3, 4}},              // the two before stay stored
    {"1,2", 0, -2, {}, {}},
    {"1,2", -1, -1, {}, {}},
};

TEST(DebugTraceRanges, ParsesRangeListsAndRefusesEveryFault)
{
    for (const RangeCase &c : k_range_cases) {
        SCOPED_TRACE(c.text);
        // The filler 7 differs from every expected bound, so a match has to come from the parser.
        TraceRange out[4] = {{7, 7}, {7, 7}, {7, 7}, {7, 7}};
        EXPECT_EQ(psx_debug_parse_trace_ranges(c.text, out, c.capacity), c.result);
        // The output is compared after success and after -2 but not after -1, so these cases
        // promise nothing about its contents following a fault.
        if (c.result > 0 || c.result == -2) {
            if (c.first.hi) {
                EXPECT_EQ(out[0].lo, c.first.lo);
                EXPECT_EQ(out[0].hi, c.first.hi);
            }
            if (c.second.hi) {
                EXPECT_EQ(out[1].lo, c.second.lo);
                EXPECT_EQ(out[1].hi, c.second.hi);
            }
        }
    }
    TraceRange out[1];
    EXPECT_EQ(psx_debug_parse_trace_ranges(nullptr, out, 1), -1);
    EXPECT_EQ(psx_debug_parse_trace_ranges("1,2", nullptr, 1), -1);
}

} // namespace
