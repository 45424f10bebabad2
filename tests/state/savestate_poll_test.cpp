// savestate_poll_test.cpp: requests and the safe-point poll: refusals, the
// choice of a resume PC, the deferral and its 2,000 ms limit, a failed save
// that keeps the slot, the status, and loads: the post-load order that ends
// in a resume, and every refused load leaving the machine byte-identical.
// A last case runs interpreted code across a slot load.
#include "savestate_fixture.h"

#include "dispatch/interp_decoded.h"
#include "dispatch/interpreter.h"
#include "mips_encode.h"
#include "tools/guest_runner.h"

#include <sys/resource.h>

#include <csignal>
#include <functional>

// Tests the request queue and the poll that serves it. Requesting a save or load queues it or
// refuses it at once; the fixture's poll() then does the work, returning 0 when the poll came back
// and 1 when the fake resume_at long-jumped out of it. Expectations are read from captured stdout,
// the fake call list, the status text and the files on disk.
class SavestatePoll : public SavestateTest {
protected:
    void SetUp() override
    {
        // The base SetUp has to run first: it resets the fakes and creates root_, which
        // configure() hands on as the saves folder.
        SavestateTest::SetUp();
        paint(11);
        cpu.pc = kPc;
        // The return address is the last resume candidate, so zero keeps it out of the choice
        // until a test sets it.
        cpu.gpr[31] = 0;
        configure();
    }

    // A slot file holding the painted machine, resuming at pc.
    Bytes make_slot(int slot, uint32_t pc, uint32_t checksum = kBios)
    {
        // The saved resume PC comes from cpu.pc, so it is swapped for the save and put back,
        // leaving the caller's machine as it was. A checksum other than kBios gives a container
        // that belongs to another BIOS.
        const uint32_t keep = cpu.pc;
        cpu.pc = pc;
        EXPECT_EQ(boot_state_save(&cpu, checksum, kEntry, slot_path(slot).c_str()), 1);
        cpu.pc = keep;
        return read_file(slot_path(slot));
    }
};

