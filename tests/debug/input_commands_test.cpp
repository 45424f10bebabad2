// input_commands_test.cpp: pad overrides and the queries that hand them out,
// the input route, savestate requests and the turbo flag.
#include "debug/input_override.h"
#include "debug_commands_fixture.h"
#include "debug_state_dir.h"
#include "devices/sio.h"
#include "state/savestate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sends input, savestate and turbo commands and checks them through what the rest of the program
// would read: the button and axis queries, the savestate queue and the turbo flag. A button query
// uses up one step of a timed press or of a route, so the number and order of queries are part of
// each test. A running route answers first, then an override, and -1 means neither. The overrides
// are shared state, reset before and after a test; savestates and pads are reset afterwards.
class InputCommands : public DebugCommands {
protected:
    void SetUp() override
    {
        DebugCommands::SetUp();
        debug_input_override_reset();
    }
    void TearDown() override
    {
        debug_input_override_reset();
        savestate_reset();
        sio_reset_all();
        DebugCommands::TearDown();
    }
    // The next n answers of the button query.
    static std::vector<int> queries(int n)
    {
        // Each call has a side effect, as it takes one from a timed press or route step. Asking
        // for one answer more than the hold shows the moment it runs out.
        std::vector<int> out;
        for (int i = 0; i < n; i++)
            out.push_back(debug_server_get_input_override());
        return out;
    }
    static std::string axes()
    {
        // The array starts with values that differ from the centre of 128, so an axis the query
        // left unwritten would show up in the text. The order is lx, ly, rx, ry.
        uint8_t a[4] = {1, 2, 3, 4};
        if (!debug_server_get_axis_override(a))
            return "none";
        return std::to_string(a[0]) + "," + std::to_string(a[1]) + "," + std::to_string(a[2]) + "," +
               std::to_string(a[3]);
    }
};

TEST_F(InputCommands, PressHoldsForTwoQueriesByDefault)
{
    EXPECT_EQ(run(R"({"cmd":"press","buttons":16,"id":1})"), "{\"id\":1,\"ok\":true}\n");
    // 16 is 0x0010. The default hold covers two queries, so the third gives -1.
    EXPECT_EQ(queries(3), (std::vector<int>{0x0010, 0x0010, -1}));
    run(R"({"cmd":"press","buttons":"0x20","frames":3})");
    EXPECT_EQ(queries(4), (std::vector<int>{0x20, 0x20, 0x20, -1}));
    run(R"({"cmd":"press","buttons":"0x40","frames":0})"); // 0: held until cleared
    EXPECT_EQ(queries(5), (std::vector<int>(5, 0x40)));
    run(R"({"cmd":"clear_input"})");
    EXPECT_EQ(queries(1), (std::vector<int>{-1}));
}

TEST_F(InputCommands, SetInputReadsHexTextAndPressReadsDecimal)
{
    // Quoted text without a prefix is hex for set_input, so "10" becomes 16. The press below reads
    // the same text as decimal 10 and needs 0x to mean hex.
    run(R"({"cmd":"set_input","buttons":"10"})");
    EXPECT_EQ(queries(3), (std::vector<int>(3, 0x10))) << "set_input holds until cleared";
    run(R"({"cmd":"press","buttons":"10","frames":1})");
    EXPECT_EQ(queries(2), (std::vector<int>{10, -1}));
    run(R"({"cmd":"set_input","buttons":4096})"); // a bare number is hex text too: 0x1000
    // 0x1000 is 4096, so the bare number is expected to keep its decimal value, unlike the quoted
    // "10" above.
    EXPECT_EQ(queries(1), (std::vector<int>{0x1000}));

    // Only the tail is compared because the two lines carry different ids. A press with buttons -1
    // counts as having none.
    const char missing[] = "\"ok\":false,\"error\":\"missing buttons\"}\n";
    EXPECT_NE(run(R"({"cmd":"set_input","id":2})").find(missing), std::string::npos);
    EXPECT_NE(run(R"({"cmd":"press","buttons":-1,"id":3})").find(missing), std::string::npos);
}

