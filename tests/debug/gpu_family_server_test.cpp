// The GPU, presentation and widescreen commands over the test host's
// socket: the GP1 trace a started server holds, the host's CPU context for
// the GTE registers, and a screenshot written into the host's own debug
// folder while a path outside it is refused.
#include "debug_host_fixture.h"
#include "json_check.h"

#include <filesystem>
#include <string>

namespace {

class GpuFamilyServer : public DebugHostTest {};

TEST_F(GpuFamilyServer, AStartedServerHoldsAnEmptyGp1TraceAndTheHostsCpu)
{
    EXPECT_EQ(request(R"({"cmd":"gp1_dump","id":11})"),
              "{\"id\":11,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n],\"emitted\":0}\n");
    const std::string gte = request(R"({"cmd":"gte_state","id":12})");
    EXPECT_TRUE(JsonChecker::check(gte).valid) << gte;
    EXPECT_EQ(gte.rfind("{\"id\":12,\"ok\":true,\"gte_exec\":0,\"gte_ctrl\":[", 0), 0u) << gte;
    EXPECT_EQ(request(R"({"cmd":"gpu_ring_stats","id":13})"),
              "{\"id\":13,\"ok\":true,\"total\":0,\"capacity\":1048576,\"max_words\":12,\"oldest_frame\":0,"
              "\"newest_frame\":0}\n");
}

TEST_F(GpuFamilyServer, AScreenshotLandsInTheHostsDebugFolderAndAnOutsidePathIsRefused)
{
    const std::string shot = request(R"({"cmd":"screenshot_file","path":"s/one.png","id":21})");
    const JsonTop top = JsonChecker::check(shot);
    ASSERT_TRUE(top.valid) << shot;
    const std::string path = top.strings.at("path");
    EXPECT_EQ(std::filesystem::path(path).parent_path().filename(), "s");
    EXPECT_EQ(std::filesystem::path(path).parent_path().parent_path().filename(), "debug");
    EXPECT_GT(std::filesystem::file_size(path), 8u);
    const std::string refused = request(R"({"cmd":"screenshot_file","path":"/tmp/korvane_r88_host.png","id":22})");
    EXPECT_EQ(refused.rfind("{\"id\":22,\"ok\":false,\"error\":\"path refused", 0), 0u) << refused;
    EXPECT_FALSE(std::filesystem::exists("/tmp/korvane_r88_host.png"));
}

} // namespace
