// selfcheck_test.cpp: the determinism self-check over a fake machine whose
// state follows its pad input, digested by the real digest functions and
// resumed by a long jump at the PC it is given: settings and start-up lines,
// where a snapshot resumes, a window's verdict, fault injection, a
// divergence, a restore that drifts, aborts, the gates that keep a window
// closed, netplay, the differing-parts text, the register dump and the mash.
#include "savestate_fixture.h"

#include "debug/hooks.h"
#include "dispatch/fntrace.h"
#include "dispatch/overlay_cache.h"
#include "frontend/audio_pump.h"
#include "gpu/gte.h"
#include "state/hooks.h"
#include "state/input_diag_hooks.h"
#include "state/safe_point_hooks.h"
#include "state/selfcheck.h"
#include "state/selfcheck_internal.h"
#include "text_lines.h"

#include <csetjmp>
#include <functional>
#include <regex>

namespace {

constexpr uint32_t kCounterAt = 0x2000u; // guest frame counter in RAM
constexpr uint32_t kTraceAt = 0x3000u;   // 256 words written from pad input
constexpr uint32_t kRa = kPc + 0x40u;     // where the guest's frame function returns to
constexpr uint32_t kSp = 0x801FFF00u;
constexpr uint32_t kFrameBytes = 0x20u;   // the frame function's stack frame

const char *const kSelfcheckVariables[] = {"PSX_RB_SELFCHECK",           "PSX_RB_SELFCHECK_INTERVAL",
                                  "PSX_RB_SELFCHECK_SPAN",      "PSX_RB_SELFCHECK_FAULT",
                                  "PSX_RB_SELFCHECK_PRIME",     "PSX_RB_SELFCHECK_MASH",
                                  "PSX_RB_SELFCHECK_MASH_RATE", "PSX_RB_SELFCHECK_MASH_SEED"};

uint32_t ram_word(uint32_t at)
{
    uint32_t v;
    std::memcpy(&v, memory_get_ram_ptr() + at, 4);
    return v;
}

void set_ram_word(uint32_t at, uint32_t v)
{
    std::memcpy(memory_get_ram_ptr() + at, &v, 4);
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

} // namespace

class Selfcheck : public SavestateTest {
protected:
    void SetUp() override
    {
        SavestateTest::SetUp();
        for (const char *v : kSelfcheckVariables)
            unsetenv(v);
        saved_frames_ = s_frame_count;
        s_frame_count = 0;
        saved_idle_skip_ = g_idle_skip_enabled;
        g_idle_skip_enabled = 0;
        cpu.pc = kPc;
        cpu.gpr[31] = kRa;
        cpu.gpr[29] = kSp;
        gte_canonicalize_cpu_state(&cpu); // as a load leaves it
        show_display(true);
        fntrace_mark_game_started(&cpu);
    }
    void TearDown() override
    {
        psx_selfcheck_reset();
        overlay_loader_set_load_freeze(0);
        fntrace_reset();
        audio_pump_reset();
        for (const char *v : kSelfcheckVariables)
            unsetenv(v);
        s_frame_count = saved_frames_;
        g_idle_skip_enabled = saved_idle_skip_;
        SavestateTest::TearDown();
    }

    // Switches the self-check on with extra settings; returns its lines.
    std::string init(std::initializer_list<std::pair<const char *, const char *>> settings = {})
    {
        setenv("PSX_RB_SELFCHECK", "1", 1);
        for (const auto &s : settings)
            setenv(s.first, s.second, 1);
        testing::internal::CaptureStderr();
        psx_selfcheck_init(&cpu, kBios, kEntry);
        return testing::internal::GetCapturedStderr();
    }

