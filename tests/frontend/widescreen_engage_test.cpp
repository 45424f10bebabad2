// Widescreen engages when the game's entry point is dispatched, as the
// start-up line says, not at the first present after it: what the game draws
// before its first vblank is drawn in the mode the display aspect asks for.
#include "dispatch/fntrace.h"
#include "enhance/ws_debug.h"
#include "enhance/ws_setup.h"
#include "frontend/frontend_settings.h"
#include "frontend/widescreen_projection.h"
#include "gpu/gpu.h"
#include "gpu/render_backend.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t kEntry = 0x80010000u;

class WidescreenEngage : public testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        fntrace_reset();
        widescreen_projection_reset();
        frontend_settings_reset();
        gpu_ws_reset();
        gr_set_backend(GR_BACKEND_SOFTWARE);
        gpu_reset_state(1);
    }
    // Start-up's state for a wide aspect: not engaged, the game's entry known.
    static void start_up(int num, int den, int native_wide)
    {
        g_video_aspect_num = num;
        g_video_aspect_den = den;
        g_ws_native_wide = native_wide;
        g_ws_engaged = 0;
        fntrace_set_game_range(kEntry, 0);
    }
    static int ws_mode()
    {
        GpuWsDebug d{};
        gpu_ws_get_debug(&d);
        return d.mode;
    }
    CPUState cpu{};
};

TEST_F(WidescreenEngage, TheGamesEntryEngagesTheModeOfTheAspect)
{
    struct Case {
        int num, den, native_wide, mode;
    } cases[] = {{16, 9, 1, 2}, {16, 9, 0, 1}, {21, 9, 1, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.num << ":" << c.den << " native-wide " << c.native_wide);
        reset();
        start_up(c.num, c.den, c.native_wide);
        fntrace_record(&cpu, 0xBFC00000u); // the BIOS runs first
        EXPECT_EQ(g_ws_engaged, 0);
        EXPECT_EQ(ws_mode(), 0);
        fntrace_record(&cpu, kEntry);
        EXPECT_EQ(g_ws_engaged, 1);
        EXPECT_EQ(ws_mode(), c.mode);
        EXPECT_EQ(g_ws_projection_mode, c.mode);
    }
}

// Native-wide 16:9 on the software rasteriser: a rectangle the game draws
// right after its entry, before any frame was presented, reaches the wide
// surface's left margin.
TEST_F(WidescreenEngage, AFrameDrawnBeforeTheFirstPresentIsWide)
{
    start_up(16, 9, 1);
    gpu_ws_set_full_2d(1);
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x06000000u | 0x260u | (0x260u + 320u * 8u) << 12);
    gpu_write_gp1(0x07000000u | 16u | (16u + 240u) << 10);
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x03000000u);
    fntrace_record(&cpu, kEntry);
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | 239u << 10 | 319u);
    gpu_write_gp0(0x0200FF00u); // a fill across the display, green
    gpu_write_gp0(0u);
    gpu_write_gp0(240u << 16 | 320u);
    std::vector<uint32_t> row(320 + 2 * 53);
    ASSERT_EQ(gr_render_wide_display(row.data(), (int)row.size() * 4, 0, 100, 1), (int)row.size());
    EXPECT_EQ(row[0] & 0xFFFFFFu, 0x00FF00u) << "the fill reached the left margin";
    EXPECT_EQ(row[row.size() - 1] & 0xFFFFFFu, 0x00FF00u);
}

}  // namespace