TEST_F(SavestatePoll, RequestsAreRefusedWithTheirLines)
{
    struct Case {
        const char *name;
        int netplay, host, configured, hle, slot;
        const char *save_line; // nullptr: queued
        const char *load_line;
    };
    // An empty string still means refused, since only nullptr means queued: slots 12 and -1 return
    // 0 and print nothing, while slot 11, the highest, is accepted. Without the HLE scheduler the
    // save is queued and the load alone is refused.
    const Case cases[] = {
        {"netplay host", 1, 1, 1, 1, 0, "savestate: during netplay use host Shift+F / F (synced path)\n",
         "savestate: during netplay use host Shift+F / F (synced path)\n"},
        {"netplay guest", 1, 0, 1, 1, 0, "savestate: netplay guest cannot save/load (host-only)\n",
         "savestate: netplay guest cannot save/load (host-only)\n"},
        {"unconfigured", 0, 0, 0, 1, 0, "savestate: not configured\n", "savestate: not configured\n"},
        {"slot 12", 0, 0, 1, 1, 12, "", ""},
        {"slot -1", 0, 0, 1, 1, -1, "", ""},
        {"no HLE scheduler", 0, 0, 1, 0, 3, nullptr,
         "savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load states.\n"},
        {"queued", 0, 0, 1, 1, 11, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The reset also drops the configuration, which the "unconfigured" row depends on; the
        // other rows configure again right after it.
        savestate_reset();
        if (c.configured)
            configure();
        fake().netplay = c.netplay;
        fake().host = c.host;
        fake().hle = c.hle;
        testing::internal::CaptureStdout();
        EXPECT_EQ(savestate_request_save(c.slot), c.save_line ? 0 : 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.save_line ? c.save_line : "");
        testing::internal::CaptureStdout();
        EXPECT_EQ(savestate_request_load(c.slot), c.load_line ? 0 : 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.load_line ? c.load_line : "");
        // One accepted request is enough to be pending: the row without the HLE scheduler expects
        // 1 because of its save.
        EXPECT_EQ(savestate_pending(), (c.save_line && c.load_line) ? 0 : 1);
    }
    // The session's own variants skip only the netplay refusal.
    savestate_reset();
    configure();
    fake().netplay = 1;
    // host is still 0 from the last row, so this is a netplay guest, for whom both plain requests
    // are refused above.
    EXPECT_EQ(savestate_request_save_protocol(2), 1);
    EXPECT_EQ(savestate_request_load_protocol(2), 1);
}

TEST_F(SavestatePoll, HintZeroSavesAtTheTransferPcWithTheFallbackLine)
{
    ASSERT_EQ(savestate_request_save(3), 1);
    // The operation and slot already name the queued request, while generation counts finished
    // ones: it stays 0 here and becomes 1 after the poll.
    EXPECT_EQ(status(), "\"generation\":0,\"pending\":1,\"last_ok\":0,\"last_op\":\"save\",\"last_slot\":3");
    testing::internal::CaptureStdout();
    // With hint 0 the PC is taken from cpu.pc, which SetUp left at kPc, and the fallback line is
    // printed before the SAVED line.
    EXPECT_EQ(poll(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "savestate: slot 3 resume_pc was 0 — using fallback pc=0x80012340\n"
              "savestate: SAVED slot 3 @ pc=0x80012340 -> " +
                  slot_path(3).string() + "\n");
    // The three numbers are operation, slot and result: 0 for a save (1 for a load), slot 3, and 1
    // for success.
    EXPECT_EQ(fake().calls, (std::vector<std::string>{"notify 0 3 1"}));
    EXPECT_EQ(savestate_last_save_pc(), kPc);
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(status(), "\"generation\":1,\"pending\":0,\"last_ok\":1,\"last_op\":\"save\",\"last_slot\":3");
    EXPECT_TRUE(fs::exists(thumb_path(3)));
    char reason[128];
    EXPECT_EQ(savestate_slot_compatible(3, reason, sizeof reason), 1) << reason;
}

TEST_F(SavestatePoll, CandidatesAreTriedInOrderAndOnlyTheFirstUsableCounts)
{
    struct Case {
        const char *name;
        uint32_t site, pump_pc, hint, cpu_pc, compiled, last, ra;
        int safe;
        uint32_t saved_at; // 0: deferred
    };
    // Each row disqualifies the candidates ahead of the expected one. In the third, hint
    // 0x80000080, cpu.pc 0xBFC00180 and compiled PC 0x80000000 are all passed over, so the last
    // check PC 0x80040000 is saved. In the fifth, hint 0 defers the save even though the compiled
    // PC 0x80050000 would have served with a nonzero hint, as the row before it shows.
    const Case cases[] = {
        {"pump PC first", 2, 0x80020000, 0x80030000, kPc, 0, 0, 0, 1, 0x80020000},
        {"pump PC ignored without a site", 0, 0x80020000, 0x80030000, kPc, 0, 0, 0, 1, 0x80030000},
        {"vectors and 0x80000000 skipped", 0, 0, 0x80000080, 0xBFC00180, 0x80000000, 0x80040000, 0, 1, 0x80040000},
        {"misaligned and sentinel skipped", 0, 0, 0x80030002, 0x80000048, 0x80050000, 0, 0, 1, 0x80050000},
        {"hint 0 and a PC other than the transfer PC defers", 0, 0, 0, 0x80000048, 0x80050000, 0, 0, 1, 0},
        {"return address last", 0, 0, 0x80000080, 0, 0, 0, 0x80060000, 1, 0x80060000},
        {"a PC the core calls unsafe defers", 0, 0, 0x80030000, kPc, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A deferred row leaves its save queued, so each row starts from a reset, and configure()
        // must follow because the reset clears the configuration too.
        savestate_reset();
        configure();
        fake().site = c.site;
        fake().pump_pc = c.pump_pc;
        fake().compiled = c.compiled;
        fake().last = c.last;
        // The fake safe_at ignores its argument, so this one value answers for whichever candidate
        // is asked about.
        fake().safe = c.safe;
        cpu.pc = c.cpu_pc;
        cpu.gpr[31] = c.ra;
        ASSERT_EQ(savestate_request_save(0), 1);
        testing::internal::CaptureStdout();
        poll(c.hint);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(savestate_pending(), c.saved_at ? 0 : 1) << out;
        // saved_at doubles as the expected last save PC, which reads 0 while the save is deferred.
        EXPECT_EQ(savestate_last_save_pc(), c.saved_at) << out;
        if (!c.saved_at) {
            EXPECT_NE(out.find("savestate: deferring slot 0"), std::string::npos) << out;
        }
    }
}

// The slot's earlier file survives a save that never finds a resume PC.
TEST_F(SavestatePoll, SaveWithoutAUsablePcIsDeferredThenFailsAt2000Ms)
{
    const Bytes before = make_slot(3, kPc);
    // No candidate may be usable here: cpu.pc and the compiled PC sit on the exception vector, and
    // the hint, last check PC and return address are zero.
    cpu.pc = 0x80000080u;
    cpu.gpr[31] = 0;
    fake().compiled = 0x80000080u;
    fake().now_ms = 5000;
    ASSERT_EQ(savestate_request_save(3), 1);
    ASSERT_EQ(savestate_request_load(5), 1); // waits behind the save
    const std::string fields = "(hint=0x00000000 cpu=0x80000080 compiled=0x80000080 last=0x00000000 "
                               "sticky=0x00000000 ra=0x00000000 safe=0 site=0)\n";
    testing::internal::CaptureStdout();
    poll(0);
    fake().now_ms = 5000 + 1999;
    poll(0);
    // Two polls, at 0 ms and 1,999 ms, print a single line: a save that stays deferred is not
    // announced again. No notification is sent either while it waits.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "savestate: deferring slot 3 — no safe resume PC " + fields);
    EXPECT_TRUE(fake().calls.empty());

    // The limit is inclusive: at exactly 2,000 ms the save is given up.
    fake().now_ms = 5000 + 2000;
    fake().calls.clear();
    testing::internal::CaptureStdout();
    poll(0);
    const std::string out = testing::internal::GetCapturedStdout();
    // Just the first line is compared, because the same poll goes on to the queued load and prints
    // its failure as well.
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), "savestate: SAVE FAILED slot 3 — no safe resume PC " + fields);
    ASSERT_FALSE(fake().calls.empty());
    EXPECT_EQ(fake().calls[0], "notify 0 3 0");
    EXPECT_EQ(sha256_of(read_file(slot_path(3))), sha256_of(before));
    // Taking the flag clears it, so the second call returns 0.
    EXPECT_EQ(savestate_take_save_failed(), 1);
    EXPECT_EQ(savestate_take_save_failed(), 0);
    // The load went on after the failure (slot 5 has no file).
    EXPECT_NE(out.find("savestate: LOAD FAILED slot 5 " + slot_path(5).string()), std::string::npos) << out;
    // Generation is 2 because the failed save and the failed load each count as a finished
    // operation. The load came last, so it is the one described.
    EXPECT_EQ(status(), "\"generation\":2,\"pending\":0,\"last_ok\":0,\"last_op\":\"load\",\"last_slot\":5");
}

// With no load queued behind it, the failed save remains the last operation, so its own status can
// be read.
TEST_F(SavestatePoll, SaveFailureStatusAfterTheDeferralLimit)
{
    cpu.pc = 0;
    ASSERT_EQ(savestate_request_save(3), 1);
    testing::internal::CaptureStdout();
    poll(0);
    fake().now_ms += 2000;
    poll(0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(status(), "\"generation\":1,\"pending\":0,\"last_ok\":0,\"last_op\":\"save\",\"last_slot\":3");
    EXPECT_EQ(fake().calls, (std::vector<std::string>{"notify 0 3 0"}));
}

// A save that cannot be written keeps the slot's previous container and
// thumbnail, and reports SAVE FAILED.
TEST_F(SavestatePoll, FailedSaveKeepsThePreviousContainerAndThumbnail)
{
    const Bytes before = make_slot(4, kPc);
    // The thumbnail is captured before the repaint, so one taken from the new picture and written
    // over it would differ from these bytes.
    ASSERT_EQ(savestate_capture_thumb(4), 1);
    const Bytes thumb = read_file(thumb_path(4));
    paint(12); // a different machine: a bigger file than the limit allows
    cpu.pc = kPc;
    ASSERT_EQ(savestate_request_save(4), 1);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error that the save can report.
    void (*old)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = saved;
    // Lowering just the soft limit, here to 64 KiB, leaves the hard limit alone, so the old value
    // can be set again without privileges.
    lim.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &lim);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The hint is usable, so a PC is chosen and the failure comes from the write; that is why the
    // line names the PC instead of the missing resume PC.
    poll(kPc);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // The limit covers the whole process, so it is lifted before the checks and before later tests
    // write files.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old);

    EXPECT_EQ(out, "savestate: SAVE FAILED slot 4 @ pc=0x80012340 -> " + slot_path(4).string() + "\n");
    EXPECT_EQ(read_file(slot_path(4)), before);
    EXPECT_EQ(read_file(thumb_path(4)), thumb);
    // A PC that was chosen but not written to a file does not count as the last save PC.
    EXPECT_EQ(savestate_last_save_pc(), 0u);
    EXPECT_EQ(fake().calls, (std::vector<std::string>{"notify 0 4 0"}));
}

TEST_F(SavestatePoll, GoodSlotLoadsAndResumesAfterThePostLoadCallsInOrder)
{
    paint(21);
    cpu.pc = 0x80024680u;
    // Taken with the same paint and PC that the slot is saved with, so it is what the machine must
    // equal after the load.
    const Bytes expected_machine = save_raw();
    make_slot(6, 0x80024680u);
    paint(22); // the running game is something else
    ASSERT_EQ(savestate_request_load(6), 1);
    testing::internal::CaptureStdout();
    uint32_t resumed = 0;
    ASSERT_EQ(poll(0, &resumed), 1) << "a good load does not return from the poll";
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(resumed, 0x80024680u);
    // resume_at has to come last: it does not return, so a call placed after it would never run.
    // The success notification is therefore sent before the guest resumes.
    EXPECT_EQ(fake().calls, (std::vector<std::string>{"cycles_resync", "interrupts_resync", "cdrom_accelerate",
                                                       "frontend_loaded", "notify 1 6 1", "resume_at"}));
    EXPECT_NE(out.find("savestate: LOADED slot 6 -> resuming pc=0x80024680 (boot="), std::string::npos) << out;
    EXPECT_EQ(save_raw(), expected_machine);
    EXPECT_EQ(savestate_take_load_completed(), 1);
    EXPECT_EQ(status(), "\"generation\":1,\"pending\":0,\"last_ok\":1,\"last_op\":\"load\",\"last_slot\":6");
}

// Every refused load leaves the running machine exactly as it was.
TEST_F(SavestatePoll, RefusedLoadsLeaveTheMachineByteIdentical)
{
    struct Case {
        const char *name;
        std::function<void()> make;
        std::string line;
    };
    const std::string path = slot_path(2).string();
    // The rows share slot 2 and run in order, each rewriting or removing the file the one before
    // left. The last two containers are readable but hold a resume PC that cannot be used, hence
    // their different message.
    const Case cases[] = {
        {"another BIOS", [&] { make_slot(2, kPc, kBios ^ 0x100); }, "savestate: LOAD FAILED slot 2 " + path + "\n"},
        {"truncated",
         [&] {
             Bytes b = make_slot(2, kPc);
             b.resize(b.size() / 2);
             write_file(path, b);
         },
         "savestate: LOAD FAILED slot 2 " + path + "\n"},
        {"no file", [&] { fs::remove(path); }, "savestate: LOAD FAILED slot 2 " + path + "\n"},
        {"resumes in the exception vector", [&] { make_slot(2, 0x80000080u); },
         "savestate: LOAD FAILED slot 2 — resume pc=0x80000080 (null/undispatchable)\n"},
        {"resumes at 0", [&] { make_slot(2, 0); }, "savestate: LOAD FAILED slot 2 — resume pc=0x00000000 (null/undispatchable)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        paint(31);
        cpu.pc = kPc;
        // The reference is taken once make() and the repaint have finished changing the machine,
        // so a difference afterwards comes from the request or the poll.
        const Bytes before = snapshot_with_cpu();
        fake().calls.clear();
        ASSERT_EQ(savestate_request_load(2), 1);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(poll(kPc), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        testing::internal::GetCapturedStderr();
        // The failure notification stands alone: none of the resync calls or the resume that
        // follow a good load may appear.
        EXPECT_EQ(fake().calls, (std::vector<std::string>{"notify 1 2 0"}));
        EXPECT_EQ(snapshot_with_cpu(), before);
        // Taking the flag also clears it for the next row.
        EXPECT_EQ(savestate_take_load_failed(), 1);
    }
}

TEST_F(SavestatePoll, ContainerBlobLoadsAheadOfTheSlotAndIsRefusedWhole)
{
    paint(41);
    cpu.pc = 0x80031000u;
    const Bytes blob = save_compressed();
    paint(42);
    cpu.pc = kPc;
    // A blob goes through the same poll and resume as a slot file, and its success line reports
    // slot 0.
    ASSERT_EQ(savestate_request_load_blob_protocol(blob.data(), blob.size()), 1);
    testing::internal::CaptureStdout();
    uint32_t resumed = 0;
    ASSERT_EQ(poll(0, &resumed), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("savestate: LOADED slot 0 -> resuming pc=0x80031000"),
              std::string::npos);
    EXPECT_EQ(resumed, 0x80031000u);

    // A blob from another entry point is refused; the machine stays.
    Bytes other = blob;
    // The word at byte 12 of the container is the entry point; changing it alone makes the blob
    // belong to another program.
    put_u32(other, 12, kEntry + 4);
    ASSERT_EQ(savestate_request_load_blob_protocol(other.data(), other.size()), 1);
    const Bytes before = snapshot_with_cpu();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(poll(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "savestate: LOAD FAILED blob (" + std::to_string(other.size()) + " bytes, entry=80010000)\n");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(snapshot_with_cpu(), before);

    // The reset removes the configuration, so the same blob that loaded above is now refused at
    // the request, before a poll.
    savestate_reset();
    testing::internal::CaptureStdout();
    EXPECT_EQ(savestate_request_load_blob_protocol(blob.data(), blob.size()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "savestate: load_blob — not configured\n");
}

// Code a game ran before, replaced in RAM by a slot load, is not run from
// the interpreter's decoded blocks afterwards: the load drops them.
TEST_F(SavestatePoll, InterpretedCodeAfterASlotLoadIsTheLoadedCode)
{
    using namespace mips;
    constexpr uint32_t code = 0x80100000u;
    savestate_set_services(nullptr);
    // The other entries stay null, so the post-load steps are not replaced by the recording fakes,
    // which would do no real work. resume_at must still be the fake one, as poll() relies on its
    // long jump.
    SavestateServices resume_only{};
    resume_only.resume_at = table_.resume_at;
    resume_only.notify = table_.notify; // the real one would leave an on-screen message
    savestate_set_services(&resume_only);
    interp_decoded_reset();

    GuestExe exe;
    exe.entry = exe.load_address = code;
    exe.stack = 0x801FFF00u;
    // The program puts 1 in register 5 and jumps to address 0, which ends the run as JumpToZero;
    // the NOP fills the jump's delay slot.
    const uint32_t first[] = {addiu(5, 0, 1), jr(0), NOP};
    exe.text.assign(reinterpret_cast<const uint8_t *>(first), reinterpret_cast<const uint8_t *>(first) + sizeof first);
    guest_exe_load(cpu, exe);
    memory_install_accessors(&cpu);

    // The slot: the same machine with other code at the same PC.
    const uint32_t second = addiu(5, 0, 2);
    // The mask turns the guest address into a RAM offset: 0x80100000 becomes 0x100000.
    uint8_t *ram = memory_get_ram_ptr() + (code & 0x1FFFFFu);
    std::memcpy(ram, &second, 4);
    cpu.pc = code;
    ASSERT_EQ(boot_state_save(&cpu, kBios, kEntry, slot_path(0).c_str()), 1);
    // The first instruction goes back before anything runs, so the blocks decoded below come from
    // the old code while the slot holds the new.
    std::memcpy(ram, &first[0], 4);

    ASSERT_EQ(guest_run(cpu, code, 1000).stop, GuestStop::JumpToZero);
    ASSERT_EQ(cpu.gpr[5], 1u);
    InterpDecodedStats before;
    interp_decoded_stats(&before);
    // Without a live block there would be nothing stale to drop, and the final check would pass
    // without proving anything.
    ASSERT_GT(before.live_blocks, 0u);

    ASSERT_EQ(savestate_request_load(0), 1);
    testing::internal::CaptureStdout();
    uint32_t resumed = 0;
    ASSERT_EQ(poll(0, &resumed), 1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(resumed, code);
    InterpDecodedStats after;
    interp_decoded_stats(&after);
    EXPECT_GT(after.drops, before.drops);
    // Running the same PC again must decode the loaded word; a block kept from the first run would
    // put 1 in register 5.
    ASSERT_EQ(guest_run(cpu, resumed, 1000).stop, GuestStop::JumpToZero);
    EXPECT_EQ(cpu.gpr[5], 2u) << "the block decoded before the load ran";
}