    // The guest's frame function up to its safe point: its stack frame, a
    // frame counter and a trace word made from the pad it reads; the
    // transfer PC holds the safe point's resume PC, as generated code
    // leaves it for the interrupt check.
    void guest_first_half()
    {
        cpu.gpr[29] -= kFrameBytes;
        cpu.pc = kPc;
        const uint32_t n = ram_word(kCounterAt) + 1;
        set_ram_word(kCounterAt, n);
        const uint32_t buttons = (uint32_t)sio_get_pad_buttons_slot(0) & 0xFFFFu;
        set_ram_word(kTraceAt + (n % 256) * 4, n * 2654435761u ^ buttons);
        if (sabotage_ && sabotage_(resumes_, frames_since_resume_))
            set_ram_word(kTraceAt + 0x800, ram_word(kTraceAt + 0x800) + 1);
    }
    // The rest of the function after the safe point (the transfer PC is not
    // kept there), then the caller up to vblank from the return address.
    void guest_second_half()
    {
        cpu.pc = 0;
        cpu.gpr[8] = ram_word(kCounterAt);
        cpu.gpr[9] = (uint32_t)sio_get_pad_buttons_slot(0);
        if (pump_audio_) { // the SPU moves as the pump renders it, here mid-frame
            psx_cycle_count += 20000;
            sdl_audio_pump_midframe();
        }
        cpu.gpr[29] += kFrameBytes;
        guest_caller_rest();
    }
    void guest_caller_rest()
    {
        psx_cycle_count += 564480;
        frames_since_resume_++;
    }
    // The host's frame step: sampling (live, mashed or replayed), the
    // self-check's frame, the present and the load after it.
    void host_step()
    {
        host_steps_++;
        if (!psx_selfcheck_replay_input()) {
            int32_t word = 0;
            if (!psx_selfcheck_mash_override(&word))
                word = (int32_t)(0xFFFFu ^ (1u << (host_steps_ % 16)));
            sio_set_pad_state_slot(0, word);
            psx_selfcheck_note_pad(0, word, 0x80, 0x80, 0x80, 0x80, 0);
        }
        psx_selfcheck_finish_frame(hold_off_);
        s_frame_count++;
        psx_selfcheck_flush_load();
    }

    // Runs host steps until `steps` were taken; a reload long-jumps back
    // here and the guest goes on where the resumed PC says: after the safe
    // point, or in the caller at the return address (the rest of the
    // function and its epilogue skipped).
    void run(uint32_t steps)
    {
        target_ = host_steps_ + steps;
        std::jmp_buf jump;
        fake().resume_jump = &jump;
        Resume from = Resume::FrameStart;
        if (setjmp(jump) != 0) {
            resumes_++;
            frames_since_resume_ = 0;
            from = fake().resumed_pc == kPc ? Resume::AfterSafePoint
                   : fake().resumed_pc == kRa ? Resume::InCaller
                                              : Resume::Nowhere;
            if (from == Resume::Nowhere) {
                ADD_FAILURE() << "resumed at 0x" << std::hex << fake().resumed_pc << ", no code of the guest's";
                host_steps_ = target_;
            }
        }
        while (host_steps_ < target_) {
            if (from == Resume::FrameStart) {
                guest_first_half();
                psx_selfcheck_poll(&cpu, hint_);
            }
            if (from == Resume::InCaller)
                guest_caller_rest();
            else
                guest_second_half();
            from = Resume::FrameStart;
            host_step();
        }
        fake().resume_jump = nullptr;
    }
    std::string run_captured(uint32_t steps)
    {
        testing::internal::CaptureStderr();
        run(steps);
        return testing::internal::GetCapturedStderr();
    }

