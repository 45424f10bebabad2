// The synthetic BIOS's reset code: the test card it draws through GP0, the
// vblank interrupt it enables, and the end of the run after the number of
// vblanks KORVANE_TEST_BIOS_VBLANKS asks for.
#include "machine_fixture.h"

#include "core/scheduler.h"
#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "gpu/vram.h"

#include <cstdlib>

namespace {

class TestBiosReset : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        gr_use_backend(&SW_BACKEND, GR_BACKEND_SOFTWARE);
        gpu_reset_state(1);
    }
    void TearDown() override
    {
        unsetenv("KORVANE_TEST_BIOS_VBLANKS");
        gpu_reset_state(1);
        i_mask = 0;
        MachineTest::TearDown();
    }

    // Runs the reset code to its end; answers the vblanks raised meanwhile.
    uint64_t run_reset()
    {
        uint64_t before = g_vblank_raise_count;
        cpu.pc = TEST_BIOS_RESET;
        psx_scheduler_run(&cpu);
        return g_vblank_raise_count - before;
    }

    static uint16_t pixel(int x, int y) { return gpu_get_vram_ptr()[y * VRAM_WIDTH + x]; }

    // The colour the card map gives a pixel of the 320x240 frame.
    static uint16_t card_colour(int x, int y)
    {
        for (const TestBiosCardArea &a : test_bios_card_areas)
            if (x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height)
                return a.rgb15;
        return TEST_BIOS_CARD_BORDER;
    }
};

TEST_F(TestBiosReset, DrawsTheDocumentedCardIntoTheDisplayedFrame)
{
    setenv("KORVANE_TEST_BIOS_VBLANKS", "2", 1);
    std::memset(gpu_get_vram_ptr(), 0x55, gpu_get_vram_bytes()); // no area may be left unpainted
    run_reset();

    int wrong = 0;
    for (int y = 0; y < TEST_BIOS_CARD_HEIGHT; y++)
        for (int x = 0; x < TEST_BIOS_CARD_WIDTH; x++)
            if (pixel(x, y) != card_colour(x, y) && wrong++ < 5)
                ADD_FAILURE() << "pixel (" << x << "," << y << ") = 0x" << std::hex << pixel(x, y)
                              << ", card says 0x" << card_colour(x, y);
    EXPECT_EQ(wrong, 0);
    // The six areas are distinct colours, none of them the border.
    for (int i = 0; i < TEST_BIOS_CARD_AREA_COUNT; i++) {
        EXPECT_NE(test_bios_card_areas[i].rgb15, TEST_BIOS_CARD_BORDER);
        for (int j = i + 1; j < TEST_BIOS_CARD_AREA_COUNT; j++)
            EXPECT_NE(test_bios_card_areas[i].rgb15, test_bios_card_areas[j].rgb15);
    }

    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    EXPECT_EQ(info.vram_x, 0);
    EXPECT_EQ(info.vram_y, 0);
    EXPECT_EQ(info.width, TEST_BIOS_CARD_WIDTH);
    EXPECT_EQ(info.height, TEST_BIOS_CARD_HEIGHT);
    EXPECT_EQ(info.depth24, 0);
    EXPECT_EQ(info.disabled, 0);
}

TEST_F(TestBiosReset, EndsAfterTheRequestedVblanksWithVblankEnabled)
{
    struct Case {
        const char *value; // KORVANE_TEST_BIOS_VBLANKS, null = unset
        uint64_t vblanks;
    };
    const Case cases[] = {
        {"1", 1},
        {"7", 7},
        {"x12", 300}, // not a number: the default
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            setenv("KORVANE_TEST_BIOS_VBLANKS", c.value, 1);
        else
            unsetenv("KORVANE_TEST_BIOS_VBLANKS");
        EXPECT_EQ(run_reset(), c.vblanks);
        EXPECT_EQ(cpu.pc, 0u);
        EXPECT_EQ(i_mask & 1u, 1u);
        EXPECT_EQ(i_stat & 1u, 0u); // each vblank acknowledged
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 1u, 0u);
    }
}

int g_steps_seen;

// Stands in for a window closed after five frames.
void close_after_five_steps()
{
    if (++g_steps_seen == 5)
        psx_request_return_to_lobby();
}

TEST_F(TestBiosReset, ZeroWaitsUntilTheHostEndsTheRun)
{
    setenv("KORVANE_TEST_BIOS_VBLANKS", "0", 1);
    g_steps_seen = 0;
    gpu_set_vblank_callback(close_after_five_steps);
    EXPECT_EQ(run_reset(), 5u);
    gpu_set_vblank_callback(nullptr);
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    psx_clear_return_to_lobby();
}

} // namespace
