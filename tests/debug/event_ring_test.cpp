// event_ring_test.cpp: the device event ring, its file and JSON writers and
// its three commands.
#include "core/interrupts.h"
#include "debug/event_ring.h"
#include "debug_client.h"
#include "debug_commands_fixture.h"
#include "debug_host.h"
#include "debug_state_dir.h"
#include "dispatch/interpreter.h"
#include "full_tmpfs.h"
#include "python_json.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

// The native overlay function "in progress", as the test sets it.
static uint32_t s_overlay_inprogress;

// These names belong to the linker's --wrap option: calls to overlay_loader_native_inprogress from
// other objects land in the __wrap_ function, and the __real_ name reaches the loader's own. The
// test program must be linked with that option for this symbol.
extern "C" uint32_t __real_overlay_loader_native_inprogress(void);
extern "C" uint32_t __wrap_overlay_loader_native_inprogress(void)
{
    // Zero means that the test has set nothing, and the loader's own answer goes through.
    return s_overlay_inprogress ? s_overlay_inprogress : __real_overlay_loader_native_inprogress();
}

namespace {

// Clearing the ring in SetUp makes sequence numbers start at 0, which the tests rely on. The
// interrupt registers and the two debug addresses are saved and put back, while the overlay
// address and the interpreter flag go back to 0.
class EventRing : public DebugCommands {
protected:
    void SetUp() override
    {
        DebugCommands::SetUp();
        event_ring_clear();
        saved_stat_ = i_stat;
        saved_mask_ = i_mask;
        saved_func_ = g_debug_current_func_addr;
        saved_store_pc_ = g_debug_last_store_pc;
    }
    void TearDown() override
    {
        event_ring_clear();
        s_overlay_inprogress = 0;
        g_dirty_interp_active = 0;
        i_stat = saved_stat_;
        i_mask = saved_mask_;
        g_debug_current_func_addr = saved_func_;
        g_debug_last_store_pc = saved_store_pc_;
        DebugCommands::TearDown();
    }

    // After a clear, event i has the sequence number i and the same value as aux, so a reader can
    // check one against the other; the detail is cut to the low byte.
    static void record(uint32_t n)
    {
        for (uint32_t i = 0; i < n; i++)
            event_ring_record_aux(EVENT_KIND_ENQ, i & 0xFF, i);
    }

