// The dirty-RAM, overlay and probe commands through the debug test host's
// socket, as a client meets them: synth_recurse closes the connection with
// no reply and the next client is served; the others answer whole JSON.
#include "debug_host_fixture.h"
#include "reply_fields.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

class DiagCommandsServer : public DebugHostTest {};

TEST_F(DiagCommandsServer, SynthRecurseClosesWithNoReplyAndTheNextClientIsServed)
{
    const int fd = debug_client_connect(host_.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(debug_client_send(fd, "{\"cmd\":\"synth_recurse\",\"id\":3}\n"));
    bool closed = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(debug_client_read_all(fd, 10000, &closed), "");
    EXPECT_TRUE(closed);
    // closed by the server at once, not by the read's time limit
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    close(fd);
    EXPECT_EQ(debug_request(host_.port(), "{\"cmd\":\"idle_skip\",\"id\":4}\n").find("{\"id\":4,\"ok\":true,"), 0u);
}

TEST_F(DiagCommandsServer, EveryCommandOfTheFamiliesAnswersOneJsonObject)
{
    const char *requests[] = {
        R"({"cmd":"dirty_ram_stats","id":1})",
        R"({"cmd":"dirty_ram_unsupported","id":2})",
        R"({"cmd":"dirty_block_log","id":3})",
        R"({"cmd":"insn_freeze_snapshot","id":4})",
        R"({"cmd":"callret_watch","id":5})",
        R"({"cmd":"dirty_break_state","id":6})",
        R"({"cmd":"dirty_block_dump_file","id":7})",
        R"({"cmd":"overlay_dump","id":8})",
        R"({"cmd":"overlay_loader_status","id":9})",
        R"({"cmd":"overlay_native_ring","id":10})",
        R"({"cmd":"autocompile_status","id":11})",
        R"({"cmd":"autocompile_run","id":12})",
        R"({"cmd":"lockstep_func","id":13})",
        R"({"cmd":"vsync_query_hle","id":14})",
        R"({"cmd":"stack_profile","id":15})",
        R"({"cmd":"ce_profile","id":16})",
        R"({"cmd":"xprobe","id":17})",
        R"({"cmd":"game_options","id":18})",
    };
    for (const char *r : requests) {
        SCOPED_TRACE(r);
        const std::string reply = debug_request(host_.port(), std::string(r) + "\n");
        EXPECT_TRUE(reply_is_json(reply)) << reply;
        EXPECT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
    }
}

} // namespace
