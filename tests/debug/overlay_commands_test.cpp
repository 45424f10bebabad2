// The native overlay commands against the overlay loader, capture and
// autocompile front on main: the RAM region dump (its files checked by
// Python's zlib), the fingerprint file, the switches and block list, the
// loader status with its texts escaped, and the code provider's run.
#include "core/checksum.h"
#include "diag_commands_fixture.h"
#include "dispatch/guest_interface.h"
#include "dispatch/overlay_backend.h"
#include "dispatch/overlay_cache.h"
#include "dispatch/overlay_capture.h"
#include "dispatch/overlay_control.h"
#include "dispatch/overlay_fp_log.h"
#include "dispatch/overlay_services.h"
#include "full_tmpfs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The tests send JSON command lines through run() and compare the replies, or fields picked out of
// them, with loader state, guest RAM and files in the debug folder. The fixture puts the loader's
// global switches back to fixed values around each test, since both the tests and the commands
// they send change them. Dump tests mark pages first, run the command and then read the written
// files back. Write failures are provoked by running the command inside a helper that mounts a
// read-only or full folder, and those tests skip when the mount is not possible.
constexpr uint32_t PAGE = 4096u;

class OverlayCommands : public DiagCommands {
protected:
    void SetUp() override
    {
        DiagCommands::SetUp();
        overlay_loader_native_block_clear();
        overlay_loader_set_irq_suppress(0, 0);
        overlay_loader_set_native_exec(1);
        overlay_fp_log_reset();
        // Saved and not set to a fixed value: the switch test leaves the flag at 1, and TearDown
        // writes this copy back.
        saved_conservative_ = g_event_step_conservative;
    }
    void TearDown() override
    {
        overlay_loader_native_block_clear();
        overlay_loader_set_irq_suppress(0, 0);
        overlay_loader_set_native_exec(1);
        // SetUp does not touch the diff mode, so a test that turned it on with overlay_diff_on
        // relies on this line to keep it from the next test.
        overlay_loader_set_diff_mode(0);
        overlay_fp_log_reset();
        overlay_backend_reset();
        // Replaces the loader's last message with an empty text, so the quoted one from the
        // escaping test does not stay behind.
        overlay_loader_note("%s", "");
        g_event_step_conservative = saved_conservative_;
        DiagCommands::TearDown();
    }

    // Marks pages [first, first + count) changed and fills them with a
    // pattern of their own.
    static void mark_pages(uint32_t first, uint32_t count)
    {
        uint8_t *ram = memory_get_ram_ptr();
        for (uint32_t p = first; p < first + count; p++) {
            // The bitmap holds 32 pages per word: page 152 is bit 24 of word 4, since 152 >> 5 is
            // 4 and 152 & 31 is 24.
            dirty_ram_bitmap[p >> 5] |= 1u << (p & 31u);
            // i * 13 alone repeats every 256 bytes, so i >> 8 shifts each such block by one more.
            // The page term p * 7 gives neighbouring pages different bytes, so data taken from the
            // wrong page fails the comparison; only pages a multiple of 256 apart look alike.
            for (uint32_t i = 0; i < PAGE; i++)
                ram[p * PAGE + i] = (uint8_t)(p * 7u + i * 13u + (i >> 8));
        }
    }

    // Python's zlib.crc32 of each file, as "%08X"; empty when Python is missing.
    static std::vector<std::string> python_crc32(const std::vector<fs::path> &files)
    {
        // The newline after the import is required: Python does not accept a for statement after a
        // semicolon on the same line. The single quotes keep the shell from touching the script's
        // double quotes and percent signs.
        std::string cmd = "python3 -c 'import sys,zlib\nfor p in sys.argv[1:]: "
                          "print(\"%08X\" % (zlib.crc32(open(p,\"rb\").read()) & 0xFFFFFFFF))'";
        for (const fs::path &f : files)
            cmd += " '" + f.string() + "'";
        std::vector<std::string> out;
        FILE *p = popen(cmd.c_str(), "r");
        // popen starts a shell, so it usually succeeds even when python3 is missing. The shell
        // then prints nothing to the pipe, and the caller sees the same empty list as when popen
        // itself fails.
        if (!p)
            return out;
        char line[64];
        while (std::fgets(line, sizeof line, p))
            out.push_back(std::string(line, strcspn(line, "\n")));
        pclose(p);
        return out;
    }

    int saved_conservative_ = 0;
};

