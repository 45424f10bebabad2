// gp0_corpus.cpp: the scripts of gp0_corpus.h.
//
// Every script starts from the same scene: a reset drawing state, a random
// 320 x 240 background (one pixel in eight with the mask bit), a 64 x 64
// 15-bit texture at (640, 0) with transparent and bit-15 texels, a 4-bit and
// an 8-bit texture at (704, 0) and (768, 0), and their CLUTs on rows 480 and
// 481. Coordinates below refer to that layout.
#include "gp0_corpus.h"

#include "gpu/gpu.h"

#include <stdlib.h>

namespace {

constexpr int kTex15X = 640, kTex4X = 704, kTex8X = 768;
constexpr int kClut4Y = 480, kClut8Y = 481;
constexpr int kStpV = 64; // rows 64..127 of the 15-bit page: texels with bit 15

// The two renderers' drawing rules part on one point: the software
// rasteriser writes bit 15 from the mask-set flag alone, the GPU renderers
// also from a texel's own bit 15. Exact scripts therefore sample only
// textures without bit-15 texels; the texture at (640, 64) has them, and
// scripts drawing it are bounded by the count of such texels they draw.
int g_stp_texels; // bit-15 texels of the 64 x 64 texture at (640, 64)

struct Lcg {
    uint32_t state;
    uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

struct Builder {
    std::vector<Gp0Word> w;
    void gp0(uint32_t x) { w.push_back({0, x}); }
    void gp1(uint32_t x) { w.push_back({1, x}); }
    static uint32_t xy(int x, int y) { return ((uint32_t)(y & 0xFFFF) << 16) | (uint32_t)(x & 0xFFFF); }
    void upload(int x, int y, int wd, int ht, const std::vector<uint16_t> &px)
    {
        gp0(0xA0000000u);
        gp0(xy(x, y));
        gp0(xy(wd, ht));
        for (size_t i = 0; i < px.size(); i += 2) {
            uint32_t lo = px[i], hi = i + 1 < px.size() ? px[i + 1] : 0;
            gp0(lo | (hi << 16));
        }
    }
    void fill(int x, int y, int wd, int ht, uint32_t rgb)
    {
        gp0(0x02000000u | rgb);
        gp0(xy(x, y));
        gp0(xy(wd, ht));
    }
    void copy(int sx, int sy, int dx, int dy, int wd, int ht)
    {
        gp0(0x80000000u);
        gp0(xy(sx, sy));
        gp0(xy(dx, dy));
        gp0(xy(wd, ht));
    }
    // E1 draw mode: page x index, page y index, blend mode, depth.
    void draw_mode(int page_x, int page_y, int blend, int depth)
    {
        gp0(0xE1000000u | (uint32_t)(page_x & 15) | (uint32_t)(page_y & 1) << 4 |
            (uint32_t)(blend & 3) << 5 | (uint32_t)(depth & 3) << 7);
    }
    void mask(int set, int check) { gp0(0xE6000000u | (uint32_t)set | (uint32_t)check << 1); }
    void window(int mx, int my, int ox, int oy)
    {
        gp0(0xE2000000u | (uint32_t)mx | (uint32_t)my << 5 | (uint32_t)ox << 10 |
            (uint32_t)oy << 15);
    }
    // Variable-size textured sprite; op 0x64 modulated, 0x65 raw, 0x66/0x67 semi.
    void sprite(uint32_t op, uint32_t rgb, int x, int y, int u, int v, int clut_x, int clut_y,
                int wd, int ht)
    {
        gp0(op << 24 | rgb);
        gp0(xy(x, y));
        gp0(clut_word(clut_x, clut_y) << 16 | (uint32_t)(v & 255) << 8 | (uint32_t)(u & 255));
        gp0(xy(wd, ht));
    }
    static uint32_t clut_word(int x, int y) { return (uint32_t)(x >> 4) | (uint32_t)y << 6; }
    static uint32_t tpage(int page_x, int page_y, int blend, int depth)
    {
        return (uint32_t)(page_x & 15) | (uint32_t)(page_y & 1) << 4 | (uint32_t)(blend & 3) << 5 |
               (uint32_t)(depth & 3) << 7;
    }
    void flat_rect(uint32_t op, uint32_t rgb, int x, int y, int wd, int ht)
    {
        gp0(op << 24 | rgb);
        gp0(xy(x, y));
        gp0(xy(wd, ht));
    }
    void flat_tri(uint32_t op, uint32_t rgb, const int *xy6)
    {
        gp0(op << 24 | rgb);
        for (int i = 0; i < 3; i++)
            gp0(xy(xy6[i * 2], xy6[i * 2 + 1]));
    }
    void gouraud_tri(uint32_t op, const uint32_t *rgb, const int *xy6)
    {
        for (int i = 0; i < 3; i++) {
            gp0((i == 0 ? op << 24 : 0) | rgb[i]);
            gp0(xy(xy6[i * 2], xy6[i * 2 + 1]));
        }
    }
    // Textured triangle: op 0x24 modulated opaque, 0x25 raw, 0x26/0x27 semi.
    void tex_tri(uint32_t op, uint32_t rgb, const int *xy6, const int *uv6, int clut_x,
                 int clut_y, uint32_t page)
    {
        gp0(op << 24 | rgb);
        for (int i = 0; i < 3; i++) {
            gp0(xy(xy6[i * 2], xy6[i * 2 + 1]));
            uint32_t extra = i == 0 ? clut_word(clut_x, clut_y) : i == 1 ? page : 0;
            gp0(extra << 16 | (uint32_t)(uv6[i * 2 + 1] & 255) << 8 | (uint32_t)(uv6[i * 2] & 255));
        }
    }
    // Textured quad corners TL, TR, BL, BR: op 0x2C modulated, 0x2D raw.
    void tex_quad(uint32_t op, uint32_t rgb, const int *xy8, const int *uv8, int clut_x,
                  int clut_y, uint32_t page)
    {
        gp0(op << 24 | rgb);
        for (int i = 0; i < 4; i++) {
            gp0(xy(xy8[i * 2], xy8[i * 2 + 1]));
            uint32_t extra = i == 0 ? clut_word(clut_x, clut_y) : i == 1 ? page : 0;
            gp0(extra << 16 | (uint32_t)(uv8[i * 2 + 1] & 255) << 8 | (uint32_t)(uv8[i * 2] & 255));
        }
    }
    void line(uint32_t op, uint32_t rgb, int x0, int y0, int x1, int y1)
    {
        gp0(op << 24 | rgb);
        gp0(xy(x0, y0));
        gp0(xy(x1, y1));
    }
};

std::vector<uint16_t> random_pixels(Lcg &rng, int n, int transparent_one_in, int mask_one_in)
{
    std::vector<uint16_t> px((size_t)n);
    for (auto &p : px) {
        uint32_t r = rng.next();
        p = (uint16_t)(r & 0x7FFF);
        if (mask_one_in && (r >> 16) % (uint32_t)mask_one_in == 0)
            p |= 0x8000;
        if (transparent_one_in && (r >> 20) % (uint32_t)transparent_one_in == 0)
            p = (mask_one_in && (r & 1)) ? 0x8000 : 0x0000;
    }
    return px;
}

Builder scene()
{
    Builder b;
    Lcg rng{12345};
    b.gp1(0x00000000u); // GPU reset
    b.draw_mode(0, 0, 0, 0);
    b.window(0, 0, 0, 0);
    b.gp0(0xE3000000u);
    b.gp0(0xE4000000u | 511u << 10 | 1023u);
    b.gp0(0xE5000000u);
    b.mask(0, 0);
    b.upload(0, 0, 320, 240, random_pixels(rng, 320 * 240, 0, 8));
    b.upload(kTex15X, 0, 64, 64, random_pixels(rng, 64 * 64, 6, 0));
    const std::vector<uint16_t> stp = random_pixels(rng, 64 * 64, 6, 5);
    g_stp_texels = 0;
    for (uint16_t t : stp)
        g_stp_texels += (t & 0x8000) ? 1 : 0;
    b.upload(kTex15X, kStpV, 64, 64, stp);
    std::vector<uint16_t> idx4((size_t)16 * 64), idx8((size_t)32 * 64);
    for (auto &p : idx4)
        p = (uint16_t)rng.next();
    for (auto &p : idx8)
        p = (uint16_t)rng.next();
    b.upload(kTex4X, 0, 16, 64, idx4);
    b.upload(kTex8X, 0, 32, 64, idx8);
    auto clut4 = random_pixels(rng, 16, 0, 0);
    clut4[0] = 0; // index 0 transparent
    b.upload(0, kClut4Y, 16, 1, clut4);
    auto clut8 = random_pixels(rng, 256, 10, 0);
    b.upload(0, kClut8Y, 256, 1, clut8);
    return b;
}

Gp0Script exact(const char *name, const Builder &b)
{
    return Gp0Script{name, b.w, Gp0Bound{0, 0, nullptr}};
}

Gp0Script bounded(const char *name, const Builder &b, int delta, int far, const char *reason)
{
    return Gp0Script{name, b.w, Gp0Bound{delta, far, reason}};
}

} // namespace

std::vector<Gp0Script> gp0_corpus()
{
    std::vector<Gp0Script> out;
    {
        Builder b = scene();
        b.fill(16, 16, 64, 32, 0x3060F0);
        b.mask(1, 1); // fills ignore both mask flags
        b.fill(1008, 500, 32, 20, 0x18A8F8);
        out.push_back(exact("fill_wrapping_four_segments", b));
    }
    {
        Builder b = scene();
        b.copy(0, 0, 8, 0, 64, 16);
        b.copy(0, 48, 0, 40, 64, 16); // destination above its source
        b.copy(100, 100, 96, 92, 40, 20); // left and up
        out.push_back(exact("copy_overlapping", b));
    }
    {
        Builder b = scene();
        b.copy(0, 32, 0, 40, 64, 16);
        out.push_back(bounded("copy_overlapping_downward", b, 31, 64 * 8,
                              "the software copy runs its rows top to bottom and so rereads "
                              "the 8 rows it has already written; the GPU copies from a "
                              "snapshot of the source"));
    }
    {
        Builder b = scene();
        b.mask(1, 1);
        b.copy(32, 64, 100, 120, 48, 24);
        b.copy(0, 0, 24, 0, 40, 48); // overlapping to the right
        out.push_back(exact("copy_mask_set_and_check", b));
    }
    {
        Builder b = scene();
        b.copy(1000, 10, 100, 300, 100, 16);
        out.push_back(bounded("copy_past_right_edge", b, 0, 76 * 16,
                              "the software copy wraps the 76 columns past 1023 to column 0; "
                              "the GPU copy clips at the edge and copies 24 columns"));
    }
    {
        Builder b = scene();
        Lcg rng{777};
        b.upload(1020, 508, 16, 16, random_pixels(rng, 256, 0, 3));
        b.upload(400, 300, 7, 5, random_pixels(rng, 35, 0, 3));
        out.push_back(exact("transfer_wrapping_corner", b));
    }
    {
        Builder b = scene();
        b.draw_mode(kTex15X / 64, 0, 0, 2);
        b.sprite(0x65, 0, 10, 10, 0, 0, 0, 0, 64, 64);
        b.sprite(0x65, 0, 100, 20, 16, 8, 0, 0, 40, 30);
        out.push_back(exact("sprite_raw_15bit", b));
    }
    {
        Builder b = scene();
        b.draw_mode(kTex4X / 64, 0, 0, 0);
        b.sprite(0x65, 0, 30, 40, 0, 0, 0, kClut4Y, 64, 64);
        out.push_back(exact("sprite_clut4", b));
    }
    {
        Builder b = scene();
        b.draw_mode(kTex8X / 64, 0, 0, 1);
        b.sprite(0x65, 0, 60, 50, 0, 0, 0, kClut8Y, 64, 64);
        out.push_back(exact("sprite_clut8", b));
    }
    {
        Builder b = scene();
        const int xy8[8] = {100, 100, 132, 100, 100, 164, 132, 164};
        const int uv8[8] = {40, 0, 8, 0, 40, 64, 8, 64};
        b.tex_quad(0x2D, 0, xy8, uv8, 0, 0, Builder::tpage(kTex15X / 64, 0, 0, 2));
        const int xy8b[8] = {180, 20, 220, 20, 180, 50, 220, 50};
        const int uv8b[8] = {10, 30, 50, 30, 10, 0, 50, 0};
        b.tex_quad(0x2D, 0, xy8b, uv8b, 0, 0, Builder::tpage(kTex15X / 64, 0, 0, 2));
        out.push_back(exact("textured_rect_mirrored", b));
    }
    {
        Builder b = scene();
        b.draw_mode(kTex15X / 64, 0, 0, 2);
        b.window(3, 1, 2, 1); // 24-texel window in x, 8 in y
        b.sprite(0x65, 0, 20, 120, 0, 0, 0, 0, 64, 48);
        out.push_back(exact("textured_rect_texture_window", b));
    }
    for (int mode = 0; mode < 4; mode++) {
        Builder b = scene();
        b.draw_mode(0, 0, mode, 2);
        b.flat_rect(0x62, 0x90C050 + (uint32_t)mode * 0x081018, 20, 20, 200, 150);
        static const char *names[4] = {"flat_rect_blend_average", "flat_rect_blend_add",
                                       "flat_rect_blend_subtract", "flat_rect_blend_quarter"};
        out.push_back(exact(names[mode], b));
    }
    {
        Builder b = scene();
        b.mask(1, 0);
        b.flat_rect(0x60, 0x4080C0, 10, 10, 100, 60);
        b.mask(0, 1);
        b.flat_rect(0x60, 0xF08020, 0, 0, 320, 240);
        b.draw_mode(kTex15X / 64, 0, 0, 2);
        b.sprite(0x65, 0, 150, 100, 0, 0, 0, 0, 64, 64);
        out.push_back(exact("mask_set_then_check", b));
    }
    {
        Builder b = scene();
        b.draw_mode(kTex8X / 64, 0, 0, 1);
        b.sprite(0x64, 0x806040, 40, 40, 0, 0, 0, kClut8Y, 64, 64);
        b.sprite(0x64, 0xFFFFFF, 120, 40, 0, 0, 0, kClut8Y, 64, 64);
        out.push_back(bounded("sprite_modulated", b, 2, 0,
                              "the shader modulates as texel/31 x colour/255 x 2, where 128/255 "
                              "x 2 is not exactly 1, against the rasteriser's integer "
                              "(texel x colour) >> 7: each channel may differ by up to 2"));
    }
    {
        Builder b = scene();
        for (int mode = 0; mode < 4; mode++) {
            b.draw_mode(kTex15X / 64, 0, mode, 2);
            b.sprite(0x67, 0, 10 + mode * 70, 150, 0, kStpV, 0, 0, 64, 64);
        }
        out.push_back(bounded("sprite_semi_transparent_raw", b, 1, 4 * g_stp_texels,
                              "blended texels leave the shader as texel/31 in 8 bits, not "
                              "texel x 8, so a blended channel may round one step apart; "
                              "each bit-15 texel also sets the mask bit on the GPU only"));
    }
    {
        Builder b = scene();
        b.draw_mode(kTex15X / 64, 0, 0, 2);
        b.sprite(0x65, 0, 200, 60, 0, kStpV, 0, 0, 64, 64);
        out.push_back(bounded("sprite_stp_texels", b, 0, g_stp_texels,
                              "each bit-15 texel sets the mask bit on the GPU only; every "
                              "colour is exact"));
    }
    {
        Builder b = scene();
        Lcg rng{99};
        for (int i = 0; i < 40; i++) {
            int xy6[6];
            for (int k = 0; k < 6; k++)
                xy6[k] = (int)(rng.next() % (k & 1 ? 230 : 310)) + 5;
            uint32_t rgb[3] = {rng.next() & 0xFFFFFF, rng.next() & 0xFFFFFF, rng.next() & 0xFFFFFF};
            if (i & 1)
                b.gouraud_tri(0x30, rgb, xy6);
            else
                b.flat_tri(i % 4 == 2 ? 0x22 : 0x20, rgb[0], xy6);
        }
        out.push_back(bounded("triangles_flat_and_gouraud", b, 2, 200,
                              "gouraud colours interpolate in float rather than fixed point "
                              "(channel delta up to 2), and a few edge pixels fall on the "
                              "other side under the GPU's sample shift (81 seen with Mesa "
                              "llvmpipe over 40 triangles; bound 200)"));
    }
    {
        Builder b = scene();
        Lcg rng{4242};
        for (int i = 0; i < 30; i++) {
            int xy6[6], uv6[6];
            for (int k = 0; k < 6; k++) {
                xy6[k] = (int)(rng.next() % (k & 1 ? 230 : 310)) + 5;
                uv6[k] = (int)(rng.next() % 64);
            }
            int depth = i % 3;
            int px = depth == 0 ? kTex4X / 64 : depth == 1 ? kTex8X / 64 : kTex15X / 64;
            int clut_y = depth == 0 ? kClut4Y : kClut8Y;
            b.tex_tri(0x25, 0, xy6, uv6, 0, clut_y, Builder::tpage(px, 0, 0, depth));
        }
        out.push_back(bounded("triangles_textured_raw", b, 31, 150,
                              "edge coverage and the texel chosen at a u/v step may differ by "
                              "one pixel or texel between the GPU's float interpolation and "
                              "the rasteriser's fixed point, and any channel then differs (49 "
                              "seen with Mesa llvmpipe over 30 triangles; bound 150)"));
    }
    {
        Builder b = scene();
        Lcg rng{31337};
        for (int i = 0; i < 30; i++) {
            int x0 = (int)(rng.next() % 300) + 5, y0 = (int)(rng.next() % 220) + 5;
            int x1 = (int)(rng.next() % 300) + 5, y1 = (int)(rng.next() % 220) + 5;
            b.line(i & 1 ? 0x42 : 0x40, rng.next() & 0xFFFFFF, x0, y0, x1, y1);
        }
        out.push_back(bounded("lines", b, 0, 300,
                              "a GL line covers the pixels its diamond rule picks and the "
                              "rasteriser steps its own path: a line may differ where the "
                              "two round a half-pixel step apart (139 seen with Mesa llvmpipe "
                              "over 30 lines; bound 300)"));
    }
    return out;
}

Gp0Script gp0_busy_scene()
{
    Builder b = scene();
    Lcg rng{2024};
    b.fill(0, 0, 320, 240, 0x202020);
    for (int i = 0; i < 3000; i++) {
        int xy6[6], uv6[6];
        const int cx = (int)(rng.next() % 300) + 10, cy = (int)(rng.next() % 220) + 10;
        for (int k = 0; k < 3; k++) {
            xy6[k * 2] = cx + (int)(rng.next() % 24) - 12;
            xy6[k * 2 + 1] = cy + (int)(rng.next() % 24) - 12;
            uv6[k * 2] = (int)(rng.next() % 64);
            uv6[k * 2 + 1] = (int)(rng.next() % 64);
        }
        if (i & 1) {
            b.tex_tri(0x25, 0, xy6, uv6, 0, kClut8Y, Builder::tpage(kTex8X / 64, 0, 0, 1));
        } else {
            uint32_t rgb[3] = {rng.next() & 0xFFFFFF, rng.next() & 0xFFFFFF, rng.next() & 0xFFFFFF};
            b.gouraud_tri(0x30, rgb, xy6);
        }
    }
    b.draw_mode(kTex15X / 64, 0, 0, 2);
    for (int i = 0; i < 40; i++)
        b.sprite(0x65, 0, (int)(rng.next() % 250), (int)(rng.next() % 180), 0, 0, 0, 0, 32, 32);
    b.copy(0, 0, 400, 0, 128, 96);
    return Gp0Script{"busy_scene", b.w,
                     Gp0Bound{31, 600,
                              "3,000 small triangles: edge coverage and texel steps may differ "
                              "along edges (see the triangle scripts; 0 seen with Mesa "
                              "llvmpipe, bound 600)"}};
}

void gp0_script_run(const Gp0Script &script)
{
    for (const Gp0Word &w : script.words) {
        if (w.port == 0)
            gpu_write_gp0(w.word);
        else
            gpu_write_gp1(w.word);
    }
}

Gp0Diff gp0_compare(const uint16_t *expected, const uint16_t *actual, int max_channel_delta)
{
    Gp0Diff d = {0, 0, 0, -1, -1, 0, 0};
    for (int i = 0; i < 1024 * 512; i++) {
        const uint16_t a = expected[i], b = actual[i];
        if (a == b)
            continue;
        if (d.differing_words++ == 0) {
            d.first_x = i & 1023;
            d.first_y = i >> 10;
            d.expected = a;
            d.actual = b;
        }
        int delta = 0;
        for (int sh = 0; sh < 15; sh += 5) {
            int c = abs((int)((a >> sh) & 31) - (int)((b >> sh) & 31));
            delta = c > delta ? c : delta;
        }
        d.max_channel_delta = delta > d.max_channel_delta ? delta : d.max_channel_delta;
        if ((a & 0x8000) != (b & 0x8000) || delta > max_channel_delta)
            d.far_words++;
    }
    return d;
}

bool gp0_within_bound(const Gp0Diff &diff, const Gp0Bound &bound)
{
    return diff.far_words <= bound.max_far_words;
}
