// freeze_check_command_test.cpp: the freeze report: its window over the
// function-entry ring and the histogram of the functions in it.
#include "debug/trace_store.h"
#include "debug_commands_fixture.h"
#include "reply_fields.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// These tests put function-entry records straight into the trace store's ring, send a freeze_check
// request through the inherited run, and pick the reply apart as text, field by field. Control
// goes through enter first and the request second, because the report looks back from the ring's
// running total. A window in a request counts records back from the newest, so each test works out
// its window from the number of records it entered. What was entered is cleared again at the end,
// so the next test starts from a total of zero.
class FreezeCheck : public DebugCommands {
protected:
    void SetUp() override
    {
        DebugCommands::SetUp();
        trace_store_allocate();
        ASSERT_NE(debug_trace_store()->fn_entry, nullptr);
    }
    void TearDown() override
    {
        DebugTraceStore *s = debug_trace_store();
        // Clears from slot 0 for as many records as were entered. This relies on the total being 0
        // when the test began and on a test entering no more records than the ring has slots.
        std::memset(s->fn_entry, 0, sizeof(FnEntryRecord) * written_);
        s->fn_entry_total = 0;
        DebugCommands::TearDown();
    }
    // Function-entry records for these functions, in order.
    void enter(const std::vector<uint32_t> &funcs)
    {
        DebugTraceStore *s = debug_trace_store();
        for (uint32_t f : funcs) {
            // The slot is the sequence number modulo the ring size, so a record's place follows
            // from its number alone.
            FnEntryRecord &r = s->fn_entry[s->fn_entry_total % TRACE_FN_ENTRY_RECORDS];
            // The record takes the total before it is raised: the first gets 0, and the total
            // stays one past the newest sequence number.
            r.seq = s->fn_entry_total++;
            r.func = f;
            written_++;
        }
    }
    static std::vector<uint32_t> repeat(const std::vector<uint32_t> &pattern, int times)
    {
        std::vector<uint32_t> out;
        for (int i = 0; i < times; i++)
            out.insert(out.end(), pattern.begin(), pattern.end());
        return out;
    }

private:
    size_t written_ = 0;
};

// The order matters: after whole repeats the newest record is 0x80042000.
const std::vector<uint32_t> k_loop = {0x80041000u, 0x80042000u};

