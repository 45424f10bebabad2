// The dirty-RAM statistics, the unsupported-instruction record, the three
// one-record logs and their two files, against the interpreter on main
// running guest code the tests put into RAM.
#include "diag_commands_fixture.h"
#include "full_tmpfs.h"
#include "mips_encode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace mips;
namespace fs = std::filesystem;

namespace {

// Checks what the dirty-RAM commands report about interpreted code and what they write to disk.
// State comes in two ways: some tests put MIPS words into RAM and dispatch them, others fill the
// single held record in dirty_ram_watch() by hand. The command then runs in process and its reply,
// or the file under debug_dir(), is compared. The fixture resets the watch and gives each test its
// own folder, so expected counts start from zero.
class DirtyRamCommands : public DiagCommands {};

TEST_F(DirtyRamCommands, StatsListTheInterpretedEntryAndTheBitmapWordOfItsPage)
{
    // The jump to clean code ends the interpreted run; NOP fills its delay slot. That leaves one
    // block run with two additions and the jump counted for the entry.
    put_code(DIRTY_CODE, {addiu(2, 0, 5), addiu(3, 0, 6), j(CLEAN_CODE), NOP});
    ASSERT_EQ(dirty_ram_dispatch(&cpu_, DIRTY_CODE, 0), 1);
    ASSERT_NE(g_dirty_ram_insns_run, 0u);
    const std::string reply = run(R"({"cmd":"dirty_ram_stats","id":4})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    EXPECT_EQ(reply.substr(reply.size() - 4), "]}\n\n"); // the format's own line feed, then the piece's
    EXPECT_EQ(reply_value(reply, "blocks_run"), "1");
    EXPECT_EQ(reply_value(reply, "insns_run"), std::to_string(g_dirty_ram_insns_run));
    ASSERT_EQ(reply_array_length(reply, "per_pc"), 1);
    // per_pc shows the physical address: 0x80100000 without its segment bits is 0x00100000.
    EXPECT_EQ(reply_value(reply, "pc"), "0x00100000");
    EXPECT_EQ(reply_value(reply, "hits"), "1");
    EXPECT_EQ(reply_value(reply, "insns"), "3"); // the jump's delay slot is not counted for the entry
    EXPECT_EQ(reply_value(reply, "entries"), "1");
}

TEST_F(DirtyRamCommands, StatsListEveryBitmapWordInItsPlace)
{
    // The words differ from each other, so a swapped or shifted list would fail. A page number is
    // word * 32 + bit: word 8 with bits 0, 2 and 31 gives the pages noted below, and word 15 with
    // bit 16 gives page 496.
    dirty_ram_bitmap[0] = 0x00000001u;
    dirty_ram_bitmap[8] = 0x80000005u; // pages 256, 258 and 287
    dirty_ram_bitmap[15] = 0x00010000u;
    const std::string reply = run(R"({"cmd":"dirty_ram_stats","id":4})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    // This older single member carries word 0 alone; the list after it holds all 16.
    EXPECT_EQ(reply_value(reply, "dirty_bitmap"), "0x00000001");
    std::string want = "\"dirty_bitmap_words\":[";
    for (uint32_t i = 0; i < 16; i++) {
        const char *word = i == 0 ? "0x00000001" : i == 8 ? "0x80000005" : i == 15 ? "0x00010000" : "0x00000000";
        want += std::string(i ? ",\"" : "\"") + word + "\"";
    }
    EXPECT_NE(reply.find(want + "]"), std::string::npos) << reply;
    EXPECT_EQ(reply_array_length(reply, "text_modified_bitmap_words"), 16);
    EXPECT_EQ(reply_array_length(reply, "text_diverged_bitmap_words"), 16);
}

TEST_F(DirtyRamCommands, TheUnsupportedRecordNamesTheBlockTheInstructionAndTheReason)
{
    // The opcode sits in the top six bits, so 0x11 << 26 is 0x44000000, the last_insn expected
    // below. One instruction ran before it, hence entry_insns 1 and last_pc at DIRTY_CODE + 4.
    put_code(DIRTY_CODE, {addiu(2, 0, 1), 0x11u << 26}); // a COP1 word after one instruction
    // Set before the dispatch because the record keeps the return address held on entry, reported
    // as entry_ra.
    cpu_.gpr[31] = 0x80012340u;
    ASSERT_EQ(dirty_ram_dispatch(&cpu_, DIRTY_CODE, 0), 1);
    const std::string reply = run(R"({"cmd":"dirty_ram_unsupported","id":5})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    expect_members(reply, {{"midblock", "1"},
                           {"entry", "0x80100000"},
                           {"entry_ra", "0x80012340"},
                           {"entry_insns", "1"},
                           {"last_pc", "0x80100004"},
                           {"last_insn", "0x44000000"},
                           {"reason", "primary opcode"}});
}

