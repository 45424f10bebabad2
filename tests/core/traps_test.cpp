// Guest traps and unknown dispatch targets: the trampoline patterns, the
// fail-fast switch, the fatal reports with their crash file, and the bail
// ledger.
#include "core/memory.h"
#include "core/scheduler.h"
#include "core/traps.h"
#include "dispatch/exception_dispatch_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Holds the CPU state and the scratch directory that the trap tests share. The fatal paths run
// inside EXPECT_EXIT, that is in a child process. The child exits with its changes to cpu, while
// the crash file it wrote stays on disk for the parent to read.
class TrapsTest : public ::testing::Test {
protected:
    // Reports are written to the current directory: each test gets its own,
    // so tests running side by side never see each other's crash file.
    void SetUp() override
    {
        psx_traps_reset_switches();
        cpu = CPUState{};
        // The fixture object is new for each test, so the accessors have to be pointed at this
        // test's cpu before put() or a dispatch touches guest memory.
        memory_install_accessors(&cpu);
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/korvane_traps_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The working directory belongs to the whole process and is inherited by the death-test
        // child, which is how crash_file() finds the report under the same relative name.
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override
    {
        // The variable is removed before the switches are reset, so a value set by one test does
        // not reach the next.
        unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
        psx_traps_reset_switches();
        // Leave the directory before it is deleted, or the process would be left standing in a
        // directory that is gone.
        ASSERT_EQ(chdir("/"), 0);
        // The fatal paths also leave their run report and freeze dump here.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        EXPECT_FALSE(ec) << ec.message();
    }
    // Stores the words at consecutive addresses, four bytes apart, through the guest write path.
    static void put(uint32_t address, std::vector<uint32_t> words)
    {
        for (uint32_t w : words) {
            psx_write_word(address, w);
            address += 4;
        }
    }
    // Returns the whole report, or an empty string when no file could be opened, so a missing
    // report shows up as a failed comparison.
    static std::string crash_file()
    {
        std::ifstream f(PSX_CRASH_FILE);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    CPUState cpu{};
    std::string dir;
};

constexpr uint32_t kAt = 0x80020000;

struct TrampolineCase {
    const char *name;
    std::vector<uint32_t> words;
    uint32_t expected_pc;
};

TEST_F(TrapsTest, KnownTrampolinesContinueAtTheirTarget)
{
    // The immediates are chosen to tell sign extension from zero extension. With addiu, 0x80010000
    // - 16 gives 0x8000FFF0. With ori, 0x80040000 | 0x8010 gives 0x80048010, where a sign-extended
    // add would give 0x80038010. For j, the word index 0x12340 >> 2 is shifted back and joined to
    // the top four bits of the current address, giving 0x80012340.
    const TrampolineCase cases[] = {
        {"j", {0x08000000u | (0x00012340u >> 2), 0}, 0x80012340},
        {"jr t1", {0x01200008u, 0}, 0x80030000},
        {"addiu t0, zero, 0xff0; jr t0; addiu v0, zero, 5", {0x24080FF0u, 0x01000008u, 0x24020005u}, 0x00000FF0},
        {"lui at, 0x8001; addiu at, at, -16; jr at", {0x3C018001u, 0x2421FFF0u, 0x00200008u}, 0x8000FFF0},
        {"lui t0, 0x8004; ori t0, t0, 0x8010; jr t0", {0x3C088004u, 0x35088010u, 0x01000008u}, 0x80048010},
        {"jump table",
         {0x3C088005u, 0x25080100u, 0x00044880u, 0x01094021u, 0x8D080000u, 0x01000008u},
         0x80060000},
        {"jump table, nop before jr",
         {0x3C088005u, 0x25080100u, 0x00044880u, 0x01094021u, 0x8D080000u, 0x00000000u, 0x01000008u},
         0x80060000},
    };
    for (const TrampolineCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Eight filler words cover the longest pattern, which has seven, so nothing of the
        // previous case remains behind a shorter one.
        put(kAt, std::vector<uint32_t>(8, 0x12345678u));
        put(kAt, c.words);
        put(0x80050100, {0, 0, 0x80060000u}); // the jump table, a0 = 2 picks the third
        // Register 9 is t1, the target of the jr t1 case. The table patterns use t1 as scratch for
        // a0 * 4, so it is set again on each pass. With a0 = 2 the load address is 0x80050100 + 8.
        cpu.gpr[9] = 0x80030000;
        cpu.gpr[4] = 2;
        cpu.gpr[2] = 0;
        // A marker that is no case's expected target, so a call that leaves pc alone fails the
        // check.
        cpu.pc = 0xDEAD;
        psx_unknown_dispatch(&cpu, kAt, kAt & 0x1FFFFFFF);
        EXPECT_EQ(cpu.pc, c.expected_pc);
    }
    EXPECT_EQ(cpu.gpr[2], 0u); // only the constant-load case runs its delay slot
}

TEST_F(TrapsTest, ConstantLoadTrampolineRunsItsDelaySlot)
{
    // The third word sits in the delay slot of jr t0. MIPS executes it before the target is
    // reached, so v0 must already hold 5 when the dispatch returns.
    put(kAt, {0x24080FF0u, 0x01000008u, 0x24020005u});
    psx_unknown_dispatch(&cpu, kAt, kAt & 0x1FFFFFFF);
    EXPECT_EQ(cpu.gpr[2], 5u);
}

TEST_F(TrapsTest, ZeroAndTheE10StubEndWithTransferPcZero)
{
    // The marker proves that the zero is written by the call and is not left from SetUp.
    cpu.pc = 0xDEAD;
    psx_unknown_dispatch(&cpu, 0, 0);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 4u);
    cpu.pc = 0xDEAD;
    psx_unknown_dispatch(&cpu, 0x80000E10, 0xE10);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(TrapsTest, SentinelOutsideAHandlerTakesThePendingAsynchronousReturn)
{
    // The pending return address is handed over in this global. Dispatching the sentinel address
    // must continue there and add one to the asynchronous count.
    g_async_rfe_resume_pc = 0x80012000;
    psx_unknown_dispatch(&cpu, 0x80000048, 0x48);
    EXPECT_EQ(cpu.pc, 0x80012000u);
    EXPECT_EQ(psx_unknown_sentinel_async_count(), 1u);
    // The global outlives the fixture, so it is cleared by hand for the tests that follow.
    g_async_rfe_resume_pc = 0;
}

TEST_F(TrapsTest, UnresolvedTargetContinuesWhenFailFastIsOff)
{
    setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
    // This word matches none of the trampoline patterns, so the dispatch reaches the unresolved
    // path. With the switch at 0 that path returns with pc 0 and reason 4.
    put(kAt, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
    cpu.pc = 0xDEAD;
    psx_unknown_dispatch(&cpu, kAt, kAt & 0x1FFFFFFF);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 4u);
}

TEST_F(TrapsTest, UnresolvedTargetIsFatalByDefault)
{
    put(kAt, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
    EXPECT_EXIT(psx_unknown_dispatch(&cpu, kAt, kAt & 0x1FFFFFFF), ::testing::ExitedWithCode(1),
                "FAIL-FAST unknown dispatch: addr=0x80020000 phys=0x00020000");
    // rfind with position 0 can match at the start alone, so this checks that the report opens the
    // file.
    EXPECT_EQ(crash_file().rfind("FAIL-FAST unknown dispatch: addr=0x80020000", 0), 0u);
}

// Acceptance: a misaligned target ends the program with exit 1 and the crash
// file opens with the report, whatever the fail-fast switch says.
TEST_F(TrapsTest, MisalignedTargetAlwaysStopsWithItsReport)
{
    setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
    psx_write_word(0x80040000, 0x80020002); // found by the RAM scan
    EXPECT_EXIT(psx_unknown_dispatch(&cpu, 0x80020002, 0x00020002), ::testing::ExitedWithCode(1),
                "DISPATCH FATAL: misaligned target 0x80020002");
    std::string report = crash_file();
    EXPECT_EQ(report.rfind("DISPATCH FATAL: misaligned target 0x80020002\n  aligned form: 0x80020000\n", 0), 0u);
    // The scan compares full words: the planted 0x80020002 is listed under the misaligned address
    // and not under its aligned form, which is the target with its two low bits cleared.
    EXPECT_NE(report.find("RAM scan for 0x80020002:\n    RAM[0x80040000] = 0x80020002\n"), std::string::npos);
    EXPECT_NE(report.find("RAM scan for 0x80020000:\n    (not found in 2MB PSX RAM)\n"), std::string::npos);
}

TEST_F(TrapsTest, BreakOverflowAndAddressErrorStopWithTheirLines)
{
    // Each call ends its own child, so the parent carries on to the next one. The break code is
    // printed with five hex digits.
    EXPECT_EXIT(psx_break(&cpu, 7, 0x80010000), ::testing::ExitedWithCode(1), "BREAK @ PC=0x80010000, code=0x00007");
    EXPECT_EQ(crash_file(), "BREAK @ PC=0x80010000, code=0x00007\n");
    // The overflow trap takes no address argument, so the line reports cpu.pc.
    cpu.pc = 0x80011110;
    EXPECT_EXIT(psx_arith_overflow(&cpu), ::testing::ExitedWithCode(1), "OVERFLOW @ PC=0x80011110");
    cpu.gpr[31] = 0x80012345;
    EXPECT_EXIT(psx_unaligned_access(&cpu, 0x80010001, 0x80011000), ::testing::ExitedWithCode(1),
                "ADEL: addr=0x80010001 PC=0x80011000 ra=0x80012345");
    std::string adel = crash_file();
    // Nothing was stored at the callback table or the mask, so both read as zero.
    EXPECT_NE(adel.find("(hit #1)\n  Callback table at 0x800DFEE0: [0]=0x00000000"), std::string::npos);
    EXPECT_NE(adel.find("\n  Mask=0x00000000 s0="), std::string::npos);
}

// The ledger is global and outlives a test, so it is emptied on both sides.
class BailLedger : public ::testing::Test {
protected:
    void SetUp() override { psx_bail_ledger_reset(); }
    void TearDown() override { psx_bail_ledger_reset(); }
};

TEST_F(BailLedger, SameSiteAndTargetMakeOneEntryCountedTwice)
{
    psx_bail_record(0x80010008, 0x801FFF00, 0x12345678, 0x801FFE00);
    psx_bail_record(0x80010008, 0x801FFF00, 0x12345678, 0x801FFE00);
    // The return address differs while the target stays the same, so this hit must open a second
    // entry.
    psx_bail_record(0x80010010, 0x801FFF00, 0x12345678, 0x801FFE00);
    uint32_t ra = 0, pc = 0, unique = 0;
    uint64_t count = 0;
    // Null is accepted for the outputs the caller does not want. The top entry is the one with two
    // hits, while unique counts both entries.
    ASSERT_TRUE(psx_bail_ledger_top(&ra, &pc, nullptr, nullptr, &count, &unique));
    EXPECT_EQ(ra, 0x80010008u);
    EXPECT_EQ(pc, 0x12345678u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(unique, 2u);
    EXPECT_EQ(g_bail_first_site_ra, 0x80010008u);
}

TEST_F(BailLedger, AFullProbeWindowCountsOnTheHomeSlot)
{
    // Many distinct keys: the ledger never loses a hit, it only stops adding.
    for (uint32_t i = 0; i < 4000; i++)
        psx_bail_record(0x80010000 + 4 * i, 0, 0x1000 + i, 0);
    EXPECT_LE(s_bail_unique, PSX_BAIL_LEDGER_SLOTS);
    // How many keys find room depends on how they spread over the probe windows, so the test sets
    // a lower bound and no exact number.
    EXPECT_GT(s_bail_unique, 900u);
}

} // namespace