TEST_F(FreezeCheck, ReportsEveryGroupOfCountersInOneObject)
{
    s_frame_count = 4321;
    const std::string reply = run(R"({"cmd":"freeze_check","id":9})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    // Pins the order of the envelope, id then ok then the first field, and leaves the address
    // itself open.
    EXPECT_EQ(reply.rfind("{\"id\":9,\"ok\":true,\"current_func\":\"0x", 0), 0u);
    for (const char *key : {"total_checks", "dispatch_count", "in_exception", "post_exception_cooldown",
                            "exception_entries", "exception_reentry_blocks", "sio_irq_pending", "sio_irq_countdown",
                            "sio_stat", "sio_ctrl", "sio_card_active", "i_stat", "i_mask", "async_rfe_resume_pc",
                            "dirty_safe_resume_pc", "async_rfe_fire", "reach_dirty", "reach_traps", "reach_async",
                            "dirty_ram_blocks", "dirty_ram_insns", "dirty_ram_aborts", "dirty_ram_guard_yields",
                            "slice_fired", "slice_irq_taken", "slice_block", "slice_first_pc", "slice_first_insn",
                            "slice_committed", "slice_istat", "slice_imask", "slice_sr", "slice_entry_deliverable",
                            "fn_entry_total", "sio_irq_total", "sio_byte_seq", "mc_max_state", "mc_aborts",
                            "mc_read_done", "tx_writes", "psx_cycle_count", "pczero_count", "pczero_addr",
                            "pczero_ra", "pczero_in_exc", "pczero_async_rfe", "pczero_dirty_safe", "nestgate_depth",
                            "nestgate_rfepend", "nestgate_escreason", "nestgate_iec"})
        EXPECT_EQ(reply_values(reply, key).size(), 1u) << key;
    EXPECT_EQ(reply_value(reply, "frame_count"), "4321");
    // No run control and no persistent client in this server.
    for (const char *key : {"async_rfe_set", "paused", "step_count", "run_to", "client_connected"})
        EXPECT_EQ(reply_value(reply, key), "0") << key;
    // The request names no window, so this is the default. It is reported as asked for, while
    // recent_total tells how many records were really found.
    EXPECT_EQ(reply_value(reply, "window"), "256");
    EXPECT_EQ(reply_value(reply, "recent_total"), "0");
    // With no records the minimum must read as zero, not as some large starting value for the
    // search.
    EXPECT_EQ(reply_value(reply, "recent_func_min"), "0x00000000");
    EXPECT_EQ(reply_array_length(reply, "hist"), 0);
}

TEST_F(FreezeCheck, TheWindowIsClampedToOneAnd65536AndToTheRecordsThere)
{
    // More records than the upper limit of 65536, so in the 100000 row it is the limit that cuts
    // the window and not a lack of records.
    enter(repeat(k_loop, 40000)); // 80,000 records
    // The keys are spliced into the request as they stand. Zero and a negative number both rise to
    // 1, and a quoted hex number is accepted: "0x100" gives 256.
    const struct {
        const char *keys;
        const char *window;
        const char *recent_total;
    } rows[] = {
        {R"("window":0)", "1", "1"},
        {R"("window":-7)", "1", "1"},
        {R"("window":100000)", "65536", "65536"},
        {R"("window":"0x100")", "256", "256"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.keys);
        const std::string reply = run(std::string(R"({"cmd":"freeze_check",)") + row.keys + "}");
        ASSERT_TRUE(reply_is_json(reply)) << reply;
        EXPECT_EQ(reply_value(reply, "window"), row.window);
        EXPECT_EQ(reply_value(reply, "recent_total"), row.recent_total);
        // The total counts everything ever entered, whatever the window.
        EXPECT_EQ(reply_value(reply, "fn_entry_total"), "80000");
    }
    // A window of 1 sees only the newest record: the loop's second function.
    const std::string one = run(R"({"cmd":"freeze_check","window":0})");
    EXPECT_EQ(reply_values(one, "func"), (std::vector<std::string>{"0x80042000"}));
    EXPECT_EQ(reply_value(one, "recent_func_min"), "0x80042000");
}

TEST_F(FreezeCheck, ALoopOfTwoFunctionsLeadsTheHistogramWithItsCounts)
{
    enter({0x80099000u, 0x80012000u, 0x800A0000u}); // three single calls first
    enter(repeat(k_loop, 50));
    // 3 single calls and 2 x 50 loop calls make 103, so the window takes in exactly what was
    // entered.
    const std::string reply = run(R"({"cmd":"freeze_check","window":103})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    // Sorted by count, largest first. Equal counts keep the order in which the functions were
    // first met, oldest record first, which is why 0x80099000 stands before the lower 0x80012000.
    EXPECT_EQ(reply_values(reply, "func"),
              (std::vector<std::string>{"0x80041000", "0x80042000", "0x80099000", "0x80012000", "0x800A0000"}));
    EXPECT_EQ(reply_numbers(reply, "count"), (std::vector<uint64_t>{50, 50, 1, 1, 1}));
    // The bounds cover every record in the window, so a function called once can set them.
    EXPECT_EQ(reply_value(reply, "recent_func_min"), "0x80012000");
    EXPECT_EQ(reply_value(reply, "recent_func_max"), "0x800A0000");
    EXPECT_EQ(reply_value(reply, "recent_total"), "103");
}

TEST_F(FreezeCheck, PastSixteenFunctionsOnlyAPairCountedOnceIsReplaced)
{
    std::vector<uint32_t> g;
    for (uint32_t i = 0; i < 16; i++)
        g.push_back(0x80050000u + 0x100u * i);

    // G0 three times, G1..G15 once: the table is full. H1 takes the first
    // pair with the smallest count (G1), and H2 the first such pair again,
    // which is now H1.
    std::vector<uint32_t> a = {g[0], g[0], g[0]};
    a.insert(a.end(), g.begin() + 1, g.end());
    a.push_back(0x80060000u);
    a.push_back(0x80061000u);
    enter(a);
    // 3 calls of G0, 15 others and the two newcomers make 20 records.
    const std::string replaced = run(R"({"cmd":"freeze_check","window":20})");
    ASSERT_TRUE(reply_is_json(replaced)) << replaced;
    std::vector<std::string> want = {"0x80050000", "0x80061000"};
    for (uint32_t i = 2; i < 16; i++) {
        char text[16];
        // Eight uppercase hex digits, as the reply writes addresses, so the strings compare
        // exactly.
        std::snprintf(text, sizeof text, "0x%08X", g[i]);
        want.push_back(text);
    }
    EXPECT_EQ(reply_values(replaced, "func"), want);
    EXPECT_EQ(reply_numbers(replaced, "count")[0], 3u);

    // Every pair counted twice: a seventeenth function is not counted at all,
    // though the window's bounds still see it.
    std::vector<uint32_t> b;
    for (uint32_t f : g) {
        b.push_back(f);
        b.push_back(f);
    }
    b.push_back(0x800F0000u);
    enter(b);
    // The second batch follows the first in the ring. 16 x 2 + 1 = 33 keeps the earlier 20 records
    // out of the window.
    const std::string kept = run(R"({"cmd":"freeze_check","window":33})");
    ASSERT_TRUE(reply_is_json(kept)) << kept;
    EXPECT_EQ(reply_values(kept, "func").size(), 16u);
    // The address does occur in the reply, as the upper bound, so the search includes the count
    // key that follows it only in a histogram entry.
    EXPECT_EQ(kept.find("0x800F0000\",\"count\""), std::string::npos);
    EXPECT_EQ(reply_numbers(kept, "count"), std::vector<uint64_t>(16, 2));
    EXPECT_EQ(reply_value(kept, "recent_func_max"), "0x800F0000");
}

} // namespace