    DebugStateDir state_;

private:
    uint32_t saved_stat_ = 0, saved_mask_ = 0, saved_func_ = 0, saved_store_pc_ = 0;
};

TEST_F(EventRing, AfterSeventyThousandEventsTheFileHoldsTheNewest65536)
{
    // The ring keeps 65,536 events, so the oldest left is 70000 - 65536 = 4464. The newest is
    // 69999, and its aux reads 0x0001116F, the same number in hex.
    record(70000);
    const std::string file = (state_.debug_folder() / "x.json").string();
    EXPECT_EQ(run(R"({"cmd":"event_ring_dump","path":"x.json","id":9})"),
              "{\"id\":9,\"ok\":true,\"file\":\"" + file + "\",\"entries\":65536}\n\n");
    // A separate JSON parser reads the file, so the writer is not judged by string searches alone;
    // the checks after it pin the layout, with one event to a line.
    EXPECT_EQ(python3_json_tool(file), 0) << "python3 -m json.tool refused the file";
    EXPECT_EQ(python3_json(file, "len(d), d[0][\"seq\"], d[-1][\"seq\"], d[-1][\"aux\"], d[0][\"kind\"]"),
              "65536 4464 69999 0x0001116F ENQ");
    const std::string text = DebugStateDir::read(file);
    EXPECT_EQ(text.substr(0, 9), "[{\"seq\":4");
    EXPECT_NE(text.find("},\n{\"seq\":4465,"), std::string::npos) << "events are separated by \",\\n\"";
    EXPECT_EQ(text.substr(text.size() - 3), "}]\n");
}

TEST_F(EventRing, AClearedRingTailsEmptyAndDumpsAnEmptyArray)
{
    record(5);
    EXPECT_EQ(run(R"({"cmd":"event_ring_clear","id":2})"), "{\"id\":2,\"ok\":true,\"cleared\":true}\n\n");
    EXPECT_EQ(event_ring_total(), 0u);
    EXPECT_EQ(run(R"({"cmd":"event_ring_tail","id":3})"),
              "{\"id\":3,\"ok\":true,\"ring\":{\"total\":0,\"events\":[]}}\n");
    // A dump without a path goes to event_ring.json in the debug folder. An empty ring still
    // writes a file, and "[]" keeps it valid JSON.
    const std::string file = (state_.debug_folder() / "event_ring.json").string();
    EXPECT_EQ(run(R"({"cmd":"event_ring_dump","id":4})"),
              "{\"id\":4,\"ok\":true,\"file\":\"" + file + "\",\"entries\":0}\n\n");
    EXPECT_EQ(DebugStateDir::read(file), "[]\n");
}

TEST_F(EventRing, AnEventCarriesTheMomentsRegistersAndExecutionMode)
{
    i_stat = 0x0004;
    i_mask = 0x000D;
    g_debug_current_func_addr = 0x80012340;
    g_debug_last_store_pc = 0x80012358;
    // Recording returns the mode it stored. With neither the interpreter flag nor an overlay set,
    // that is static.
    EXPECT_EQ(event_ring_record(EVENT_KIND_ISTAT_RAISE, 2), EVENT_MODE_STATIC);
    g_dirty_interp_active = 1;
    EXPECT_EQ(event_ring_record(EVENT_KIND_IRQ_GATE, 3), EVENT_MODE_INTERP);
    s_overlay_inprogress = 0x800A1000; // the overlay wins over the interpreter
    EXPECT_EQ(event_ring_record_aux(EVENT_KIND_DMA_KICK, 2, 0x01000401), EVENT_MODE_NATIVE_OVERLAY);
    event_ring_record_aux(11, 0, 0);   // an unknown kind
    const std::string reply = run(R"({"cmd":"event_ring_tail","n":3,"id":1})");
    // The store address and the function stay the same for the whole test, so the events checked
    // below share this piece of text.
    const std::string common = "\"pc\":\"0x80012358\",\"func\":\"0x80012340\",";
    EXPECT_NE(reply.find("{\"seq\":1,"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("{\"seq\":0,"), std::string::npos) << "only the newest three: " << reply;
    // This event was recorded before the overlay was set, so its ovl must still be 0: an event
    // keeps the state of its own moment, not that of the request.
    EXPECT_NE(reply.find("\"kind\":\"IRQ_GATE\",\"mode\":\"INTERP\"," + common +
                         "\"ovl\":\"0x00000000\",\"istat\":\"0x00000004\",\"imask\":\"0x0000000D\",\"detail\":3,"
                         "\"aux\":\"0x00000000\"}"),
              std::string::npos)
        << reply;
    // The interpreter flag is still 1 here, and yet the mode names the overlay, whose address is
    // stored as well.
    EXPECT_NE(reply.find("\"kind\":\"DMA_KICK\",\"mode\":\"NATIVE_OVERLAY\"," + common +
                         "\"ovl\":\"0x800A1000\",\"istat\":\"0x00000004\",\"imask\":\"0x0000000D\",\"detail\":2,"
                         "\"aux\":\"0x01000401\"}"),
              std::string::npos)
        << reply;
    EXPECT_NE(reply.find("{\"seq\":3,\"cycle\":"), std::string::npos);
    // A kind without a name is still recorded and listed, under the name NONE.
    EXPECT_NE(reply.find("\"kind\":\"NONE\",\"mode\":\"NATIVE_OVERLAY\""), std::string::npos) << reply;
    EXPECT_EQ(reply.rfind("{\"id\":1,\"ok\":true,\"ring\":{\"total\":4,\"events\":[{\"seq\":1,", 0), 0u) << reply;
}

TEST_F(EventRing, TailCountsAreClampedToOneAndFourThousand)
{
    // 5,000 events are more than the 4,000 a tail may list and fewer than the ring holds, so the
    // upper limit comes from the clamp and not from a lack of events.
    record(5000);
    struct TailCase {
        const char *line;
        size_t events;
    };
    // Zero and negative counts are raised to 1, a missing count means 64, and 10000 is cut to
    // 4000.
    const TailCase cases[] = {
        {R"({"cmd":"event_ring_tail","n":0})", 1},
        {R"({"cmd":"event_ring_tail","n":-7})", 1},
        {R"({"cmd":"event_ring_tail"})", 64},
        {R"({"cmd":"event_ring_tail","n":10000})", 4000},
    };
    for (const TailCase &c : cases) {
        SCOPED_TRACE(c.line);
        const std::string reply = run(c.line);
        size_t n = 0;
        // The condition moves the position to the next match and the step moves it one further, so
        // the same event is not found twice.
        for (size_t at = 0; (at = reply.find("{\"seq\":", at)) != std::string::npos; at++)
            n++;
        EXPECT_EQ(n, c.events);
        EXPECT_NE(reply.find("{\"seq\":4999,"), std::string::npos) << "the newest is listed";
        EXPECT_EQ(reply.substr(reply.size() - 4), "]}}\n");
    }
}

TEST_F(EventRing, TheJsonWriterStopsAddingEventsNearTheEndOfItsBuffer)
{
    record(100);
    char buf[2000];
    // The writer returns the length of its text without the closing zero byte, which the
    // comparison with strlen confirms.
    const int n = event_ring_dump_json(buf, sizeof buf, 100);
    ASSERT_GT(n, 0);
    const std::string text(buf, (size_t)n);
    EXPECT_EQ(text.size(), std::strlen(buf));
    EXPECT_EQ(text.substr(text.size() - 2), "]}");
    // Events are added while the text is below 2,000 - 600 bytes: the last
    // one began below that mark and ended past it.
    const size_t last = text.rfind(",{\"seq\":");
    ASSERT_NE(last, std::string::npos);
    // The end is taken without the closing "]}", so the two checks bracket the mark: the last
    // event starts before 1,400 and stops at or after it.
    EXPECT_LT(last, 1400u);
    EXPECT_GE(text.size() - 2, 1400u);
    // 100 events were asked for and event 0 is there, so a short buffer drops events from the
    // newest end, not from the oldest.
    EXPECT_NE(text.find("{\"seq\":0,"), std::string::npos) << "the window starts at the 100th newest";
}

TEST_F(EventRing, DumpPathsOutsideTheDebugFolderAreRefusedAndCreateNothing)
{
    record(3);
    std::filesystem::create_directories(state_.dir() / "elsewhere");
    std::filesystem::create_directories(state_.debug_folder());
    // The link sits inside the debug folder and points out of it, so "linked/x.json" looks like a
    // harmless relative name until the link is followed.
    std::filesystem::create_symlink(state_.dir() / "elsewhere", state_.debug_folder() / "linked");
    const std::string refusal = std::string("{\"id\":6,\"ok\":false,\"error\":\"path refused: a relative name inside "
                                            "the debug folder, without \\\"..\\\" and without symbolic links\"}\n");
    const std::string outside = (state_.dir() / "outside.json").string();
    // The paths cover an absolute name, a parent step at the front and one behind a folder, a
    // link, and an absolute name within the test's own state directory.
    for (const std::string &path : {std::string("/tmp/x"), std::string("../x"), std::string("a/../../x"),
                                    std::string("linked/x.json"), outside}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(run("{\"cmd\":\"event_ring_dump\",\"path\":\"" + path + "\",\"id\":6}"), refusal);
    }
    EXPECT_TRUE(std::filesystem::is_empty(state_.dir() / "elsewhere"));
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(std::filesystem::exists(state_.dir() / "x"));
    // The folder "a" must not exist either: a path is refused before any of its folders are made.
    EXPECT_FALSE(std::filesystem::exists(state_.debug_folder() / "a"));
}

TEST_F(EventRing, AFullDebugFolderAnswersAnErrorAndLeavesNoFile)
{
    record(2000); // far more than the 64 KiB tmpfs holds once filled
    std::filesystem::create_directories(state_.debug_folder());
    // The reply and the state of the file come back as one string, so a single comparison covers
    // both. The check uses lstat, which would also count a dangling link as something left behind.
    const FullTmpfsResult r = run_on_full_tmpfs(state_.debug_folder(), [this] {
        const std::string reply = run(R"({"cmd":"event_ring_dump","path":"x.json","id":8})");
        struct stat st;
        return reply + (lstat((state_.debug_folder() / "x.json").c_str(), &st) == 0 ? "file left" : "no file");
    });
    // Mounting a tmpfs needs rights that some machines do not give; there the test is skipped, not
    // failed.
    if (!r.mounted)
        GTEST_SKIP() << "no private tmpfs mount here: " << r.answer;
    EXPECT_EQ(r.answer,
              "{\"id\":8,\"ok\":false,\"error\":\"event_ring file write failed: No space left on device\"}\nno file");
}

TEST_F(EventRing, TheFileWriterAnswersMinusOneWhenTheFileCannotBeMade)
{
    record(3);
    // The writer does not make missing parent folders. The open error is ENOENT and the write
    // error stays 0, so a caller can tell the two failures apart; the plain variant answers -1
    // alone.
    const std::string missing = (state_.dir() / "no" / "such" / "folder" / "x.json").string();
    int open_error = 0, write_error = 0;
    EXPECT_EQ(event_ring_dump_file_checked(missing.c_str(), &open_error, &write_error), -1);
    EXPECT_EQ(open_error, ENOENT);
    EXPECT_EQ(write_error, 0);
    EXPECT_EQ(event_ring_dump_file(missing.c_str()), -1);
}

// Over the network: the test host's writable-state directory is its own
// folder, so the file lands in that folder's "debug" folder.
TEST(EventRingOverTheServer, TheDumpLandsInTheHostsDebugFolder)
{
    DebugHost host;
    ASSERT_TRUE(host.start()) << "the debug test host did not come up";
    const std::string reply =
        debug_request(host.port(), "{\"cmd\":\"event_ring_dump\",\"path\":\"x.json\",\"id\":2}\n");
    const std::string head = "{\"id\":2,\"ok\":true,\"file\":\"";
    ASSERT_EQ(reply.rfind(head, 0), 0u) << reply;
    // The file name is what stands between the known head and the next quote. The host's folder is
    // not known here, so its end is compared: "/debug/x.json" is 13 characters long.
    const std::string file = reply.substr(head.size(), reply.find('"', head.size()) - head.size());
    EXPECT_EQ(file.substr(file.size() - 13), "/debug/x.json");
    EXPECT_EQ(DebugStateDir::read(file), "[]\n");
    EXPECT_NE(reply.find("\"entries\":0}"), std::string::npos) << reply;
    // The host must also end by itself with exit code 0, so a crash after the reply fails the test
    // too.
    const int status = host.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