TEST_F(InputCommands, AxesAreClampedAndCentredAndClearedWhenNoneIsGiven)
{
    // One axis is enough to make the whole set valid: lx 300 is limited to 255 and the three
    // absent axes take the centre, 128.
    run(R"({"cmd":"set_input","buttons":"0","lx":300})");
    EXPECT_EQ(axes(), "255,128,128,128");
    // A negative axis reads as not given, so rx -4 becomes 128 and is not clamped to 0. A given 0
    // is kept, as ry shows.
    run(R"({"cmd":"press","buttons":0,"ly":7,"ry":0,"rx":-4})");
    EXPECT_EQ(axes(), "128,7,128,0");
    // A press without any axis key drops the axes of the previous command instead of keeping them.
    run(R"({"cmd":"press","buttons":0})");
    EXPECT_EQ(axes(), "none");
    const std::string status = run(R"({"cmd":"pad_status"})");
    // Cleared axes still print as 128, so only override_axes_valid tells a centred override from
    // none.
    EXPECT_NE(status.find("\"override_axes\":[128,128,128,128],\"override_axes_valid\":false}"), std::string::npos)
        << status;
}

TEST_F(InputCommands, ARouteRunsStepByStepThenGivesWayToTheOverride)
{
    EXPECT_EQ(run(R"({"cmd":"input_route_append","frames":3,"buttons":1,"id":1})"),
              "{\"id\":1,\"ok\":true,\"steps\":1}\n\n");
    EXPECT_EQ(run(R"({"cmd":"input_route_append","frames":1,"buttons":2,"id":2})"),
              "{\"id\":2,\"ok\":true,\"steps\":2}\n\n");
    run(R"({"cmd":"set_input","buttons":"0x8000","lx":1})");
    // The start command reports the current frame counter as start_frame, so a known value is put
    // there first.
    s_frame_count = 77;
    EXPECT_EQ(run(R"({"cmd":"input_route_start","id":3})"),
              "{\"id\":3,\"ok\":true,\"steps\":2,\"start_frame\":77}\n\n");
    EXPECT_EQ(axes(), "none") << "starting the route clears the overrides";
    // Status is read before any query, so index is 0 and remaining is the full 3 frames of the
    // first step.
    EXPECT_EQ(run(R"({"cmd":"input_route_status","id":4})"),
              "{\"id\":4,\"ok\":true,\"active\":true,\"steps\":2,\"index\":0,\"remaining\":3}\n\n");
    // Steps cannot be added while the route runs; the refusal leaves the count at 2, as the later
    // status shows.
    EXPECT_NE(run(R"({"cmd":"input_route_append","frames":1,"buttons":3})").find("input route is active"),
              std::string::npos);

    run(R"({"cmd":"set_input","buttons":"0x4000"})"); // set while the route runs: the route wins
    // Three answers come from the first step and one from the second. Then the route is used up
    // and the override shows through, held because set_input has no count.
    EXPECT_EQ(queries(6), (std::vector<int>{1, 1, 1, 2, 0x4000, 0x4000}));
    // At the end the index equals the number of steps, one past the last, and the route has turned
    // itself inactive.
    EXPECT_EQ(run(R"({"cmd":"input_route_status","id":5})"),
              "{\"id\":5,\"ok\":true,\"active\":false,\"steps\":2,\"index\":2,\"remaining\":0}\n\n");

    // The steps stay and start again; stop keeps them, clear empties them.
    run(R"({"cmd":"input_route_start"})");
    EXPECT_EQ(queries(1), (std::vector<int>{1}));
    EXPECT_EQ(run(R"({"cmd":"input_route_stop","id":6})"), "{\"id\":6,\"ok\":true}\n");
    // The answer is -1 and not 0x4000, because the second start cleared the override that was set
    // during the first run.
    EXPECT_EQ(queries(1), (std::vector<int>{-1}));
    // Stopping sets index and remaining to 0 but keeps both steps, unlike a finished route, whose
    // index stays at 2.
    EXPECT_NE(run(R"({"cmd":"input_route_status"})").find("\"active\":false,\"steps\":2,\"index\":0,\"remaining\":0"),
              std::string::npos);
    EXPECT_EQ(run(R"({"cmd":"input_route_clear","id":7})"), "{\"id\":7,\"ok\":true}\n");
    EXPECT_EQ(run(R"({"cmd":"input_route_start","id":8})"),
              "{\"id\":8,\"ok\":false,\"error\":\"input route is empty\"}\n");
}

