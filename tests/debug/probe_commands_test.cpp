// The lockstep, idle-skip, vsync-query, profile, crossing-probe and
// game-option commands: which keys change their owner's settings, and that
// the owners' texts arrive whole inside the replies.
#include "config/game_options.h"
#include "core/cycles.h"
#include "core/lockstep.h"
#include "core/vsync_query.h"
#include "debug_commands_fixture.h"
#include "dispatch/xprobe.h"
#include "reply_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The commands change settings that belong to the whole process, so their owners are reset before
// and after each test. The idle-skip switch has no reset call here and is saved and restored by
// hand.
class ProbeCommands : public DebugCommands {
protected:
    void SetUp() override
    {
        DebugCommands::SetUp();
        ls_reset();
        psx_vsync_query_hle_reset();
        dirty_ram_xprobe_reset();
        saved_idle_ = g_idle_skip_enabled;
        // The value -1 stands for "not decided yet", which is what the idle_skip command reports
        // until a request sets 0 or 1.
        g_idle_skip_enabled = -1;
    }
    void TearDown() override
    {
        ls_reset();
        psx_vsync_query_hle_reset();
        dirty_ram_xprobe_reset();
        g_idle_skip_enabled = saved_idle_;
        DebugCommands::TearDown();
    }
    int saved_idle_ = -1;
};

TEST_F(ProbeCommands, LockstepChangesItsWindowOnlyWithBothBounds)
{
    // A lone lower bound is answered normally but leaves the window at [0,0].
    std::string reply = run(R"({"cmd":"lockstep","id":1,"lo":5})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    EXPECT_EQ(reply.find("{\"id\":1,\"ok\":true,\"lockstep\":{\"found\":0,\"kind\":\"none\""), 0u) << reply;
    EXPECT_NE(reply.find("\"window\":[0,0]"), std::string::npos) << reply;
    reply = run(R"({"cmd":"lockstep","id":2,"lo":5,"hi":9})");
    EXPECT_NE(reply.find("\"window\":[5,9]"), std::string::npos) << reply;
    // The window is already [5,9] at this point, so a lone upper bound that was merged in would
    // show as [5,20]. The unchanged window rules that out.
    reply = run(R"({"cmd":"lockstep","id":3,"hi":20})");
    EXPECT_NE(reply.find("\"window\":[5,9]"), std::string::npos) << reply;
}

TEST_F(ProbeCommands, LockstepFuncSetsItsOwnWindow)
{
    // The bounds are chosen apart from the block lockstep's default of [0,0], so the last check of
    // this test can tell the two windows apart.
    const std::string reply = run(R"({"cmd":"lockstep_func","id":4,"lo":100,"hi":200,"record_only":1})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    EXPECT_EQ(reply.find("{\"id\":4,\"ok\":true,\"lockstep_func\":{\"found\":0,"), 0u) << reply;
    EXPECT_NE(reply.find("\"window\":[100,200]"), std::string::npos) << reply;
    // the block lockstep's window is another one
    EXPECT_NE(run(R"({"cmd":"lockstep","id":5})").find("\"window\":[0,0]"), std::string::npos);
}

TEST_F(ProbeCommands, IdleSkipTakesOnlyZeroOrOneAndReportsUndecidedBeforeTheFirstCheck)
{
    // No guest code runs between the requests, so the counters stay at zero and the four replies
    // differ only in their id and the enabled value.
    const std::string tail = ",\"skips\":0,\"cycles_skipped\":0,\"last_pc\":\"0x00000000\",\"last_quantum\":0}\n";
    EXPECT_EQ(run(R"({"cmd":"idle_skip","id":1})"), "{\"id\":1,\"ok\":true,\"enabled\":-1" + tail);
    // A 2 is neither rejected with an error nor rounded to 1: the reply is still ok and the switch
    // keeps its old value of -1.
    EXPECT_EQ(run(R"({"cmd":"idle_skip","id":2,"enable":2})"), "{\"id\":2,\"ok\":true,\"enabled\":-1" + tail);
    EXPECT_EQ(run(R"({"cmd":"idle_skip","id":3,"enable":1})"), "{\"id\":3,\"ok\":true,\"enabled\":1" + tail);
    EXPECT_EQ(run(R"({"cmd":"idle_skip","id":4,"enable":0})"), "{\"id\":4,\"ok\":true,\"enabled\":0" + tail);
}

