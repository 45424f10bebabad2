// The watch commands: byte watchpoints and their check, the capture-freeze
// frame, the cycle watch's commands (fed by the interpreter's dispatch
// check) and the PC probe list with its presets.
#include "mips_encode.h"
#include "trace_commands_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace mips;

namespace {

// Exercises the commands that watch memory bytes, freeze captures, count arrivals at an address
// and probe program counters. Requests go through run, and most replies are compared as exact
// text, so a change to field order or wording fails here. Where a reply does not tell enough, the
// tests look into the shared trace store. The cycle watch is fed by running a few encoded MIPS
// instructions through the interpreter, while the watchpoint check is called directly.
const char *const NO_EVENTS_NOTE = "watchpoint events need a persistent client; none is connected";

class WatchCommands : public TraceCommands {
protected:
    // The freeze frame is set back to 0 through its command, so that it does not carry over into
    // the next test. This comes before the base teardown, while the command fixture is still up.
    void TearDown() override
    {
        run(R"({"cmd":"capture_freeze","id":0,"frame":0})");
        TraceCommands::TearDown();
    }
    // Arms a watchpoint through the command itself and returns the raw reply line, so callers can
    // compare it whole or pick out a field.
    static std::string watch(uint32_t addr)
    {
        char line[96];
        std::snprintf(line, sizeof line, "{\"cmd\":\"watch\",\"id\":1,\"addr\":\"0x%08X\"}", addr);
        return run(line);
    }
};

TEST_F(WatchCommands, EightWatchpointsTakeTheLowestFreeSlotAndANinthIsRefused)
{
    // RAM offset 0x2003 is what address 0x80002003 refers to, the fourth address armed below and
    // so the one in slot 3.
    memory_get_ram_ptr()[0x2003] = 0x9C;
    for (uint32_t i = 0; i < TRACE_WATCHPOINTS; i++) {
        SCOPED_TRACE(i);
        const std::string reply = watch(0x80002000u + i);
        char expected[256];
        std::snprintf(expected, sizeof expected,
                      "{\"id\":1,\"ok\":true,\"slot\":%u,\"addr\":\"0x%08X\",\"events\":false,\"note\":\"%s\"}\n", i,
                      0x80002000u + i, NO_EVENTS_NOTE);
        EXPECT_EQ(reply, expected);
    }
    EXPECT_EQ(store()->watch[3].last_byte, 0x9C); // the byte there when armed
    EXPECT_EQ(store()->watch[3].addr, 0x80002003u); // as given, not physical
    EXPECT_EQ(watch(0x80003000u), "{\"id\":1,\"ok\":false,\"error\":\"all watchpoint slots full (max 8)\"}\n");
    // Address 0x80002005 sits in slot 5, so freeing it makes 5 the slot that the next watch must
    // get.
    EXPECT_EQ(run(R"({"cmd":"unwatch","id":2,"addr":"0x80002005"})"), "{\"id\":2,\"ok\":true}\n");
    EXPECT_EQ(reply_value(watch(0x80003000u), "slot"), "5");
    EXPECT_EQ(run(R"({"cmd":"watch","id":3})"), "{\"id\":3,\"ok\":false,\"error\":\"missing addr\"}\n");
}

TEST_F(WatchCommands, UnwatchOfAnAddressWatchedTwiceFreesTheLowerSlotOnly)
{
    watch(0x80002000u);
    watch(0x80004000u);
    watch(0x80004000u);
    EXPECT_EQ(run(R"({"cmd":"unwatch","id":2,"addr":"0x80004000"})"), "{\"id\":2,\"ok\":true}\n");
    // The three watches took slots 0, 1 and 2. Both 1 and 2 hold the address, and one unwatch
    // releases just the first match.
    EXPECT_EQ(store()->watch[1].active, 0);
    EXPECT_EQ(store()->watch[2].active, 1);
    EXPECT_EQ(run(R"({"cmd":"unwatch","id":3,"addr":"0x00004000"})"),
              "{\"id\":3,\"ok\":false,\"error\":\"watchpoint not found\"}\n"); // addresses compare as given
    EXPECT_EQ(run(R"({"cmd":"unwatch","id":4})"), "{\"id\":4,\"ok\":false,\"error\":\"missing addr\"}\n");
}

TEST_F(WatchCommands, TheWatchpointCheckSendsNothingWithoutAPersistentClient)
{
    memory_get_ram_ptr()[0x2000] = 1;
    watch(0x80002000u);
    // The byte changes after arming, so the check has a real difference that it could report.
    memory_get_ram_ptr()[0x2000] = 2;
    // Inside a command, as the check would run: no event text, the byte kept.
    debug_reply_begin();
    debug_server_check_watchpoints();
    // A nonzero start value shows that the 0 below was written by the call and not left over.
    size_t length = 9;
    debug_reply_text(&length);
    debug_reply_end(0);
    EXPECT_EQ(length, 0u);
    // The old byte is kept, so the change is not used up while nobody is there to receive it.
    EXPECT_EQ(store()->watch[0].last_byte, 1);
}

TEST_F(WatchCommands, CaptureFreezeStoresAFrameAndReportsWhetherItIsReached)
{
    s_frame_count = 0x100000007ull; // the low 32 bits are the current frame
    // The rows run in order and build on each other. Leaving the frame out, or giving a negative
    // one, reports without changing the stored 9. Frame 7 equals the current frame and so counts
    // as reached, while 0 switches the freeze off even though the current frame is past it.
    const struct {
        const char *request, *reply;
    } rows[] = {
        {R"({"cmd":"capture_freeze","id":1})", "{\"id\":1,\"ok\":true,\"freeze_frame\":0,\"cur_frame\":7,\"frozen\":0}\n"},
        {R"({"cmd":"capture_freeze","id":2,"frame":9})",
         "{\"id\":2,\"ok\":true,\"freeze_frame\":9,\"cur_frame\":7,\"frozen\":0}\n"},
        {R"({"cmd":"capture_freeze","id":3,"frame":-1})",
         "{\"id\":3,\"ok\":true,\"freeze_frame\":9,\"cur_frame\":7,\"frozen\":0}\n"},
        {R"({"cmd":"capture_freeze","id":4,"frame":7})",
         "{\"id\":4,\"ok\":true,\"freeze_frame\":7,\"cur_frame\":7,\"frozen\":1}\n"},
        {R"({"cmd":"capture_freeze","id":5,"frame":0})",
         "{\"id\":5,\"ok\":true,\"freeze_frame\":0,\"cur_frame\":7,\"frozen\":0}\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.request);
        EXPECT_EQ(run(r.request), r.reply);
    }
}

// ---- Cycle watch ----------------------------------------------------------------------

TEST_F(WatchCommands, CycWatchArmsClampedAndItsDumpListsTheInterpretersArrivals)
{
    EXPECT_EQ(run(R"({"cmd":"cyc_watch","id":1})"), "{\"id\":1,\"ok\":false,\"error\":\"cyc_watch requires pc\"}\n");
    // The hit limit is held between 1 and 1024: 5000 comes down to 1024, and the 0 in the next
    // request goes up to 1. Without an end address the watch covers a single address, shown as
    // region 0.
    EXPECT_EQ(run(R"({"cmd":"cyc_watch","id":2,"pc":"0x80100000","n":5000})"),
              "{\"id\":2,\"ok\":true,\"anchor\":\"0x80100000\",\"anchor_phys\":\"0x00100000\",\"end\":\"0x00000000\","
              "\"end_phys\":\"0x00000000\",\"region\":0,\"max_hits\":1024}\n");
    // The two ends use different address segments, yet both reduce to physical addresses,
    // 0x00100100 and 0x00100200.
    EXPECT_EQ(run(R"({"cmd":"cyc_watch","id":3,"pc":"0x80100100","end":"0xA0100200","n":0})"),
              "{\"id\":3,\"ok\":true,\"anchor\":\"0x80100100\",\"anchor_phys\":\"0x00100100\",\"end\":\"0xA0100200\","
              "\"end_phys\":\"0x00100200\",\"region\":1,\"max_hits\":1}\n");

    // The callee is reached by the interpreter's transfer: one arrival.
    const uint32_t caller = 0x80100000u, callee = 0x80100100u;
    // The callee address is built in two halves. addiu sign-extends its operand, which is harmless
    // here because the low half, 0x0100, has bit 15 clear. The NOP after jalr fills the branch
    // delay slot.
    put_code(caller, {lui(10, callee >> 16), addiu(10, 10, callee & 0xFFFFu), jalr(31, 10), NOP});
    put_code(callee, {addiu(3, 0, 9), j(0x80050000u), NOP});
    run(R"({"cmd":"cyc_watch","id":4,"pc":"0x80100100","n":4})");
    // Dispatch starts at the caller, which is not watched, so the one expected hit has to come
    // from the jump into the callee.
    ASSERT_EQ(dirty_ram_dispatch(&cpu_, caller, 0), 1);
    const std::string dump = run(R"({"cmd":"cyc_watch_dump","id":5})");
    ASSERT_TRUE(reply_is_json(dump)) << dump;
    expect_members(dump, {{"armed", "1"}, {"max_hits", "4"}, {"hits", "1"}, {"hit_index", "0"}, {"pc", "0x80100100"}});
    EXPECT_EQ(reply_array_length(dump, "entries"), 1);

    EXPECT_EQ(run(R"({"cmd":"cyc_watch_clear","id":6})"), "{\"id\":6,\"ok\":true}\n");
    EXPECT_EQ(run(R"({"cmd":"cyc_watch_dump","id":7})"),
              "{\"id\":7,\"ok\":true,\"anchor\":\"0x00000000\",\"anchor_phys\":\"0x00000000\",\"end\":\"0x00000000\","
              "\"end_phys\":\"0x00000000\",\"region\":0,\"armed\":0,\"max_hits\":0,\"hits\":0,\"entries\":[\n]}\n");
    // Clearing must also drop the flag that arms the dispatch check, not just empty the hit list.
    EXPECT_EQ(g_debug_dispatch_check_armed, 0);
}

// ---- PC probes ------------------------------------------------------------------------

TEST_F(WatchCommands, PcProbeArmTakesAPresetAndAListWithoutDuplicates)
{
    // Every arm request replaces the previous list. Row three adds two addresses to the eight of
    // its preset: 0 is skipped and 0xA0010000 is the same physical address as 0x80010000. Row four
    // offers 18 addresses for 16 slots. The sample limit is held between 1 and 64, so 100 becomes
    // 64 and 0 becomes 1, and it is 32 when n is left out.
    const struct {
        const char *request, *reply;
    } rows[] = {
        {R"({"cmd":"pc_probe_arm","id":1,"nd_intro":4,"pcs":"0x80044580"})", // already in preset 4
         "{\"id\":1,\"ok\":true,\"armed\":1,\"n_pcs\":9,\"sample_max\":32,\"nd_intro\":4}\n"},
        {R"({"cmd":"pc_probe_arm","id":2,"nd_intro":1,"n":100})", // 1: the default list
         "{\"id\":2,\"ok\":true,\"armed\":1,\"n_pcs\":9,\"sample_max\":64,\"nd_intro\":1}\n"},
        {R"({"cmd":"pc_probe_arm","id":3,"nd_intro":2,"pcs":"0x80010000, 0x80010004\t0,0xA0010000","n":0})",
         "{\"id\":3,\"ok\":true,\"armed\":1,\"n_pcs\":10,\"sample_max\":1,\"nd_intro\":2}\n"},
        {R"({"cmd":"pc_probe_arm","id":4,"pcs":"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18"})",
         "{\"id\":4,\"ok\":true,\"armed\":1,\"n_pcs\":16,\"sample_max\":32,\"nd_intro\":0}\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.request);
        EXPECT_EQ(run(r.request), r.reply);
    }
    // No preset was given in the last row, so the list starts at slot 0 and its sixteenth entry is
    // the last one kept.
    EXPECT_EQ(store()->pc_probe[15].pc, 16u);
    run(R"({"cmd":"pc_probe_arm","id":5,"nd_intro":3,"pcs":"0x80099990"})");
    const std::string dump = run(R"({"cmd":"pc_probe_dump","id":6})");
    ASSERT_TRUE(reply_is_json(dump)) << dump;
    expect_members(dump, {{"armed", "1"}, {"n_pcs", "9"}, {"sample_max", "32"}, {"samples_n", "0"}});
    EXPECT_EQ(reply_array_length(dump, "slots"), 9);
    EXPECT_EQ(reply_array_length(dump, "samples"), 0);
    // There are no samples yet, so the first and last "pc" values come from the slots: the
    // preset's first address, then the one given in the request.
    EXPECT_EQ(reply_values(dump, "pc").front(), "0x0006A52C"); // stored physical
    EXPECT_EQ(reply_values(dump, "pc").back(), "0x00099990");
}

TEST_F(WatchCommands, PcProbeArmWithoutAnyPcIsRefusedAndChangesNothing)
{
    const char *refusal =
        "{\"id\":1,\"ok\":false,\"error\":\"pc_probe_arm needs pcs=... and/or nd_intro=1..5\"}\n";
    EXPECT_EQ(run(R"({"cmd":"pc_probe_arm","id":1,"nd_intro":0})"), refusal);
    EXPECT_EQ(store()->pc_probe_armed, 0);
    EXPECT_EQ(store()->pc_probe_count, 0);
    run(R"({"cmd":"pc_probe_arm","id":2,"pcs":"0x80010000"})");
    // A refused list must not disturb the probe armed just before, so the addresses have to be
    // checked before anything is overwritten.
    EXPECT_EQ(run(R"({"cmd":"pc_probe_arm","id":1,"pcs":"0, junk"})"), refusal);
    EXPECT_EQ(store()->pc_probe_count, 1); // the list armed before stays
    EXPECT_EQ(store()->pc_probe_armed, 1);

    EXPECT_EQ(run(R"({"cmd":"pc_probe_clear","id":3})"), "{\"id\":3,\"ok\":true}\n");
    // After a clear the dump still reports a sample limit of 32, unlike the cycle watch, whose hit
    // limit reads 0 once cleared.
    EXPECT_EQ(run(R"({"cmd":"pc_probe_dump","id":4})"),
              "{\"id\":4,\"ok\":true,\"armed\":0,\"n_pcs\":0,\"sample_max\":32,\"samples_n\":0,\"slots\":[\n"
              "],\"samples\":[\n]}\n");
}

} // namespace
