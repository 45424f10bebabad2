// fn_trace_commands_test.cpp: the armed function trace through the
// per-dispatch hook (arming rules, dump order and windows, clear), and the
// function entry, exit and call-focus rings with their filter and counters.
#include "core/memory.h"
#include "debug/trace_store.h"
#include "debug_commands_fixture.h"
#include "dispatch/fntrace.h"
#include "fake_clocks.h"
#include "reply_fields.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Tests reach the trace from two sides: dispatch() calls fntrace_record() directly, and run()
// sends the debug commands that arm, dump and clear it. The trace lives outside the fixture, so
// SetUp and TearDown both reset it to keep targets and records from leaking into the next test.
class FntraceCommands : public DebugCommands {
protected:
    void SetUp() override
    {
        DebugCommands::SetUp();
        cpu = fresh_cpu();
        memory_install_accessors(&cpu);
        fntrace_reset();
    }
    void TearDown() override
    {
        fntrace_reset();
        DebugCommands::TearDown();
    }
    // One dispatch to each target, with a0 = its index and the frame given.
    void dispatch(const std::vector<uint32_t> &targets, uint32_t frame = 0)
    {
        // A record takes its frame from this global, not from an argument, so it has to be set
        // before the loop.
        s_frame_count = frame;
        for (size_t i = 0; i < targets.size(); i++) {
            cpu.gpr[4] = (uint32_t)i;
            cpu.gpr[29] = 0x801FFF00u;
            fntrace_record(&cpu, targets[i]);
        }
    }
    // Addresses lie 0x10 apart, so 33 of them from 0x80010000 end at 0x80010000 + 0x10 * 32 =
    // 0x80010200.
    static std::vector<uint32_t> targets(uint32_t first, uint32_t n)
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < n; i++)
            out.push_back(first + 0x10u * i);
        return out;
    }

    // As a member it is built before SetUp runs and destroyed after TearDown, so both resets
    // happen with the variable overridden.
    ScopedEnv no_record_all_{"PSX_FNTRACE_ALL", nullptr};
    CPUState cpu{};
};

TEST_F(FntraceCommands, ArmingKeeps32DistinctTargetsAndAnswersWithTheCountHeld)
{
    std::string reply;
    // Just the reply to the last request is kept. A full list still answers ok:true, so a client
    // learns from the count, not from ok, that its address was not taken.
    for (uint32_t t : targets(0x80010000u, 33)) {
        char line[80];
        std::snprintf(line, sizeof line, R"({"cmd":"fntrace_arm","id":5,"target":"%08X"})", t); // hex text
        reply = run(line);
    }
    // The 33rd distinct address is answered but not held.
    EXPECT_EQ(reply, "{\"id\":5,\"ok\":true,\"target\":\"0x80010200\",\"armed\":32}\n");
    // Arming an address that is already held is no error and adds no second entry, even with the
    // list full.
    EXPECT_EQ(run(R"({"cmd":"fntrace_arm","target":"0x80010000","id":6})"),
              "{\"id\":6,\"ok\":true,\"target\":\"0x80010000\",\"armed\":32}\n");
    const std::string armed = run(R"({"cmd":"fntrace_armed","id":7})");
    ASSERT_TRUE(reply_is_json(armed)) << armed;
    EXPECT_EQ(reply_value(armed, "count"), "32");
    EXPECT_EQ(reply_array_length(armed, "targets"), 32);
    EXPECT_NE(armed.find("\"targets\":[\"0x80010000\",\"0x80010010\","), std::string::npos); // arming order
    EXPECT_NE(armed.find("\"0x800101F0\"]}"), std::string::npos);
}

TEST_F(FntraceCommands, TargetZeroClearsTheTargetsAndTheRecordAllFlag)
{
    run(R"({"cmd":"fntrace_arm","target":"0x80020000"})");
    EXPECT_EQ(run(R"({"cmd":"fntrace_arm","target":"0xFFFFFFFF","id":2})"),
              "{\"id\":2,\"ok\":true,\"target\":\"0xFFFFFFFF\",\"armed\":1}\n"); // the flag is no target
    EXPECT_EQ(run(R"({"cmd":"fntrace_arm","target":"0","id":3})"), "{\"id\":3,\"ok\":true}\n");
    EXPECT_EQ(fntrace_arm_count(), 0u);
    // 0x80020000 would be recorded if the target list had survived and 0x80030000 if the flag had,
    // so a total of 0 rules out both.
    dispatch({0x80020000u, 0x80030000u});
    EXPECT_EQ(reply_value(run(R"({"cmd":"fntrace_dump"})"), "total"), "0") << "nothing armed, nothing recorded";
    // A request without the target key is refused, so it is not taken for target 0, which would
    // wipe the list.
    EXPECT_EQ(run(R"({"cmd":"fntrace_arm","id":4})"), "{\"id\":4,\"ok\":false,\"error\":\"missing target\"}\n");
    EXPECT_EQ(run(R"({"cmd":"fntrace_arm_clear","id":5})"), "{\"id\":5,\"ok\":true}\n");
}