TEST_F(ProbeCommands, VsyncQueryMembersFollowOkDirectly)
{
    std::string reply = run(R"({"cmd":"vsync_query_hle","id":6})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    EXPECT_EQ(reply.find("{\"id\":6,\"ok\":true,\"enabled\":"), 0u) << reply;
    // The starting value is read from the reply rather than written into the test, so the checks
    // below hold whichever way this switch starts.
    const std::string extra = reply_value(reply, "extra_horizon_enabled");
    reply = run(R"({"cmd":"vsync_query_hle","id":7,"enable":0,"horizon":1,"extra":5})");
    EXPECT_EQ(reply_value(reply, "enabled"), "0");
    EXPECT_EQ(reply_value(reply, "horizon_enabled"), "1");
    EXPECT_EQ(reply_value(reply, "extra_horizon_enabled"), extra); // 5 is no switch value
    // Sends the opposite of the starting value, which proves that the switch does change when it
    // is given a 0 or a 1.
    reply = run(R"({"cmd":"vsync_query_hle","id":7,"extra":)" + std::string(extra == "1" ? "0" : "1") + "}");
    EXPECT_NE(reply_value(reply, "extra_horizon_enabled"), extra);
    // Only horizon is sent, so enabled must keep the 0 it was given two requests earlier.
    reply = run(R"({"cmd":"vsync_query_hle","id":8,"horizon":0})");
    EXPECT_EQ(reply_value(reply, "horizon_enabled"), "0");
    EXPECT_EQ(reply_value(reply, "enabled"), "0");
}

TEST_F(ProbeCommands, XprobeWatchReplacesTheListAndNotesAnEmptyOne)
{
    std::string reply = run(R"({"cmd":"xprobe_watch","id":1})");
    EXPECT_EQ(reply, "{\"id\":1,\"ok\":true,\"count\":0,\"watching\":[],\"note\":\"no targets watched - the xprobe "
                     "watched dump will be empty regardless of what the game calls; pass targets=0x... to watch\"}\n");
    // Commas and spaces separate the addresses, and reading stops at the ";x", so 0x80010000 is
    // not taken. The segment bits are dropped from the others: 0x8001A954 becomes 0x0001A954 and
    // 0xA0046264 becomes 0x00046264.
    reply = run(R"({"cmd":"xprobe_watch","id":2,"targets":"0x8001A954, 0xA0046264;x 0x80010000"})");
    EXPECT_EQ(reply, "{\"id\":2,\"ok\":true,\"count\":2,\"watching\":[\"0x0001A954\",\"0x00046264\"]}\n");
    // without "targets" the list stays
    EXPECT_EQ(reply_value(run(R"({"cmd":"xprobe_watch","id":3})"), "count"), "2");
    // An empty "targets" is different from a missing one: it replaces the list with nothing, and
    // the note comes back.
    reply = run(R"({"cmd":"xprobe_watch","id":4,"targets":""})");
    EXPECT_NE(reply.find("\"count\":0,\"watching\":[],\"note\":"), std::string::npos) << reply;
}

TEST_F(ProbeCommands, XprobeArmEchoesItsValuesAndTheDumpShowsThem)
{
    EXPECT_EQ(run(R"({"cmd":"xprobe_arm","id":1,"frame_trip":0,"stk_kb":64,"warmup":3})"),
              "{\"id\":1,\"ok\":true,\"frame_trip\":0,\"stk_kb\":64,\"warmup\":3}\n");
    const std::string reply = run(R"({"cmd":"xprobe","id":2})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    EXPECT_EQ(reply.find("{\"id\":2,\"ok\":true,\"xprobe\":{\n"), 0u) << reply;
    // The dump is the owner's own text, with a space after the colon, unlike the compact reply of
    // xprobe_arm. The frame_trip value is checked only in that reply.
    EXPECT_NE(reply.find("\"stk_kb_trip\": 64"), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"warmup\": 3"), std::string::npos) << reply;
}

TEST_F(ProbeCommands, ProfilesAndGameOptionsAreInsertedWhole)
{
    // Only the start of each reply is fixed, since the rest depends on the state of its owner. The
    // JSON check covers the remainder, including that the inserted text leaves the outer object
    // properly closed.
    const struct {
        const char *request, *head;
    } rows[] = {
        {R"({"cmd":"stack_profile","id":1})", "{\"id\":1,\"ok\":true,\"sp\":{\"now\":{\"f\":"},
        {R"({"cmd":"ce_profile","id":2})", "{\"id\":2,\"ok\":true,\"ce\":{\"cur_frame\":4294967295,"},
        {R"({"cmd":"game_options","id":3})", "{\"id\":3,\"ok\":true,\"go\":{\"count\":"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.request);
        const std::string reply = run(r.request);
        EXPECT_TRUE(reply_is_json(reply)) << reply;
        EXPECT_EQ(reply.find(r.head), 0u) << reply;
    }
    EXPECT_NE(run(R"({"cmd":"game_options","id":4})").find("\"format_version\":1"), std::string::npos);
}

TEST_F(ProbeCommands, SynthRecurseAppendsNothing)
{
    // An empty string means no reply at all, not even the id and ok members that the other
    // commands here return.
    EXPECT_EQ(run(R"({"cmd":"synth_recurse","id":9})"), "");
}

} // namespace
