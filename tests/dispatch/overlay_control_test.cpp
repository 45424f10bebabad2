// Loader start-up switches and control calls: the native block list, the
// interrupt-check switches, load freezing and rescans.
#include "overlay_fixture.h"

#include "core/datashard.h"
#include "dispatch/overlay_control.h"
#include "dispatch/overlay_dispatch_internal.h"
#include "dispatch/overlay_fp_log.h"
#include "dispatch/overlay_services.h"

#include <initializer_list>
#include <utility>

using namespace overlay_test;

namespace {

// Checks that start-up environment switches and later control calls reach the loader's settings,
// block list, generation counter and last message. The environment belongs to the whole process,
// so the fixture unsets the switches in this table before and after a test and resets the dispatch
// state with them. Start-up tests set variables through init_with, which then initialises the
// loader; the others call the control functions straight on the reset state. A switch that a new
// test sets must be added here, or it stays set for the tests that follow.
const char *const kSwitches[] = {"PSX_RUNTIME_PERF_DIAG",      "PSX_NATIVE_BLOCK",          "PSX_OVERLAY_NATIVE_OFF",
                                 "PSX_OVERLAY_IRQ_SUPPRESS",   "PSX_OVERLAY_IRQ_RATELIMIT", "PSX_OVERLAY_IRQ_BUDGET",
                                 "PSX_OVERLAY_IRQ_NO_CDROM",   "PSX_OVERLAY_IRQ_DEFER_CDROM",
                                 "PSX_OVERLAY_IRQ_POST_PUMP",  "PSX_OVERLAY_DIFF",          "PSX_OVERLAY_DIFF_ADDR"};

class OverlayControlTest : public OverlayTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because it resets the loader tables and creates the cache
        // root that init_with passes on.
        OverlayTest::SetUp();
        clear_switches();
        overlay_dispatch_reset();
    }
    void TearDown() override
    {
        clear_switches();
        overlay_dispatch_reset();
        OverlayTest::TearDown();
    }
    static void clear_switches()
    {
        for (const char *name : kSwitches)
            unsetenv(name);
    }
    // Variables are set before overlay_loader_init, which reads them; switches not named in env
    // stay unset because SetUp cleared them.
    void init_with(std::initializer_list<std::pair<const char *, const char *>> env)
    {
        for (auto [name, value] : env)
            setenv(name, value, 1);
        overlay_loader_init(root.c_str(), "SLUS-00001", 0x1234ABCDu);
    }
};

TEST_F(OverlayControlTest, BlockListSeedFoldsSegmentsAndSkipsEmptyFieldsAndZero)
{
    // 0x80012340 and 0x00012340 fold to one physical address, the empty field between the commas
    // is skipped and the final 0 adds nothing, which leaves two entries. Commas, spaces and tabs
    // all separate fields.
    init_with({{"PSX_NATIVE_BLOCK", "0x80012340,,0x00012340 0x1f0\t0"}});
    uint32_t list[8] = {};
    ASSERT_EQ(overlay_loader_native_block_list(list, 8), 2);
    EXPECT_EQ(list[0], 0x00012340u);
    EXPECT_EQ(list[1], 0x000001F0u);
    EXPECT_STREQ(overlay_loader_last_msg(),
                 "PSX_NATIVE_BLOCK seeded 2 native-block entries from '0x80012340,,0x00012340 0x1f0\t0'");
    EXPECT_TRUE(overlay_loader_is_active());
    EXPECT_EQ(std::string(ds_shard_folder()), root.string() + "/SLUS-00001/datashards");
}

TEST_F(OverlayControlTest, TheBlockListHoldsSixtyFourAddresses)
{
    // Entries lie 4 bytes apart, so the last is 0x80100000 + 4 * 63 = 0x801000FC, listed below as
    // 0x001000FC.
    for (uint32_t i = 0; i < 64; i++)
        ASSERT_EQ(overlay_loader_native_block_add(0x80100000u + 4 * i), (int)i + 1);
    // The KSEG1 form of the first entry folds to a listed address. A duplicate gives the count
    // even when the list is full, while a new address gives -1.
    EXPECT_EQ(overlay_loader_native_block_add(0xA0100000u), 64) << "already listed: the count";
    EXPECT_EQ(overlay_loader_native_block_add(0x80200000u), -1);
    // One slot more than the list can hold; it must stay zero.
    uint32_t list[65] = {};
    EXPECT_EQ(overlay_loader_native_block_list(list, 65), 64);
    EXPECT_EQ(list[63], 0x001000FCu);
    EXPECT_EQ(list[64], 0u);
}

