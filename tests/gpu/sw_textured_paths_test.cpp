// Textured drawing of the software rasteriser beyond the plain cases: the
// fast span path against the general one, perspective weights that are not
// all 1, and sprites stretched and mirrored.
#include "sw_fixture.h"

#include <random>

namespace {

// 15-bit texture at VRAM (64, 0) (page x 1): texel (u, v) is 1 + u + 32 v.
constexpr uint16_t PAGE15 = 1 | 2 << 7;
uint16_t texel15(int u, int v)
{
    return (uint16_t)(1 + u + 32 * v);
}

} // namespace

// The run path serves every state; the test seam sends the same triangle
// down the per-pixel path, which must draw the very same pixels: 4-, 8- and
// 15-bit textures, raw and neutral modulation, CLUTs that wrap around the
// VRAM row, spans of every length.
TEST_F(SwRaster, FastTexturedSpansMatchTheGeneralPath)
{
    std::mt19937 rng(20261217);
    std::vector<uint16_t> start(VRAM_PIXELS);
    for (auto &p : start)
        p = (uint16_t)rng();
    std::vector<uint16_t> fast(VRAM_PIXELS);
    auto pick = [&](int lo, int hi) { return lo + (int)(rng() % (uint32_t)(hi - lo + 1)); };
    for (int n = 0; n < 300; n++) {
        const int depth = n % 3;
        const uint16_t page = (uint16_t)(pick(0, 15) | pick(0, 1) << 4 | depth << 7);
        const int clut_x = 16 * pick(0, 63), clut_y = pick(0, 511);
        const int raw = pick(0, 1);
        const int cx = pick(0, 1023), cy = pick(0, 511), reach = pick(1, 160);
        int xy[6], uv[6];
        for (int k = 0; k < 3; k++) {
            xy[2 * k] = cx + pick(-reach, reach);
            xy[2 * k + 1] = cy + pick(-reach, reach);
            uv[2 * k] = pick(0, 255);
            uv[2 * k + 1] = pick(0, 255);
        }
        SCOPED_TRACE(testing::Message() << "triangle " << n << " depth " << depth);
        for (int general = 0; general < 2; general++) {
            std::copy(start.begin(), start.end(), vram);
            sw_test_general_paths(general);
            SW_BACKEND.set_color_modulation(128, 128, 128, raw);
            SW_BACKEND.draw_textured_triangle(xy[0], xy[1], uv[0], uv[1], xy[2], xy[3], uv[2], uv[3],
                                              xy[4], xy[5], uv[4], uv[5], (uint16_t)clut_x,
                                              (uint16_t)clut_y, page);
            if (!general)
                std::copy(vram, vram + VRAM_PIXELS, fast.begin());
        }
        sw_test_general_paths(0);
        if (std::memcmp(fast.data(), vram, VRAM_BYTES) != 0) {
            for (int i = 0; i < VRAM_PIXELS; i++)
                if (fast[i] != vram[i]) {
                    ADD_FAILURE() << "first difference at x=" << i % VRAM_WIDTH << " y=" << i / VRAM_WIDTH
                                  << ": fast 0x" << std::hex << fast[i] << ", general 0x" << vram[i];
                    break;
                }
            return;
        }
    }
}

// Weights (1, 1/4, 1) make the texture coordinate along the top edge
// u = 16 f / (1 - 3/4 f) for the span fraction f, not the affine 64 f.
TEST_F(SwRaster, PerspectiveWeightsBendTheTexelsAlongASpan)
{
    for (int u = 0; u < 64; u++)
        vram[64 + u] = texel15(u % 31, u / 31);
    SW_BACKEND.set_color_modulation(128, 128, 128, 1);
    SW_BACKEND.set_perspective_triangle(1, 1.0f, 0.25f, 1.0f);
    SW_BACKEND.draw_textured_triangle(100, 200, 0, 0, 164, 200, 64, 0, 100, 264, 0, 0, 0, 0, PAGE15);
    const struct {
        int x, u;
    } cases[] = {{100, 0}, {116, 4}, {132, 12}, {148, 27}, {160, 50}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(vram[200 * VRAM_WIDTH + c.x], texel15(c.u % 31, c.u / 31));
    }
    EXPECT_EQ(sw_perspective_triangle_count(), 1u);
}

// Stretched sprites repeat texels, shrunk ones skip them, mirrored ones run
// backwards; the step is truncated towards zero, also when it is negative.
TEST_F(SwRaster, StretchedAndMirroredSpritesSampleTheirTexels)
{
    for (int v = 0; v < 16; v++)
        for (int u = 0; u < 16; u++)
            both(64 + u, v, texel15(u, v));
    SW_BACKEND.set_color_modulation(128, 128, 128, 1);
    const struct {
        const char *what;
        int u0, v0, u1, v1;
        int us[8], vs[8];
    } cases[] = {
        {"stretched twice", 0, 0, 4, 4, {0, 0, 1, 1, 2, 2, 3, 3}, {0, 0, 1, 1, 2, 2, 3, 3}},
        {"shrunk to half", 0, 0, 16, 8, {0, 2, 4, 6, 8, 10, 12, 14}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"mirrored left-right", 7, 0, -1, 8, {7, 6, 5, 4, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"mirrored and stretched", 3, 7, -1, -1, {3, 3, 2, 2, 1, 1, 0, 0}, {7, 6, 5, 4, 3, 2, 1, 0}},
        {"upside down and stretched", 0, 3, 8, -1, {0, 1, 2, 3, 4, 5, 6, 7}, {3, 3, 2, 2, 1, 1, 0, 0}},
    };
    int x = 200;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SW_BACKEND.draw_textured_rect_scaled(x, 300, 8, 8, c.u0, c.v0, c.u1, c.v1, 0, 0, PAGE15);
        for (int i = 0; i < 8; i++)
            for (int j = 0; j < 8; j++)
                want(x + j, 300 + i) = texel15(c.us[j], c.vs[i]);
        x += 16;
    }
    expect_vram();
}