    uint64_t saved_frames_ = 0;
    int saved_idle_skip_ = 0;
    uint32_t host_steps_ = 0, target_ = 0;
    enum class Resume { FrameStart, AfterSafePoint, InCaller, Nowhere };
    uint32_t resumes_ = 0, frames_since_resume_ = 0;
    uint32_t hint_ = kPc; // the resume PC the core knows at the safe point
    bool pump_audio_ = false;
    int hold_off_ = 0;
    bool (*sabotage_)(uint32_t resumes, uint32_t frame) = nullptr;
};

TEST_F(Selfcheck, SettingsComeFromTheEnvironmentWithinTheirLimits)
{
    EXPECT_EQ(init(), "korvane: selfcheck enabled interval=600 span=32 fault=0 prime=1 mash=0 rate=75 "
                      "seed=12648430\n");
    EXPECT_EQ(psx_selfcheck_enabled(), 1);
    struct Case {
        const char *variable, *value, *expected;
    };
    const Case cases[] = {
        {"PSX_RB_SELFCHECK_INTERVAL", "50", "interval=120 "},
        {"PSX_RB_SELFCHECK_INTERVAL", "2000000", "interval=1000000 "},
        {"PSX_RB_SELFCHECK_SPAN", "500", "span=120 "},
        {"PSX_RB_SELFCHECK_SPAN", "2", "span=4 "},
        {"PSX_RB_SELFCHECK_PRIME", "9", "prime=4 "},
        {"PSX_RB_SELFCHECK_PRIME", "0", "prime=0 "},
        {"PSX_RB_SELFCHECK_FAULT", "1", "fault=1 "},
        {"PSX_RB_SELFCHECK_MASH", "1", "mash=1 "},
        {"PSX_RB_SELFCHECK_MASH_RATE", "0", "rate=1 "},
        {"PSX_RB_SELFCHECK_MASH_RATE", "250", "rate=100 "},
        {"PSX_RB_SELFCHECK_MASH_SEED", "0", "seed=1\n"},
        {"PSX_RB_SELFCHECK_MASH_SEED", "4294967296", "seed=4294967295\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        psx_selfcheck_reset();
        const std::string line = init({{c.variable, c.value}});
        EXPECT_NE(line.find(c.expected), std::string::npos) << line;
        unsetenv(c.variable);
    }

    for (const char *off : {"0", "", "0x1"}) {
        SCOPED_TRACE(std::string("PSX_RB_SELFCHECK=") + off);
        psx_selfcheck_reset();
        setenv("PSX_RB_SELFCHECK", off, 1);
        testing::internal::CaptureStderr();
        psx_selfcheck_init(&cpu, kBios, kEntry);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(psx_selfcheck_enabled(), 0);
    }
}

TEST_F(Selfcheck, StartUpNeedsTheHleSchedulerAndTurnsIdleSkipOff)
{
    fake().hle = 0;
    EXPECT_EQ(init(), "korvane: selfcheck disabled — requires the HLE scheduler (rewind longjmp)\n");
    EXPECT_EQ(psx_selfcheck_enabled(), 0);

    fake().hle = 1;
    g_idle_skip_enabled = 1;
    const std::string lines = init();
    EXPECT_EQ(lines.rfind("korvane: selfcheck — idle_skip forced off\nkorvane: selfcheck enabled ", 0), 0u)
        << lines;
    EXPECT_EQ(g_idle_skip_enabled, 0);
}

TEST_F(Selfcheck, ADeterministicMachinePassesItsWindowAndArmsTheNextAfterTheInterval)
{
    init();
    std::string out = run_captured(1659);
    EXPECT_NE(out.find("korvane: selfcheck win#1 snap boundary=900 pc=0x80012340 "), std::string::npos) << out;
    EXPECT_EQ(resumes_, 4u); // one warm-up and three counted replays
    EXPECT_EQ(count_of(out, "ambient-prime begin"), 1u);
    EXPECT_EQ(count_of(out, "post_load MATCH parts=-"), 2u) << out;
    EXPECT_EQ(lines_with(out, " PASS "),
              std::vector<std::string>{"korvane: selfcheck win#1 PASS warm-resim(#2vs#3) 32/32; cold(#1vs#2) "
                                       "mismatched=0/32; restore-drift 0/32 (pass=1 fail=0)"})
        << out;
    EXPECT_EQ(count_of(out, "DIVERGE"), 0u);
    EXPECT_EQ(count_of(out, "COLD"), 0u);
    EXPECT_EQ(count_of(out, "win#2"), 0u);
    EXPECT_EQ(overlay_loader_load_frozen(), 0);

    // The verdict came at boundary 932 + 4 x 32 = 1060; the next window
    // opens 600 frames on.
    out = run_captured(2);
    EXPECT_NE(out.find("korvane: selfcheck win#2 snap boundary=1660 "), std::string::npos) << out;
}

TEST_F(Selfcheck, AnInjectedFaultIsOneColdMismatchInRamAndStillPasses)
{
    init({{"PSX_RB_SELFCHECK_FAULT", "1"}});
    const std::string out = run_captured(1070);
    EXPECT_EQ(count_of(out, "korvane: selfcheck win#1 fault injected idx=16\n"), 1u) << out;
    const std::vector<std::string> cold = lines_with(out, " COLD ");
    ASSERT_EQ(cold.size(), 1u) << out;
    // Both replays stood at the frame function's safe point at that frame's end.
    EXPECT_EQ(cold[0], "korvane: selfcheck win#1 COLD idx=16 parts=ram raw_pc=80012340/80012340");
    EXPECT_NE(out.find(cold[0] + "\nkorvane: selfcheck win#1 cold idx=16 gpr_diff n=0 (none)\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("korvane: selfcheck win#1 PASS warm-resim(#2vs#3) 32/32; cold(#1vs#2) mismatched=1/32; "
                       "restore-drift 0/32 (pass=1 fail=0)\n"),
              std::string::npos)
        << out;
}

TEST_F(Selfcheck, AMachineThatGoesWrongInTheThirdReplayFails)
{
    init();
    // Resume 4 is replay #3; its eighth guest frame ends at index 7.
    sabotage_ = [](uint32_t resumes, uint32_t frame) { return resumes == 4 && frame == 7; };
    const std::string out = run_captured(1070);
    const std::vector<std::string> diverge = lines_with(out, " DIVERGE ");
    ASSERT_FALSE(diverge.empty()) << out;
    EXPECT_EQ(diverge[0].rfind("korvane: selfcheck win#1 DIVERGE idx=7 parts=ram ", 0), 0u) << diverge[0];
    EXPECT_TRUE(diverge[0].ends_with(" raw_pc=80012340/80012340")) << diverge[0];
    EXPECT_NE(out.find("korvane: selfcheck win#1 idx=7 gpr_diff n=0 (none)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("korvane: selfcheck win#1 FAIL warm-resim(#2vs#3) mismatched=25/32 first_idx=7; "
                       "cold(#1vs#2) mismatched=0/32 first_idx=0; restore-drift 0/32 (pass=0 fail=1)\n"),
              std::string::npos)
        << out;
}

// The core's knowledge at the safe point (its hint, the check PCs, the pump)
// against where the snapshot resumes: where the guest stands, as a slot
// save takes it; never the return address, never a check PC left over from
// an earlier check, never where the core calls it unsafe.
TEST_F(Selfcheck, TheSnapshotResumesWhereTheGameStands)
{
    constexpr uint32_t kStale = 0x80014000u; // a check PC of an earlier check
    struct Case {
        const char *name;
        uint32_t hint, cpu_pc, last, compiled, site, pump_pc;
        int safe;
        uint32_t snap_pc; // 0: no snapshot at this safe point
    } cases[] = {
        {"no hint: the transfer PC", 0, kPc, 0, 0, 0, 0, 1, kPc},
        {"the hint first", kPc, 0x80015000u, kStale, kStale, 0, 0, 1, kPc},
        {"the pump's safe PC before the hint", kPc, kPc, 0, 0, 2, kPc + 8, 1, kPc + 8},
        {"no hint, unusable transfer PC: not ra", 0, 0x80000080u, 0, 0, 0, 0, 1, 0},
        {"no hint: not a stale check PC", 0, 0x80000080u, kStale, kStale, 0, 0, 1, 0},
        {"unsafe", kPc, kPc, 0, 0, 0, 0, 0, 0},
        {"the kernel's low RAM", 0, 0x80000500u, 0, 0, 0, 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        psx_selfcheck_reset();
        fake().last = fake().compiled = fake().site = fake().pump_pc = 0;
        fake().safe = 1;
        init();
        run(900); // the window is open, waiting for its snapshot
        ASSERT_EQ(psx_selfcheck_defer_present(), 1);
        cpu.pc = c.cpu_pc;
        fake().last = c.last;
        fake().compiled = c.compiled;
        fake().site = c.site;
        fake().pump_pc = c.pump_pc;
        fake().safe = c.safe;
        testing::internal::CaptureStderr();
        psx_selfcheck_poll(&cpu, c.hint);
        const std::string out = testing::internal::GetCapturedStderr();
        if (c.snap_pc == 0) {
            EXPECT_EQ(out, "");
            EXPECT_EQ(psx_selfcheck_resim_active(), 0);
            continue;
        }
        char want[96];
        std::snprintf(want, sizeof want, "korvane: selfcheck win#1 snap boundary=900 pc=0x%08x ", c.snap_pc);
        EXPECT_EQ(out.rfind(want, 0), 0u) << out;
        EXPECT_EQ(out.find("(picked)") != std::string::npos, c.snap_pc != c.hint) << out;
        size_t len = 0;
        uint8_t *snap = selfcheck_snapshot(&len);
        ASSERT_NE(snap, nullptr);
        ASSERT_EQ(boot_state_prepare_buffer(snap, len, kBios, kEntry), 1);
        EXPECT_EQ(boot_state_staged_pc(), c.snap_pc);
        boot_state_discard();
    }
    fake().last = fake().compiled = fake().site = fake().pump_pc = 0;
    fake().safe = 1;
}

// As on the demo: the core has no hint and no check PC at the safe point,
// and ra is the caller's. The snapshot resumes at the transfer PC, so every
// replay runs the rest of the function and its epilogue as the recording did.
TEST_F(Selfcheck, WithoutAHintTheReplaysResumeInTheFunctionAndPass)
{
    hint_ = 0;
    init();
    const std::string out = run_captured(1070);
    EXPECT_NE(out.find("korvane: selfcheck win#1 snap boundary=900 pc=0x80012340 "), std::string::npos) << out;
    EXPECT_EQ(lines_with(out, " PASS "),
              std::vector<std::string>{"korvane: selfcheck win#1 PASS warm-resim(#2vs#3) 32/32; cold(#1vs#2) "
                                       "mismatched=0/32; restore-drift 0/32 (pass=1 fail=0)"})
        << out;
    EXPECT_EQ(cpu.gpr[29], kSp);
}

// What a load does not restore as it was, and the guest cannot see: GTE
// registers held in another form than a load leaves them (RES1 reads as 0,
// IR1 as its low 16 bits sign-extended), and the audio pump's clock, which
// alone moves the SPU. The recording and every replay start alike, so the
// window passes with no drift.
TEST_F(Selfcheck, WhatALoadDoesNotKeepLeavesNoRestoreDrift)
{
    const char *const cases[] = {"GTE registers out of their canonical forms", "the SPU rendered mid-frame"};
    for (int c = 0; c < 2; c++) {
        SCOPED_TRACE(cases[c]);
        psx_selfcheck_reset();
        cpu.gte_data[GTE_RES1] = c == 0 ? 0x1234u : 0;
        cpu.gte_data[GTE_IR1] = c == 0 ? 0x00017FFFu : 0;
        pump_audio_ = c == 1;
        spu_write(0x1F801DAAu, c == 1 ? 0x8000u : 0); // SPU on: each rendered frame moves its capture
        init();
        const std::string out = run_captured(1070);
        const std::vector<std::string> verdict = lines_with(out, " PASS ");
        ASSERT_EQ(verdict.size(), 1u) << out;
        EXPECT_NE(verdict[0].find("cold(#1vs#2) mismatched=0/32; restore-drift 0/32 (pass=1 fail=0)"),
                  std::string::npos)
            << verdict[0];
    }
    pump_audio_ = false;
}

// A first replay that leaves the recording is reported as the restore's
// drift, and the window fails even though the warm pair agrees.
TEST_F(Selfcheck, ARestoreThatDriftsFailsTheWindow)
{
    init();
    // Resume 2 is replay #1; its eighth guest frame ends at index 7.
    sabotage_ = [](uint32_t resumes, uint32_t frame) { return resumes == 2 && frame == 7; };
    const std::string out = run_captured(1070);
    EXPECT_EQ(lines_with(out, " PASS "), std::vector<std::string>{}) << out;
    EXPECT_EQ(lines_with(out, " FAIL "),
              std::vector<std::string>{"korvane: selfcheck win#1 FAIL warm-resim(#2vs#3) mismatched=0/32 first_idx=0; "
                                       "cold(#1vs#2) mismatched=25/32 first_idx=7; restore-drift 25/32 (first idx=7 "
                                       "parts=ram) (pass=0 fail=1)"})
        << out;
}

TEST_F(Selfcheck, AbortsNameTheirReasonLiftTheFreezeAndWaitAnInterval)
{
    init();
    run(900); // the window is open, waiting for its snapshot
    ASSERT_EQ(psx_selfcheck_defer_present(), 1);
    ASSERT_EQ(overlay_loader_load_frozen(), 1);
    configure();
    ASSERT_EQ(savestate_request_save(0), 1);
    std::string out = run_captured(3);
    EXPECT_EQ(lines_with(out, "aborted"),
              std::vector<std::string>{"korvane: selfcheck win#1 aborted (user savestate during record)"})
        << out;
    EXPECT_EQ(overlay_loader_load_frozen(), 0);
    EXPECT_EQ(psx_selfcheck_resim_active(), 0);
    savestate_reset();

    // No acceptable PC: the hint, the check PCs, ra and the transfer PC all
    // point at an exception vector or nowhere.
    out = run_captured(597);
    EXPECT_EQ(out.find("win#2"), std::string::npos) << out;
    out = run_captured(2);
    ASSERT_NE(out.find("korvane: selfcheck win#2 snap boundary=1501 "), std::string::npos) << out;
    // Through window 2 until window 3 waits for its snapshot.
    auto waiting_for_snapshot = [] { return psx_selfcheck_defer_present() && !psx_selfcheck_resim_active(); };
    for (int i = 0; i < 2000 && !waiting_for_snapshot(); i++)
        run(1);
    ASSERT_TRUE(waiting_for_snapshot());
    cpu.pc = 0x80000080u;
    cpu.gpr[31] = 0;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 12; i++) {
        psx_selfcheck_poll(&cpu, 0x80000000u);
        host_step();
    }
    out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "korvane: selfcheck win#3 aborted (no BB-edge save opportunity)\n");
    EXPECT_EQ(overlay_loader_load_frozen(), 0);
}

TEST_F(Selfcheck, ASnapshotTheLoaderRefusesLeavesTheMachineAsItWas)
{
    init();
    run(931); // recording, one frame short of the reload
    size_t len = 0;
    uint8_t *snap = selfcheck_snapshot(&len);
    ASSERT_NE(snap, nullptr);
    snap[0] ^= 0xFF; // the container's magic
    guest_first_half();
    guest_second_half();
    const Bytes before = snapshot_with_cpu();
    testing::internal::CaptureStderr();
    host_step(); // records the last frame, then reloads after the present
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("korvane: selfcheck win#1 aborted (snap load failed)\n"), std::string::npos) << out;
    EXPECT_EQ(snapshot_with_cpu(), before);
    EXPECT_EQ(resumes_, 0u);
    EXPECT_EQ(overlay_loader_load_frozen(), 0);
    EXPECT_EQ(psx_selfcheck_replay_input(), 0);
}

