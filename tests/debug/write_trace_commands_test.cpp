// The write traces: guest stores the interpreter on main makes, recorded by
// the bus's write-check hook into the write, all-writes, boot and transition
// traces, and read back through their dumps, statistics and clears; the
// range tables; the walk over a wrapped ring; the boot summary.
#include "core/dma_bus_hooks.h"
#include "mips_encode.h"
#include "trace_commands_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace mips;

namespace {

// A physical address, so it can index guest RAM directly and compares with the addr that the dumps
// print. Guest code and the psx_write_word calls reach the same byte as 0x80079EB0.
constexpr uint32_t WATCHED = 0x00079EB0u; // the first built-in range, 0x79EB0..0x79EC0

// Tests here get records in one of three ways: guest code through run_stores, psx_write_word
// called straight on the bus, or records placed in the store by hand. They then read them back
// with JSON commands or through store(). The counts are exact, so whatever a test stores before
// its trace store is allocated must stay out of it, and records placed by hand need their counters
// set as well.
class WriteTraces : public TraceCommands {
protected:
    // t1 = 0x1234; a word into the range, the same word again, a byte four
    // bytes on, and a word outside every range.
    void run_stores()
    {
        // The immediates are sign-extended: lui puts 0x80080000 in t0, and offset 0x9EB0 counts as
        // -0x6150, which gives 0x80079EB0. With lui and addiu first, the four stores sit at
        // offsets 8, 0xC, 0x10 and 0x14, and the tests expect those PCs. The NOP fills the jump's
        // delay slot.
        put_code(DIRTY_CODE, {lui(T0, 0x8008), addiu(T1, 0, 0x1234), sw(T1, T0, 0x9EB0), sw(T1, T0, 0x9EB0),
                        sb(T1, T0, 0x9EB4), sw(T1, T0, 0), j(CLEAN_CODE), NOP});
        uint8_t *ram = memory_get_ram_ptr();
        // The old contents go in by memcpy, around the bus, so they leave no record. Both seeds
        // differ from what the guest will write, which makes the first word store and the byte
        // store real changes.
        const uint32_t old = 0xAAAA5555u;
        std::memcpy(ram + WATCHED, &old, 4);
        ram[WATCHED + 4] = 0;
        trace_store_allocate(); // the code's own stores out of the counts
        // Marker values for the ra and frame columns, set before the dispatch because the records
        // capture them at the time of the store.
        cpu_.gpr[RA] = 0x80012345u;
        s_frame_count = 77;
        // The return of 1 together with pc at CLEAN_CODE shows that the whole list ran, jump
        // included. ASSERT macros need a function that returns void, which is why this helper
        // gives nothing back.
        ASSERT_EQ(dirty_ram_dispatch(&cpu_, DIRTY_CODE, 0), 1);
        ASSERT_EQ(cpu_.pc, CLEAN_CODE);
    }
};

// The fourth store, at physical 0x80000, lies outside the ranges, so three of the four are
// recorded and numbered from 0.
TEST_F(WriteTraces, AGuestStoreIntoABuiltInRangeShowsWithItsOldAndNewValueAndPc)
{
    run_stores();
    const std::string reply = run(R"({"cmd":"wtrace_dump","id":1})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    ASSERT_EQ(reply_array_length(reply, "entries"), 3);
    expect_members(reply, {{"total", "3"}, {"available", "3"}, {"emitted", "3"}});
    EXPECT_EQ(reply_values(reply, "seq"), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(reply_values(reply, "addr"), (std::vector<std::string>{"0x00079EB0", "0x00079EB0", "0x00079EB4"}));
    // Each old value is what memory held just before that store: the second word store already
    // finds the first one's 0x1234.
    EXPECT_EQ(reply_values(reply, "old"), (std::vector<std::string>{"0xAAAA5555", "0x00001234", "0x00000000"}));
    // The byte store records only the byte it wrote, the low 0x34 of t1's 0x1234, while the t1
    // column keeps the full register.
    EXPECT_EQ(reply_values(reply, "new"), (std::vector<std::string>{"0x00001234", "0x00001234", "0x00000034"}));
    EXPECT_EQ(reply_values(reply, "pc"), (std::vector<std::string>{"0x80100008", "0x8010000C", "0x80100010"}));
    EXPECT_EQ(reply_values(reply, "w"), (std::vector<std::string>{"4", "4", "1"}));
    EXPECT_EQ(reply_values(reply, "ra"), (std::vector<std::string>(3, "0x80012345")));
    EXPECT_EQ(reply_values(reply, "t1"), (std::vector<std::string>(3, "0x00001234")));
    EXPECT_EQ(reply_values(reply, "frame"), (std::vector<std::string>(3, "77")));
    // A channel of -1 marks a store made by the CPU with no DMA running.
    // DmaStoresCarryTheirChannelAndTheStoreThatStartedThem covers the other case.
    EXPECT_EQ(reply_values(reply, "dma_ch"), (std::vector<std::string>(3, "-1")));

    // The newest matching record alone.
    const std::string latest = run(R"({"cmd":"wtrace_dump","id":2,"newest":1,"count":1})");
    ASSERT_EQ(reply_array_length(latest, "entries"), 1) << latest;
    expect_members(latest, {{"seq", "2"}, {"pc", "0x80100010"}, {"emitted", "1"}});
}

// One run of the same four stores is read through three traces with different filters: the
// all-writes trace keeps four, the boot trace the three in range, the transition trace the two
// that changed a value.
TEST_F(WriteTraces, EveryStoreReachesTheAllWritesTraceAndOnlyChangesTheTransitionTrace)
{
    run_stores();
    const std::string all = run(R"({"cmd":"wtrace_all_dump","id":1})");
    ASSERT_EQ(reply_array_length(all, "entries"), 4) << all;
    EXPECT_EQ(reply_values(all, "addr"),
              (std::vector<std::string>{"0x00079EB0", "0x00079EB0", "0x00079EB4", "0x00080000"}));
    EXPECT_EQ(reply_value(all, "total"), "4");

    // The second word store left the value as it was: no transition.
    const std::string trans = run(R"({"cmd":"wtrace_trans_dump","id":2})");
    ASSERT_EQ(reply_array_length(trans, "entries"), 2) << trans;
    // 0xAAAA5555 to 0x1234 and 0 to 0x34 are the two changes. The sequence numbers belong to this
    // trace alone, so the byte store is 1 here though it is 2 in the write trace.
    EXPECT_EQ(reply_values(trans, "pc"), (std::vector<std::string>{"0x80100008", "0x80100010"}));
    EXPECT_EQ(reply_values(trans, "sp"), (std::vector<std::string>(2, "0x801FFF00")));
    // seq_lo is inclusive and may be given as a string: of records 0 and 1, a bound of 1 keeps
    // record 1.
    const std::string from = run(R"({"cmd":"wtrace_trans_dump","id":3,"seq_lo":"1"})");
    EXPECT_EQ(reply_values(from, "seq"), (std::vector<std::string>{"1"})) << from;

    const std::string boot = run(R"({"cmd":"wtrace_boot_stats","id":4})");
    EXPECT_EQ(boot, "{\"id\":4,\"ok\":true,\"total\":3,\"stored\":3,\"capacity\":262144,\"newest_seq\":2,"
                    "\"ranges\":1,\"full\":false}\n");
    // With addr_lo alone the window has no upper bound. The filter narrows the entries only; total
    // and stored still count all three boot records.
    const std::string boot_dump = run(R"({"cmd":"wtrace_boot_dump","id":5,"addr_lo":"0x79EB4"})");
    ASSERT_EQ(reply_array_length(boot_dump, "entries"), 1) << boot_dump;
    expect_members(boot_dump, {{"total", "3"}, {"stored", "3"}, {"new", "0x00000034"}});
}

// In a trace with records the newest sequence is total - 1, which for an unsigned total of 0 would
// wrap to a huge number, so the empty case has to answer 0. The all-writes reply carries no ranges
// member, as that trace takes stores at any address.
TEST_F(WriteTraces, StatisticsOfEmptyTracesReportZeroSequences)
{
    const struct {
        const char *request;
        const char *reply;
    } rows[] = {
        {R"({"cmd":"wtrace_stats","id":1})",
         "{\"id\":1,\"ok\":true,\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":22}\n"},
        {R"({"cmd":"wtrace_all_stats","id":2})",
         "{\"id\":2,\"ok\":true,\"total\":0,\"capacity\":4194304,\"oldest_seq\":0,\"newest_seq\":0}\n"},
        {R"({"cmd":"wtrace_trans_stats","id":3})",
         "{\"id\":3,\"ok\":true,\"total\":0,\"capacity\":1048576,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":1}\n"},
        {R"({"cmd":"rtrace_stats","id":4})",
         "{\"id\":4,\"ok\":true,\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":2}\n"},
        {R"({"cmd":"wtrace_dump","id":5})", "{\"id\":5,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.request);
        // The full text is compared, so member order and the closing newline are part of what
        // clients may rely on.
        EXPECT_EQ(run(r.request), r.reply);
    }
}

// Without a trace store a dump has nothing to walk and answers with an error that names its own
// trace. Clears have nothing to do and still succeed, so a client can send them at any time.
TEST_F(WriteTraces, BeforeTheStartDumpsAreNotInitializedWhileStatisticsAndClearsWork)
{
    trace_store_release();
    const struct {
        const char *cmd, *error;
    } dumps[] = {
        {"wtrace_dump", "trace not initialized"},
        {"wtrace_boot_dump", "boot trace not initialized"},
        {"wtrace_boot_summary", "boot trace not initialized"},
        {"wtrace_all_dump", "wtrace_all not initialized"},
        {"wtrace_trans_dump", "wtrace_trans not initialized"},
        {"mmio_dump", "mmio trace not initialized"},
        {"rtrace_dump", "rtrace not initialized"},
    };
    for (const auto &d : dumps) {
        SCOPED_TRACE(d.cmd);
        EXPECT_EQ(run(std::string("{\"cmd\":\"") + d.cmd + "\",\"id\":7}"),
                  std::string("{\"id\":7,\"ok\":false,\"error\":\"") + d.error + "\"}\n");
    }
    for (const char *cmd : {"wtrace_clear", "wtrace_reset", "wtrace_boot_reset", "wtrace_all_reset",
                            "wtrace_trans_reset", "mmio_clear", "rtrace_clear"}) {
        SCOPED_TRACE(cmd);
        EXPECT_EQ(run(std::string("{\"cmd\":\"") + cmd + "\",\"id\":8}"), "{\"id\":8,\"ok\":true}\n");
    }
    // Unlike the boot dump and the boot summary above, the boot statistics answer zeros here
    // rather than an error.
    EXPECT_EQ(reply_value(run(R"({"cmd":"wtrace_boot_stats","id":9})"), "stored"), "0");
    psx_write_word(0x80079EB0u, 1); // no store to record into
    EXPECT_EQ(g_bus_trace_recording, 0u);
}

// The rows point at the live totals, so each is read once before its command and once after. The
// check for a non-zero total beforehand keeps a clear of an already empty trace from passing.
TEST_F(WriteTraces, ClearsEmptyTheirTraceAndKeepTheRanges)
{
    run_stores();
    DebugTraceStore *s = store();
    const struct {
        const char *cmd;
        const uint64_t *total;
    } rows[] = {
        {"wtrace_reset", &s->wtrace_total},
        {"wtrace_all_reset", &s->wtrace_all_total},
        {"wtrace_trans_reset", &s->wtrace_trans_total},
        {"wtrace_boot_reset", &s->wtrace_boot_total},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.cmd);
        EXPECT_NE(*r.total, 0u);
        EXPECT_EQ(run(std::string("{\"cmd\":\"") + r.cmd + "\",\"id\":1}"), "{\"id\":1,\"ok\":true}\n");
        EXPECT_EQ(*r.total, 0u);
    }
    EXPECT_EQ(s->wtrace[0].addr, 0u); // the records are zeroed, not only forgotten
    // Slot 3 held the store to 0x80000, the one record that the range traces did not take.
    EXPECT_EQ(s->wtrace_all[3].addr, 0u);
    EXPECT_EQ(s->wtrace_boot_stored, 0u);
    EXPECT_EQ(s->wtrace_boot[0].new_value, 0u);
    // The 22 built-in ranges survive, so tracing goes on after a reset without arming them again.
    EXPECT_EQ(s->wtrace_range_count, 22);
}

// The boot trace keeps the earliest records and does not wrap, unlike the write trace ring.
TEST_F(WriteTraces, TheBootTraceStopsStoringWhenFullAndKeepsCounting)
{
    DebugTraceStore *s = store();
    // Moving both counters to 262143 leaves one free slot without making that many stores. The
    // first write below takes index 262143; the second finds the trace full and only raises the
    // total to 262145.
    s->wtrace_boot_stored = TRACE_WTRACE_BOOT_RECORDS - 1;
    s->wtrace_boot_total = TRACE_WTRACE_BOOT_RECORDS - 1;
    psx_write_word(0x80079EB0u, 0x11);
    psx_write_word(0x80079EB4u, 0x22);
    EXPECT_EQ(s->wtrace_boot[TRACE_WTRACE_BOOT_RECORDS - 1].new_value, 0x11u);
    const std::string stats = run(R"({"cmd":"wtrace_boot_stats","id":1})");
    // newest_seq follows the total, not the stored records: 262145 - 1 = 262144, a store that was
    // counted but has no record.
    expect_members(stats, {{"total", "262145"}, {"stored", "262144"}, {"newest_seq", "262144"}, {"full", "true"}});
    // Blanks the one slot that received a record, far beyond the few entries the other tests use.
    s->wtrace_boot[TRACE_WTRACE_BOOT_RECORDS - 1] = WtraceRecord{};
}

// The DMA state is set by hand, with no transfer run. While the depth is above 0 a record takes
// its channel from g_dma_cur_ch and its pc from g_dma_initiator_pc, not from the CPU.
TEST_F(WriteTraces, DmaStoresCarryTheirChannelAndTheStoreThatStartedThem)
{
    g_dma_exec_depth = 1;
    g_dma_cur_ch = 3;
    g_dma_initiator_pc = 0x80023450u;
    psx_write_word(0x80079EB8u, 0x77);
    // These globals outlive the test, and other tests expect a channel of -1. They can be restored
    // before the dump because the record already holds its own copies.
    g_dma_exec_depth = 0;
    g_dma_cur_ch = -1;
    g_dma_initiator_pc = 0;
    const std::string reply = run(R"({"cmd":"wtrace_dump","id":1})");
    expect_members(reply, {{"dma_ch", "3"}, {"pc", "0x80023450"}, {"new", "0x00000077"}});
}

// ---- Dump walks over a ring the test fills --------------------------------------------

// total records in the write trace, record s at slot s % capacity with
// address 0x1000 + (s % 4) and frame s / 10.
void fill_write_trace(DebugTraceStore *s, uint64_t total)
{
    // Only the last ring's worth is written, since earlier records would be overwritten anyway.
    // For a total of 262150, writing starts at seq 6.
    const uint64_t first = total > TRACE_WTRACE_RECORDS ? total - TRACE_WTRACE_RECORDS : 0;
    for (uint64_t seq = first; seq < total; seq++) {
        // The mask equals a modulo because the capacity, 262144, is a power of two. Seq 262144
        // lands in slot 0 again, while seq 6 still sits in slot 6.
        WtraceRecord *r = &s->wtrace[seq & (TRACE_WTRACE_RECORDS - 1u)];
        r->seq = seq;
        r->addr = 0x1000u + (uint32_t)(seq % 4);
        r->frame = (uint32_t)(seq / 10);
    }
    s->wtrace_total = total;
    // The head is the slot the next record would take. Once the ring has wrapped, that is also the
    // slot of the oldest record: 262150 gives 6.
    s->wtrace_head = (uint32_t)(total & (TRACE_WTRACE_RECORDS - 1u));
}

TEST_F(WriteTraces, DumpsWalkAWrappedRingFromItsOldestOrNewestWithTheirFilters)
{
    DebugTraceStore *s = store();
    const uint64_t total = TRACE_WTRACE_RECORDS + 6; // wrapped: the oldest held is seq 6
    fill_write_trace(s, total);
    // Address windows exclude their upper bound: seq 7, at 0x1003, is missing from 0x1002..0x1003,
    // which leaves 6, 10 and 14. Frame windows include both ends, so frame 2 alone gives seqs 20
    // to 29, ten entries although the count allows 50.
    const struct {
        const char *name, *request;
        std::vector<uint64_t> seqs;
    } rows[] = {
        {"oldest first from the oldest held", R"({"cmd":"wtrace_dump","id":1,"count":3})", {6, 7, 8}},
        {"newest first", R"({"cmd":"wtrace_dump","id":1,"count":2,"newest":1})", {total - 1, total - 2}},
        {"an address window", R"({"cmd":"wtrace_dump","id":1,"count":3,"addr_lo":"0x1002","addr_hi":"0x1003"})",
         {6, 10, 14}},
        {"virtual bounds are taken physical",
         R"({"cmd":"wtrace_dump","id":1,"count":2,"addr_lo":"0x80001003","addr_hi":"0x80001004"})", {7, 11}},
        {"a frame window", R"({"cmd":"wtrace_dump","id":1,"count":50,"frame_lo":2,"frame_hi":2})",
         {20, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
        {"a count of 0 gives one entry", R"({"cmd":"wtrace_dump","id":1,"count":0})", {6}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string reply = run(r.request);
        ASSERT_TRUE(reply_is_json(reply)) << reply;
        EXPECT_EQ(reply_numbers(reply, "seq"), r.seqs);
        // available is what the ring holds, before any filter or count, so it stays at the
        // capacity while the total is 262150.
        EXPECT_EQ(reply_value(reply, "available"), "262144");
    }
    // A count above the limit is clamped to 2,048 entries.
    const std::string big = run(R"({"cmd":"wtrace_dump","id":2,"count":100000})");
    EXPECT_EQ(reply_array_length(big, "entries"), 2048);
    const std::string stats = run(R"({"cmd":"wtrace_stats","id":3})");
    // oldest_seq is total minus capacity, 262150 - 262144 = 6. The c_str pointers stay valid
    // because the temporary strings live until the call ends.
    expect_members(stats, {{"total", std::to_string(total).c_str()}, {"oldest_seq", "6"},
                           {"newest_seq", std::to_string(total - 1).c_str()}});
    trace_store_zero_written(s->wtrace, sizeof(WtraceRecord), total, TRACE_WTRACE_RECORDS);
}

// ---- Range tables ---------------------------------------------------------------------

TEST_F(WriteTraces, RangeCommandsReplaceAppendAndRemoveRanges)
{
    // The steps build on each other: each command changes the table that the next one starts from,
    // so their order matters.
    DebugTraceStore *s = store();
    // One range replaces all; bounds equal once physical leave none.
    EXPECT_EQ(run(R"({"cmd":"wtrace_range","id":1,"lo":"0x80001000","hi":"0x00001000"})"),
              "{\"id\":1,\"ok\":true,\"lo\":\"0x00001000\",\"hi\":\"0x00001000\"}\n");
    EXPECT_EQ(s->wtrace_range_count, 0);
    EXPECT_EQ(reply_value(run(R"({"cmd":"wtrace_stats","id":2})"), "ranges"), "0");
    run(R"({"cmd":"wtrace_range","id":3,"lo":"0x80010000","hi":"0x80010010"})");
    ASSERT_EQ(s->wtrace_range_count, 1);
    // Bounds are stored physical, so one range covers a store through any of the address mirrors.
    EXPECT_EQ(s->wtrace_ranges[0].lo, 0x10000u);

    // Removing slot 0 of three moves the others down.
    EXPECT_EQ(run(R"({"cmd":"wtrace_add","id":4,"lo":"0x20000","hi":"0x20010"})"),
              "{\"id\":4,\"ok\":true,\"slot\":1,\"lo\":\"0x00020000\",\"hi\":\"0x00020010\"}\n");
    // wtrace_arm appends as wtrace_add does. The table now holds 0x10000, 0x20000 and 0x30000 in
    // slots 0, 1 and 2.
    run(R"({"cmd":"wtrace_arm","id":5,"lo":"0x30000","hi":"0x30010"})");
    EXPECT_EQ(run(R"({"cmd":"wtrace_del","id":6,"slot":0})"), "{\"id\":6,\"ok\":true}\n");
    const std::string ranges = run(R"({"cmd":"wtrace_ranges","id":7})");
    ASSERT_TRUE(reply_is_json(ranges)) << ranges;
    EXPECT_EQ(reply_value(ranges, "count"), "2");
    EXPECT_EQ(reply_values(ranges, "lo"), (std::vector<std::string>{"0x00020000", "0x00030000"}));
    // Slots are positions, not lasting names: after the removal, slot 0 means the range that was
    // in slot 1. A client has to list the ranges again before it removes another.
    EXPECT_EQ(reply_values(ranges, "slot"), (std::vector<std::string>{"0", "1"}));

    // Refusals change nothing.
    const struct {
        const char *request, *error;
    } refusals[] = {
        {R"({"cmd":"wtrace_del","id":8,"slot":2})", "invalid slot"},
        {R"({"cmd":"wtrace_disarm","id":8})", "invalid slot"},
        {R"({"cmd":"wtrace_add","id":8,"hi":"0x10"})", "missing lo"},
        {R"({"cmd":"wtrace_range","id":8,"lo":"0x10"})", "missing hi"},
    };
    // Two ranges remain, so slot 2 is the first invalid one. wtrace_disarm without a slot is
    // refused like a bad slot and does not fall back to slot 0.
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.request);
        EXPECT_EQ(run(r.request), std::string("{\"id\":8,\"ok\":false,\"error\":\"") + r.error + "\"}\n");
        EXPECT_EQ(s->wtrace_range_count, 2);
    }
    EXPECT_EQ(run(R"({"cmd":"wtrace_disarm_all","id":9})"), "{\"id\":9,\"ok\":true}\n");
    EXPECT_EQ(s->wtrace_range_count, 0);
}

TEST_F(WriteTraces, FullRangeTablesAnswerMaxRangesReached)
{
    const struct {
        const char *cmd;
        int capacity;
        // Points at the live count, so the loop below sees each range the command adds.
        const int *count;
    } tables[] = {
        {"wtrace_add", TRACE_WTRACE_RANGE_MAX, &store()->wtrace_range_count},
        {"rtrace_arm", TRACE_RTRACE_RANGE_MAX, &store()->rtrace_range_count},
    };
    for (const auto &t : tables) {
        SCOPED_TRACE(t.cmd);
        const std::string request = std::string("{\"cmd\":\"") + t.cmd + "\",\"id\":3,\"lo\":\"0x100\",\"hi\":\"0x200\"}";
        // The tables start with built-in ranges, so the loop fills only what is left. The same
        // bounds are sent each time and must take a new slot each time. ASSERT ends the test if an
        // add is refused too early, which would otherwise loop forever.
        while (*t.count < t.capacity)
            ASSERT_EQ(reply_value(run(request), "ok"), "true");
        EXPECT_EQ(run(request), "{\"id\":3,\"ok\":false,\"error\":\"max ranges reached\"}\n");
        EXPECT_EQ(*t.count, t.capacity);
    }
}

TEST_F(WriteTraces, AStoreIsTracedOnlyInsideAnArmedRange)
{
    // This replaces the built-in ranges with a single one, so a record can only come from
    // 0x1000..0x1008.
    run(R"({"cmd":"wtrace_range","id":1,"lo":"0x1000","hi":"0x1008"})");
    psx_write_word(0x80000FFCu, 1); // below
    psx_write_word(0x80001004u, 2); // the last word inside
    psx_write_word(0x80001008u, 3); // hi is excluded
    psx_write_byte(0x1F800004u, 4); // the scratchpad, outside the range
    EXPECT_EQ(store()->wtrace_total, 1u);
    EXPECT_EQ(store()->wtrace[0].new_value, 2u);
    // The all-writes trace ignores the ranges and has all four stores, which shows that the three
    // missing above were seen and filtered out.
    EXPECT_EQ(store()->wtrace_all_total, 4u);
    EXPECT_EQ(store()->wtrace_all[3].addr, 0x1F800004u); // scratchpad stores arrive physical
}

// ---- Boot summary ---------------------------------------------------------------------

TEST_F(WriteTraces, TheBootSummaryAggregatesStoredWritesPerAddress)
{
    DebugTraceStore *s = store();
    struct Write {
        uint32_t addr, value, pc, frame;
    };
    // 0x100: ten changes (eight kept), an 0xFF; 0x200: zeros then a non-zero;
    // 0x300: outside the window; 0x104: 0xFFFF.
    std::vector<Write> writes;
    // The values are 1, 2, 3, 4, 5, 0xFF, 7, 8, 9, 10, each different from the one before. The
    // last is 10, which the repeated write after the loop relies on.
    for (uint32_t v = 0; v < 10; v++)
        writes.push_back({0x100, v == 5 ? 0xFFu : v + 1, 0x80010000u + 4 * v, v});
    writes.push_back({0x100, 10, 0x80010100u, 20}); // the same value as before: no transition
    writes.push_back({0x200, 0, 0x80020000u, 1});
    writes.push_back({0x300, 7, 0x80030000u, 2});
    writes.push_back({0x200, 0x40, 0x80020004u, 3});
    writes.push_back({0x104, 0xFFFF, 0x80020008u, 4});
    // The records are placed by hand with seq equal to the index, so the expected sequences below
    // are positions in this list: 0x200 at 11 and 13, 0x300 at 12, 0x104 at 14.
    for (size_t i = 0; i < writes.size(); i++) {
        WtraceRecord *r = &s->wtrace_boot[i];
        *r = WtraceRecord{};
        r->seq = i;
        r->addr = writes[i].addr;
        r->new_value = writes[i].value;
        r->pc = writes[i].pc;
        r->frame = writes[i].frame;
        r->width_bytes = 4;
    }
    s->wtrace_boot_stored = (uint32_t)writes.size();
    s->wtrace_boot_total = writes.size() + 5; // five more were counted once full

    // addr_hi is excluded, so the write at exactly 0x300 is left out of the entries, though stored
    // still counts it among the 15.
    const std::string reply = run(R"({"cmd":"wtrace_boot_summary","id":1,"addr_hi":"0x300"})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    ASSERT_EQ(reply_array_length(reply, "entries"), 3);
    expect_members(reply, {{"total", "20"}, {"stored", "15"}, {"distinct", "3"}, {"overflow", "false"}});
    // Entries come in the order in which an address is first written, not sorted: 0x104 follows
    // 0x200.
    EXPECT_EQ(reply_values(reply, "addr"), (std::vector<std::string>{"0x00000100", "0x00000200", "0x00000104"}));
    EXPECT_EQ(reply_values(reply, "writes"), (std::vector<std::string>{"11", "2", "1"}));
    // A transition is a value that differs from the last one written to that address, and the
    // first write counts even when it is 0. So 0x100 has 10 out of 11 writes, and 0x200 has 2.
    EXPECT_EQ(reply_values(reply, "transition_count"), (std::vector<std::string>{"10", "2", "1"}));
    // The flags look for the exact value: 0xFFFF at 0x104 sets has_ffff but not has_ff.
    EXPECT_EQ(reply_values(reply, "has_ff"), (std::vector<std::string>{"true", "false", "false"}));
    EXPECT_EQ(reply_values(reply, "has_ffff"), (std::vector<std::string>{"false", "false", "true"}));
    EXPECT_EQ(reply_values(reply, "nonzero_writes"), (std::vector<std::string>{"11", "1", "1"}));
    EXPECT_EQ(reply_values(reply, "last_seq"), (std::vector<std::string>{"10", "13", "14"}));
    EXPECT_EQ(reply_values(reply, "max_new"), (std::vector<std::string>{"0x000000FF", "0x00000040", "0x0000FFFF"}));
    EXPECT_EQ(reply_values(reply, "or_new"), (std::vector<std::string>{"0x000000FF", "0x00000040", "0x0000FFFF"}));
    EXPECT_EQ(reply_values(reply, "min_new"), (std::vector<std::string>{"0x00000001", "0x00000000", "0x0000FFFF"}));
    // 0x200 skips its zero write at 11 and reports 13. For 0x100 the answer 0 is a real sequence
    // number, the very first record.
    EXPECT_EQ(reply_values(reply, "first_nonzero_seq"), (std::vector<std::string>{"0", "13", "14"}));
    EXPECT_EQ(reply_values(reply, "first_nonzero_pc"),
              (std::vector<std::string>{"0x80010000", "0x80020004", "0x80020008"}));
    // Each entry's list: 0x100 keeps its first eight values of ten.
    std::vector<std::string> lists;
    // The offset 15 is the length of the searched text, quotes, colon and bracket included. The
    // list ends at the next closing bracket, which is enough because the values contain none.
    for (size_t at = reply.find("\"transitions\":["); at != std::string::npos;
         at = reply.find("\"transitions\":[", at + 1))
        lists.push_back(reply.substr(at + 15, reply.find(']', at) - at - 15));
    EXPECT_EQ(lists, (std::vector<std::string>{
                         "\"0x00000001\",\"0x00000002\",\"0x00000003\",\"0x00000004\",\"0x00000005\",\"0x000000FF\","
                         "\"0x00000007\",\"0x00000008\"",
                         "\"0x00000000\",\"0x00000040\"", "\"0x0000FFFF\""}));

    // One address at most: the others overflow.
    const std::string one = run(R"({"cmd":"wtrace_boot_summary","id":2,"max_addrs":1})");
    // Without a window there are four addresses. The table keeps the first and sets overflow, so
    // distinct is the number of addresses held, not the number met.
    expect_members(one, {{"distinct", "1"}, {"overflow", "true"}});
    EXPECT_EQ(reply_array_length(one, "entries"), 1);
    // No stored records: the header with an empty list.
    run(R"({"cmd":"wtrace_boot_reset","id":3})");
    EXPECT_EQ(run(R"({"cmd":"wtrace_boot_summary","id":4})"),
              "{\"id\":4,\"ok\":true,\"total\":0,\"stored\":0,\"distinct\":0,\"overflow\":false,\"entries\":[]}\n");
}

} // namespace
