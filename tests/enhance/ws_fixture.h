// ws_fixture.h: the widescreen core at power-on over a reset GPU with a
// 320 x 240 15-bit display, at host frame 1000, no movie decoded, and
// helpers that put the module in the modes the tests name. Everything the
// fixture touches is put back in TearDown. Also the row of the worked
// example tables and a packet "executed" for the hooks to look at.
#ifndef KORVANE_TESTS_ENHANCE_WS_FIXTURE_H
#define KORVANE_TESTS_ENHANCE_WS_FIXTURE_H

#include "core/cycles.h"
#include "debug/hooks.h"
#include "devices/mdec.h"
#include "enhance/gpu_ws_hooks.h"
#include "enhance/ws_native_hooks.h"
#include "enhance/ws_present.h"
#include "enhance/ws_setup.h"
#include "gpu/gpu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

/* The guest word the tests name as the widescreen core's anchor
** (gpu_ws_configure); the worked-example tables use EXAMPLE_ANCHOR. */
constexpr uint32_t ANCHOR = 0x80010200u;
constexpr uint32_t EXAMPLE_ANCHOR = 0x80010000u;
constexpr uint32_t LIST = 0x80030000u; // a linked-list header; its packet follows

/* Native-wide rendering at 16:9, every 2D primitive included. */
inline void native_wide()
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
}

/* One worked example: the state it sets up, the value it computes, and the
** value the example gives. */
struct WsExample {
    const char *name;
    std::function<void()> setup;
    std::function<int64_t()> value;
    int64_t expected;
};

/* A drawing packet executed from guest address `source`, so the hooks see
** it as the current packet. */
inline void execute_packet_from(uint32_t source)
{
    gpu_set_gp0_source(source);
    gpu_write_gp0(0x68000000u); // 1 x 1 flat rectangle
    gpu_write_gp0(0x01000100u); // at (256, 256), inside VRAM, outside the display
}

class WsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_frame_ = s_frame_count;
        saved_cycle_ = psx_cycle_count;
        s_frame_count = 1000;
        psx_cycle_count = 100000000;
        mdec_init();
        gpu_init();
        display_320x240();
        gpu_ws_reset();
    }
    void TearDown() override
    {
        gpu_ws_reset();
        gpu_init();
        mdec_shutdown();
        s_frame_count = saved_frame_;
        psx_cycle_count = saved_cycle_;
    }
    static void display_320x240(bool depth24 = false)
    {
        gpu_write_gp1(0x05000000u);
        gpu_write_gp1(0x06000000u | 0x260u | (0x260u + 320u * 8u) << 12);
        gpu_write_gp1(0x07000000u | 16u | (16u + 240u) << 10);
        gpu_write_gp1(0x08000001u | (depth24 ? 0x10u : 0u));
        gpu_write_gp1(0x03000000u);
    }
    /* 16:9 squash (3/4) with every frame declared 2D: M = 53. */
    static void squash_16_9_widened()
    {
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_full_2d(1);
    }
    static void next_frame(uint32_t frames = 1) { s_frame_count += frames; }

private:
    uint64_t saved_frame_ = 0, saved_cycle_ = 0;
};

#endif