TEST_F(FntraceCommands, AllOnesRecordsEveryDispatchAndArmedTargetsOnlyTheirOwn)
{
    run(R"({"cmd":"fntrace_arm","target":"0x80010010"})");
    // The four dispatches go to 0x80010000 through 0x80010030. The armed address has index 1,
    // which is why the single record has a0 = 1.
    dispatch(targets(0x80010000u, 4), 3);
    std::string dump = run(R"({"cmd":"fntrace_dump"})");
    EXPECT_EQ(reply_value(dump, "total"), "1");
    EXPECT_EQ(reply_values(dump, "target"), (std::vector<std::string>{"0x80010010"}));
    EXPECT_EQ(reply_value(dump, "a0"), "0x00000001");
    EXPECT_EQ(reply_value(dump, "frame"), "3");

    run(R"({"cmd":"fntrace_arm","target":"0xFFFFFFFF"})");
    // None of these four addresses is armed. They are added to the one earlier record, giving 5,
    // and the armed count stays 1.
    dispatch(targets(0x80040000u, 4));
    dump = run(R"({"cmd":"fntrace_dump"})");
    EXPECT_EQ(reply_value(dump, "total"), "5");
    EXPECT_EQ(reply_value(dump, "armed"), "1");
}

TEST_F(FntraceCommands, DumpListsNewestFirstWithoutARangeAndOldestFirstWithOne)
{
    run(R"({"cmd":"fntrace_arm","target":"0xFFFFFFFF"})");
    dispatch(targets(0x80010000u, 10)); // records 0..9, target 0x80010000 + 0x10 * seq
    // Each non-empty row starts with a comma because it is pasted in after the id. Windows are
    // half open: seq_lo 3 with seq_hi 6 gives 3, 4, 5, and target_hi 0x80010050 leaves out record
    // 5. Either seq key switches to oldest first; target keys alone do not. In the last row the
    // target filter drops records 1 to 3 before they use up the count of 2, so 4 and 5 come out.
    const struct {
        const char *keys;
        std::vector<uint64_t> seqs;
        // Without a seq key the reply reports 0 and 0 although records are listed. With one it
        // reports the bounds after clamping, so 20 becomes 10.
        const char *seq_lo, *seq_hi; // the range the reply reports
    } rows[] = {
        {"", seq_run(9, 10, -1), "0", "0"},
        {R"(,"seq_lo":0)", seq_run(0, 10), "0", "10"},
        {R"(,"seq_lo":"0x3","seq_hi":6)", {3, 4, 5}, "3", "6"},
        {R"(,"seq_hi":0)", seq_run(0, 10), "0", "10"},   // 0 is no upper bound
        {R"(,"seq_hi":99)", seq_run(0, 10), "0", "10"},  // past the total: the total
        {R"(,"seq_lo":20)", {}, "10", "10"},             // lowered to the upper bound
        {R"(,"count":0)", {9}, "0", "0"},                // at least one
        {R"(,"target_lo":"0x80010020","target_hi":"0x80010050")", {4, 3, 2}, "0", "0"},
        {R"(,"seq_lo":1,"count":2,"target_lo":"0x80010040")", {4, 5}, "1", "10"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.keys);
        const std::string reply = run(std::string(R"({"cmd":"fntrace_dump","id":1)") + row.keys + "}");
        ASSERT_TRUE(reply_is_json(reply)) << reply;
        EXPECT_EQ(reply_numbers(reply, "seq"), row.seqs);
        EXPECT_EQ(reply_value(reply, "seq_lo"), row.seq_lo);
        EXPECT_EQ(reply_value(reply, "seq_hi"), row.seq_hi);
        EXPECT_EQ(reply_value(reply, "emitted"), std::to_string(row.seqs.size()));
        // On a shorter reply, size() - 2 would wrap round and substr would throw. The dump ends in
        // two newlines, where fntrace_clear ends in one.
        ASSERT_GE(reply.size(), 2u);
        EXPECT_EQ(reply.substr(reply.size() - 2), "\n\n");
    }
    EXPECT_EQ(run(R"({"cmd":"fntrace_clear","id":2})"), "{\"id\":2,\"ok\":true}\n");
    const std::string cleared = run(R"({"cmd":"fntrace_dump"})");
    EXPECT_EQ(reply_value(cleared, "total"), "0");
    EXPECT_EQ(reply_array_length(cleared, "entries"), 0);
}

