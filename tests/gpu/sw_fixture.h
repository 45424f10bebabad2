// sw_fixture.h: the GPU core driving the software rasteriser, with helpers to
// compare VRAM against an expected picture by CRC-32.
#ifndef KORVANE_TESTS_GPU_SW_FIXTURE_H
#define KORVANE_TESTS_GPU_SW_FIXTURE_H

#include "recording_backend.h"

#include "core/checksum.h"
#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "gpu/sw_renderer.h"
#include "gpu/vram.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

class SwRaster : public ::testing::Test {
protected:
    std::vector<uint16_t> expected = std::vector<uint16_t>(VRAM_PIXELS, 0);

    void SetUp() override
    {
        gpu_test_reset_modules();
        gr_use_backend(&SW_BACKEND, GR_BACKEND_SOFTWARE);
        gpu_reset_state(1);
        std::memset(vram, 0, VRAM_BYTES);
        gp0({area_top_left(0, 0), area_bottom_right(1023, 511), draw_offset(0, 0)});
    }
    void TearDown() override
    {
        sw_renderer_set_scale(1);
        gpu_test_teardown();
    }

    // Sets one pixel in both VRAM and the expected picture.
    void both(int x, int y, uint16_t p)
    {
        vram[y * VRAM_WIDTH + x] = p;
        expected[y * VRAM_WIDTH + x] = p;
    }
    uint16_t &want(int x, int y) { return expected[y * VRAM_WIDTH + x]; }

    // The golden check: CRC-32 of VRAM against that of the expected picture;
    // on a mismatch the first differing pixel is named.
    void expect_vram()
    {
        const uint32_t got = crc32_compute(vram, VRAM_BYTES);
        const uint32_t exp = crc32_compute(expected.data(), VRAM_BYTES);
        if (got == exp)
            return;
        for (int i = 0; i < VRAM_PIXELS; i++) {
            if (vram[i] != expected[i]) {
                ADD_FAILURE() << "VRAM CRC " << std::hex << got << " != " << exp
                              << "; first difference at x=" << std::dec << (i % VRAM_WIDTH)
                              << " y=" << (i / VRAM_WIDTH) << ": 0x" << std::hex << vram[i]
                              << " expected 0x" << expected[i];
                return;
            }
        }
    }
};

inline uint16_t rgb15(int r, int g, int b)
{
    return (uint16_t)(r | g << 5 | b << 10);
}

// 24-bit command colour whose 5-bit channels are r, g, b.
inline uint32_t cmd_rgb(int r, int g, int b)
{
    return (uint32_t)(r << 3) | (uint32_t)(g << 3) << 8 | (uint32_t)(b << 3) << 16;
}

// GP0 0xE1 texture page word: x base in 64-pixel units, depth 0/1/2, blend mode.
inline uint32_t texpage(int x64, int y256, int depth, int blend = 0)
{
    return 0xE1000000u | (uint32_t)x64 | (uint32_t)y256 << 4 | (uint32_t)blend << 5 |
           (uint32_t)depth << 7;
}

// CLUT field of a textured packet's second word (x in 16-pixel units).
inline uint32_t uv_clut(int u, int v, int clut_x, int clut_y)
{
    return (uint32_t)u | (uint32_t)v << 8 | ((uint32_t)(clut_x / 16) | (uint32_t)clut_y << 6) << 16;
}

#endif
