// The frame, watch and trace commands through the debug test host's socket,
// as a client meets them after the server's start: the built-in ranges, the
// start-up switches for the probes and the access record, and one whole
// JSON object from every command of the two families.
#include "debug_host_fixture.h"
#include "reply_fields.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Starts the debug test host as a separate program and talks to it as a client, sending request
// lines and checking the raw reply text. The first test passes start-up switches through the
// environment and confirms that they and the built-in ranges are visible in the replies. The
// second sends one request per command in sequence to a single host, so state left by one request
// is there for the next.
class TraceCommandsServer : public DebugHostClientTest {};

TEST_F(TraceCommandsServer, AfterStartTheBuiltInRangesAndTheSwitchesAreInPlace)
{
    // Preset 4 supplies nine addresses and the listed one makes ten, the number in the start-up
    // message and in the probe dump. The frame is given in hex, and 0x20 is the 32 that the record
    // dump reports.
    ASSERT_TRUE(host_.start({"PSX_ND_INTRO_PROBE=4", "PSX_PC_PROBE=0x80010000", "PSX_RECORD_FRAME=0x20"}))
        << "the debug test host did not come up";
    const std::vector<std::string> &out = host_.output();
    // The search compares whole lines, so extra text on the line would fail it.
    EXPECT_NE(std::find(out.begin(), out.end(), "korvane: pc_probe armed (10 pcs)"), out.end());

    const std::string ranges = request(R"({"cmd":"rtrace_ranges","id":1})");
    ASSERT_TRUE(reply_is_json(ranges)) << ranges;
    EXPECT_EQ(reply_values(ranges, "lo"), (std::vector<std::string>{"0x1F801070", "0x1F801800"}));
    EXPECT_EQ(reply_values(ranges, "hi"), (std::vector<std::string>{"0x1F801078", "0x1F801804"}));
    const std::string wranges = request(R"({"cmd":"wtrace_ranges","id":2})");
    EXPECT_EQ(reply_value(wranges, "count"), "22");
    // The first lower bound and the last upper bound together show that the list is complete and
    // in order.
    EXPECT_EQ(reply_values(wranges, "lo").front(), "0x00079EB0");
    EXPECT_EQ(reply_values(wranges, "hi").back(), "0x00007270");

    const std::string probes = request(R"({"cmd":"pc_probe_dump","id":3})");
    EXPECT_EQ(reply_value(probes, "n_pcs"), "10");
    // Arming from the environment gives 48 samples, not the 32 that the pc_probe_arm command uses
    // when it is given no n.
    EXPECT_EQ(reply_value(probes, "sample_max"), "48");
    EXPECT_EQ(reply_value(probes, "armed"), "1");
    EXPECT_EQ(reply_value(request(R"({"cmd":"record_frame_dump","id":4})"), "frame"), "32");
    EXPECT_EQ(request(R"({"cmd":"history","id":5})"), "{\"id\":5,\"ok\":true,\"count\":0,\"oldest\":0,\"newest\":0}\n");
}

TEST_F(TraceCommandsServer, EveryCommandOfTheFamiliesAnswersOneJsonObject)
{
    ASSERT_TRUE(host_.start()) << "the debug test host did not come up";
    // The order matters. The unwatch needs the watch before it, since an address that is not
    // watched is refused. The 22 built-in write ranges fill slots 0 to 21, so wtrace_add lands in
    // slot 22, which wtrace_del then frees. A command inserted between such pairs must leave their
    // state alone.
    const char *requests[] = {
        R"({"cmd":"frame","id":1})",
        R"({"cmd":"history","id":2})",
        R"({"cmd":"frame_range","id":3,"start":0,"end":5})",
        R"({"cmd":"frame_timeseries","id":4,"start":0,"end":5})",
        R"({"cmd":"first_failure","id":5})",
        R"({"cmd":"set_snapshot","id":6,"slot":1,"addr":"0x80010000"})",
        R"({"cmd":"get_snapshots","id":7})",
        R"({"cmd":"record_frame","id":8,"frame":3})",
        R"({"cmd":"record_frame_dump","id":9})",
        R"({"cmd":"record_reads_dump","id":10})",
        R"({"cmd":"frame_fingerprint","id":11})",
        R"({"cmd":"watch","id":12,"addr":"0x80010000"})",
        R"({"cmd":"unwatch","id":13,"addr":"0x80010000"})",
        R"({"cmd":"wtrace_ranges","id":14})",
        R"({"cmd":"wtrace_dump","id":15})",
        R"({"cmd":"wtrace_stats","id":16})",
        R"({"cmd":"wtrace_boot_dump","id":17})",
        R"({"cmd":"wtrace_boot_summary","id":18})",
        R"({"cmd":"wtrace_boot_stats","id":19})",
        R"({"cmd":"wtrace_all_dump","id":20})",
        R"({"cmd":"wtrace_all_stats","id":21})",
        R"({"cmd":"wtrace_trans_dump","id":22})",
        R"({"cmd":"wtrace_trans_stats","id":23})",
        R"({"cmd":"wtrace_add","id":24,"lo":"0x1000","hi":"0x2000"})",
        R"({"cmd":"wtrace_del","id":25,"slot":22})",
        R"({"cmd":"cyc_watch","id":26,"pc":"0x80010000"})",
        R"({"cmd":"cyc_watch_dump","id":27})",
        R"({"cmd":"cyc_watch_clear","id":28})",
        R"({"cmd":"pc_probe_arm","id":29,"nd_intro":5})",
        R"({"cmd":"pc_probe_dump","id":30})",
        R"({"cmd":"pc_probe_clear","id":31})",
        R"({"cmd":"mmio_dump","id":32})",
        R"({"cmd":"capture_freeze","id":33})",
        R"({"cmd":"rtrace_dump","id":34})",
        R"({"cmd":"rtrace_stats","id":35})",
        R"({"cmd":"rtrace_ranges","id":36})",
        R"({"cmd":"wtrace_reset","id":37})",
        R"({"cmd":"wtrace_all_reset","id":38})",
        R"({"cmd":"wtrace_boot_reset","id":39})",
        R"({"cmd":"wtrace_trans_reset","id":40})",
        R"({"cmd":"mmio_clear","id":41})",
        R"({"cmd":"rtrace_clear","id":42})",
        R"({"cmd":"wtrace_disarm_all","id":43})",
    };
    for (const char *r : requests) {
        SCOPED_TRACE(r);
        const std::string reply = request(r);
        EXPECT_TRUE(reply_is_json(reply)) << reply;
        // An error reply is valid JSON too, so success has to be checked separately.
        EXPECT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
    }
}

} // namespace