// The entry, exit and call-focus rings: nothing in the system writes them,
// so each test writes records itself and the fixture zeroes what it wrote.
class FnRingCommands : public DebugCommands {
protected:
    void SetUp() override
    {
        DebugCommands::SetUp();
        trace_store_allocate();
        s = debug_trace_store();
        // The commands under test change these fields in the shared store, so the old values are
        // kept for TearDown to put back.
        saved_lo_ = s->fn_filter_lo;
        saved_hi_ = s->fn_filter_hi;
        saved_active_ = s->fn_filter_active;
    }
    void TearDown() override
    {
        // Clearing 64 slots covers the 12 entries and 5 call-focus records that the largest tests
        // write; a test that writes more needs a larger figure here. The ring pointers must be
        // valid by now, so a test that swaps them out has to restore them first.
        std::memset(s->fn_entry, 0, sizeof(FnEntryRecord) * 64);
        std::memset(s->fn_exit, 0, sizeof(FnExitRecord) * 64);
        std::memset(s->call_focus, 0, sizeof(CallFocusRecord) * 64);
        s->fn_entry_total = s->fn_exit_total = s->call_focus_total = 0;
        s->fn_filter_lo = saved_lo_;
        s->fn_filter_hi = saved_hi_;
        s->fn_filter_active = saved_active_;
        DebugCommands::TearDown();
    }
    // Writes n matching entry and exit records, continuing from the current total. Seq 5, for
    // example, gets func 0x80010500, exit_seq 1005, depth 1 and v0 0xA. One seq serves both rings,
    // so their totals must be equal on entry, and it is used as the slot number without wrapping,
    // which holds while the total stays below the ring capacity.
    void add_entries(uint32_t n)
    {
        for (uint32_t i = 0; i < n; i++) {
            const uint64_t seq = s->fn_entry_total++;
            FnEntryRecord &e = s->fn_entry[seq];
            e.seq = seq;
            e.func = 0x80010000u + 0x100u * (uint32_t)seq;
            e.exit_seq = 1000 + seq;
            e.depth = (uint32_t)seq % 4;
            FnExitRecord &x = s->fn_exit[seq];
            x.seq = seq;
            x.entry_seq = seq;
            x.func = e.func;
            x.v0 = (uint32_t)seq * 2;
            s->fn_exit_total++;
        }
    }
    void add_call_focus(uint32_t func, uint32_t frame)
    {
        const uint64_t seq = s->call_focus_total++;
        CallFocusRecord &r = s->call_focus[seq];
        r.seq = seq;
        r.func = func;
        r.frame = frame;
        r.obj30_0 = 7;
        r.obj3c = 0xABCD;
    }

    DebugTraceStore *s = nullptr;

private:
    uint32_t saved_lo_ = 0, saved_hi_ = 0;
    int saved_active_ = 0;
};

