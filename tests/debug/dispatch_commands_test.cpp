// dispatch_commands_test.cpp: the unknown-dispatch log and its summary that
// rebuilds from the ring, the dispatch statistics, the BIOS-call ring, the
// high-level BIOS tier's call ring, the BIOS image and the GPU's transfer
// histories fed through the bus.
#include "core/bios_hle.h"
#include "core/memory.h"
#include "debug/crash_trace_rings.h"
#include "debug_commands_fixture.h"
#include "dispatch/bios_registry.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/dispatch_loop.h"
#include "fake_clocks.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "reply_fields.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using DispatchCommands = DebugCommands;

// Two summaries after the ring has wrapped: the first reports the all-time
// counts, the second those of the records still held. Exits 0 when both are
// right.
[[noreturn]] void two_summaries_after_a_wrap()
{
    // The first address gets one record and the second 70,000, while the ring holds 65,536. The
    // single record and whatever this process recorded earlier are overwritten, so a summary
    // counted from the ring can name one address at most.
    const uint32_t gone = 0x00E50000u; // soon overwritten
    const uint32_t kept = 0x00E40000u;
    psx_unknown_dispatch_record(0x80000000u | gone, gone, 0, 0, 0);
    for (uint32_t i = 0; i < 70000; i++)
        psx_unknown_dispatch_record(0x80000000u | kept, kept, i, 0, 0);
    // A tail of 0 still brings the summary. This request has to come before the other one: it must
    // see the 70,000 that the ring alone can no longer account for.
    const std::string first = debug_run_line(R"({"cmd":"unknown_dispatch_log","tail":0,"id":1})");
    const std::string second = debug_run_line(R"({"cmd":"unknown_dispatch_log","id":2})");
    // The total comes from the sequence counter, which goes on past the wrap and includes records
    // made before this function ran. The summary's count is the size of the ring, 65,536, and not
    // 70,000.
    const std::string want = "{\"id\":2,\"ok\":true,\"total\":" + std::to_string(crash_trace_unknown_seq_get()) +
                             ",\"unique\":1,\"summary\":[{\"phys\":\"0x00E40000\",\"count\":65536}]}\n\n";
    // The first reply is searched for its two entries, as the table may also hold addresses
    // recorded earlier in the process. The second is compared whole, which also proves that the
    // overwritten address is gone.
    const bool ok = reply_is_json(first) &&
                    first.find("{\"phys\":\"0x00E40000\",\"count\":70000}") != std::string::npos &&
                    first.find("{\"phys\":\"0x00E50000\",\"count\":1}") != std::string::npos && second == want &&
                    crash_trace_unknown_unique_count() == 1;
    // The parent judges the child by its exit code, so both replies go to stderr to show what a
    // failing child saw.
    if (!ok)
        std::fprintf(stderr, "first: %s\nsecond: %s\n", first.c_str(), second.c_str());
    std::exit(ok ? 0 : 1);
}

// The summary hands out the counts it reports and rebuilds the table from
// the ring, so it runs in a child: the table of this process stays as it was.
TEST_F(DispatchCommands, ASecondUnknownDispatchSummaryIsRebuiltFromTheRecordsStillHeld)
{
    EXPECT_EXIT(two_summaries_after_a_wrap(), ::testing::ExitedWithCode(0), "");
}

