// Lockstep record and replay: the shadow service's record limit, replay
// mismatches of every kind, the suppression counter, and function lockstep
// comparing a recorded run against the interpreter.
#include "core/lockstep.h"
#include "core/memory.h"
#include "machine_fixture.h"

#include <string>

namespace {

// Checks that guest bus accesses can be recorded into a trace and replayed against it, first by
// hand and then by the interpreter. The shadow tests record some accesses, repeat them with or
// without a deviation, and read back the first mismatch and the cursor. The lockstep tests open a
// frame window, let translated_increment stand for translated code, and read the verdict from the
// JSON report. All of them share one trace and the global g_ls_mode, so a recording has to be
// ended or aborted before another can begin.
constexpr uint32_t kData = 0x80040000u;
constexpr uint32_t kFunc = 0x80030000u;
// Lies past the 20 bytes of kIncrement, so returning always leaves the function body.
constexpr uint32_t kReturn = 0x80030100u;

// lw t0, 0(a0); addiu t0, t0, 1; sw t0, 0(a0); jr ra; nop
constexpr uint32_t kIncrement[] = {0x8C880000u, 0x25080001u, 0xAC880000u, 0x03E00008u, 0};

class LockstepTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        ls_reset();
        // Has to follow MachineTest::SetUp, which overwrites cpu with a fresh CPUState.
        memory_install_accessors(&cpu);
        for (uint32_t i = 0; i < 5; i++)
            poke(kFunc + 4 * i, kIncrement[i]);
        // 41 is 0x29, so a correct increment stores 0x2A; the JSON checks below look for these
        // values.
        poke(kData, 41);
    }
    void TearDown() override
    {
        ls_reset();
        MachineTest::TearDown();
    }

    static std::string func_json()
    {
        static char buf[4096];
        ls_get_func_json(buf, sizeof buf);
        // Returned as a std::string, so the text is copied out before the next call reuses the
        // static buffer.
        return buf;
    }

    // What translated code for kIncrement would do, through the hooked bus.
    void translated_increment(uint32_t stored_delta)
    {
        uint32_t v = psx_read_word(cpu.gpr[4]);
        // Always the right result for t0, whatever stored_delta is, so a wrong delta shows up only
        // in the store.
        cpu.gpr[8] = v + 1;
        psx_write_word(cpu.gpr[4], v + stored_delta);
        cpu.pc = cpu.gpr[31];
    }

    // The out-parameters of ls_shadow_replay_end; kind holds a PSX_LS_MISMATCH value and cursor
    // counts the trace entries matched up.
    struct ShadowEnd {
        int ok;
        uint32_t cursor, kind, pc, address, expected, actual;
    };
    static ShadowEnd replay_end()
    {
        ShadowEnd e{};
        e.ok = ls_shadow_replay_end(&e.cursor, &e.kind, &e.pc, &e.address, &e.expected, &e.actual);
        return e;
    }
};

TEST_F(LockstepTest, ARecordPastTheTraceFailsAndTheReplayRefuses)
{
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    EXPECT_EQ(ls_shadow_record_begin(), 0) << "one owner at a time";
    // One access more than the trace holds, cycling through 256 words from kData.
    for (uint32_t i = 0; i < PSX_LS_TRACE_ENTRIES + 1; i++)
        psx_read_word(kData + 4 * (i & 0xFF));
    uint32_t length = 0;
    // Starts at 1 so that the 0 expected below proves the call wrote it.
    int exception_seen = 1;
    EXPECT_EQ(ls_shadow_record_end(&length, &exception_seen), 0);
    // The length stops at the capacity; only the return value tells that an access was lost.
    EXPECT_EQ(length, PSX_LS_TRACE_ENTRIES);
    EXPECT_EQ(exception_seen, 0);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);
    EXPECT_EQ(g_ls_mode, PSX_LS_MODE_OFF);
}

TEST_F(LockstepTest, AReplayAnswersReadsFromTheTraceAndDropsStores)
{
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    EXPECT_EQ(psx_read_word(kData), 41u);
    psx_write_word(kData + 4, 7);
    uint32_t length = 0;
    ASSERT_EQ(ls_shadow_record_end(&length, nullptr), 1);
    EXPECT_EQ(length, 2u);

    // RAM is changed after the recording ended, so a replay that read RAM would return 99 and not
    // 41.
    poke(kData, 99);
    poke(kData + 4, 0);
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    EXPECT_EQ(g_ls_replay_active, 1);
    EXPECT_EQ(psx_read_word(kData), 41u) << "the recorded value, not RAM's";
    psx_write_word(kData + 4, 7);
    ShadowEnd e = replay_end();
    EXPECT_EQ(e.ok, 1);
    EXPECT_EQ(e.cursor, 2u);
    EXPECT_EQ(g_ls_replay_active, 0);
    // The replay has ended, so this read goes to RAM again and finds the 0 poked above.
    EXPECT_EQ(ram(kData + 4), 0u) << "the replayed store never reached RAM";
}