TEST_F(OverlayControlTest, InterruptCheckSwitches)
{
    // A null switch is left unset, and an empty message means that the message is not compared.
    // The rows show that a rate of 0 becomes 1, that hexadecimal is accepted, that suppression
    // wins over a rate limit of 8, and that "0" leaves suppression off.
    struct Case {
        const char *suppress, *ratelimit;
        int on;
        uint32_t rate;
        const char *message;
    } cases[] = {
        {nullptr, "0", 1, 1, "PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every 1 call(s)"},
        {nullptr, "0x10", 1, 16, "PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every 16 call(s)"},
        {"1", "8", 1, 0, "PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot"},
        {"0", nullptr, 0, 0, ""},
    };
    // The rows share one test, so each pass has to undo the previous row's switches and loader
    // state itself.
    for (const Case &c : cases) {
        clear_switches();
        overlay_service_reset();
        overlay_cache_reset();
        if (c.suppress)
            setenv("PSX_OVERLAY_IRQ_SUPPRESS", c.suppress, 1);
        if (c.ratelimit)
            setenv("PSX_OVERLAY_IRQ_RATELIMIT", c.ratelimit, 1);
        overlay_loader_init(root.c_str(), "SLUS-00001", 1u);
        // Neither start value is an expected result, so a getter that writes nothing fails the
        // checks.
        int on = -1;
        uint32_t rate = 99;
        overlay_loader_get_irq_suppress(&on, &rate, nullptr);
        EXPECT_EQ(on, c.on) << c.message;
        EXPECT_EQ(rate, c.rate) << c.message;
        if (*c.message) {
            EXPECT_STREQ(overlay_loader_last_msg(), c.message);
        }
    }
}

TEST_F(OverlayControlTest, NativeOffDiffAndBudgetSwitches)
{
    // The diff switch accepts a word such as "yes", not just a number. The diff address is kept in
    // physical form, though the message prints it as KSEG0.
    init_with({{"PSX_OVERLAY_NATIVE_OFF", "1"},
               {"PSX_OVERLAY_IRQ_BUDGET", "2000"},
               {"PSX_OVERLAY_DIFF", "yes"},
               {"PSX_OVERLAY_DIFF_ADDR", "0x80100000"}});
    EXPECT_EQ(overlay_loader_get_native_exec(), 0);
    EXPECT_EQ(overlay_irq_policy()->budget_cycles, 2000u);
    EXPECT_EQ(overlay_dispatch_settings()->diff_mode, 1);
    EXPECT_EQ(overlay_dispatch_settings()->diff_address, 0x00100000u);
    EXPECT_STREQ(overlay_loader_last_msg(), "PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x80100000");
}

TEST_F(OverlayControlTest, RescanWhileFrozenChangesNothing)
{
    init_with({});
    uint32_t gen = overlay_loader_generation();
    overlay_loader_set_load_freeze(1);
    overlay_loader_rescan();
    EXPECT_EQ(overlay_loader_generation(), gen);
    overlay_loader_set_load_freeze(0);
    overlay_loader_rescan();
    EXPECT_NE(overlay_loader_generation(), gen);
    // The rescan has moved the generation, so a new baseline is needed to show that clearing the
    // misses moves it too.
    gen = overlay_loader_generation();
    overlay_loader_clear_lazy_miss();
    EXPECT_NE(overlay_loader_generation(), gen);
}

TEST_F(OverlayControlTest, ProbeArmsWithItsStartValues)
{
    overlay_loader_cps_probe_set(0x80100010u);
    // The outputs checked below start with values other than the expected ones, so an output left
    // unwritten shows up.
    uint32_t address = 0, seen = 9, entry = 9;
    int candidate = 0, ranges = 0, matched = 0, outcome = 0, in_range = 9;
    overlay_loader_cps_probe_get(&address, &seen, &entry, &candidate, &ranges, &matched, &outcome, &in_range);
    EXPECT_EQ(address, 0x00100010u);
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(candidate, -2);
    EXPECT_EQ(ranges, -1);
    EXPECT_EQ(matched, -1);
    EXPECT_EQ(outcome, -1);
    EXPECT_EQ(in_range, 0);
}


TEST_F(OverlayControlTest, TheFingerprintFileListsRecordsOldestFirst)
{
    overlay_fp_log_reset();
    CPUState cpu{};
    uint32_t before[OVERLAY_FP_REGS] = {};
    cpu.gpr[2] = 5;
    overlay_fp_log(0x80100000u, before, &cpu, 1);
    cpu.gpr[2] = 6;
    overlay_fp_log(0x80100010u, before, &cpu, 0);
    const fs::path file = tmp / "fp.json";
    EXPECT_EQ(overlay_loader_write_fp_file(file.c_str()), 2);
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind("[{\"seq\":0,", 0), 0u) << text;
    EXPECT_LT(text.find("\"addr\":\"0x00100000\""), text.find("\"addr\":\"0x00100010\"")) << text;
    EXPECT_NE(text.find("\"native\":0,\"in_regs\":[\"0x00000000\""), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 3), "}]\n");
    // The parent folder does not exist, so the file cannot be opened and the call returns -1
    // instead of a record count.
    EXPECT_EQ(overlay_loader_write_fp_file((tmp / "missing" / "fp.json").c_str()), -1);
    overlay_fp_log_reset();
}

} // namespace