TEST_F(DispatchCommands, TheUnknownDispatchTailListsTheNewestRecordsOldestFirst)
{
    // Record i has address 0x80E60000 + 4i and return address 0x80010000 + i, so the two newest, i
    // = 1 and 2, can be told from the one the tail must leave out.
    for (uint32_t i = 0; i < 3; i++)
        psx_unknown_dispatch_record(0x80E60000u + 4 * i, 0x00E60000u + 4 * i, 0x80010000u + i, 0xA0, 0xA1);
    // Read after the records are made, the total is one past the newest sequence number. The two
    // listed are total - 2 and total - 1, however many records earlier tests left.
    const uint64_t total = crash_trace_unknown_seq_get();
    const std::string reply = run(R"({"cmd":"unknown_dispatch_log","tail":2,"id":3})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    EXPECT_EQ(reply_value(reply, "tail"), "2");
    EXPECT_EQ(reply_numbers(reply, "seq"), seq_run(total - 2, 2));
    EXPECT_EQ(reply_values(reply, "addr"), (std::vector<std::string>{"0x80E60004", "0x80E60008"}));
    EXPECT_EQ(reply_values(reply, "ra"), (std::vector<std::string>{"0x80010001", "0x80010002"}));
    EXPECT_EQ(reply.substr(reply.size() - 4), "]}\n\n");
}

TEST_F(DispatchCommands, DispatchStatisticsCheckAndTail)
{
    // The hit counter is a global of the process: it holds a known value for one request and is
    // put back before the first check.
    const uint64_t saved_hits = g_dispatch_static_hits;
    g_dispatch_static_hits = 1234;
    std::string stats = run(R"({"cmd":"dispatch_stats","id":1})");
    g_dispatch_static_hits = saved_hits;
    // The miss figures are read from the counters, since other tests in this process may have
    // recorded unknown dispatches too.
    EXPECT_EQ(stats, "{\"id\":1,\"ok\":true,\"static_hits\":1234,\"miss_total\":" +
                         std::to_string(crash_trace_unknown_seq_get()) +
                         ",\"miss_unique\":" + std::to_string(crash_trace_unknown_unique_count()) + "}\n");
    // An empty slot holds 0, so address 0 is always found; the table is empty.
    EXPECT_EQ(run(R"({"cmd":"dispatch_check","id":2})"),
              "{\"id\":2,\"ok\":true,\"addr\":\"0x00000000\",\"found\":true,\"total\":0}\n\n");
    EXPECT_EQ(run(R"({"cmd":"dispatch_check","addr":"0x80010000","id":3})"),
              "{\"id\":3,\"ok\":true,\"addr\":\"0x80010000\",\"found\":false,\"total\":0}\n\n");
    EXPECT_EQ(run(R"({"cmd":"dispatch_tail","count":50,"id":4})"),
              "{\"id\":4,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[\n]}\n\n");
}

// The BIOS-call ring has no reset: counts are read against what was there.
uint64_t bioscall_count_of(uint32_t table, uint32_t index)
{
    // A slot that yields nothing is passed over and not taken as the end of the table.
    for (uint32_t slot = 0; slot < CRASH_TRACE_BIOSCALL_UNIQUE; slot++) {
        uint32_t t = 0, i = 0;
        uint64_t count = 0;
        if (crash_trace_bioscall_unique_get(slot, &t, &i, &count) && t == table && i == index)
            return count;
    }
    // A pair that was never recorded counts as 0, so the result can serve as a baseline.
    return 0;
}

TEST_F(DispatchCommands, BiosCallCountsAndTailFollowTheIndexAndTableFilter)
{
    const uint64_t a1 = bioscall_count_of(0xA0, 0x5E1), b1 = bioscall_count_of(0xB0, 0x5E1);
    // Two of the four records are for 0xA0 with 0x5E1, one is for 0xB0 with 0x5E1 and one for 0xA0
    // with 0x5E2. The expected counts are therefore a1 + 2 and b1 + 1, and the odd one out tests
    // the index filter.
    psx_bioscall_record(0xA0, 0x5E1, 0xBFC05E10, 1, 2, 3, 4, 0x80010000);
    psx_bioscall_record(0xB0, 0x5E1, 0xBFC05E10, 0, 0, 0, 0, 0x80010004);
    psx_bioscall_record(0xA0, 0x5E2, 0xBFC05E20, 0, 0, 0, 0, 0x80010008);
    psx_bioscall_record(0xA0, 0x5E1, 0xBFC05E10, 0, 0, 0, 0, 0x8001000C);

    const std::string counts = run(R"({"cmd":"bioscall_dump","index":1505,"id":1})"); // 0x5E1
    ASSERT_TRUE(reply_is_json(counts)) << counts;
    EXPECT_NE(counts.find("{\"table\":\"0x000000A0\",\"index\":1505,\"count\":" + std::to_string(a1 + 2) + "}"),
              std::string::npos) << counts;
    EXPECT_NE(counts.find("{\"table\":\"0x000000B0\",\"index\":1505,\"count\":" + std::to_string(b1 + 1) + "}"),
              std::string::npos) << counts;
    // Without a table filter the index gives one row for each of the two tables; a row for 0x5E2
    // would show up here as a third value.
    EXPECT_EQ(reply_values(counts, "index"), (std::vector<std::string>(2, "1505")));
    // The table is given as a hex string here and as the number 160 below; the command takes both.
    const std::string one_table = run(R"({"cmd":"bioscall_dump","index":1505,"table":"0xB0"})");
    EXPECT_EQ(reply_values(one_table, "table"), (std::vector<std::string>{"0x000000B0"}));

    // The filter works inside the tail's window, not ahead of it: the newest four records are
    // examined, the 0xB0 one is dropped and three are listed, oldest first.
    const std::string tail = run(R"({"cmd":"bioscall_dump","tail":4,"table":160})"); // 0xA0 only
    ASSERT_TRUE(reply_is_json(tail)) << tail;
    EXPECT_EQ(reply_value(tail, "tail"), "4") << "the records examined";
    EXPECT_EQ(reply_values(tail, "ra"), (std::vector<std::string>{"0x80010000", "0x80010008", "0x8001000C"}));
    // These two values come from the first record listed, the one made with the arguments 1 to 4.
    EXPECT_EQ(reply_value(tail, "a0"), "0x00000001");
    EXPECT_EQ(reply_value(tail, "in_exc"), "0");
    EXPECT_EQ(tail.substr(tail.size() - 4), "]}\n\n");
}

// The call ring is emptied before and after each test, so sequence numbers start at 0 and the
// tests can state them as constants.
class HleDump : public DebugCommands {
protected:
    void SetUp() override
    {
        DebugCommands::SetUp();
        psx_bios_hle_reset();
    }
    void TearDown() override
    {
        psx_bios_hle_reset();
        DebugCommands::TearDown();
    }
    // n calls through the A0 vector, each with its own arguments.
    static void calls(uint32_t n)
    {
        // Register 4 is a0, and register 9 is t1, where a BIOS call carries its function number.
        // Call i has the first argument i and the function i % 16, so call 19999 shows a0 0x4E1F
        // and function 0x0F.
        CPUState cpu = fresh_cpu();
        for (uint32_t i = 0; i < n; i++) {
            cpu.gpr[4] = i;
            cpu.gpr[9] = i % 16;
            bios_hle_dispatch(&cpu, 0xA0);
        }
    }
};

TEST_F(HleDump, SinceStartsAtTheOldestRecordHeldAndTailOneListsTheNewest)
{
    // 20,000 calls overrun a ring of 16,384 records, so the oldest one left is 20000 - 16384 =
    // 3616. A since of 0 is raised to that, and the list runs from 3616 to 19999.
    calls(20000);
    ASSERT_EQ(psx_hle_ring_seq(), 20000u);
    const std::string since = run(R"({"cmd":"hle_dump","tail":1,"since":0,"id":4})");
    ASSERT_TRUE(reply_is_json(since)) << since.substr(0, 200);
    EXPECT_EQ(reply_value(since, "start"), "3616");
    const std::vector<uint64_t> seqs = reply_numbers(since, "seq");
    EXPECT_EQ(seqs, seq_run(3616, 16384));
    EXPECT_EQ(reply_value(since, "truncated"), "0");

    const std::string newest = run(R"({"cmd":"hle_dump","tail":1,"id":5})");
    EXPECT_EQ(reply_numbers(newest, "seq"), (std::vector<uint64_t>{19999}));
    EXPECT_EQ(reply_value(newest, "vec"), "0xA0");
    EXPECT_EQ(reply_value(newest, "fn"), "0x0F");
    EXPECT_EQ(reply_value(newest, "a0"), "0x00004E1F");
    EXPECT_EQ(reply_value(newest, "route"), "0"); // declined: the BIOS code ran
    EXPECT_EQ(newest.substr(newest.size() - 2), "\n\n");

    // Each row adds its keys to the same request. A tail of 5 covers calls 19995 to 19999 with
    // functions 11 to 15, so function 13 is call 19997. The calls were declined, so route 1
    // matches none, and a since past the newest record gives an empty list, not an error.
    const struct {
        const char *keys;
        std::vector<uint64_t> seqs;
    } rows[] = {
        {R"("tail":5,"fn":13)", {19997}},
        {R"("tail":3,"route":1)", {}},
        {R"("tail":2,"since":19990)", seq_run(19990, 10)},   // since wins over tail
        {R"("tail":2,"since":30000)", {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.keys);
        EXPECT_EQ(reply_numbers(run(std::string(R"({"cmd":"hle_dump",)") + row.keys + "}"), "seq"), row.seqs);
    }
    // With neither tail nor since the reply is a bare header without calls; its total still counts
    // the overwritten ones.
    EXPECT_EQ(run(R"({"cmd":"hle_dump","id":6})"),
              "{\"id\":6,\"ok\":true,\"backend\":\"LLE (recompiled BIOS)\",\"boot_skip\":0,\"boot_turbo_active\":0,"
              "\"total\":20000}\n\n");
}

TEST_F(DispatchCommands, BiosInfoDescribesTheActiveImageAndEscapesItsTexts)
{
    // The image description is a global, so it is saved by value and replaced for two requests. It
    // goes back before the first assertion, because a failing ASSERT leaves the test at once.
    const PsxBiosImage saved = psx_bios_image;
    // Clearing the whole struct first leaves the fields not set below at zero, which is why
    // kbless_rom_off must read "0x0".
    psx_bios_image = PsxBiosImage{};
    psx_bios_image.image_id = "TEST\"BIOS";
    psx_bios_image.sha256 = "ab\\cd";
    psx_bios_image.crc32 = 0x1234ABCDu;
    psx_bios_image.size = 524288;
    psx_bios_image.bundled = 1;
    psx_bios_image.kbless_ram_lo = 0x500;
    psx_bios_image.kbless_ram_hi = 0xC000;
    psx_bios_image.shell_entry_phys = 0x30000;
    psx_bios_image.deliver_event_ret = 0xBFC0D000u;
    // The expected sum is made equal to that of the loaded BIOS, whichever it is, to get a match
    // of 1. Flipping its lowest bit for the second request must turn the match to 0.
    psx_bios_image.image_wordsum = memory_get_bios_checksum();
    const std::string reply = run(R"({"cmd":"bios_info","id":7})");
    psx_bios_image.image_wordsum ^= 1;
    const std::string mismatch = run(R"({"cmd":"bios_info","id":7})");
    psx_bios_image = saved;
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    char sums[96];
    std::snprintf(sums, sizeof sums, "\"image_wordsum\":\"%08X\",\"loaded_wordsum\":\"%08X\",\"match\":1}\n\n",
                  memory_get_bios_checksum(), memory_get_bios_checksum());
    EXPECT_EQ(reply, std::string("{\"id\":7,\"ok\":true,\"image_id\":\"TEST\\\"BIOS\",\"sha256\":\"ab\\\\cd\","
                                 "\"crc32\":\"1234ABCD\",\"size\":524288,\"bundled\":1,\"kbless_ram_lo\":\"0x500\","
                                 "\"kbless_ram_hi\":\"0xC000\",\"kbless_rom_off\":\"0x0\",\"shell_entry_phys\":\"0x30000\","
                                 "\"deliver_event_ret\":\"0xBFC0D000\",") + sums);
    EXPECT_NE(mismatch.find("\"match\":0}"), std::string::npos);
}

// Uploads and reads through the GPU's port on the bus, with a registered CPU
// context whose registers and stack the records carry.
class GpuHistories : public DebugCommands {
protected:
    void SetUp() override
    {
        DebugCommands::SetUp();
        FakeClocks::boot();
        gpu_trace_reset();
        gpu_reset_state(1);
        // Each register holds 0x22220000 plus its own number, so a recorded value shows where it
        // came from: ra is register 31 and must read 0x2222001F, s1 is register 17 and must read
        // 0x22220011.
        for (int r = 0; r < 32; r++)
            cpu.gpr[r] = 0x22220000u + (uint32_t)r;
        // The stack pointer needs a real RAM address, as an upload's record copies ten words from
        // there. Each word carries its index, so a wrong offset or order would show.
        cpu.gpr[29] = 0x80100000u;
        for (uint32_t i = 0; i < 10; i++)
            psx_write_word(0x80100000u + 4 * i, 0x5A000000u + i);
        debug_server_set_cpu(&cpu);
    }
    void TearDown() override
    {
        gpu_trace_reset();
        gpu_reset_state(1);
        dirty_ram_reset_for_boot(); // the stack words' page was marked changed
        FakeClocks::uninstall();
        DebugCommands::TearDown();
    }
    // Writes to 0x1F801810 reach the GPU's GP0 port; reads of the same address return the data of
    // a transfer out of VRAM.
    static void gp0(uint32_t word) { psx_write_word(0x1F801810u, word); }

    CPUState cpu = fresh_cpu();
};

TEST_F(GpuHistories, MoreThan128UploadsStillReport128WithTheirGuestContext)
{
    s_frame_count = 31;
    for (uint32_t i = 0; i < 130; i++) {
        // Command 0xA0 starts a copy from the CPU to VRAM and is followed by position, size and
        // pixels. Two 16-bit pixels share a word, so exactly three data words must follow; with
        // fewer, the next command would be taken as pixels.
        gp0(0xA0000000u);
        gp0((i << 16) | 8u);     // x 8, y i
        gp0((1u << 16) | 6u);    // 6 x 1 pixels: three words
        for (uint32_t k = 0; k < 3; k++)
            gp0(0x11110000u + 16 * i + k);
    }
    const std::string reply = run(R"({"cmd":"a0_history","id":2})");
    ASSERT_TRUE(reply_is_json(reply)) << reply.substr(0, 400);
    EXPECT_EQ(reply_value(reply, "count"), "128");
    EXPECT_EQ(reply_array_length(reply, "uploads"), 128);
    EXPECT_EQ(reply_numbers(reply, "i"), seq_run(0, 128));
    // The first "]}" closes the stack list and the first upload, so the cut holds the reply's head
    // and one record. Its func is copied from the reply itself: the place and the 0x prefix are
    // checked, the value is not.
    const std::string first = reply.substr(0, reply.find("]}") + 2);
    EXPECT_EQ(first, "{\"id\":2,\"ok\":true,\"count\":128,\"uploads\":[{\"i\":0,\"x\":8,\"y\":0,\"w\":6,\"h\":1,"
                     "\"fw0\":\"0x11110000\",\"fw1\":\"0x11110001\",\"words\":3,\"func\":\"0x" +
                         std::string(reply_value(reply, "func").substr(2)) +
                         "\",\"sp\":\"0x80100000\",\"ra\":\"0x2222001F\",\"s1\":\"0x22220011\",\"s2\":\"0x22220012\","
                         "\"a0\":\"0x22220004\",\"a1\":\"0x22220005\",\"frame\":31,\"stk\":[\"0x5A000000\",\"0x5A000001\","
                         "\"0x5A000002\",\"0x5A000003\",\"0x5A000004\",\"0x5A000005\",\"0x5A000006\",\"0x5A000007\","
                         "\"0x5A000008\",\"0x5A000009\"]}");
    EXPECT_EQ(reply_values(reply, "y").back(), "127") << "the first 128 only";
}

TEST_F(GpuHistories, ReadsCountEveryWordTheGuestTookOfTheTransfer)
{
    // Command 0xC0 starts a copy from VRAM to the CPU. Its 12 pixels come two to a word, so the
    // six reads below take the whole transfer.
    gp0(0xC0000000u);
    gp0(0);                      // x 0, y 0
    gp0((2u << 16) | 6u);        // 6 x 2 pixels: six reads
    for (int k = 0; k < 6; k++)
        psx_read_word(0x1F801810u);
    const std::string reply = run(R"({"cmd":"c0_history","id":3})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    // Reads are added to the record of their transfer, so six of them leave one record with a
    // count of 6.
    EXPECT_EQ(reply_value(reply, "count"), "1");
    const std::vector<std::string> reads = reply_values(reply, "reads"); // the list, then its member
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[1], "6");
    EXPECT_EQ(reply_value(reply, "w"), "6");
    EXPECT_EQ(reply_value(reply, "s1"), "0x22220011");
}

} // namespace