TEST_F(DirtyRamCommands, EmptyLogsAnswerTotalZeroAndAnEmptyList)
{
    // The instruction log filters by pc and the other two by target, so the name of the echoed
    // lower bound differs.
    const struct {
        const char *cmd, *lo_key;
    } rows[] = {{"dirty_block_log", "target_lo"}, {"dirty_flow_log", "target_lo"}, {"dirty_insn_log", "pc_lo"}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.cmd);
        const std::string reply = run(std::string("{\"cmd\":\"") + r.cmd + "\",\"id\":6,\"count\":9}");
        ASSERT_TRUE(reply_is_json(reply)) << reply;
        EXPECT_EQ(reply_value(reply, "total"), "0");
        EXPECT_EQ(reply_value(reply, "available"), "0");
        EXPECT_EQ(reply_value(reply, r.lo_key), "0x00000000");
        EXPECT_EQ(reply_array_length(reply, "entries"), 0);
        EXPECT_EQ(reply_value(reply, "emitted"), "0");
    }
}

TEST_F(DirtyRamCommands, AHeldBlockRecordIsListedOnlyInsideTheTargetWindow)
{
    DirtyRamWatch *w = dirty_ram_watch();
    // The first two values are seq and target, and 0x801FFF00 is sp. The count is one more than
    // the last seq, so seq 7 goes with 8. total reports that count, while available is 1 because
    // one record is held.
    w->block = {7, 0x80100000u, 0x80012340u, 1, 2, 3, 4, 5, 6, 7, 0x801FFF00u, 99};
    w->block_count = 8;
    std::string reply = run(R"({"cmd":"dirty_block_log","id":1,"target_lo":"0x80100000","target_hi":"0x80100004"})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    EXPECT_EQ(reply_value(reply, "total"), "8");
    EXPECT_EQ(reply_value(reply, "available"), "1");
    EXPECT_EQ(reply_array_length(reply, "entries"), 1);
    EXPECT_EQ(reply_value(reply, "seq"), "7");
    EXPECT_EQ(reply_value(reply, "sp"), "0x801FFF00");
    EXPECT_EQ(reply_value(reply, "emitted"), "1");
    // target_hi is exclusive
    reply = run(R"({"cmd":"dirty_block_log","id":1,"target_lo":"0x80000000","target_hi":"0x80100000"})");
    EXPECT_EQ(reply_array_length(reply, "entries"), 0);
    EXPECT_EQ(reply_value(reply, "emitted"), "0");
}

TEST_F(DirtyRamCommands, TheBlockLogIsWhatTheCrashReportReads)
{
    // The record is planted without running a command, which shows that dirty_ram_last_block()
    // reads the same storage. It returns the running count, 4, and copies the record out.
    dirty_ram_watch()->block = {3, 0x80100010u, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    dirty_ram_watch()->block_count = 4;
    PsxDirtyBlockRecord r;
    EXPECT_EQ(dirty_ram_last_block(&r), 4u);
    EXPECT_EQ(r.target, 0x80100010u);
}

TEST_F(DirtyRamCommands, TheInstructionLogFiltersByPcAndByAChangedS0)
{
    // The record sits at 0x80100008 with s0 equal before and after, so the rows below differ only
    // in the filter they apply.
    DirtyRamWatch *w = dirty_ram_watch();
    w->insn.seq = 0;
    w->insn.pc = 0x80100008u;
    w->insn.before_s0 = w->insn.after_s0 = 0x1234u;
    w->insn_count = 1;
    const struct {
        const char *keys;
        int listed;
    } rows[] = {
        {"", 1},
        {R"(,"pc_lo":"0x80100008","pc_hi":"0x8010000C")", 1},
        {R"(,"pc_hi":"0x80100008")", 0}, // exclusive
        {R"(,"changed_only":1)", 0},     // s0 did not change
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.keys);
        const std::string reply = run(std::string(R"({"cmd":"dirty_insn_log","id":2)") + r.keys + "}");
        ASSERT_TRUE(reply_is_json(reply)) << reply;
        EXPECT_EQ(reply_array_length(reply, "entries"), r.listed);
        EXPECT_EQ(reply_value(reply, "emitted"), std::to_string(r.listed));
    }
    // With s0 now different after the instruction, the same changed_only filter has to let the
    // record through.
    w->insn.after_s0 = 0x4321u;
    const std::string reply = run(R"({"cmd":"dirty_insn_log","id":2,"changed_only":1})");
    EXPECT_EQ(reply_value(reply, "changed_only"), "1");
    EXPECT_EQ(reply_array_length(reply, "entries"), 1);
    EXPECT_EQ(reply_value(reply, "after_s0"), "0x00004321");
}

TEST_F(DirtyRamCommands, TheBlockDumpFileWithoutAPathLandsInTheDebugFolder)
{
    const std::string reply = run(R"({"cmd":"dirty_block_dump_file","id":8})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    const fs::path file = debug_dir() / "dirty_block_log.json";
    EXPECT_EQ(reply_value(reply, "file"), file.string());
    // Here entries is a number, not a list as in the log replies; an empty log still writes a
    // valid, empty array.
    EXPECT_EQ(reply_value(reply, "entries"), "0");
    EXPECT_EQ(read_file(file), "[]\n");
}

TEST_F(DirtyRamCommands, TheInstructionDumpFileHoldsTheRecordWithoutTheTaskFields)
{
    DirtyRamWatch *w = dirty_ram_watch();
    w->insn.seq = 5;
    w->insn.pc = 0x80100008u;
    // k0 gets a value that is not zero, so its absence from the file is a matter of the format and
    // not of an empty field.
    w->insn.k0 = 0xDEADu;
    w->insn.transferred = 1;
    w->insn_count = 6;
    const std::string reply = run(R"({"cmd":"dirty_insn_dump_file","id":9,"path":"logs/insn.json"})");
    ASSERT_TRUE(reply_is_json(reply)) << reply;
    EXPECT_EQ(reply_value(reply, "entries"), "1");
    // The test never makes the logs folder, so the command has to create missing folders below the
    // debug folder.
    const std::string text = read_file(debug_dir() / "logs" / "insn.json");
    ASSERT_EQ(text.substr(0, 2), "[{");
    ASSERT_EQ(text.substr(text.size() - 3), "}]\n");
    // The file is a bare array, so it is wrapped as the member of an object for the check, with
    // its final line feed cut off.
    EXPECT_TRUE(reply_is_json("{\"a\":" + text.substr(0, text.size() - 1) + "}")) << text;
    EXPECT_EQ(reply_value(text, "seq"), "5");
    EXPECT_EQ(reply_value(text, "transferred"), "1");
    EXPECT_EQ(text.find("\"k0\""), std::string::npos);
    EXPECT_EQ(text.find("\"task_mode\""), std::string::npos);
}

TEST_F(DirtyRamCommands, DumpPathsOutsideTheDebugFolderAreRefusedAndWriteNothing)
{
    // One absolute path, one that climbs at once, and one that climbs after an ordinary name. From
    // the debug folder, a/../../dirty.json resolves to dirty.json in the state folder, the same
    // place as ../dirty.json, so one existence check below covers both.
    for (const char *path : {"/tmp/korvane_dirty_log.json", "../dirty.json", "a/../../dirty.json"}) {
        for (const char *cmd : {"dirty_block_dump_file", "dirty_insn_dump_file"}) {
            SCOPED_TRACE(std::string(cmd) + " " + path);
            const std::string reply =
                run(std::string("{\"cmd\":\"") + cmd + "\",\"id\":3,\"path\":\"" + path + "\"}");
            EXPECT_EQ(reply, std::string("{\"id\":3,\"ok\":false,\"error\":\"") +
                                 "path refused: a relative name inside the debug folder, without \\\"..\\\" and "
                                 "without symbolic links\"}\n");
        }
    }
    EXPECT_FALSE(fs::exists("/tmp/korvane_dirty_log.json"));
    EXPECT_FALSE(fs::exists(state_ / "dirty.json"));
}

TEST_F(DirtyRamCommands, AFileThatCannotBeWrittenAnswersAnErrorAndLeavesNoFile)
{
    // The folder must exist first, since it is what the file system is mounted over.
    fs::create_directories(debug_dir());
    const FullTmpfsResult r = run_on_full_tmpfs(debug_dir(), [&] {
        // One page of slack is left by nothing: the tmpfs is full.
        return run(R"({"cmd":"dirty_block_dump_file","id":7})");
    });
    // Mounting needs rights that a test machine may not give, so a failed mount skips the test.
    if (!r.mounted)
        GTEST_SKIP() << "no private mount namespace here: " << r.answer;
    // Only the start is compared, which leaves the wording of the write error open.
    EXPECT_EQ(r.answer.find("{\"id\":7,\"ok\":false,\"error\":\""), 0u) << r.answer;
    EXPECT_FALSE(fs::exists(debug_dir() / "dirty_block_log.json"));

    const FullTmpfsResult ro = run_on_read_only_dir(debug_dir(), [&] {
        return run(R"({"cmd":"dirty_insn_dump_file","id":8})");
    });
    // Fatal and not a skip: the first mount worked, so this one is expected to work too.
    ASSERT_TRUE(ro.mounted) << ro.answer;
    EXPECT_EQ(ro.answer, "{\"id\":8,\"ok\":false,\"error\":\"open failed\"}\n");
}

} // namespace
