// gp0_corpus.cpp: the scripts of gp0_corpus.h.
//
// Every script starts from the same scene: a reset drawing state, a random
// 320 x 240 background (one pixel in eight with the mask bit), two 64 x 64
// 15-bit textures with transparent texels at (640, 0) and, with bit-15
// texels too, at (640, 64), a 4-bit and an 8-bit texture at (704, 0) and
// (768, 0), and their CLUTs on rows 480 and 481. Coordinates below refer to
// that layout.
#include "gp0_corpus.h"

#include "gpu/gpu.h"
#include "gpu/render_backend.h"

#include <sstream>
#include <stdlib.h>

namespace {

// Texture X positions are multiples of 64 because a page index is x / 64 (640 gives 10, 704 gives
// 11, 768 gives 12). A position off that grid could not be named by draw_mode or tpage.
constexpr int kTex15X = 640, kTex4X = 704, kTex8X = 768;
constexpr int kClut4Y = 480, kClut8Y = 481;
constexpr int kStpV = 64; // rows 64..127 of the 15-bit page: texels with bit 15

// Small generator with fixed seeds, so a script gets the same numbers on each run and on each
// platform. The low 8 bits of the state are dropped, which leaves 24-bit results; code that shifts
// a result right has only the remaining bits to work with.
struct Lcg {
    uint32_t state;
    uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// Appends packets to w as (port, word) pairs; nothing is sent until gp0_script_run replays them.
// No method checks its packet, so a wrong word count makes the GPU read the next command as
// leftover parameters.
struct Builder {
    std::vector<Gp0Word> w;
    void gp0(uint32_t x) { w.push_back({0, x}); }
    void gp1(uint32_t x) { w.push_back({1, x}); }
    // Y goes in the high half and X in the low half. The masks keep a negative coordinate from
    // spilling over: xy(-1, 2) becomes 0x0002FFFF.
    static uint32_t xy(int x, int y) { return ((uint32_t)(y & 0xFFFF) << 16) | (uint32_t)(x & 0xFFFF); }
    // px must hold exactly wd * ht pixels. With fewer, the GPU would take the following commands
    // as pixel data; with more, it would run the surplus pixels as commands.
    void upload(int x, int y, int wd, int ht, const std::vector<uint16_t> &px)
    {
        gp0(0xA0000000u);
        gp0(xy(x, y));
        gp0(xy(wd, ht));
        for (size_t i = 0; i < px.size(); i += 2) {
            // Two pixels share a word, the first in the low half. An odd count is padded with 0: a
            // 7 x 5 upload has 35 pixels and sends 18 words, the last one half padding.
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
    // E1 draw mode: page x index, page y index, blend mode, depth, dither.
    void draw_mode(int page_x, int page_y, int blend, int depth, int dither = 0)
    {
        // Page x counts in units of 64 columns and page y in units of 256 rows. draw_mode(10, 0,
        // 0, 2) gives 0xE100010A: page 10 in the low bits and depth 2 (15-bit) at bit 7.
        gp0(0xE1000000u | (uint32_t)(page_x & 15) | (uint32_t)(page_y & 1) << 4 |
            (uint32_t)(blend & 3) << 5 | (uint32_t)(depth & 3) << 7 | (uint32_t)(dither & 1) << 9);
    }
    // Both arguments must be 0 or 1, since they are not masked. set forces bit 15 on in drawn
    // pixels; check leaves alone the pixels that already have it.
    void mask(int set, int check) { gp0(0xE6000000u | (uint32_t)set | (uint32_t)check << 1); }
    // Arguments are in steps of 8 texels and must lie in 0..31, or they run into the neighbouring
    // field. The GPU replaces the masked coordinate bits by the offset: with mx 3 and ox 2, u = 10
    // becomes (10 & ~24) | 16 = 18.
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
    // x must be a multiple of 16, as its low four bits are dropped. clut_word(0, 480) is 0x7800.
    static uint32_t clut_word(int x, int y) { return (uint32_t)(x >> 4) | (uint32_t)y << 6; }
    // Same bit layout as the low nine bits of E1, but carried inside a textured polygon, which
    // therefore does not need a draw_mode call to find its texture. tpage(12, 0, 0, 1) is 0x8C.
    static uint32_t tpage(int page_x, int page_y, int blend, int depth)
    {
        return (uint32_t)(page_x & 15) | (uint32_t)(page_y & 1) << 4 | (uint32_t)(blend & 3) << 5 |
               (uint32_t)(depth & 3) << 7;
    }
    // Op 0x60 is opaque and 0x62 semi-transparent; the latter blends by the mode last set with
    // draw_mode.
    void flat_rect(uint32_t op, uint32_t rgb, int x, int y, int wd, int ht)
    {
        gp0(op << 24 | rgb);
        gp0(xy(x, y));
        gp0(xy(wd, ht));
    }
    // xy6 holds x, y pairs for three vertices. Op 0x20 is opaque, 0x22 semi-transparent.
    void flat_tri(uint32_t op, uint32_t rgb, const int *xy6)
    {
        gp0(op << 24 | rgb);
        for (int i = 0; i < 3; i++)
            gp0(xy(xy6[i * 2], xy6[i * 2 + 1]));
    }
    void gouraud_tri(uint32_t op, const uint32_t *rgb, const int *xy6)
    {
        for (int i = 0; i < 3; i++) {
            // The opcode shares its word with the first colour only; the later colour words have a
            // zero top byte. The colours must fit in 24 bits, or they would alter the opcode.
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
            // The upper half of a texture coordinate word means something different for each
            // vertex: the CLUT on the first, the page on the second, nothing on the third. The
            // quad and the shaded triangle follow the same scheme.
            uint32_t extra = i == 0 ? clut_word(clut_x, clut_y) : i == 1 ? page : 0;
            gp0(extra << 16 | (uint32_t)(uv6[i * 2 + 1] & 255) << 8 | (uint32_t)(uv6[i * 2] & 255));
        }
    }
    // Textured quad corners TL, TR, BL, BR: op 0x2C modulated, 0x2D raw.
    void tex_quad(uint32_t op, uint32_t rgb, const int *xy8, const int *uv8, int clut_x,
                  int clut_y, uint32_t page)
    {
        gp0(op << 24 | rgb);
        // The corners go out in Z order, not around the outline, because the GPU splits a quad
        // into triangles 0-1-2 and 1-2-3. Listing them clockwise would give a crossed shape.
        for (int i = 0; i < 4; i++) {
            gp0(xy(xy8[i * 2], xy8[i * 2 + 1]));
            uint32_t extra = i == 0 ? clut_word(clut_x, clut_y) : i == 1 ? page : 0;
            gp0(extra << 16 | (uint32_t)(uv8[i * 2 + 1] & 255) << 8 | (uint32_t)(uv8[i * 2] & 255));
        }
    }
    // Shaded textured triangle: op 0x34 modulated opaque, 0x35 raw, 0x36/0x37 semi.
    void shaded_tex_tri(uint32_t op, const uint32_t *rgb, const int *xy6, const int *uv6, int clut_x,
                        int clut_y, uint32_t page)
    {
        for (int i = 0; i < 3; i++) {
            gp0((i == 0 ? op << 24 : 0) | rgb[i]);
            gp0(xy(xy6[i * 2], xy6[i * 2 + 1]));
            uint32_t extra = i == 0 ? clut_word(clut_x, clut_y) : i == 1 ? page : 0;
            gp0(extra << 16 | (uint32_t)(uv6[i * 2 + 1] & 255) << 8 | (uint32_t)(uv6[i * 2] & 255));
        }
    }
    // Op 0x40 is opaque, 0x42 semi-transparent. Both take exactly two end points, unlike the
    // polyline opcodes, which need a terminator word.
    void line(uint32_t op, uint32_t rgb, int x0, int y0, int x1, int y1)
    {
        gp0(op << 24 | rgb);
        gp0(xy(x0, y0));
        gp0(xy(x1, y1));
    }
    // Shaded line: op 0x50 opaque, 0x52 semi.
    void shaded_line(uint32_t op, uint32_t c0, uint32_t c1, int x0, int y0, int x1, int y1)
    {
        // Word order is colour, point, colour, point, with the opcode in the top byte of the first
        // colour.
        gp0(op << 24 | c0);
        gp0(xy(x0, y0));
        gp0(c1);
        gp0(xy(x1, y1));
    }
};

// Random triangles inside the 320 x 240 scene, in one family.
enum TriFamily { TRI_FLAT, TRI_GOURAUD, TRI_TEXTURED, TRI_SHADED_TEXTURED };

// family selects the packet builder and op the command the GPU decodes, so the two must agree: a
// 0x34 sent through flat_tri would be five words short and swallow the packets after it.
struct TriMix {
    TriFamily family;
    int depth;     // texture depth 0, 1, 2 (textured families)
    uint32_t op;   // packet opcode
    bool neutral;  // texture colour 0x808080 instead of a random one
};

// Appends count triangles with vertices at x 5..314 and y 5..234. Coordinates, texture coordinates
// and colours are drawn from rng whether or not the family uses them, so each triangle takes 15
// numbers and changing the family leaves the shapes as they were.
void random_triangles(Builder &b, Lcg &rng, int count, const TriMix &mix, int uv_range = 64)
{
    // Each depth has its own texture, so the page follows from the depth. A 15-bit texture needs
    // no CLUT, and the row picked for it below has no effect.
    const int px = mix.depth == 0 ? kTex4X / 64 : mix.depth == 1 ? kTex8X / 64 : kTex15X / 64;
    const int clut_y = mix.depth == 0 ? kClut4Y : kClut8Y;
    for (int i = 0; i < count; i++) {
        int xy6[6], uv6[6];
        for (int k = 0; k < 6; k++) {
            xy6[k] = (int)(rng.next() % (k & 1 ? 230 : 310)) + 5;
            // The default range of 64 stays inside a 64 x 64 texture. With 128, v also reaches
            // rows 64..127, where the 15-bit page has texels with bit 15 set.
            uv6[k] = (int)(rng.next() % (uint32_t)uv_range);
        }
        uint32_t rgb[3] = {rng.next() & 0xFFFFFF, rng.next() & 0xFFFFFF, rng.next() & 0xFFFFFF};
        // The random colours are replaced after they are drawn, not skipped, so the neutral
        // setting does not shift the sequence for later triangles.
        if (mix.neutral)
            rgb[0] = rgb[1] = rgb[2] = 0x808080;
        const uint32_t page = Builder::tpage(px, 0, 0, mix.depth);
        switch (mix.family) {
        case TRI_FLAT: b.flat_tri(mix.op, rgb[0], xy6); break;
        case TRI_GOURAUD: b.gouraud_tri(mix.op, rgb, xy6); break;
        case TRI_TEXTURED: b.tex_tri(mix.op, rgb[0], xy6, uv6, 0, clut_y, page); break;
        case TRI_SHADED_TEXTURED: b.shaded_tex_tri(mix.op, rgb, xy6, uv6, 0, clut_y, page); break;
        }
    }
}

// Zero for either ratio turns that feature off. The ratios are approximate because the tests see
// few bits: the transparency test has 16 possible values, so one in 6 matches 0, 6 and 12, which
// is 3 in 16.
std::vector<uint16_t> random_pixels(Lcg &rng, int n, int transparent_one_in, int mask_one_in)
{
    std::vector<uint16_t> px((size_t)n);
    for (auto &p : px) {
        uint32_t r = rng.next();
        p = (uint16_t)(r & 0x7FFF);
        if (mask_one_in && (r >> 16) % (uint32_t)mask_one_in == 0)
            p |= 0x8000;
        // This runs after the mask step and overwrites its result. When mask bits are wanted,
        // about half of the chosen texels become 0x8000, black with bit 15, which the GPU draws,
        // while 0x0000 is skipped as transparent.
        if (transparent_one_in && (r >> 20) % (uint32_t)transparent_one_in == 0)
            p = (mask_one_in && (r & 1)) ? 0x8000 : 0x0000;
    }
    return px;
}

// Builds the common start of the scripts. One generator feeds all the uploads in turn, so adding,
// resizing or reordering one changes the contents of those after it and with them the picture of
// each script.
Builder scene()
{
    Builder b;
    Lcg rng{12345};
    b.gp1(0x00000000u); // GPU reset
    b.draw_mode(0, 0, 0, 0);
    b.window(0, 0, 0, 0);
    b.gp0(0xE3000000u);
    // The lower right corner of the drawing area is inclusive, with x in bits 0..9 and y from bit
    // 10. Together with the zero corner and zero offset around it, this opens all 1024 x 512
    // pixels to drawing.
    b.gp0(0xE4000000u | 511u << 10 | 1023u);
    b.gp0(0xE5000000u);
    b.mask(0, 0);
    b.upload(0, 0, 320, 240, random_pixels(rng, 320 * 240, 0, 8));
    b.upload(kTex15X, 0, 64, 64, random_pixels(rng, 64 * 64, 6, 0));
    b.upload(kTex15X, kStpV, 64, 64, random_pixels(rng, 64 * 64, 6, 5));
    // Sizes are in 16-bit words: 16 words of four 4-bit indices and 32 words of two 8-bit indices
    // both make a row of 64 texels.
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

// Exact at every internal scale: no triangles.
Gp0Script every_scale(const char *name, const Builder &b, bool filter = false)
{
    // The 0 and the null pointer mean that no differing word is tolerated and no reason is given
    // for a tolerance.
    return Gp0Script{name, b.w, true, filter, 0, nullptr};
}

// Exact at scale 1; triangles interpolate smoothly above it.
Gp0Script native_scale(const char *name, const Builder &b, bool filter = false)
{
    return Gp0Script{name, b.w, false, filter, 0, nullptr};
}

} // namespace

// Each script starts from its own scene() and its own seed, so scripts can be added, removed or
// reordered without changing one another.
std::vector<Gp0Script> gp0_corpus()
{
    std::vector<Gp0Script> out;
    // ---- fills, copies and transfers ----
    {
        Builder b = scene();
        b.fill(16, 16, 64, 32, 0x3060F0);
        b.mask(1, 1); // fills ignore both mask flags
        // 1008 + 32 passes column 1024 and 500 + 20 passes row 512, so the fill splits into 16 +
        // 16 columns and 12 + 8 rows.
        b.fill(1008, 500, 32, 20, 0x18A8F8);
        out.push_back(every_scale("fill_wrapping_four_segments", b));
    }
    {
        Builder b = scene();
        // 0xF8 becomes 31, the highest 5-bit value, so the additive blends that follow have to
        // clamp each channel instead of carrying into the next one.
        b.fill(20, 20, 96, 48, 0xF8F8F8);
        b.draw_mode(kTex15X / 64, 0, 3, 2); // quarter add over the fill
        b.flat_rect(0x62, 0x3890F8, 30, 24, 64, 32);
        b.sprite(0x67, 0, 60, 30, 0, kStpV, 0, 0, 40, 24);
        out.push_back(every_scale("fill_then_quarter_blend", b));
    }
    {
        Builder b = scene();
        b.copy(0, 0, 8, 0, 64, 16);
        b.copy(0, 48, 0, 40, 64, 16);     // destination above its source
        b.copy(100, 100, 96, 92, 40, 20); // left and up
        out.push_back(every_scale("copy_overlapping", b));
    }
    {
        Builder b = scene();
        b.copy(0, 32, 0, 40, 64, 16); // rereads the 8 rows it has written
        b.copy(120, 10, 121, 13, 30, 30);
        out.push_back(every_scale("copy_overlapping_downward", b));
    }
    {
        Builder b = scene();
        b.mask(1, 1);
        // Background pixels with the mask bit, about one in eight, must survive at the
        // destination, while the pixels that are written gain the bit.
        b.copy(32, 64, 100, 120, 48, 24);
        b.copy(0, 0, 24, 0, 40, 48); // overlapping to the right
        out.push_back(every_scale("copy_mask_set_and_check", b));
    }
    {
        Builder b = scene();
        // Columns 1000..1023 supply 24 pixels of each row and columns 0..75 the other 76.
        b.copy(1000, 10, 100, 300, 100, 16); // source wraps to column 0
        // 34 columns fit before the right edge and 26 wrap; 12 rows fit before the bottom and 18
        // wrap.
        b.copy(10, 20, 990, 500, 60, 30);    // destination wraps at both edges
        out.push_back(every_scale("copy_past_the_edges", b));
    }
    {
        Builder b = scene();
        Lcg rng{777};
        // Only 4 columns and 4 rows fit before the corner; the other 12 of each continue at 0.
        b.upload(1020, 508, 16, 16, random_pixels(rng, 256, 0, 3));
        // An odd number of pixels, which tests that the padding half of the last word is dropped
        // and the next command is still found.
        b.upload(400, 300, 7, 5, random_pixels(rng, 35, 0, 3));
        out.push_back(every_scale("transfer_wrapping_corner", b));
    }
    // ---- rectangles ----
    {
        Builder b = scene();
        b.draw_mode(kTex15X / 64, 0, 0, 2);
        b.sprite(0x65, 0, 10, 10, 0, 0, 0, 0, 64, 64);
        b.sprite(0x65, 0, 100, 20, 16, 8, 0, 0, 40, 30);
        out.push_back(every_scale("sprite_raw_15bit", b));
    }
    {
        Builder b = scene();
        b.draw_mode(kTex4X / 64, 0, 0, 0);
        b.sprite(0x65, 0, 30, 40, 0, 0, 0, kClut4Y, 64, 64);
        out.push_back(every_scale("sprite_clut4", b));
    }
    {
        Builder b = scene();
        b.draw_mode(kTex8X / 64, 0, 0, 1);
        b.sprite(0x65, 0, 60, 50, 0, 0, 0, kClut8Y, 64, 64);
        out.push_back(every_scale("sprite_clut8", b));
    }
    {
        Builder b = scene();
        const int xy8[8] = {100, 100, 132, 100, 100, 164, 132, 164};
        // u runs from 40 down to 8 across 32 columns, so it falls by one texel per pixel. The
        // second quad mirrors v instead, from 30 to 0 over 30 rows. Keep sizes and texture spans
        // equal, or the quads would be scaled as well as mirrored.
        const int uv8[8] = {40, 0, 8, 0, 40, 64, 8, 64};
        b.tex_quad(0x2D, 0, xy8, uv8, 0, 0, Builder::tpage(kTex15X / 64, 0, 0, 2));
        const int xy8b[8] = {180, 20, 220, 20, 180, 50, 220, 50};
        const int uv8b[8] = {10, 30, 50, 30, 10, 0, 50, 0};
        b.tex_quad(0x2D, 0, xy8b, uv8b, 0, 0, Builder::tpage(kTex15X / 64, 0, 0, 2));
        out.push_back(every_scale("textured_rect_mirrored", b));
    }
    {
        Builder b = scene();
        b.draw_mode(kTex15X / 64, 0, 0, 2);
        b.window(3, 1, 2, 1); // 24-texel window in x, 8 in y
        b.sprite(0x65, 0, 20, 120, 0, 0, 0, 0, 64, 48);
        out.push_back(every_scale("textured_rect_texture_window", b));
    }
    for (int mode = 0; mode < 4; mode++) {
        Builder b = scene();
        b.draw_mode(0, 0, mode, 2);
        // The colour step is small enough that no channel carries into another: mode 3 gives
        // 0xA8F098.
        b.flat_rect(0x62, 0x90C050 + (uint32_t)mode * 0x081018, 20, 20, 200, 150);
        static const char *names[4] = {"flat_rect_blend_average", "flat_rect_blend_add",
                                       "flat_rect_blend_subtract", "flat_rect_blend_quarter"};
        out.push_back(every_scale(names[mode], b));
    }
    {
        Builder b = scene();
        b.mask(1, 0);
        b.flat_rect(0x60, 0x4080C0, 10, 10, 100, 60);
        // The first rectangle has left bit 15 set over its area. From here on, that area and the
        // masked background pixels must stay untouched under both the large rectangle and the
        // sprite.
        b.mask(0, 1);
        b.flat_rect(0x60, 0xF08020, 0, 0, 320, 240);
        b.draw_mode(kTex15X / 64, 0, 0, 2);
        b.sprite(0x65, 0, 150, 100, 0, 0, 0, 0, 64, 64);
        out.push_back(every_scale("mask_set_then_check", b));
    }
    {
        Builder b = scene();
        b.draw_mode(kTex8X / 64, 0, 0, 1);
        // Modulation multiplies by colour / 128, with red in the low byte: here red is halved,
        // green scaled by 0.75 and blue kept. The next sprite uses 0xFF, nearly double, so bright
        // texels must clamp: 20 * 255 / 128 is 39 and becomes 31.
        b.sprite(0x64, 0x806040, 40, 40, 0, 0, 0, kClut8Y, 64, 64);
        b.sprite(0x64, 0xFFFFFF, 120, 40, 0, 0, 0, kClut8Y, 64, 64);
        out.push_back(every_scale("sprite_modulated", b));
    }
    {
        Builder b = scene(); // 0x808080 leaves every texel as it is
        b.draw_mode(kTex15X / 64, 0, 0, 2);
        b.sprite(0x64, 0x808080, 10, 10, 0, 0, 0, 0, 64, 64);
        b.sprite(0x64, 0x808080, 90, 10, 0, kStpV, 0, 0, 64, 64);
        out.push_back(every_scale("sprite_neutral_modulation", b));
    }
    {
        Builder b = scene();
        for (int mode = 0; mode < 4; mode++) {
            b.draw_mode(kTex15X / 64, 0, mode, 2);
            // In a semi-transparent textured packet only texels with bit 15 blend; the others are
            // drawn opaque. The rows from kStpV hold both kinds, so one sprite covers both paths.
            b.sprite(0x67, 0, 10 + mode * 70, 150, 0, kStpV, 0, 0, 64, 64);
            b.sprite(0x66, 0x70A0C0, 10 + mode * 70, 80, 0, kStpV, 0, 0, 64, 64);
        }
        out.push_back(every_scale("sprite_semi_transparent", b));
    }
    {
        Builder b = scene();
        b.draw_mode(kTex15X / 64, 0, 0, 2);
        b.sprite(0x65, 0, 200, 60, 0, kStpV, 0, 0, 64, 64);
        out.push_back(every_scale("sprite_stp_texels", b));
    }
    {
        Builder b = scene();
        b.draw_mode(kTex8X / 64, 0, 0, 1);
        b.sprite(0x64, 0x9070B0, 20, 20, 0, 0, 0, kClut8Y, 64, 64);
        b.draw_mode(kTex15X / 64, 0, 1, 2);
        // The source starts 8 and 4 texels inside the texture and ends before its far edges, so
        // filtering finds neighbours from the same texture.
        b.sprite(0x67, 0, 120, 40, 8, kStpV + 4, 0, 0, 48, 48);
        out.push_back(native_scale("sprites_filtered", b, true));
    }
    // ---- triangles ----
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
        out.push_back(native_scale("triangles_flat_and_gouraud", b));
    }
    {
        Builder b = scene();
        Lcg rng{1234};
        random_triangles(b, rng, 60, {TRI_GOURAUD, 0, 0x30, false});
        out.push_back(native_scale("triangles_gouraud", b));
    }
    {
        Builder b = scene(); // the dither flag changes nothing: no renderer dithers
        Lcg rng{4321};
        b.draw_mode(kTex8X / 64, 0, 0, 1, 1);
        random_triangles(b, rng, 30, {TRI_GOURAUD, 0, 0x30, false});
        random_triangles(b, rng, 30, {TRI_SHADED_TEXTURED, 1, 0x34, false});
        out.push_back(native_scale("triangles_dithered", b));
    }
    for (int mode = 0; mode < 4; mode++) {
        Builder b = scene();
        Lcg rng{(uint32_t)(500 + mode)};
        b.draw_mode(kTex15X / 64, 0, mode, 2);
        random_triangles(b, rng, 15, {TRI_FLAT, 2, 0x22, false});
        random_triangles(b, rng, 15, {TRI_GOURAUD, 2, 0x32, false});
        // The range of 128 is needed here: the upper 64 rows have no texel with bit 15, so with
        // the default range these packets would hardly blend at all.
        random_triangles(b, rng, 15, {TRI_TEXTURED, 2, 0x26, false}, 128);
        random_triangles(b, rng, 15, {TRI_SHADED_TEXTURED, 2, 0x36, false}, 128);
        static const char *names[4] = {"triangles_blend_average", "triangles_blend_add",
                                       "triangles_blend_subtract", "triangles_blend_quarter"};
        out.push_back(native_scale(names[mode], b));
    }
    {
        Builder b = scene();
        Lcg rng{4242};
        for (int depth = 0; depth < 3; depth++)
            random_triangles(b, rng, 10, {TRI_TEXTURED, depth, 0x25, false});
        out.push_back(native_scale("triangles_textured_raw", b));
    }
    for (int depth = 0; depth < 3; depth++) {
        Builder b = scene();
        Lcg rng{(uint32_t)(800 + depth)};
        random_triangles(b, rng, 20, {TRI_TEXTURED, depth, 0x24, false});
        random_triangles(b, rng, 20, {TRI_TEXTURED, depth, 0x24, true});
        random_triangles(b, rng, 20, {TRI_SHADED_TEXTURED, depth, 0x34, false});
        static const char *names[3] = {"triangles_textured_4bit", "triangles_textured_8bit",
                                       "triangles_textured_15bit"};
        out.push_back(native_scale(names[depth], b));
    }
    {
        Builder b = scene();
        Lcg rng{77};
        // The texture window is separate state that a polygon's page word does not carry, so it
        // holds for the whole batch until the next window call replaces it.
        b.window(3, 1, 2, 1);
        random_triangles(b, rng, 20, {TRI_TEXTURED, 2, 0x24, false});
        b.window(7, 3, 1, 2);
        random_triangles(b, rng, 20, {TRI_SHADED_TEXTURED, 1, 0x34, false});
        out.push_back(native_scale("triangles_texture_window", b));
    }
    {
        Builder b = scene();
        Lcg rng{31};
        b.mask(1, 0);
        random_triangles(b, rng, 15, {TRI_GOURAUD, 2, 0x30, false});
        // The batches build on one another: pixels marked by the first one now block the flat and
        // textured triangles. Raw texels with bit 15 mark further pixels even though set is off.
        b.mask(0, 1);
        random_triangles(b, rng, 15, {TRI_FLAT, 2, 0x20, false});
        random_triangles(b, rng, 15, {TRI_TEXTURED, 2, 0x25, false}, 128); // bit-15 texels too
        // With both flags on, a drawn pixel is protected at once, so within this batch a pixel
        // accepts at most one write and the earliest triangle wins.
        b.mask(1, 1);
        random_triangles(b, rng, 15, {TRI_SHADED_TEXTURED, 2, 0x36, false}, 128);
        out.push_back(native_scale("triangles_mask_set_and_check", b));
    }
    {
        Builder b = scene();
        Lcg rng{999};
        random_triangles(b, rng, 20, {TRI_TEXTURED, 2, 0x24, false}, 128);
        random_triangles(b, rng, 20, {TRI_SHADED_TEXTURED, 1, 0x34, false});
        out.push_back(native_scale("triangles_filtered", b, true));
    }
    // ---- lines ----
    {
        Builder b = scene();
        Lcg rng{31337};
        for (int i = 0; i < 30; i++) {
            int x0 = (int)(rng.next() % 300) + 5, y0 = (int)(rng.next() % 220) + 5;
            int x1 = (int)(rng.next() % 300) + 5, y1 = (int)(rng.next() % 220) + 5;
            b.line(i & 1 ? 0x42 : 0x40, rng.next() & 0xFFFFFF, x0, y0, x1, y1);
        }
        out.push_back(every_scale("lines", b));
    }
    {
        Builder b = scene();
        Lcg rng{2718};
        // Semi-transparent shaded lines subtract here, whereas the flat lines above average.
        b.draw_mode(0, 0, 2, 2);
        for (int i = 0; i < 30; i++) {
            int x0 = (int)(rng.next() % 300) + 5, y0 = (int)(rng.next() % 220) + 5;
            int x1 = (int)(rng.next() % 300) + 5, y1 = (int)(rng.next() % 220) + 5;
            b.shaded_line(i & 1 ? 0x52 : 0x50, rng.next() & 0xFFFFFF, rng.next() & 0xFFFFFF, x0, y0, x1, y1);
        }
        out.push_back(every_scale("lines_shaded", b));
    }
    {
        Builder b = scene();
        // Equal end points must still draw one pixel. The shaded case below has two different
        // colours but no length to divide the colour step by. The four points lie 10 columns
        // apart, so each can be checked by itself.
        b.line(0x40, 0xF8F8F8, 10, 10, 10, 10);
        b.shaded_line(0x50, 0x0000F8, 0xF80000, 20, 10, 20, 10);
        b.draw_mode(0, 0, 1, 2);
        b.line(0x42, 0x404040, 30, 10, 30, 10);
        b.mask(1, 0);
        b.line(0x40, 0x08F808, 40, 10, 40, 10);
        out.push_back(every_scale("lines_zero_length", b));
    }
    return out;
}

Gp0Script gp0_busy_scene()
{
    Builder b = scene();
    Lcg rng{2024};
    // Covers the random background but not the textures and CLUTs, which lie outside the 320 x 240
    // area.
    b.fill(0, 0, 320, 240, 0x202020);
    for (int i = 0; i < 3000; i++) {
        int xy6[6], uv6[6];
        const int cx = (int)(rng.next() % 300) + 10, cy = (int)(rng.next() % 220) + 10;
        for (int k = 0; k < 3; k++) {
            // Vertices lie within -12..11 of the centre, which keeps the triangles small. With
            // centres starting at 10, coordinates can reach -2, so some cross the edge of the
            // drawing area.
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
    // Needed before the sprites because the textured triangles have left the 8-bit page selected.
    b.draw_mode(kTex15X / 64, 0, 0, 2);
    for (int i = 0; i < 40; i++)
        b.sprite(0x65, 0, (int)(rng.next() % 250), (int)(rng.next() % 180), 0, 0, 0, 0, 32, 32);
    // Comes last so that it copies finished pixels; a rendering difference in the copied part
    // shows up a second time at (400, 0).
    b.copy(0, 0, 400, 0, 128, 96);
    return native_scale("busy_scene", b);
}

void gp0_script_run(const Gp0Script &script)
{
    // Set for each script, on or off, so the setting of the previous one cannot carry over. It is
    // not restored afterwards.
    gr_set_texture_filter(script.texture_filter ? 1 : 0);
    for (const Gp0Word &w : script.words) {
        if (w.port == 0)
            gpu_write_gp0(w.word);
        else
            gpu_write_gp1(w.word);
    }
}

// Both pointers must cover a full 1024 x 512 frame of 16-bit words, row by row. The scripts write
// only part of it, so both sides need equal starting contents. Without a difference the counts
// stay 0 and the first position stays -1, -1.
Gp0Diff gp0_compare(const uint16_t *expected, const uint16_t *actual)
{
    Gp0Diff d = {0, 0, -1, -1, 0, 0};
    for (int i = 0; i < 1024 * 512; i++) {
        const uint16_t e = expected[i], a = actual[i];
        if (e == a)
            continue;
        if (d.differing_words++ == 0) {
            // A row has 1024 words, so the index splits by bits: 2053 gives x = 5 and y = 2.
            d.first_x = i & 1023;
            d.first_y = i >> 10;
            d.expected = e;
            d.actual = a;
        }
        // A word is far off if bit 15 differs or a 5-bit colour channel differs by more than 2: 16
        // against 18 is near, 16 against 19 is far.
        bool far = ((e ^ a) & 0x8000) != 0;
        for (int shift = 0; shift < 15; shift += 5)
            far = far || abs(((e >> shift) & 31) - ((a >> shift) & 31)) > 2;
        d.far_words += far ? 1 : 0;
    }
    return d;
}

bool gp0_within_bound(const Gp0Script &script, int scale, const Gp0Diff &diff)
{
    // Exact cases count each differing word. Above scale 1 the other scripts are judged by far
    // words alone, so small colour differences are accepted in unlimited number and
    // max_differing_words plays no part.
    if (scale == 1 || script.exact_above_1x)
        return diff.differing_words <= script.max_differing_words;
    // The busy scene at scale 4 differs in about 35,000 of its 76,800 words,
    // 17,000 of them far: texels chosen across a texel boundary and the
    // pixels along the 3,000 small triangles' edges.
    return diff.far_words <= 24000;
}

std::string gp0_describe(const Gp0Diff &diff, const Gp0Script &script)
{
    std::ostringstream text;
    text << diff.differing_words << " words differ (at most " << script.max_differing_words << ")";
    // The position and values mean something only when a difference was recorded. std::hex stays
    // in force on the stream, so a decimal number added after this point needs std::dec first.
    if (diff.differing_words > 0)
        text << "; first at (" << diff.first_x << ", " << diff.first_y << "): expected 0x" << std::hex
             << diff.expected << ", got 0x" << diff.actual;
    if (script.reason)
        text << "; " << script.reason;
    return text.str();
}
