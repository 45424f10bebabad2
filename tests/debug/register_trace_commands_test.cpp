// The register traces and the per-frame access record, fed by the bus's
// register and write-check hooks while guest code runs in the interpreter on
// main: register loads inside the read-trace ranges, every register store,
// and every access of the armed host frame; and the largest register dump,
// which is answered with the entries one reply can carry.
#include "core/interrupts.h"
#include "dispatch/interp_decoded.h"
#include "mips_encode.h"
#include "scoped_env.h"
#include "trace_commands_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace mips;

namespace {

class RegisterTraces : public TraceCommands {
protected:
    // t1 = I_MASK (inside a default read range), t2 = GPUSTAT (outside),
    // I_MASK stored back unchanged, one RAM word stored. `before` (a request)
    // runs once the code is in place.
    void run_accesses(const char *before = nullptr)
    {
        put_code(DIRTY_CODE, {lui(T0, 0xBF80), lw(T1, T0, 0x1074), lw(T2, T0, 0x1814), sw(T1, T0, 0x1074), lui(T3, 0x8000),
                        sw(T1, T3, 0x1000), j(CLEAN_CODE), NOP});
        trace_store_allocate(); // the code's own stores out of the counts
        if (before)
            run(before);
        cpu_.gpr[RA] = 0x80012345u;
        ASSERT_EQ(dirty_ram_dispatch(&cpu_, DIRTY_CODE, 0), 1);
        ASSERT_EQ(cpu_.pc, CLEAN_CODE);
    }
    // The RAM read watch over `window`, set as the server's start reads it.
    static void watch_reads(const char *window)
    {
        ScopedEnv watch("PSX_READ_WATCH", window);
        ScopedEnv record("PSX_RECORD_FRAME", nullptr);
        ScopedEnv preset("PSX_ND_INTRO_PROBE", nullptr);
        ScopedEnv probes("PSX_PC_PROBE", nullptr);
        debug_server_read_env_switches();
    }
};

TEST_F(RegisterTraces, ALoadInsideAReadRangeAndEveryRegisterStoreAreTraced)
{
    const uint32_t mask = i_mask;
    run_accesses();
    const std::string reads = run(R"({"cmd":"rtrace_dump","id":1})");
    ASSERT_TRUE(reply_is_json(reads)) << reads;
    ASSERT_EQ(reply_array_length(reads, "entries"), 1);
    char val[16];
    std::snprintf(val, sizeof val, "0x%08X", mask);
    expect_members(reads, {{"total", "1"}, {"addr", "0x1F801074"}, {"val", val}, {"pc", "0x00000000"}, {"w", "4"},
                           {"ra", "0x80012345"}, {"emitted", "1"}});

    const std::string writes = run(R"({"cmd":"mmio_dump","id":2})");
    ASSERT_EQ(reply_array_length(writes, "entries"), 1) << writes;
    expect_members(writes, {{"addr", "0x1F801074"}, {"val", val}, {"pc", "0x8010000C"}});
    EXPECT_EQ(i_mask, mask);

    // The address filter takes the physical form; a frame window can exclude all.
    EXPECT_EQ(reply_array_length(run(R"({"cmd":"rtrace_dump","id":3,"addr":"0xBF801074"})"), "entries"), 1);
    EXPECT_EQ(reply_array_length(run(R"({"cmd":"rtrace_dump","id":4,"addr":"0x1F801070"})"), "entries"), 0);
    EXPECT_EQ(reply_array_length(run(R"({"cmd":"mmio_dump","id":5,"frame_lo":1000})"), "entries"), 0);

    EXPECT_EQ(run(R"({"cmd":"rtrace_clear","id":6})"), "{\"id\":6,\"ok\":true}\n");
    EXPECT_EQ(run(R"({"cmd":"mmio_clear","id":7})"), "{\"id\":7,\"ok\":true}\n");
    EXPECT_EQ(store()->mmio_read_total + store()->mmio_write_total, 0u);
    EXPECT_EQ(store()->mmio_write[0].addr, 0u);
}

TEST_F(RegisterTraces, TheReadRangesAfterStartAreTheInterruptAndCdromRegisters)
{
    const std::string reply = run(R"({"cmd":"rtrace_ranges","id":1})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    EXPECT_EQ(reply_value(reply, "count"), "2");
    EXPECT_EQ(reply_values(reply, "lo"), (std::vector<std::string>{"0x1F801070", "0x1F801800"}));
    EXPECT_EQ(reply_values(reply, "hi"), (std::vector<std::string>{"0x1F801078", "0x1F801804"}));
    EXPECT_EQ(run(R"({"cmd":"rtrace_arm","id":2,"lo":"0xBF801814","hi":"0xBF801818"})"),
              "{\"id\":2,\"ok\":true,\"slot\":2,\"lo\":\"0x1F801814\",\"hi\":\"0x1F801818\"}\n");
    run_accesses();
    EXPECT_EQ(reply_values(run(R"({"cmd":"rtrace_dump","id":3})"), "addr"),
              (std::vector<std::string>{"0x1F801074", "0x1F801814"})); // GPUSTAT now inside
}

TEST_F(RegisterTraces, TheAccessRecordOfTheArmedFrameTakesStoresAndRegisterAccesses)
{
    s_frame_count = 500;
    EXPECT_EQ(run(R"({"cmd":"record_frame","id":1,"frame":500})"),
              "{\"id\":1,\"ok\":true,\"armed_frame\":500,\"cur_frame\":500}\n");
    run_accesses(R"({"cmd":"record_frame","id":1,"frame":500})"); // armed again: the code's stores out
    const std::string all = run(R"({"cmd":"record_frame_dump","id":2})");
    ASSERT_TRUE(reply_is_json(all)) << all;
    EXPECT_EQ(reply_values(all, "kind"), (std::vector<std::string>{"mmior", "mmior", "mmiow", "ramw"}));
    EXPECT_EQ(reply_values(all, "addr"),
              (std::vector<std::string>{"0x1F801074", "0x1F801814", "0x1F801074", "0x00001000"}));
    EXPECT_EQ(reply_values(all, "pc")[3], "0x80100014");
    expect_members(all, {{"frame", "500"}, {"total", "4"}, {"overflow", "0"}, {"offset", "0"}});

    // By kind, each entry keeps its own index; the reads dump skips by reads.
    const std::string stores = run(R"({"cmd":"record_frame_dump","id":3,"kind":2})");
    EXPECT_EQ(reply_values(stores, "i"), (std::vector<std::string>{"2"}));
    const std::string reads = run(R"({"cmd":"record_reads_dump","id":4,"offset":1})");
    ASSERT_TRUE(reply_is_json(reads)) << reads;
    EXPECT_EQ(reply_values(reads, "i"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(reply_values(reads, "addr"), (std::vector<std::string>{"0x1F801814"}));
    EXPECT_EQ(reply_values(run(R"({"cmd":"record_frame_dump","id":5,"offset":-4,"count":2})"), "i"),
              (std::vector<std::string>{"0", "1"}));

    // Another frame: nothing more; disarming empties it.
    s_frame_count = 501;
    run_accesses();
    EXPECT_EQ(reply_value(run(R"({"cmd":"record_frame_dump","id":6})"), "total"), "4");
    EXPECT_EQ(run(R"({"cmd":"record_frame","id":7,"frame":-9})"),
              "{\"id\":7,\"ok\":true,\"armed_frame\":-1,\"cur_frame\":501}\n");
    EXPECT_EQ(reply_value(run(R"({"cmd":"record_frame_dump","id":8})"), "total"), "0");
}

TEST_F(RegisterTraces, RecordFrameDumpListsTheWatchedReadsOfItsFrameAndCountsOverflow)
{
    watch_reads("0x1000,0x2000");
    memory_get_ram_ptr()[0x1004] = 0x5A;
    run(R"({"cmd":"record_frame","id":1,"frame":1200})");
    s_frame_count = 1199;
    psx_read_word(0x80001000u);
    s_frame_count = 1200;
    psx_read_word(0x80001004u); // inside the window
    psx_read_word(0x80002000u); // outside
    for (uint32_t i = 0; i < FRAME_ACCESS_RECORD_ENTRIES + 2; i++)
        psx_read_word(0x80001008u);
    s_frame_count = 1201;
    psx_read_word(0x80001000u);

    const std::string reply = run(R"({"cmd":"record_frame_dump","id":2,"count":2})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    expect_members(reply, {{"frame", "1200"}, {"total", "400000"}, {"overflow", "3"}});
    EXPECT_EQ(reply_values(reply, "kind"), (std::vector<std::string>{"ramr", "ramr"}));
    EXPECT_EQ(reply_values(reply, "addr"), (std::vector<std::string>{"0x00001004", "0x00001008"}));
    EXPECT_EQ(reply_values(reply, "val")[0], "0x0000005A");
    EXPECT_EQ(reply_array_length(run(R"({"cmd":"record_frame_dump","id":3,"count":99999})"), "entries"), 4000);
}

// The guest's own word loads, through the pre-decoded blocks and through the
// reference step: each word load inside the window is a read of the armed
// frame, LWL and LWR included; halfword and byte loads are not watched.
TEST_F(RegisterTraces, TheReadWatchSeesTheGuestsWordLoadsInTheInterpreter)
{
    watch_reads("0x1000,0x2000");
    uint8_t *ram = memory_get_ram_ptr();
    const uint32_t words[] = {0x11223344u, 0x55667788u, 0x99AABBCCu};
    std::memcpy(ram + 0x1004, words, sizeof words);
    for (int reference = 0; reference < 2; reference++) {
        SCOPED_TRACE(reference ? "reference step" : "pre-decoded blocks");
        interp_set_reference_mode(reference);
        s_frame_count = 700;
        put_code(DIRTY_CODE, {lui(T0, 0x8000), lw(T1, T0, 0x1004), lw(T2, T0, 0x2004), lh(T3, T0, 0x1008),
                              lwl(T4, T0, 0x100F), lwr(T4, T0, 0x100C), lw(T5, T0, 0x1FFC), j(CLEAN_CODE), NOP});
        run(R"({"cmd":"record_frame","id":1,"frame":700})");
        ASSERT_EQ(dirty_ram_dispatch(&cpu_, DIRTY_CODE, 0), 1);
        ASSERT_EQ(cpu_.pc, CLEAN_CODE);
        EXPECT_EQ(cpu_.gpr[T1], words[0]);
        const std::string reply = run(R"({"cmd":"record_frame_dump","id":2,"kind":4})");
        ASSERT_TRUE(reply_is_json(reply)) << reply;
        EXPECT_EQ(reply_values(reply, "addr"),
                  (std::vector<std::string>{"0x00001004", "0x0000100C", "0x0000100C", "0x00001FFC"}));
        EXPECT_EQ(reply_values(reply, "val"),
                  (std::vector<std::string>{"0x11223344", "0x99AABBCC", "0x99AABBCC", "0x00000000"}));
        run(R"({"cmd":"record_frame","id":3,"frame":-1})");
    }
    interp_reset_reference_mode();
}

// ---- The largest register dump --------------------------------------------------------

TEST_F(RegisterTraces, ADumpPastWhatOneReplyCarriesStopsAtWholeEntriesThatParse)
{
    DebugTraceStore *s = store();
    for (uint32_t i = 0; i < TRACE_MMIO_READ_RECORDS; i++) {
        MmioTraceRecord *r = &s->mmio_read[i];
        r->seq = i;
        r->addr = 0x1F801070u;
        r->val = r->func = r->pc = r->cpu_pc = r->ra = r->sp = 0xFFFFFFFFu;
        r->frame = 0xFFFFFFFFu;
        r->width_bytes = 4;
    }
    s->mmio_read_total = TRACE_MMIO_READ_RECORDS;
    const std::string reply = run(R"({"cmd":"rtrace_dump","id":9,"count":262144})");
    EXPECT_LT(reply.size(), (size_t)DEBUG_REPLY_MAX_BYTES);
    // Whole entries between the head and the tail; a full JSON check of 64 MiB
    // is too slow for a test, and the entries are alike.
    const std::string head = "{\"id\":9,\"ok\":true,\"total\":262144,\"available\":262144,\"entries\":[{\"seq\":0,";
    ASSERT_EQ(reply.compare(0, head.size(), head), 0) << reply.substr(0, 200);
    long entries = 0;
    for (size_t at = reply.find("{\"seq\":"); at != std::string::npos; at = reply.find("{\"seq\":", at + 1))
        entries++;
    EXPECT_GT(entries, 100000);
    EXPECT_LT(entries, (long)TRACE_MMIO_READ_RECORDS);
    const std::string tail = "\"w\":4}],\"emitted\":" + std::to_string(entries) + "}\n";
    ASSERT_GE(reply.size(), tail.size());
    EXPECT_EQ(reply.substr(reply.size() - tail.size()), tail);
    EXPECT_EQ(std::count(reply.begin(), reply.end(), '{'), entries + 1);
    EXPECT_EQ(std::count(reply.begin(), reply.end(), '}'), entries + 1);
    EXPECT_TRUE(reply_is_json(reply.substr(0, reply.find("},{\"seq\":2,") + 1) + "]}")); // an entry parses
    trace_store_zero_written(s->mmio_read, sizeof(MmioTraceRecord), TRACE_MMIO_READ_RECORDS,
                             TRACE_MMIO_READ_RECORDS);
}

} // namespace