TEST_F(FnRingCommands, EntryAndExitDumpsListTheSequenceWindowOldestFirstWithinTheAddressRange)
{
    add_entries(12);
    // Upper bounds are exclusive: addr_hi 0x80010500 is record 5's address, so 3 and 4 are listed.
    // The order is oldest first even without a range, so a count of 0, raised to 1, gives record
    // 0, where fntrace_dump gives the newest.
    const struct {
        const char *keys;
        std::vector<uint64_t> seqs;
    } rows[] = {
        {"", seq_run(0, 12)},
        {R"(,"seq_lo":4,"seq_hi":7)", {4, 5, 6}},
        {R"(,"seq_hi":40)", seq_run(0, 12)},                      // lowered to the total
        {R"(,"addr_lo":"0x80010300","addr_hi":"0x80010500")", {3, 4}},
        {R"(,"count":0)", {0}},                                   // at least one
        {R"(,"count":3,"seq_lo":9)", {9, 10, 11}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.keys);
        for (const char *cmd : {"fn_entry_dump", "fn_exit_dump"}) {
            SCOPED_TRACE(cmd);
            const std::string reply = run(std::string("{\"cmd\":\"") + cmd + "\"" + row.keys + "}");
            ASSERT_TRUE(reply_is_json(reply)) << reply;
            EXPECT_EQ(reply_numbers(reply, "seq"), row.seqs);
            EXPECT_EQ(reply_value(reply, "total"), "12");
            EXPECT_EQ(reply_value(reply, "oldest"), "0");
        }
    }
    const std::string entry = run(R"({"cmd":"fn_entry_dump","seq_lo":5,"count":1})");
    EXPECT_NE(entry.find("\"s3\":\"0x00000000\",\"depth\":1,\"frame\":0,\"exit_seq\":1005}"), std::string::npos) << entry;
    // seq_hi is the window's end after clamping, here the total, not the point where count cut the
    // list off.
    EXPECT_EQ(reply_value(entry, "seq_hi"), "12");
    const std::string exit = run(R"({"cmd":"fn_exit_dump","seq_lo":5,"count":1})");
    EXPECT_NE(exit.find("\"entry_seq\":5,\"func\":\"0x80010500\",\"v0\":\"0x0000000A\""), std::string::npos) << exit;
}