TEST_F(OverlayCommands, OverlayDumpWritesEachRunOfMarkedPagesToAFileNamedByItsCrc)
{
    mark_pages(100, 1); // below the default start: not listed
    mark_pages(152, 2);
    mark_pages(256, 1);
    mark_pages(510, 2); // reaches the last page: the run ends at 512
    const std::string reply = run(R"({"cmd":"overlay_dump","id":3})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    ASSERT_EQ(reply_array_length(reply, "regions"), 3) << reply;
    const std::vector<std::string> addrs = reply_values(reply, "addr");
    const std::vector<std::string> sizes = reply_values(reply, "size");
    const std::vector<std::string> crcs = reply_values(reply, "crc32");
    const std::vector<std::string> names = reply_values(reply, "file");
    // An address is the page number times 4096, as an offset into RAM: 152 gives 0x98000 and 510
    // gives 0x1FE000. Neighbouring marked pages join into one region, so 152 and 153 are listed
    // once with 8192 bytes.
    EXPECT_EQ(addrs, (std::vector<std::string>{"0x00098000", "0x00100000", "0x001FE000"}));
    EXPECT_EQ(sizes, (std::vector<std::string>{"8192", "4096", "8192"}));
    std::vector<fs::path> files;
    for (size_t i = 0; i < names.size(); i++) {
        SCOPED_TRACE(names[i]);
        // The reply writes the checksum with a 0x prefix and the file name leaves it out, hence
        // substr(2).
        EXPECT_EQ(names[i], crcs[i].substr(2) + ".bin");
        const fs::path file = debug_dir() / "overlays" / names[i];
        files.push_back(file);
        const std::string bytes = read_file(file);
        // Base 16 accepts the 0x prefix, and the value indexes RAM directly because the reply
        // holds offsets without segment bits.
        const uint32_t offset = (uint32_t)std::stoul(addrs[i], nullptr, 16);
        // This must stop the test when it fails: memcmp takes its length from the file, so an
        // empty file would match anything and an overlong one could read past the end of RAM.
        ASSERT_EQ(bytes.size(), std::stoul(sizes[i]));
        EXPECT_EQ(std::memcmp(bytes.data(), memory_get_ram_ptr() + offset, bytes.size()), 0);
    }
    const std::vector<std::string> python = python_crc32(files);
    // The skip comes after the byte comparisons, so contents and names are still checked on a
    // machine without Python.
    if (python.empty())
        GTEST_SKIP() << "python3 is not available to check the CRC-32 of the files";
    // The loop below indexes both lists together, so unequal lengths have to end the test here.
    ASSERT_EQ(python.size(), crcs.size());
    for (size_t i = 0; i < crcs.size(); i++)
        EXPECT_EQ("0x" + python[i], crcs[i]);
}

TEST_F(OverlayCommands, OverlayDumpListsNothingWithoutMarkedPagesOrAboveRam)
{
    EXPECT_EQ(run(R"({"cmd":"overlay_dump","id":1})"), "{\"id\":1,\"ok\":true,\"regions\":[]}\n\n");
    EXPECT_TRUE(fs::is_directory(debug_dir() / "overlays")); // only the folder is made
    EXPECT_TRUE(fs::is_empty(debug_dir() / "overlays"));
    mark_pages(300, 1);
    // 0x200000 is page 512, the end of the 2 MiB of RAM, so page 300 lies below the start and
    // nothing is left to scan.
    EXPECT_EQ(run(R"({"cmd":"overlay_dump","id":2,"lo":"0x200000","dir":"high"})"),
              "{\"id\":2,\"ok\":true,\"regions\":[]}\n\n");
    // "lo" reads with its base: 300 pages in is 0x12C000
    const std::string from = run(R"({"cmd":"overlay_dump","id":3,"lo":1228800,"dir":"from"})");
    EXPECT_EQ(reply_values(from, "addr"), (std::vector<std::string>{"0x0012C000"}));
    // 0x12D000 is page 301, one page past the marked one, so the start address excludes pages
    // below it.
    EXPECT_EQ(reply_array_length(run(R"({"cmd":"overlay_dump","id":4,"lo":"0x12D000"})"), "regions"), 0);
}

TEST_F(OverlayCommands, OverlayDumpRefusesFoldersOutsideTheDebugFolder)
{
    mark_pages(200, 1);
    // Three ways out of the debug folder: straight up, by an absolute path, and by climbing
    // further than the path went down. In a/../../x the first .. only cancels a, and the second
    // leaves the folder.
    for (const char *dir : {"../x", "/tmp/korvane_overlay_x", "a/../../x"}) {
        SCOPED_TRACE(dir);
        const std::string reply = run(std::string(R"({"cmd":"overlay_dump","id":5,"dir":")") + dir + "\"}");
        // Position 0 means the reply begins with this text; the rest of the message is left open.
        EXPECT_EQ(reply.find("{\"id\":5,\"ok\":false,\"error\":\"path refused"), 0u) << reply;
    }
    EXPECT_FALSE(fs::exists("/tmp/korvane_overlay_x"));
    EXPECT_FALSE(fs::exists(state_ / "x"));
    EXPECT_FALSE(fs::exists(root_ / "x"));
    // a symbolic link on the way is refused too
    fs::create_directories(debug_dir());
    // The path link/sub is relative and has no .. in it, so a check of the text alone would accept
    // it. Only a look at the file system shows that it leads to root_.
    fs::create_directory_symlink(root_, debug_dir() / "link");
    const std::string linked = run(R"({"cmd":"overlay_dump","id":6,"dir":"link/sub"})");
    EXPECT_EQ(linked.find("{\"id\":6,\"ok\":false,\"error\":\"path refused"), 0u) << linked;
    EXPECT_FALSE(fs::exists(root_ / "sub"));
}

TEST_F(OverlayCommands, OverlayDumpIntoAReadOnlyFolderAnswersAnErrorAndListsNoRegion)
{
    mark_pages(200, 1);
    // Made before the mounts, because the second half needs an existing folder in which only the
    // file write can fail.
    fs::create_directories(debug_dir() / "overlays");
    const FullTmpfsResult made = run_on_read_only_dir(debug_dir(), [&] {
        return run(R"({"cmd":"overlay_dump","id":7,"dir":"new_folder"})"); // cannot be made
    });
    // When the mount fails, the answer holds the reason and not a reply, so it has to be tested
    // before the text is compared. The second mount is asserted instead of skipped, as the first
    // has just shown that mounting works here.
    if (!made.mounted)
        GTEST_SKIP() << "no private mount namespace here: " << made.answer;
    EXPECT_EQ(made.answer.find("{\"id\":7,\"ok\":false,\"error\":\"folder new_folder: "), 0u) << made.answer;
    const FullTmpfsResult written = run_on_read_only_dir(debug_dir() / "overlays", [&] {
        return run(R"({"cmd":"overlay_dump","id":8})"); // the folder is there, its file cannot be written
    });
    ASSERT_TRUE(written.mounted) << written.answer;
    // Page 200 is the only marked page, so its checksum predicts the file name that the error has
    // to mention. The system's own reason follows the colon and is not compared.
    const uint32_t crc = crc32_compute(memory_get_ram_ptr() + 200 * PAGE, PAGE);
    char name[32];
    std::snprintf(name, sizeof name, "overlays/%08X.bin: ", crc);
    EXPECT_EQ(written.answer.find(std::string("{\"id\":8,\"ok\":false,\"error\":\"") + name), 0u) << written.answer;
    // One failed write turns the whole reply into an error, with no partial region list for a
    // client to mistake for a finished dump.
    EXPECT_EQ(written.answer.find("regions"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(debug_dir() / "overlays"));
}

TEST_F(OverlayCommands, TheFingerprintFileLandsInTheDebugFolderOrAnswersAnError)
{
    CPUState after{};
    uint32_t before[OVERLAY_FP_REGS] = {};
    // Only register 2 differs between the two states, and the single call should give a single
    // entry.
    after.gpr[2] = 9;
    overlay_fp_log(0x80100000u, before, &after, 1);
    const std::string reply = run(R"({"cmd":"overlay_fp_dump","id":2})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    EXPECT_EQ(reply_value(reply, "file"), (debug_dir() / "overlay_fp.json").string());
    EXPECT_EQ(reply_value(reply, "entries"), "1");
    const std::string text = read_file(debug_dir() / "overlay_fp.json");
    // The file's text becomes the value of a member, so the checker gets an object, as it does
    // with replies, whatever kind of value the file starts with.
    EXPECT_TRUE(reply_is_json("{\"a\":" + text + "}")) << text;

    const FullTmpfsResult ro = run_on_read_only_dir(debug_dir(), [&] {
        return run(R"({"cmd":"overlay_fp_dump","id":3,"path":"fp2.json"})");
    });
    if (!ro.mounted)
        GTEST_SKIP() << "no private mount namespace here: " << ro.answer;
    EXPECT_EQ(ro.answer, "{\"id\":3,\"ok\":false,\"error\":\"fingerprint file could not be written\"}\n");
    // A full file system fails differently from a read-only one: the file may open and only its
    // data be refused. A writer that checked nothing but the open would report success here.
    const FullTmpfsResult full = run_on_full_tmpfs(debug_dir(), [&] {
        return run(R"({"cmd":"overlay_fp_dump","id":4,"path":"fp3.json"})");
    });
    ASSERT_TRUE(full.mounted) << full.answer;
    // Errors compared whole in these tests end in one newline, successes in two.
    EXPECT_EQ(full.answer, "{\"id\":4,\"ok\":false,\"error\":\"fingerprint file could not be written\"}\n");
    EXPECT_FALSE(fs::exists(debug_dir() / "fp2.json"));
    EXPECT_FALSE(fs::exists(debug_dir() / "fp3.json"));
    EXPECT_EQ(run(R"({"cmd":"overlay_fp_dump","id":5,"path":"../fp.json"})").find("{\"id\":5,\"ok\":false"), 0u);
}

TEST_F(OverlayCommands, AutocompileRunOnlyAsksTheProviderWhichStartsNothing)
{
    EXPECT_EQ(run(R"({"cmd":"autocompile_run","id":4})"),
              "{\"id\":4,\"ok\":true,\"started\":0,\"backend\":\"gcc\"}\n\n");
    const std::string status = run(R"({"cmd":"autocompile_status","id":5})");
    ASSERT_TRUE(reply_is_json(status)) << status;
    EXPECT_EQ(reply_value(status, "state"), "idle");
    // The run count confirms started:0 in the first reply: asking the provider did not count as a
    // run.
    EXPECT_EQ(reply_value(status, "runs"), "0");
    // Compared with the function's own answer and not a fixed word, so the test holds whichever
    // gate is in force.
    EXPECT_EQ(reply_value(status, "gate"), overlay_autocapture_gate_name());
}

TEST_F(OverlayCommands, TheNativeBlockListClearsFirstAddsOnceAndHoldsSixtyFour)
{
    overlay_loader_native_block_add(0x80100000u);
    overlay_loader_native_block_add(0x80100010u);
    // With two addresses already listed, a count of 1 shows that clear is applied before the new
    // address is added; the other order would leave 0.
    std::string reply = run(R"({"cmd":"overlay_native_block","id":1,"clear":1,"addr":"0x80123400"})");
    EXPECT_EQ(reply, "{\"id\":1,\"ok\":true,\"count\":1,\"hits\":0,\"blocked\":[\"0x00123400\"]}\n\n");
    // 0x80123400 and 0xA0123400 differ only in their segment bits. Both reduce to 0x00123400, so
    // the second is a duplicate and the count stays at 1.
    reply = run(R"({"cmd":"overlay_native_block","id":2,"addr":"0xA0123400"})"); // the same physical address
    EXPECT_EQ(reply_value(reply, "count"), "1");
    // Sixty-three more addresses join the one already there and fill the list to 64. The next one,
    // 0x00300000, is left out, yet the reply still lists the 64.
    for (uint32_t i = 1; i < 64; i++)
        overlay_loader_native_block_add(0x00200000u + i * 4u);
    reply = run(R"({"cmd":"overlay_native_block","id":3,"addr":"0x00300000"})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    EXPECT_EQ(reply_value(reply, "count"), "64");
    EXPECT_EQ(reply_array_length(reply, "blocked"), 64);
    EXPECT_EQ(reply.find("0x00300000"), std::string::npos);
}

TEST_F(OverlayCommands, SwitchesAnswerWithTheirNewState)
{
    // The rows run in order on one shared loader, and the checks after the loop read the state
    // they leave. A rate limit of 0 is raised to 1. Mode names are case-sensitive, and an unknown
    // one such as Conservative selects normal. The probe shows its address without segment bits
    // and has negative placeholders because nothing has hit it yet.
    const struct {
        const char *request, *reply;
    } rows[] = {
        {R"({"cmd":"overlay_irq_ratelimit","id":1,"n":0})",
         "{\"id\":1,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":1}"},
        {R"({"cmd":"overlay_irq_ratelimit","id":2,"n":7})",
         "{\"id\":2,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":7}"},
        {R"({"cmd":"overlay_irq_suppress_off","id":3})",
         "{\"id\":3,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":0}"},
        {R"({"cmd":"overlay_native_event_granularity","id":4,"mode":"conservative"})",
         "{\"id\":4,\"ok\":true,\"event_granularity\":\"conservative\"}"},
        {R"({"cmd":"overlay_native_event_granularity","id":5,"mode":"Conservative"})",
         "{\"id\":5,\"ok\":true,\"event_granularity\":\"normal\"}"},
        {R"({"cmd":"overlay_native_off","id":6})", "{\"id\":6,\"ok\":true,\"native_exec\":0}"},
        {R"({"cmd":"overlay_diff_on","id":7})", "{\"id\":7,\"ok\":true,\"diff_mode\":1}"},
        {R"({"cmd":"overlay_cps_probe","id":8,"addr":"0x80101234"})",
         "{\"id\":8,\"ok\":true,\"probe_pc\":\"0x00101234\",\"count\":0,\"chosen_addr\":\"0x00000000\",\"ci\":-2,"
         "\"chosen_nranges\":-1,\"cands_in_range\":0,\"crc_matched\":-1,\"outcome\":-1}"},
        {R"({"cmd":"overlay_rescan","id":9})", "{\"id\":9,\"ok\":true}"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.request);
        EXPECT_EQ(run(r.request), std::string(r.reply) + "\n\n");
    }
    int on = 0;
    uint32_t limit = 0;
    // The third output is not wanted, so null is passed for it.
    overlay_loader_get_irq_suppress(&on, &limit, nullptr);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(g_event_step_conservative, 0);
    EXPECT_EQ(overlay_loader_get_native_exec(), 0);
    // Set to 1 so the last check can tell a refused request from one that fell back to normal: a
    // missing mode is an error and must leave the flag alone, unlike an unknown mode.
    g_event_step_conservative = 1;
    EXPECT_EQ(run(R"({"cmd":"overlay_native_event_granularity","id":10})"),
              "{\"id\":10,\"ok\":false,\"error\":\"missing mode (conservative|normal)\"}\n");
    EXPECT_EQ(g_event_step_conservative, 1);
}

TEST_F(OverlayCommands, LoaderStatusEscapesTheLoadersTexts)
{
    // The argument is a format string, so a literal text here must not contain a percent sign. The
    // message itself has two plain quotes and two single backslashes.
    overlay_loader_note("bad \"manifest\" at C:\\cache\\x");
    const std::string reply = run(R"({"cmd":"overlay_loader_status","id":6})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    // In the reply each quote gains a backslash and each backslash is doubled; the C++ literal
    // escapes all of that once more.
    EXPECT_NE(reply.find("\"last_msg\":\"bad \\\"manifest\\\" at C:\\\\cache\\\\x\""), std::string::npos) << reply;
    // Only the presence of these keys is checked, not their values.
    for (const char *key : {"regions", "dispatch_native", "r0_valid", "pair_aliases", "irq_skip_nested",
                            "image_warm_pending"})
        EXPECT_NE(reply.find(std::string("\"") + key + "\":"), std::string::npos) << key;
    EXPECT_EQ(reply.find("\"checked\""), std::string::npos); // no region was checked
}

TEST_F(OverlayCommands, LoaderDumpsAreInsertedWhole)
{
    const struct {
        const char *request, *key;
    } rows[] = {
        {R"({"cmd":"overlay_candidates","id":1})", "candidates"},
        {R"({"cmd":"overlay_candidates","id":2,"pc":"0x80100000"})", "candidates"},
        {R"({"cmd":"overlay_candidates","id":3,"pc":"0x80100000","lazy":1})", "candidates"},
        {R"({"cmd":"overlay_native_ring","id":4})", "ring"},
        {R"({"cmd":"overlay_shadow_dump","id":5})", "shadow"},
        {R"({"cmd":"overlay_shadow_detail","id":6})", "detail"},
        {R"({"cmd":"overlay_capture_dump","id":7})", "capture_entries"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.request);
        const std::string reply = run(r.request);
        // Parsing the whole reply catches a dump that was cut short or badly joined to the text
        // around it, which a search for its key alone would miss.
        EXPECT_TRUE(reply_is_json(reply)) << reply;
        EXPECT_NE(reply.find(std::string("\"") + r.key + "\":"), std::string::npos) << reply;
    }
}

} // namespace
