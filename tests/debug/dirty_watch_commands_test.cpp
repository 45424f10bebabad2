// The instruction freeze, the register watches, the call/return window and
// the dirty break, armed by their commands and fed by the interpreter on main
// running guest code the tests put into RAM.
#include "diag_commands_fixture.h"
#include "mips_encode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace mips;

namespace {

// Arms watches and breaks by command, lets the interpreter run small guest routines, and reads
// back what was latched. The usual order is code into RAM, the arming command,
// dirty_ram_dispatch(), then a status command. Where only the command's own effect matters,
// globals or dirty_ram_watch() fields are given stale values first, so that a reset can be seen.
// CALLEE lies in the same run-time code area as the caller, so the call between them stays
// interpreted.
constexpr uint32_t CALLEE = DIRTY_CODE + 0x100;

class DirtyWatchCommands : public DiagCommands {
protected:
    // Caller: a0 = 0x44, t2 = CALLEE, jalr t2; the callee sets v1 and jumps
    // to clean code, which ends the interpreted run.
    void put_call()
    {
        // T2 is built from two halves, 0x8010 and 0x0100. addiu sign-extends its immediate, so the
        // low half must stay below 0x8000, which matters if CALLEE moves. The jalr is the fourth
        // word, at 0x8010000C, and links to 0x80100014; tests below rely on both addresses.
        put_code(DIRTY_CODE, {addiu(A0, 0, 0x44), lui(T2, CALLEE >> 16), addiu(T2, T2, CALLEE & 0xFFFFu),
                              jalr(RA, T2), NOP});
        put_code(CALLEE, {addiu(V1, 0, 9), j(CLEAN_CODE), NOP});
    }
};

TEST_F(DirtyWatchCommands, InsnFreezeStoresThePhysicalAddressAndUnfreezes)
{
    // A frozen log and a used count are set up so that the command has something to undo.
    g_insn_log_frozen = 1;
    g_insn_freeze_count = 5;
    const std::string reply = run(R"({"cmd":"insn_freeze","id":1,"addr":"0x800171D4"})");
    // Only the physical part is kept: 0x800171D4 becomes 0x000171D4. nth falls back to 1 when the
    // request has none.
    EXPECT_EQ(reply, "{\"id\":1,\"ok\":true,\"freeze_addr\":\"0x000171D4\",\"nth\":1}\n\n");
    EXPECT_EQ(g_insn_freeze_addr, 0x000171D4u);
    EXPECT_EQ(g_insn_freeze_count, 0u);
    EXPECT_EQ(g_insn_log_frozen, 0);
    // without "addr" the address stays; nth is always set
    EXPECT_EQ(run(R"({"cmd":"insn_freeze","id":2,"nth":3})"),
              "{\"id\":2,\"ok\":true,\"freeze_addr\":\"0x000171D4\",\"nth\":3}\n\n");
}

TEST_F(DirtyWatchCommands, TheDispatcherFreezesTheLogAtTheNthDispatchToTheAddress)
{
    put_code(DIRTY_CODE, {addiu(V0, 0, 1), j(CLEAN_CODE), NOP});
    // Stored as 0x00100000, which is also DIRTY_CODE without its segment bits, so a dispatch
    // through the other segment matches.
    run(R"({"cmd":"insn_freeze","id":1,"addr":"0xA0100000","nth":2})"); // KSEG1: the same physical address
    ASSERT_EQ(dirty_ram_dispatch(&cpu_, DIRTY_CODE, 0), 1);
    std::string status = run(R"({"cmd":"insn_freeze_status","id":2})");
    // One matching dispatch out of the two asked for: counted, but not frozen yet.
    EXPECT_EQ(status, "{\"id\":2,\"ok\":true,\"freeze_addr\":\"0x00100000\",\"nth\":2,\"count\":1,\"frozen\":0,"
                      "\"insn_log_seq\":0}\n\n");
    ASSERT_EQ(dirty_ram_dispatch(&cpu_, DIRTY_CODE, 0), 1);
    status = run(R"({"cmd":"insn_freeze_status","id":3})");
    EXPECT_EQ(reply_value(status, "count"), "2");
    EXPECT_EQ(reply_value(status, "frozen"), "1");
}

TEST_F(DirtyWatchCommands, InsnFreezeTargetWithoutATargetKeepsItAndUnfreezes)
{
    // Unlike the address of insn_freeze, the target is stored with its segment bits.
    EXPECT_EQ(run(R"({"cmd":"insn_freeze_target","id":1,"target":"0x80020000"})"),
              "{\"id\":1,\"ok\":true,\"freeze_on_target\":\"0x80020000\"}\n\n");
    // A frozen log and a valid snapshot stand in for a freeze that has already happened; the next
    // command must clear both though it names no target.
    g_insn_log_frozen = 1;
    dirty_ram_watch()->target_snapshot.valid = 1;
    EXPECT_EQ(run(R"({"cmd":"insn_freeze_target","id":2})"),
              "{\"id\":2,\"ok\":true,\"freeze_on_target\":\"0x80020000\"}\n\n");
    EXPECT_EQ(g_insn_log_frozen, 0);
    const std::string snap = run(R"({"cmd":"insn_freeze_snapshot","id":3})");
    ASSERT_TRUE(reply_is_json(snap)) << snap;
    EXPECT_EQ(reply_value(snap, "valid"), "0");
    // The snapshot is marked invalid, yet the target it reports is the one still armed.
    EXPECT_EQ(reply_value(snap, "target"), "0x80020000");
    EXPECT_EQ(snap.substr(snap.size() - 4), "}}\n\n");
}

TEST_F(DirtyWatchCommands, RegisterMapsNameAllThirtyTwoRegistersInOrder)
{
    DirtyRamWatch *w = dirty_ram_watch();
    // Each register gets its own value, for example a0, number 4, holds 0x104, so a name paired
    // with the wrong register is caught.
    for (int r = 0; r < 32; r++)
        w->ra.gpr[r] = 0x100u + (uint32_t)r;
    const std::string reply = run(R"({"cmd":"ra_load_watch","id":4,"value":"0x80012345"})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    EXPECT_EQ(reply_value(reply, "watch"), "0x80012345");
    const char *names[] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                           "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                           "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    size_t at = reply.find("\"regs\":{");
    ASSERT_NE(at, std::string::npos);
    for (int r = 0; r < 32; r++) {
        char member[32];
        std::snprintf(member, sizeof member, "\"%s\":\"0x%08X\"", names[r], 0x100u + (unsigned)r);
        // The search resumes at the previous match, so a register listed out of order is not
        // found.
        const size_t next = reply.find(member, at);
        ASSERT_NE(next, std::string::npos) << member;
        at = next;
    }
}

TEST_F(DirtyWatchCommands, S3SmearWatchWithLoOnlyStoresHiZeroAndIsNotArmed)
{
    // Marks an old capture as valid; giving new bounds has to drop it, seen as "valid":0 in the
    // reply.
    dirty_ram_watch()->s3.valid = 1;
    const std::string reply = run(R"({"cmd":"s3_smear_watch","id":5,"lo":"0x80010000"})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    EXPECT_EQ(reply.find("{\"id\":5,\"ok\":true,\"armed\":false,\"lo\":\"0x80010000\",\"hi\":\"0x00000000\","
                         "\"excl\":\"0x00000000\",\"valid\":0,"),
              0u)
        << reply;
    // With hi above lo the window is no longer empty, and the watch reports itself armed.
    const std::string armed = run(R"({"cmd":"s3_smear_watch","id":6,"lo":"0x80010000","hi":"0x80020000"})");
    EXPECT_EQ(reply_value(armed, "armed"), "true");
    // without "lo" it only reports
    EXPECT_EQ(reply_value(run(R"({"cmd":"s3_smear_watch","id":7,"hi":"0x0"})"), "hi"), "0x80020000");
}

TEST_F(DirtyWatchCommands, TheGateStoresOnlyTheBoundsGiven)
{
    // Both bounds are set first so that the second request, which has hi alone, can show that lo
    // is left as it was.
    EXPECT_EQ(run(R"({"cmd":"dirty_insn_gate","id":1,"lo":"0x80010000","hi":"0x80020000"})"),
              "{\"id\":1,\"ok\":true,\"gate_lo\":\"0x80010000\",\"gate_hi\":\"0x80020000\"}\n\n");
    EXPECT_EQ(run(R"({"cmd":"dirty_insn_gate","id":2,"hi":"0x80030000"})"),
              "{\"id\":2,\"ok\":true,\"gate_lo\":\"0x80010000\",\"gate_hi\":\"0x80030000\"}\n\n");
}

TEST_F(DirtyWatchCommands, CallretWatchArmsOnlyWithBothBoundsAndDisarmsByTrueOrANumber)
{
    // Equal bounds hold no address because hi is exclusive. The request still succeeds and stores
    // them, but the reply says that nothing is recorded.
    EXPECT_EQ(run(R"({"cmd":"callret_watch","id":1,"lo":"0x80010000","hi":"0x80010000"})"),
              "{\"id\":1,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80010000\",\"armed\":false,"
              "\"note\":\"empty window (hi <= lo) - NOT recording\"}\n\n");
    EXPECT_EQ(run(R"({"cmd":"callret_watch","id":2,"lo":"0x80010000","hi":"0x80020000"})"),
              "{\"id\":2,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"armed\":true}\n\n");
    // lo without hi: refused, the window stays
    const std::string alone = run(R"({"cmd":"callret_watch","id":3,"lo":"0x80030000"})");
    ASSERT_TRUE(reply_is_json(alone)) << alone;
    EXPECT_EQ(alone.find("{\"id\":3,\"ok\":false,\"error\":\"lo without hi\",\"armed\":true,\"lo\":\"0x80010000\","
                         "\"hi\":\"0x80020000\",\"note\":"),
              0u)
        << alone;
    // The globals are what recording uses, so they are checked directly as well as through the
    // reply.
    EXPECT_EQ(g_callret_lo, 0x80010000u);
    EXPECT_EQ(g_callret_hi, 0x80020000u);

    const char *disarms[] = {R"("disarm":true)", R"("disarm":1)"};
    for (const char *d : disarms) {
        SCOPED_TRACE(d);
        // Armed again on each pass, with a sequence number that is not zero, so both spellings
        // must clear the window and the count by themselves.
        g_callret_lo = 0x80010000u;
        g_callret_hi = 0x80020000u;
        g_callret_seq = 3;
        EXPECT_EQ(run(std::string(R"({"cmd":"callret_watch","id":4,)") + d + "}"),
                  "{\"id\":4,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n\n");
        EXPECT_EQ(g_callret_lo, 0u);
        EXPECT_EQ(g_callret_hi, 0u);
        EXPECT_EQ(g_callret_seq, 0u);
    }
    // "disarm":false and 0 do not disarm: a dump follows
    g_callret_lo = 0x80010000u;
    g_callret_hi = 0x80020000u;
    EXPECT_EQ(reply_value(run(R"({"cmd":"callret_watch","id":5,"disarm":false})"), "armed"), "true");
    EXPECT_EQ(reply_value(run(R"({"cmd":"callret_watch","id":6,"disarm":0})"), "armed"), "true");
    // A lone lo is refused above, but a lo of zero is accepted as an older way to disarm.
    const std::string legacy = run(R"({"cmd":"callret_watch","id":7,"lo":"0"})");
    EXPECT_NE(legacy.find("disarmed (legacy lo=0 spelling; prefer disarm=true)"), std::string::npos) << legacy;
    EXPECT_EQ(g_callret_hi, 0u);
}

TEST_F(DirtyWatchCommands, CallretWatchDumpsTheCallsTheInterpreterRecorded)
{
    put_call();
    // The window covers one instruction, the jalr at DIRTY_CODE + 12, and matches the address of
    // the call, not its target: 0x80100100 lies outside it and the call is still recorded.
    run(R"({"cmd":"callret_watch","id":1,"lo":"0x8010000C","hi":"0x80100010"})");
    ASSERT_EQ(dirty_ram_dispatch(&cpu_, DIRTY_CODE, 0), 1);
    // Reaching clean code shows that the callee ran too, since its jump is what leads there.
    ASSERT_EQ(cpu_.pc, CLEAN_CODE);
    const std::string reply = run(R"({"cmd":"callret_watch","id":2})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    ASSERT_EQ(reply_array_length(reply, "entries"), 1);
    expect_members(reply, {{"total", "1"},
                           {"pc", "0x8010000C"},
                           {"tgt", "0x80100100"},
                           {"sp_b", "0x801FFF00"},
                           {"ra_b", "0x80100014"}, // the link, after the delay slot
                           {"path", "14"}});       // a dirty target: continued in place
    EXPECT_EQ(reply.substr(reply.size() - 3), "]}\n");
}

TEST_F(DirtyWatchCommands, DirtyBreakRangeRefusesBadRangesAndChangesNothing)
{
    // The bounds are checked for presence first and for order second; a range with lo equal to hi
    // counts as invalid, not as empty.
    const struct {
        const char *keys, *error;
    } rows[] = {
        {R"("hi":"0x80020000")", "missing lo"},
        {R"("lo":"0x80010000")", "missing hi"},
        {R"("lo":"0x80010000","hi":"0x80010000")", "invalid range"},
        {R"("lo":"0x80020000","hi":"0x80010000")", "invalid range"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.keys);
        EXPECT_EQ(run(std::string(R"({"cmd":"dirty_break_range","id":1,)") + r.keys + "}"),
                  std::string("{\"id\":1,\"ok\":false,\"error\":\"") + r.error + "\"}\n");
    }
    // All fields still at zero show that no refused request stored a bound or armed the break.
    const std::string state = run(R"({"cmd":"dirty_break_state","id":2})");
    EXPECT_EQ(state, "{\"id\":2,\"ok\":true,\"active\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\",\"hits\":0,"
                     "\"target\":\"0x00000000\",\"ra\":\"0x00000000\",\"a0\":\"0x00000000\",\"a1\":\"0x00000000\","
                     "\"a2\":\"0x00000000\",\"a3\":\"0x00000000\",\"sp\":\"0x00000000\",\"frame\":0,"
                     "\"paused\":false}\n");
}

TEST_F(DirtyWatchCommands, TheDirtyBreakLatchesTheFirstInterpretedDispatchIntoItsRangeOnce)
{
    put_call();
    // The count does not fit in 32 bits; the reply is expected to hold the low 32, so 0x100000007
    // reads as 7.
    s_frame_count = 0x100000007ull;
    // The range holds CALLEE alone. The outer dispatch to DIRTY_CODE misses it, and the break is
    // hit by the jalr inside the same run, after a0 was set to 0x44 and the link was written.
    EXPECT_EQ(run(R"({"cmd":"dirty_break_range","id":1,"lo":"0x80100100","hi":"0x80100104"})"),
              "{\"id\":1,\"ok\":true,\"active\":true,\"lo\":\"0x80100100\",\"hi\":\"0x80100104\"}\n");
    ASSERT_EQ(dirty_ram_dispatch(&cpu_, DIRTY_CODE, 0), 1);
    std::string state = run(R"({"cmd":"dirty_break_state","id":2})");
    ASSERT_TRUE(reply_is_json(state)) << state;
    expect_members(state, {{"active", "false"}, // one shot
                           {"hits", "1"},
                           {"target", "0x80100100"},
                           {"ra", "0x80100014"},
                           {"a0", "0x00000044"},
                           {"sp", "0x801FFF00"},
                           {"frame", "7"},
                           {"paused", "false"}});
    EXPECT_EQ(g_debug_dispatch_check_armed, 0); // and the dispatcher stops asking
    // a run with the break spent latches nothing new
    ASSERT_EQ(dirty_ram_dispatch(&cpu_, DIRTY_CODE, 0), 1);
    EXPECT_EQ(reply_value(run(R"({"cmd":"dirty_break_state","id":3})"), "hits"), "1");
    // re-arming zeroes the latch but keeps the hits
    run(R"({"cmd":"dirty_break_range","id":4,"lo":"0x80200000","hi":"0x80200004"})");
    // This range lies away from the test's code, so the state read next comes from the arming
    // alone.
    state = run(R"({"cmd":"dirty_break_state","id":5})");
    EXPECT_EQ(reply_value(state, "hits"), "1");
    EXPECT_EQ(reply_value(state, "target"), "0x00000000");
    EXPECT_EQ(reply_value(state, "active"), "true");
    EXPECT_EQ(run(R"({"cmd":"dirty_break_clear","id":6})"), "{\"id\":6,\"ok\":true}\n");
    EXPECT_EQ(reply_value(run(R"({"cmd":"dirty_break_state","id":7})"), "active"), "false");
}

TEST_F(DirtyWatchCommands, TheDispatchCheckWithoutACpuLatchesZeroRegisters)
{
    // The fields are set directly and the check is called by hand, which allows a null CPU. ra
    // starts at 5 so that the zero written for a missing CPU can be told from a field left alone.
    DirtyRamWatch *w = dirty_ram_watch();
    w->brk.lo = 0x1000u;
    w->brk.hi = 0x2000u;
    w->brk.active = 1;
    w->brk.ra = 5;
    // lo is inclusive and hi exclusive: 0x0FFF is just below the range and 0x2000 just past it,
    // while 0x1FFC is the last word inside. The two misses must leave the break armed for the
    // third call.
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x0FFFu, &cpu_), 0);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x2000u, &cpu_), 0);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x1FFCu, nullptr), 1);
    EXPECT_EQ(w->brk.target, 0x1FFCu);
    EXPECT_EQ(w->brk.ra, 0u);
    // The same address now returns 0, because the hit above used up the break.
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x1FFCu, nullptr), 0);
}

} // namespace
