// A guest program built with the test toolchain, run by the interpreter with
// some of its instructions configured as widescreen sites.
#include "ws_fixture.h"

#include "core/memory.h"
#include "tools/elf32_reader.h"
#include "tools/guest_runner.h"

#include <array>

namespace {

// What one run leaves behind: the final registers, for comparing whole runs, and the first three
// words the program writes to g_ws_out.
struct Outcome {
    std::array<uint32_t, 32> gpr{};
    uint32_t slti = 0, on_screen = 0, angle = 0;
};

// The ELF supplies the symbol addresses and the EXE is the image that is loaded and run, so both
// must come from the same build of the guest program.
class WsGuest : public WsTest {
protected:
    void SetUp() override
    {
        WsTest::SetUp();
        std::string error;
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // unread image.
        ASSERT_TRUE(elf32_read(KORVANE_GUEST_WS_SITES_ELF, elf_, error)) << error;
        ASSERT_TRUE(guest_exe_read_file(KORVANE_GUEST_WS_SITES_EXE, exe_, error)) << error;
        for (const char *name : {"ws_slti_site", "ws_auto_site", "ws_angle_site", "g_ws_out"})
            ASSERT_NE(elf_.symbol(name), 0u) << name;
    }
    /* Runs the program at 16:9 squash (every frame widened) or at 4:3, with
    ** or without its sites configured. */
    Outcome run(bool widened, bool sites)
    {
        static CPUState cpu;
        // The load comes before the sites are configured, because the angle site's instruction
        // word is read back from guest RAM below.
        guest_exe_load(cpu, exe_);
        // Drops the sites of an earlier run; without this, a run asked for without sites could
        // still have them.
        gpu_ws_reset();
        if (widened)
            squash_16_9_widened();
        if (sites) {
            const uint32_t slti = elf_.symbol("ws_slti_site"), angle = elf_.symbol("ws_angle_site");
            // The angle site is registered with the instruction found at its address, not by
            // address alone.
            const uint32_t angle_insn = psx_read_word(angle);
            gpu_ws_set_explicit_cull_sites(nullptr, 0, &slti, 1, nullptr, 0);
            gpu_ws_set_angle_sites(&angle, &angle_insn, 1);
            gpu_ws_set_auto_hooks(1, 0);
        }
        const GuestRunResult r = guest_run(cpu, exe_.entry, 1000000);
        // EXPECT and not ASSERT, since ASSERT can only be used in a function returning void. A run
        // that stops for another reason is reported, and its outcome is still returned.
        EXPECT_EQ(r.stop, GuestStop::JumpToZero) << r.error;
        Outcome o;
        for (int i = 0; i < 32; i++)
            o.gpr[i] = cpu.gpr[i];
        const uint32_t out = elf_.symbol("g_ws_out");
        o.slti = psx_read_word(out);
        o.on_screen = psx_read_word(out + 4);
        o.angle = psx_read_word(out + 8);
        return o;
    }
    Elf32Image elf_;
    GuestExe exe_;
};

TEST_F(WsGuest, SitesWidenTheGuestsOwnTestsAtSixteenByNineOnly)
{
    const Outcome wide = run(true, true);
    EXPECT_EQ(wide.slti, 1u) << "370 < 320 + 53";
    EXPECT_EQ(wide.on_screen, 1u) << "automatic cull: -40 is within the widened screen";
    // 512 is 45 degrees with 4096 to the turn. Its tangent, 1, times 426 / 320 is 1.331, whose
    // angle is about 53.09 degrees, or 604.
    EXPECT_EQ(wide.angle, 604u);

    // The same sites at 4:3 have no margin to add, so 370 < 320 stays false, -40 stays off screen
    // and the angle stays 512.
    const Outcome narrow = run(false, true);
    EXPECT_EQ(narrow.slti, 0u);
    EXPECT_EQ(narrow.on_screen, 0u);
    EXPECT_EQ(narrow.angle, 512u);
}

TEST_F(WsGuest, WithoutSitesWideningChangesNoRegister)
{
    const Outcome wide = run(true, false), narrow = run(false, false);
    // Equal registers alone would also hold if both runs were widened alike, so the checks below
    // pin the unwidened results.
    EXPECT_EQ(wide.gpr, narrow.gpr);
    EXPECT_EQ(wide.slti, 0u);
    EXPECT_EQ(wide.on_screen, 0u);
    EXPECT_EQ(wide.angle, 512u);
}

// The SH at the backdrop site stores x 0 widened by (W + 2 O) / W about the
// centre at 16:9 native-wide (-53 as a halfword), unchanged at 4:3.
TEST_F(WsGuest, BackdropSiteStoresTheWidenedXInNativeWideOnly)
{
    // The fourth word of g_ws_out, after the three that run() reads. At W = 320, x 0 lies 160 left
    // of the centre; 160 * 426 / 320 = 213, and 160 - 213 = -53.
    const uint32_t site = elf_.symbol("ws_backdrop_site"), out = elf_.symbol("g_ws_out") + 12;
    ASSERT_NE(site, 0u);
    struct Case {
        const char *name;
        int num, den, mode;
        uint32_t stored;
    } cases[] = {
        {"16:9 native-wide", 16, 9, 2, 0xFFCBu},
        {"4:3", 4, 3, 0, 0u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        static CPUState cpu;
        guest_exe_load(cpu, exe_);
        gpu_ws_reset();
        display_320x240();
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        gpu_ws_set_full_2d(1);
        psx_ws_set_backdrop_sites(&site, 1);
        const GuestRunResult r = guest_run(cpu, exe_.entry, 1000000);
        EXPECT_EQ(r.stop, GuestStop::JumpToZero) << r.error;
        // The 0 expected at 4:3 also shows that the store took place, since otherwise 0x1234 would
        // remain.
        EXPECT_EQ(psx_read_word(out), c.stored) << "the halfword over 0x1234, upper half 0";
    }
}

} // namespace