TEST_F(FnRingCommands, EntryTailListsTheNewestRecordsWhoseSlotsStillHoldThem)
{
    add_entries(6);
    s->fn_entry[4].seq = 99; // a slot that no longer holds record 4
    const std::string reply = run(R"({"cmd":"fn_entry_tail","count":3,"id":2})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    // The newest three are 3 to 5. Record 4 drops out because the seq in its slot does not match,
    // and record 2 is not brought in to replace it, so a reply can hold fewer entries than count
    // asks for.
    EXPECT_EQ(reply_numbers(reply, "seq"), (std::vector<uint64_t>{3, 5}));
    EXPECT_EQ(reply_value(reply, "emitted"), "2");
    EXPECT_EQ(reply_values(reply, "depth").size(), 0u) << "the tail has no depth";
    EXPECT_EQ(reply_numbers(run(R"({"cmd":"fn_entry_tail","count":0})"), "seq"), (std::vector<uint64_t>{5}));
}

TEST_F(FnRingCommands, UnallocatedRingsAnswerNotInitialized)
{
    // The pointers are set aside, not freed, so the rings merely look unallocated. The checks are
    // EXPECT rather than ASSERT, so a failure cannot leave the test before the pointers are
    // restored, and TearDown writes through them.
    FnEntryRecord *entry = s->fn_entry;
    FnExitRecord *exit = s->fn_exit;
    CallFocusRecord *focus = s->call_focus;
    s->fn_entry = nullptr;
    s->fn_exit = nullptr;
    s->call_focus = nullptr;
    EXPECT_EQ(run(R"({"cmd":"fn_entry_dump","id":1})"), "{\"id\":1,\"ok\":false,\"error\":\"not initialized\"}\n");
    EXPECT_EQ(run(R"({"cmd":"fn_entry_tail","id":2})"), "{\"id\":2,\"ok\":false,\"error\":\"not initialized\"}\n");
    EXPECT_EQ(run(R"({"cmd":"fn_exit_dump","id":3})"), "{\"id\":3,\"ok\":false,\"error\":\"not initialized\"}\n");
    EXPECT_EQ(run(R"({"cmd":"call_focus_dump","id":4})"),
              "{\"id\":4,\"ok\":false,\"error\":\"call_focus not initialized\"}\n");
    s->fn_entry = entry;
    s->fn_exit = exit;
    s->call_focus = focus;
}

TEST_F(FnRingCommands, FilterStatsAndClearKeepTheFilterButZeroEverythingElse)
{
    // lo is set directly and the request gives hi alone, so the reply shows that a key left out
    // keeps its old value.
    s->fn_filter_lo = 0x80010000u;
    s->fn_filter_hi = 0x80020000u;
    EXPECT_EQ(run(R"({"cmd":"fn_filter","hi":"0x80030000","id":1})"),
              "{\"id\":1,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80030000\",\"active\":1}\n\n");
    add_entries(3);
    // Different non-zero values, so that a swapped field would show in the exact text below. The
    // counters not set here are expected to be 0.
    s->fn_stack_top = 2;
    s->fn_tail_calls = 5;
    s->fn_direct_filtered = 6;
    const std::string stats = run(R"({"cmd":"fn_stats","id":2})");
    EXPECT_EQ(stats, "{\"id\":2,\"ok\":true,\"entry_total\":3,\"exit_total\":3,\"stack_top\":2,\"unmatched_returns\":0,"
                     "\"stack_overflows\":0,\"tail_calls\":5,\"entry_capacity\":262144,\"exit_capacity\":262144,"
                     "\"filter_lo\":\"0x80010000\",\"filter_hi\":\"0x80030000\",\"active\":1,\"direct_seen\":0,"
                     "\"direct_no_cpu\":0,\"direct_filtered\":6}\n\n");
    EXPECT_EQ(run(R"({"cmd":"fn_clear","id":3})"), "{\"id\":3,\"ok\":true}\n");
    EXPECT_EQ(s->fn_entry_total, 0u);
    EXPECT_EQ(s->fn_stack_top, 0);
    EXPECT_EQ(s->fn_tail_calls, 0u);
    EXPECT_EQ(s->fn_direct_filtered, 0u);
    EXPECT_EQ(s->fn_entry[2].func, 0u) << "the written records are zeroed";
    EXPECT_EQ(s->fn_exit[2].v0, 0u);
    EXPECT_EQ(s->fn_filter_hi, 0x80030000u);
    EXPECT_EQ(run(R"({"cmd":"fn_disable","id":4})"), "{\"id\":4,\"ok\":true,\"active\":0}\n\n");
    EXPECT_EQ(s->fn_filter_active, 0);
}

TEST_F(FnRingCommands, CallFocusDumpSelectsByFunctionFrameAndSequence)
{
    const uint32_t F = 0x80020000u, G = 0x80020100u;
    add_call_focus(F, 1); // 0
    add_call_focus(G, 2); // 1
    add_call_focus(F, 3); // 2
    add_call_focus(G, 4); // 3
    add_call_focus(F, 5); // 4
    // A record's frame is its seq + 1, so frames 2 and 3 are records 1 and 2, and mixing up the
    // two numbers would give another list. func_lo 0x80020001 puts the lower function just outside
    // the range.
    const struct {
        const char *keys;
        std::vector<uint64_t> seqs;
    } rows[] = {
        {"", {0, 1, 2, 3, 4}},
        {R"(,"func":"0x80020000")", {0, 2, 4}},
        {R"(,"func_lo":"0x80020001")", {1, 3}},
        {R"(,"frame_lo":2,"frame_hi":4)", {1, 2}},           // frame_hi exclusive
        {R"(,"seq_lo":1,"seq_hi":3)", {1, 2}},
        {R"(,"newest":1,"count":2)", {4, 3}},
        {R"(,"seq_hi":99,"func":"0x80020100","newest":1)", {3, 1}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.keys);
        const std::string reply = run(std::string(R"({"cmd":"call_focus_dump")") + row.keys + "}");
        ASSERT_TRUE(reply_is_json(reply)) << reply;
        EXPECT_EQ(reply_numbers(reply, "seq"), row.seqs);
    }
    const std::string one = run(R"({"cmd":"call_focus_dump","count":1})");
    EXPECT_NE(one.find("\"obj30\":\"0x00000000\",\"obj30_0\":7,"), std::string::npos) << one;
    EXPECT_NE(one.find("\"obj3c\":\"0x0000ABCD\""), std::string::npos);
    // newest_seq is total - 1, but 0 for an empty ring, as the reply after the reset shows. A
    // client therefore needs total to tell an empty ring from one holding a single record.
    EXPECT_EQ(run(R"({"cmd":"call_focus_stats","id":8})"),
              "{\"id\":8,\"ok\":true,\"total\":5,\"capacity\":1048576,\"oldest_seq\":0,\"newest_seq\":4}\n");
    EXPECT_EQ(run(R"({"cmd":"call_focus_reset","id":9})"), "{\"id\":9,\"ok\":true}\n");
    EXPECT_EQ(s->call_focus_total, 0u);
    EXPECT_EQ(s->call_focus[3].func, 0u);
    EXPECT_EQ(run(R"({"cmd":"call_focus_stats","id":8})"),
              "{\"id\":8,\"ok\":true,\"total\":0,\"capacity\":1048576,\"oldest_seq\":0,\"newest_seq\":0}\n");
}

} // namespace