TEST_F(LockstepTest, ReplayMismatchesAreKeptFirstOnly)
{
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    psx_write_word(kData, 1);
    psx_read_word(kData + 8);
    psx_read_word(kData + 12);
    // Ending a replay keeps the trace, so this one recording serves all five replays below.
    ASSERT_EQ(ls_shadow_record_end(nullptr, nullptr), 1);

    // Another value: kind 3, and the cursor still advances.
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    psx_write_word(kData, 2);
    EXPECT_EQ(psx_read_word(kData + 8), 0u + ram(kData + 8)) << "the trace still lines up";
    psx_read_half(kData + 12); // another size: a read mismatch, but not the first
    ShadowEnd e = replay_end();
    EXPECT_EQ(e.ok, 0);
    EXPECT_EQ(e.kind, (uint32_t)PSX_LS_MISMATCH_VALUE);
    EXPECT_EQ(e.address, kData);
    // The replaying side is the reference: expected is the 2 it wrote, actual the 1 in the trace.
    EXPECT_EQ(e.expected, 2u);
    EXPECT_EQ(e.actual, 1u);
    // The wrong value and the matching read each moved the cursor; an access of the wrong size
    // does not.
    EXPECT_EQ(e.cursor, 2u);

    // A read of another size: kind 1, answered 0, cursor left.
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    psx_write_word(kData, 1);
    EXPECT_EQ(psx_read_half(kData + 8), 0u);
    e = replay_end();
    EXPECT_EQ(e.kind, (uint32_t)PSX_LS_MISMATCH_READ);
    EXPECT_EQ(e.cursor, 1u);

    // A store where the trace has a read: kind 2.
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    psx_write_word(kData, 1);
    psx_write_word(kData + 8, 5);
    e = replay_end();
    EXPECT_EQ(e.kind, (uint32_t)PSX_LS_MISMATCH_WRITE);
    // For this kind the two fields carry addresses, not values. They are equal here because only
    // the direction differs.
    EXPECT_EQ(e.expected, kData + 8);
    EXPECT_EQ(e.actual, kData + 8);

    // Fewer accesses than recorded: a failure with no mismatch kind.
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    psx_write_word(kData, 1);
    e = replay_end();
    // A short replay shows in the return value alone, so a caller cannot rely on kind to detect
    // failure.
    EXPECT_EQ(e.ok, 0);
    EXPECT_EQ(e.kind, (uint32_t)PSX_LS_MISMATCH_NONE);
    EXPECT_EQ(e.cursor, 1u);

    // More accesses than recorded: the replay ran past the trace.
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    psx_write_word(kData, 1);
    psx_read_word(kData + 8);
    psx_read_word(kData + 12);
    // With the trace used up a read answers 0 and the cursor stays at its end, 3.
    EXPECT_EQ(psx_read_word(kData + 16), 0u);
    e = replay_end();
    EXPECT_EQ(e.ok, 0);
    EXPECT_EQ(e.cursor, 3u);
}

TEST_F(LockstepTest, SuppressionNestsAndNeverGoesBelowZero)
{
    // An end without a begin must leave the unsigned counter at 0; wrapping round would suppress
    // every later record.
    ls_suppress_end();
    EXPECT_EQ(g_ls_suppress_record, 0u);
    ls_suppress_begin();
    ls_suppress_begin();
    // Recording may begin while suppressed. The three reads below happen with the counter at 2, 1
    // and 0.
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    psx_read_word(kData);
    ls_suppress_end();
    psx_read_word(kData);
    ls_suppress_end();
    psx_read_word(kData);
    uint32_t length = 0;
    ls_shadow_record_end(&length, nullptr);
    EXPECT_EQ(length, 1u) << "only the access made with the counter at 0";
}

TEST_F(LockstepTest, AnExceptionDuringAShadowRecordIsReported)
{
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    ls_note_exception_entry();
    int seen = 0;
    ls_shadow_record_end(nullptr, &seen);
    EXPECT_EQ(seen, 1);
    // Aborting gives up the trace, so the next begin succeeds.
    ls_shadow_abort();
    EXPECT_EQ(ls_shadow_record_begin(), 1);
    ls_shadow_abort();
    EXPECT_EQ(g_ls_mode, PSX_LS_MODE_OFF);
}

TEST_F(LockstepTest, OnlyCallsIntoGameCodeAreFunctionCandidates)
{
    ls_func_set_window(0, 100);
    // This address is not a candidate, so its enter and exit leave the counters alone.
    ls_func_enter(0x80008000u, &cpu);
    ls_func_exit(0x80008000u, &cpu, 1);
    EXPECT_NE(func_json().find("\"skipped_unhandled\":0,"), std::string::npos) << func_json();
    // A candidate takes the trace on entry, but with no ls_at_leader call nothing is recorded, and
    // the exit counts it as unhandled.
    ls_func_enter(kFunc, &cpu);
    EXPECT_EQ(ls_shadow_record_begin(), 0) << "function lockstep holds the trace";
    ls_func_exit(kFunc, &cpu, 1);
    EXPECT_NE(func_json().find("\"skipped_unhandled\":1,"), std::string::npos) << "never recorded";
    ls_func_set_window(5, 100);
    ls_func_enter(kFunc, &cpu);
    EXPECT_NE(func_json().find("\"skipped_disabled\":1,"), std::string::npos) << "frame 0 is outside";
}