TEST_F(Selfcheck, NoWindowOpensWhileSomethingHoldsItOff)
{
    struct Gate {
        const char *name;
        std::function<void(bool)> set;
    };
    const Gate gates[] = {
        {"hold-off", [this](bool on) { hold_off_ = on; }},
        {"24-bit display", [](bool on) { gpu_write_gp1(on ? 0x08000011u : 0x08000001u); }},
        {"game not started",
         [this](bool on) {
             if (on)
                 fntrace_reset();
             else
                 fntrace_mark_game_started(&cpu);
         }},
        {"savestate pending",
         [this](bool on) {
             if (on) {
                 configure();
                 savestate_request_save(1);
             } else {
                 savestate_reset();
             }
         }},
    };
    init();
    run(899);
    for (const Gate &g : gates) {
        SCOPED_TRACE(g.name);
        g.set(true);
        run(5);
        EXPECT_EQ(psx_selfcheck_defer_present(), 0);
        g.set(false);
    }
    run(1);
    EXPECT_EQ(psx_selfcheck_defer_present(), 1);
}

TEST_F(Selfcheck, NetplaySwitchesItOffForTheRest)
{
    init();
    run(905);
    ASSERT_EQ(psx_selfcheck_resim_active(), 1);
    fake().netplay = 1;
    std::string out = run_captured(1);
    EXPECT_EQ(out, "korvane: selfcheck off (netplay active)\n");
    EXPECT_EQ(psx_selfcheck_enabled(), 0);
    EXPECT_EQ(overlay_loader_load_frozen(), 0);
    fake().netplay = 0;
    out = run_captured(700);
    EXPECT_EQ(out, "");
}

