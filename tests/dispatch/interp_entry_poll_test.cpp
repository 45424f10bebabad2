// The interrupt poll on entry into interpreted code runs with its own pump
// site code and puts the previous one back: a code left standing would hold
// every deferred thread switch, which completes only outside a pump.
#include "core/icache.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/dirty_ram_dispatch.h"
#include "dispatch/interpreter.h"
#include "dispatch/interpreter_hooks.h"
#include "fake_clocks.h"
#include "mips_encode.h"

#include <gtest/gtest.h>

using namespace mips;

namespace {

constexpr uint32_t kDirtyCode = 0x80164000u; // no other test interprets here
constexpr uint32_t kCleanCode = 0x80050000u;

class InterpEntryPollTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeClocks::boot();
        psx_icache_reset();
        dirty_ram_reset_for_boot();
        dirty_ram_dispatch_reset_switches();
        cpu = fresh_cpu();
        memory_install_accessors(&cpu);
        cpu.gpr[29] = 0x801FFF00u;
    }
    void TearDown() override
    {
        g_cosim_dirty_pump_site = 0;
        FakeClocks::uninstall();
    }
    CPUState cpu{};
};

TEST_F(InterpEntryPollTest, ManyInterpretedEntriesLeaveThePumpSiteCodeAsTheyFoundIt)
{
    // With nothing deliverable, every 64th entry polls.
    struct Case {
        const char *name;
        uint32_t site_before;
    } cases[] = {{"outside any pump", 0}, {"inside a pump", 4}};
    psx_write_word(kDirtyCode, addiu(2, 2, 1));
    psx_write_word(kDirtyCode + 4, j(kCleanCode));
    psx_write_word(kDirtyCode + 8, NOP);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_cosim_dirty_pump_site = c.site_before;
        cpu.gpr[2] = 0;
        for (int i = 0; i < 70; i++) {
            EXPECT_EQ(dirty_ram_dispatch(&cpu, kDirtyCode, 0), 1);
            EXPECT_EQ(g_cosim_dirty_pump_site, c.site_before) << "after entry " << i + 1;
            if (g_cosim_dirty_pump_site != c.site_before)
                break;
        }
        EXPECT_EQ(cpu.gpr[2], 70u);
    }
}

} // namespace