TEST_F(LockstepTest, FunctionLockstepMatchesTheInterpreterOrReportsTheWrite)
{
    struct Case {
        uint32_t stored_delta;
        const char *found;
    };
    const Case cases[] = {
        {1, "{\"found\":0,\"kind\":\"none\""},
        {2, "{\"found\":1,\"kind\":\"write-val\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored_delta);
        // Clears the counters, so segments_checked is 1 in both cases; the window is set after it
        // for the same reason of starting clean.
        ls_reset();
        poke(kData, 41);
        ls_func_set_window(0, 100);
        cpu.gpr[4] = kData;
        cpu.gpr[31] = kReturn;
        ls_func_enter(kFunc, &cpu);
        // Recording starts at the leader, not at ls_func_enter. The physical address 0x00030000 is
        // accepted here, and the register test below passes the KSEG0 one.
        ls_at_leader(kFunc & 0x1FFFFFFFu, &cpu, 0);
        EXPECT_EQ(g_ls_mode, PSX_LS_MODE_RECORD);
        translated_increment(c.stored_delta);
        // The exit ends the recording and has the interpreter run the function against the trace.
        ls_func_exit(kFunc, &cpu, 1);
        EXPECT_EQ(g_ls_mode, PSX_LS_MODE_OFF);
        std::string json = func_json();
        // A search with rfind limited to position 0 is a prefix test, so the report has to open
        // with this text.
        EXPECT_EQ(json.rfind(c.found, 0), 0u) << json;
        EXPECT_NE(json.find("\"segments_checked\":1,"), std::string::npos) << json;
        EXPECT_NE(json.find("\"trace_ops\":2,\"replay_ops\":2"), std::string::npos) << json;
        // With a delta of 2 RAM keeps the translated 43; the interpreter's 42 is compared but not
        // stored.
        EXPECT_EQ(ram(kData), 41u + c.stored_delta) << "the replay left RAM alone";
        if (c.stored_delta != 1) {
            EXPECT_NE(json.find("\"interp_expected\":\"0x0000002A\",\"compiled_actual\":\"0x0000002B\""),
                      std::string::npos)
                << json;
            // The digit after R or W is the width in bytes: a word read of 0x29, then a word store
            // of 0x2B.
            EXPECT_NE(json.find("\"trace\":[\"R4:80040000=00000029\",\"W4:80040000=0000002B\"]}"),
                      std::string::npos)
                << json;
        }
    }
}

TEST_F(LockstepTest, ARegisterTheTranslatedRunGotWrongIsNamed)
{
    ls_func_set_window(0, 100);
    cpu.gpr[4] = kData;
    cpu.gpr[31] = kReturn;
    ls_func_enter(kFunc, &cpu);
    ls_at_leader(kFunc, &cpu, 0);
    // The store is correct, so the memory traces agree and only the final register comparison can
    // fail.
    translated_increment(1);
    cpu.gpr[8] = 0x1234; // t0 wrong
    ls_func_exit(kFunc, &cpu, 1);
    std::string json = func_json();
    EXPECT_EQ(json.rfind("{\"found\":1,\"kind\":\"gpr\"", 0), 0u) << json;
    EXPECT_NE(json.find("\"reg\":8,"), std::string::npos) << json;
}

TEST_F(LockstepTest, BlockLockstepComparesEachBlockUpToTheNextLeader)
{
    ls_set_window(0, 100);
    cpu.gpr[4] = kData;
    cpu.gpr[31] = kReturn;
    // Block lockstep needs no function entry: a leader inside the window starts the recording by
    // itself.
    ls_at_leader(kFunc, &cpu, 0);
    EXPECT_EQ(g_ls_mode, PSX_LS_MODE_RECORD);
    translated_increment(1);
    ls_at_leader(kReturn, &cpu, 0); // closes the block: a clean match
    char buf[2048];
    ls_get_diverge_json(buf, sizeof buf);
    EXPECT_EQ(std::string(buf).rfind("{\"found\":0,", 0), 0u) << buf;
    EXPECT_NE(std::string(buf).find("\"blocks_checked\":1,"), std::string::npos) << buf;
    ls_at_leader(0x80000000u, &cpu, 0); // a leader below game code opens nothing
    EXPECT_EQ(g_ls_mode, PSX_LS_MODE_OFF);
}

TEST_F(LockstepTest, ReportsStopTheTraceBeforeTheBufferEnds)
{
    char small[300];
    int n = ls_get_func_json(small, sizeof small);
    EXPECT_EQ((size_t)n, std::string(small).size()) << "the length in the buffer, not the length wanted";
    // The report is longer than the buffer, so it fills all 299 characters before the terminator.
    EXPECT_EQ((size_t)n, sizeof small - 1);
}

} // namespace