TEST_F(InputCommands, RouteStepsAreCheckedInOrderAndCappedAt4096)
{
    struct AppendCase {
        const char *line;
        const char *error;
    };
    // The second line breaks both rules, with frames 0 and buttons 70000, and must report the
    // frames, which proves the order of the checks. Absent buttons and 65536 get the same error.
    const AppendCase cases[] = {
        {R"({"cmd":"input_route_append","buttons":1})", "frames must be positive"},
        {R"({"cmd":"input_route_append","frames":0,"buttons":70000})", "frames must be positive"},
        {R"({"cmd":"input_route_append","frames":1})", "buttons must be a 16-bit pad word"},
        {R"({"cmd":"input_route_append","frames":1,"buttons":65536})", "buttons must be a 16-bit pad word"},
    };
    for (const AppendCase &c : cases) {
        SCOPED_TRACE(c.line);
        // A line without an id is answered with id 0.
        EXPECT_EQ(run(c.line), std::string("{\"id\":0,\"ok\":false,\"error\":\"") + c.error + "\"}\n");
    }
    // Fills the route to its limit with 65535, the largest word allowed. Replies are not checked
    // here; the final status of 4096 steps shows that every append counted and that neither the
    // refused lines nor the extra one did.
    for (int i = 0; i < INPUT_ROUTE_MAX_STEPS; i++)
        run(R"({"cmd":"input_route_append","frames":1,"buttons":65535})");
    EXPECT_EQ(run(R"({"cmd":"input_route_append","frames":1,"buttons":1,"id":9})"),
              "{\"id\":9,\"ok\":false,\"error\":\"input route is full\"}\n");
    EXPECT_NE(run(R"({"cmd":"input_route_status"})").find("\"steps\":4096,"), std::string::npos);
}

TEST_F(InputCommands, PadStatusReadsBothPadsAndTheOverride)
{
    // Pad state is shared by the process, so it is reset before slot 0 is given known values.
    sio_reset_all();
    sio_set_pad_connected(0, 1);
    sio_set_pad_analog(0, 1, 10, 20, 30, 40);
    sio_set_pad_state_slot(0, 0xFFEF);
    run(R"({"cmd":"press","buttons":5,"frames":4,"rx":9})");
    const std::string reply = run(R"({"cmd":"pad_status","id":2})");
    // The start of the reply is built from the sio getters, so the command must agree with them.
    // The separate check for 0xFFEF below ties the button word to the value that was set.
    char want[512];
    std::snprintf(want, sizeof want,
                  "{\"id\":2,\"ok\":true,\"pad\":\"0x%04X\",\"slot0\":{\"buttons\":\"0x%04X\",\"connected\":true,"
                  "\"analog\":%s,\"sticks\":[",
                  (unsigned)sio_get_pad_buttons() & 0xFFFF, (unsigned)sio_get_pad_buttons_slot(0) & 0xFFFF,
                  sio_get_pad_analog(0) ? "true" : "false");
    EXPECT_EQ(reply.rfind(want, 0), 0u) << reply;
    EXPECT_EQ(sio_get_pad_buttons_slot(0) & 0xFFFF, 0xFFEF);
    EXPECT_NE(reply.find("\"slot1\":{\"buttons\":"), std::string::npos);
    // override_frames is still 4, so pad_status reports the press without using up a query.
    EXPECT_NE(reply.find("\"override\":5,\"override_frames\":4,\"override_axes\":[128,128,9,128],"
                         "\"override_axes_valid\":true}\n\n"),
              std::string::npos)
        << reply;
}