TEST_F(Selfcheck, DifferingPartsNameTheComparedDigestsInRecordOrder)
{
    uint32_t a[SELFCHECK_DIGESTS] = {}, b[SELFCHECK_DIGESTS] = {};
    char text[SELFCHECK_PARTS_TEXT];
    b[SELFCHECK_D_SIO_T] = b[SELFCHECK_D_RAM] = b[SELFCHECK_D_CPU] = 1;
    b[SELFCHECK_D_CORE] = b[SELFCHECK_D_SIO_IRQ] = 7; // never compared
    EXPECT_EQ(selfcheck_differing_parts(a, b, text), 3);
    EXPECT_STREQ(text, "cpu,ram,sioT");
    for (uint32_t &d : b)
        d = 5;
    EXPECT_EQ(selfcheck_differing_parts(a, b, text), 14);
    EXPECT_STREQ(text, "cpu,clk,tim,ram,dirty,av,aux,cd,spad,dma,sioR,sioP,sioM,sioT");
    EXPECT_EQ(selfcheck_differing_parts(a, a, text), 0);
    EXPECT_STREQ(text, "");
}

TEST_F(Selfcheck, TheRegisterDumpListsTwelveAndMarksMore)
{
    uint32_t ref[32] = {};
    auto dump = [&](int differing) {
        for (int r = 0; r < 32; r++)
            cpu.gpr[r] = r >= 1 && r <= differing ? 0x100u + (uint32_t)r : 0;
        testing::internal::CaptureStderr();
        selfcheck_print_gpr_diff("win#1 idx=3", ref, &cpu);
        return testing::internal::GetCapturedStderr();
    };
    const std::string twelve = dump(12), thirteen = dump(13);
    EXPECT_EQ(twelve.rfind("korvane: selfcheck win#1 idx=3 gpr_diff n=12 r1=00000000/00000101 r2=", 0), 0u);
    EXPECT_NE(twelve.find(" r12=00000000/0000010c\n"), std::string::npos) << twelve;
    EXPECT_EQ(thirteen, twelve.substr(0, twelve.size() - 1) + " ...\n");
    EXPECT_EQ(dump(0), "korvane: selfcheck win#1 idx=3 gpr_diff n=0 (none)\n");
}

