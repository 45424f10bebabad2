// sw_pixel_stage_test.cpp: the software rasteriser's per-pixel stage through
// GP0 rectangles: blend modes, mask bits, texel depths through a CLUT, the
// texture window and modulation.
#include "sw_fixture.h"

namespace {

uint32_t size_word(int w, int h)
{
    return (uint32_t)w | (uint32_t)h << 16;
}

uint32_t texture_window(int mask_x, int mask_y, int off_x, int off_y)
{
    return 0xE2000000u | (uint32_t)mask_x | (uint32_t)mask_y << 5 | (uint32_t)off_x << 10 |
           (uint32_t)off_y << 15;
}

} // namespace

TEST_F(SwRaster, EachBlendModeCombinesTheBackgroundWithTheNewColour)
{
    // B = (20, 10, 5), F = (8, 16, 31), per channel:
    // mode 0 (B + F) >> 1, mode 1 min(B + F, 31), mode 2 max(B - F, 0), mode 3 min(B + F / 4, 31)
    const uint16_t results[4] = {rgb15(14, 13, 18), rgb15(28, 26, 31), rgb15(12, 0, 0),
                                 rgb15(22, 14, 12)};
    for (int mode = 0; mode < 4; mode++) {
        SCOPED_TRACE(mode);
        const int x = 10 + 8 * mode;
        for (int i = 0; i < 4; i++)
            both(x + i, 3, rgb15(20, 10, 5));
        gp0({texpage(0, 0, 0, mode), 0x62000000u | cmd_rgb(8, 16, 31), vtx(x, 3), size_word(4, 1)});
        for (int i = 0; i < 4; i++)
            want(x + i, 3) = results[mode];
    }
    expect_vram();
}

TEST_F(SwRaster, OpaqueRectangleKeepsItsOwnColourAndTheMaskSetBitIsForced)
{
    gp0({0xE6000001u, 0x60000000u | cmd_rgb(3, 4, 5), vtx(0, 0), size_word(2, 2)});
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++)
            want(x, y) = 0x8000 | rgb15(3, 4, 5);
    expect_vram();
}

TEST_F(SwRaster, MaskProtectedSpriteChangesNoProtectedPixelInAnyPass)
{
    sw_renderer_set_scale(2);
    for (int u = 0; u < 8; u++)
        for (int v = 0; v < 8; v++)
            sw_vram_write(256 + u, v, rgb15(9, 9, 9));
    for (int v = 0; v < 8; v++)
        for (int u = 0; u < 8; u++)
            want(256 + u, v) = rgb15(9, 9, 9);
    // a checkerboard of protected pixels where the sprite lands
    for (int y = 20; y < 28; y++)
        for (int x = 40; x < 48; x++)
            if ((x + y) & 1) {
                sw_vram_write(x, y, 0x8000 | rgb15(1, 2, 3));
                want(x, y) = 0x8000 | rgb15(1, 2, 3);
            }
    gp0({texpage(4, 0, 2), 0xE6000002u, 0x65000000u, vtx(40, 20), uv_clut(0, 0, 0, 0),
         size_word(8, 8)});
    for (int y = 20; y < 28; y++)
        for (int x = 40; x < 48; x++)
            if (!((x + y) & 1))
                want(x, y) = rgb15(9, 9, 9);
    expect_vram();
    std::vector<uint32_t> hires(16 * 16);
    sw_render_display_hires(hires.data(), 16 * 4, 40, 20, 8, 8);
    for (int k = 0; k < 16; k++)
        for (int j = 0; j < 16; j++) {
            SCOPED_TRACE(testing::Message() << "hires " << j << "," << k);
            const bool guarded = ((j / 2 + k / 2) & 1) != 0;
            EXPECT_EQ(hires[k * 16 + j], guarded ? 0xFF081018u : 0xFF4A4A4Au);
        }
}

// Reference texel lookup written from the texture addressing rules.
static uint16_t ref_texel(int u, int v, int depth, int xbase, int clut_x, int clut_y, int mx,
                          int ox)
{
    if (mx)
        u = (u & ~(mx * 8)) | ((ox & mx) * 8);
    const uint16_t *row = vram + v * VRAM_WIDTH;
    if (depth == 2)
        return row[xbase + u];
    const int index = depth == 1 ? (row[xbase + u / 2] >> ((u & 1) * 8)) & 0xFF
                                 : (row[xbase + u / 4] >> ((u & 3) * 4)) & 0xF;
    return vram[clut_y * VRAM_WIDTH + clut_x + index];
}

TEST_F(SwRaster, TexturedSpritesOfEachDepthReadThroughTheClutAndTheTextureWindow)
{
    struct Case {
        int depth, x64;
    };
    const Case cases[3] = {{0, 2}, {1, 3}, {2, 4}};
    // CLUT at (0, 500): entry i a distinct colour, entry 5 transparent
    for (int i = 0; i < 256; i++)
        both(i, 500, i == 5 ? 0 : (uint16_t)(0x8000 * (i == 6) | rgb15(i & 31, (i >> 3) & 31, 7)));
    for (int v = 0; v < 16; v++)
        for (int k = 0; k < 192; k++)
            both(128 + k, v, (uint16_t)(0x1357u * (unsigned)(k + 3 * v + 1) & 0x7FFF));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth);
        const int dx = 400 + 20 * c.depth;
        // window: u bit 3 forced on (mask 1, offset 1); v unchanged
        gp0({texpage(c.x64, 0, c.depth), texture_window(1, 0, 1, 0), 0x65000000u, vtx(dx, 100),
             uv_clut(0, 0, 0, 500), size_word(16, 16)});
        for (int i = 0; i < 16; i++)
            for (int j = 0; j < 16; j++) {
                const uint16_t t = ref_texel(j, i, c.depth, c.x64 * 64, 0, 500, 1, 1);
                if (t != 0)
                    want(dx + j, 100 + i) = t; // a texel's bit 15 is written as the mask bit
            }
    }
    expect_vram();
}

TEST_F(SwRaster, ModulationScalesTexelsAndSaturatesAtFullIntensity)
{
    both(256, 0, rgb15(20, 20, 2));
    both(257, 0, 0x8000); // semi-transparency flag only: drawn black, with the mask bit
    both(258, 0, 0);      // transparent
    both(300, 0, rgb15(31, 31, 31));
    both(302, 0, rgb15(31, 31, 31));
    // colour (0x40, 0xFF, 0x80): red halved, green doubled (capped), blue unchanged
    gp0({texpage(4, 0, 2), 0x64000000u | 0x80FF40u, vtx(300, 0), uv_clut(0, 0, 0, 0),
         size_word(3, 1)});
    want(300, 0) = rgb15(10, 31, 2); // (20 x 64) >> 7, min((20 x 255) >> 7, 31), (2 x 128) >> 7
    want(301, 0) = 0x8000;
    expect_vram();
}

TEST_F(SwRaster, SemiTransparentTexelsBlendAndOpaqueOnesDoNot)
{
    both(256, 0, 0x8000 | rgb15(10, 10, 10));
    both(257, 0, rgb15(10, 10, 10));
    both(300, 0, rgb15(4, 4, 4));
    both(301, 0, rgb15(4, 4, 4));
    gp0({texpage(4, 0, 2, 1), 0x67000000u, vtx(300, 0), uv_clut(0, 0, 0, 0), size_word(2, 1)});
    want(300, 0) = 0x8000 | rgb15(14, 14, 14); // blended, and its bit 15 written
    want(301, 0) = rgb15(10, 10, 10);
    expect_vram();
}