TEST_F(InputCommands, SavestateChecksItsKeysAndQueuesThroughTheSavestates)
{
    struct SaveCase {
        const char *line;
        const char *error;
    };
    // The slot is checked before the op, and a negative slot counts as missing. The op must match
    // exactly: neither "Save" nor "saved" passes. The last line has valid keys and so gets as far
    // as the savestates themselves.
    const SaveCase cases[] = {
        {R"({"cmd":"savestate","op":"save"})", "missing slot"},
        {R"({"cmd":"savestate","slot":-2,"op":"save"})", "missing slot"},
        {R"({"cmd":"savestate","slot":1})", "missing op"},
        {R"({"cmd":"savestate","slot":1,"op":"Save"})", "op must be save|load"},
        {R"({"cmd":"savestate","slot":1,"op":"saved"})", "op must be save|load"},
        // Not configured: refused by the savestates.
        {R"({"cmd":"savestate","slot":1,"op":"save"})",
         "savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)"},
    };
    for (const SaveCase &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run(c.line), std::string("{\"id\":0,\"ok\":false,\"error\":\"") + c.error + "\"}\n");
    }

    DebugStateDir state;
    savestate_configure(state.dir().c_str(), 0x1234, 0x80010000, "scph1001", 0);
    // Slot 12 is refused even after configuration, so this refusal comes from the slot and not
    // from the missing setup of the case above.
    EXPECT_NE(run(R"({"cmd":"savestate","slot":12,"op":"save"})").find("savestate request refused"),
              std::string::npos);
    EXPECT_EQ(run(R"({"cmd":"savestate","slot":3,"op":"save","id":4})"),
              "{\"id\":4,\"ok\":true,\"op\":\"save\",\"slot\":3}\n");
    // An accepted command only queues the request: it is still pending after the reply.
    EXPECT_EQ(savestate_pending(), 1);
    const std::string status = run(R"({"cmd":"savestate_status","id":5})");
    // The generation value is left open and only its place in the reply is checked.
    EXPECT_EQ(status.rfind("{\"id\":5,\"ok\":true,\"generation\":", 0), 0u) << status;
    EXPECT_NE(status.find("\"pending\":1,\"last_ok\":"), std::string::npos) << status;
    EXPECT_NE(status.find("\"last_op\":\"save\",\"last_slot\":3}\n"), std::string::npos) << status;
}

TEST_F(InputCommands, TurboTakesEnabledThenOn)
{
    EXPECT_EQ(run(R"({"cmd":"turbo_state","id":1})"), "{\"id\":1,\"ok\":true,\"enabled\":0}\n");
    // Nonzero values are stored as 1, so 5 reads back as enabled 1.
    EXPECT_EQ(run(R"({"cmd":"turbo","on":5,"id":2})"), "{\"id\":2,\"ok\":true,\"enabled\":1}\n");
    EXPECT_EQ(debug_server_turbo_enabled(), 1);
    // enabled wins over on even when it is 0. In the next line enabled is -1, which counts as
    // absent, so on decides.
    EXPECT_EQ(run(R"({"cmd":"turbo","enabled":0,"on":1,"id":3})"), "{\"id\":3,\"ok\":true,\"enabled\":0}\n");
    EXPECT_EQ(run(R"({"cmd":"turbo","enabled":-1,"on":1,"id":4})"), "{\"id\":4,\"ok\":true,\"enabled\":1}\n");
    EXPECT_EQ(run(R"({"cmd":"turbo","id":5})"), "{\"id\":5,\"ok\":false,\"error\":\"missing enabled\"}\n");
    // The refused command before this one left the flag as it was.
    EXPECT_EQ(run(R"({"cmd":"turbo_state","id":6})"), "{\"id\":6,\"ok\":true,\"enabled\":1}\n");
}

} // namespace