TEST_F(Selfcheck, TheMashFollowsXorshift32WithItsHoldsAndCountsEdges)
{
    // Written from the generator's description by a separate script.
    const uint16_t expected[64] = {
        0x7F7F, 0x7F7F, 0xFCBF, 0xFCBF, 0xFCBF, 0xFCBF, 0xF9FF, 0xF9FF, 0xF9FF, 0xF9FF, 0xFFFF, 0xF77F, 0xF77F,
        0xEBF7, 0xEBF7, 0xEBF7, 0xEBF7, 0xFFFF, 0xFFFF, 0xDFFF, 0xDFFF, 0xFFFF, 0xFFFF, 0xFDFF, 0xFDFF, 0xFFFF,
        0xFFFF, 0xFFFF, 0xFEDF, 0xFEDF, 0xFEDF, 0x77FF, 0x77FF, 0x77FF, 0xFFFF, 0xFFFF, 0xFFFF, 0xDFFF, 0xDFFF,
        0x7EDF, 0x7EDF, 0x7EDF, 0xEFBF, 0xEFBF, 0xEFBF, 0xFDFF, 0xFDFF, 0xFF57, 0xFF57, 0xFF57, 0xDCFF, 0xDCFF,
        0xDCFF, 0xDCFF, 0xDF7F, 0xDF7F, 0xFFFF, 0xFFFF, 0xFFFF, 0xFCBF, 0xFCBF, 0xFCBF, 0xFCBF, 0xFFFF,
    };
    init({{"PSX_RB_SELFCHECK_MASH", "1"}});
    for (uint32_t i = 0; i < 64; i++) {
        SCOPED_TRACE(i);
        int32_t word = 0, again = 0;
        ASSERT_EQ(psx_selfcheck_mash_override(&word), 1);
        ASSERT_EQ(psx_selfcheck_mash_override(&again), 1); // one word per frame
        EXPECT_EQ(word, expected[i]);
        EXPECT_EQ(again, word);
        psx_selfcheck_finish_frame(0);
    }
    SelfcheckMash m;
    selfcheck_mash_reset(&m, 12648430u, 75);
    for (uint32_t i = 0; i < 64; i++)
        selfcheck_mash_word(&m, i);
    EXPECT_EQ(m.edges, 24u);
}

TEST_F(Selfcheck, AMashedWindowStillPassesAndReportsItsEdges)
{
    init({{"PSX_RB_SELFCHECK_MASH", "1"}});
    const std::string out = run_captured(1070);
    const std::vector<std::string> verdict = lines_with(out, " PASS ");
    ASSERT_EQ(verdict.size(), 1u) << out;
    EXPECT_TRUE(std::regex_search(verdict[0], std::regex("\\(pass=1 fail=0\\) mash_edges=[1-9][0-9]*$")))
        << verdict[0];
}
