// sw_run_paths_test.cpp: the software rasteriser's run routines (the packed
// pixel stage, texel blocks, sprite rows read once for the rows that share
// them) against its per-pixel paths. Each primitive of a table, under each
// state of a table, at native scale and at scale 2 with a wide surface, is
// drawn both ways from the same pictures; VRAM, the high-resolution buffer,
// the wide surface and the dirty rows must come out the same.
#include "sw_fixture.h"

#include "gpu/sw_internal.h"
#include "gpu/sw_wide.h"

#include <functional>
#include <random>
#include <string>

namespace {

// Each primitive has its own 96 x 64 cell of VRAM (ten to a row), so that
// none draws over another and a difference cannot be hidden by a later one.
constexpr int kCellW = 96, kCellH = 64;

// Top left corner of a primitive's cell in VRAM pixels. The table's coordinates are offsets from
// it, so an entry keeps its shape wherever its index puts it.
struct Cell {
    int x, y;
};

// Packs a texture page into one word: the column in steps of 64 pixels goes in bits 0 to 3, the
// row in steps of 256 in bit 4, the depth (0 for 4-bit, 1 for 8-bit, 2 for 15-bit) from bit 7 up.
// page_word(6, 1, 1) is 6 + 16 + 128 = 150 and starts at VRAM (384, 256). Nothing is masked, so an
// x64 above 15 would spill into the row bit.
uint16_t page_word(int x64, int y256, int depth)
{
    return (uint16_t)(x64 | y256 << 4 | depth << 7);
}

// The page whose texels are the cell's own pixels (15-bit), so that the
// primitive draws over the texels it reads; own_u and own_v give the texel of
// VRAM pixel (x, y) there.
uint16_t own_page(const Cell &c)
{
    return page_word(c.x / 64, c.y / 256, 2);
}

// A page starts at a multiple of 64 but a cell at a multiple of 96, so a cell may begin part of
// the way into its page. The cell at x = 96 uses page column 1, which starts at 64, and its left
// edge is texel 32. The remainder is at most 63, so even x = 95 stays below 256.
int own_u(const Cell &c, int x)
{
    return c.x % 64 + x;
}

int own_v(const Cell &c, int y)
{
    return c.y % 256 + y;
}

// One table entry: the name printed on failure and a function that issues the draw calls. It
// captures nothing and gets its cell as an argument, so both passes issue the same calls.
struct Prim {
    const char *what;
    std::function<void(const Cell &)> draw;
};

const GpuRenderBackend &B = SW_BACKEND;

// An entry's index picks its cell, so inserting one moves all those after it. Thirty entries fill
// VRAM rows 0 to 191. Many textures lie in those same rows, so an entry can sample what an earlier
// one drew: the 4-bit textured triangle reads columns 320 to 335, partly covered by the Gouraud
// triangle of one colour. A difference in one entry can therefore show up in later ones too.
const Prim kPrims[] = {
    {"flat triangle, colour with bit 15",
     [](const Cell &c) {
         B.draw_flat_triangle(c.x + 2, c.y + 3, c.x + 90, c.y + 10, c.x + 30, c.y + 60, 0x83E7);
     }},
    {"flat triangle one or two pixels wide",
     [](const Cell &c) {
         // The three corners span only x + 10 to x + 13 over 45 rows, so each row is a very short
         // span.
         B.draw_flat_triangle(c.x + 10, c.y + 5, c.x + 11, c.y + 50, c.x + 13, c.y + 6, 0x2D6B);
     }},
    {"Gouraud triangle wider than a run",
     [](const Cell &c) {
         B.draw_gouraud_triangle(c.x + 0, c.y + 0, 0x001F, c.x + 95, c.y + 20, 0x7C00, c.x + 40,
                                 c.y + 63, 0x03FF);
     }},
    {"Gouraud triangle of one colour",
     [](const Cell &c) {
         B.draw_gouraud_triangle(c.x + 5, c.y + 5, 0x4210, c.x + 60, c.y + 7, 0x4210, c.x + 8,
                                 c.y + 58, 0x4210);
     }},
    {"Gouraud triangle crossing the left and top of VRAM",
     [](const Cell &) {
         B.draw_gouraud_triangle(-40, -20, 0x7FFF, 60, 10, 0x0000, 10, 50, 0x5294);
     }},
    {"4-bit textured triangle",
     [](const Cell &c) {
         B.draw_textured_triangle(c.x + 4, c.y + 4, 0, 0, c.x + 70, c.y + 8, 63, 5, c.x + 20,
                                  c.y + 60, 10, 60, 0, 480, page_word(5, 0, 0));
     }},
    {"8-bit textured triangle, coordinates near 255",
     [](const Cell &c) {
         // The u and v ranges end at or close to 255, the last texel of a page, where a step too
         // far would show.
         B.draw_textured_triangle(c.x + 3, c.y + 2, 200, 250, c.x + 80, c.y + 30, 255, 255, c.x + 9,
                                  c.y + 61, 201, 190, 512, 300, page_word(6, 1, 1));
     }},
    {"15-bit textured triangle, page columns past the VRAM edge",
     [](const Cell &c) {
         // Page column 15 starts at x = 960, and a 15-bit texel takes a whole pixel, so u from 64
         // up lies beyond column 1023 while this triangle runs to u = 255.
         B.draw_textured_triangle(c.x + 1, c.y + 1, 0, 0, c.x + 93, c.y + 12, 255, 40, c.x + 30,
                                  c.y + 62, 90, 255, 0, 0, page_word(15, 0, 2));
     }},
    {"8-bit textured triangle, CLUT wrapping round the VRAM row",
     [](const Cell &c) {
         // An 8-bit CLUT has 256 entries; starting at x = 1008, entry 16 is the first beyond
         // column 1023.
         B.draw_textured_triangle(c.x + 6, c.y + 6, 10, 10, c.x + 60, c.y + 9, 120, 20, c.x + 12,
                                  c.y + 50, 30, 140, 1008, 77, page_word(2, 0, 1));
     }},
    {"8-bit texels over many pixels, CLUT wrapping round the VRAM row",
     [](const Cell &c) {
         B.draw_textured_triangle(c.x + 1, c.y + 2, 10, 10, c.x + 90, c.y + 9, 20, 12, c.x + 12,
                                  c.y + 60, 12, 21, 1000, 78, page_word(3, 0, 1));
     }},
    {"4-bit texels over many pixels (a texel block at scale)",
     [](const Cell &c) {
         // Two triangles form a quad of 94 by 62 pixels over 15 by 11 texel steps, about six
         // pixels to a texel in each direction. The second triangle uses the same texture rows,
         // page and CLUT as the first.
         B.draw_textured_triangle(c.x + 0, c.y + 0, 0, 0, c.x + 94, c.y + 0, 15, 0, c.x + 0,
                                  c.y + 62, 0, 11, 16, 480, page_word(9, 0, 0));
         B.draw_textured_triangle(c.x + 94, c.y + 0, 15, 0, c.x + 94, c.y + 62, 15, 11, c.x + 0,
                                  c.y + 62, 0, 11, 16, 480, page_word(9, 0, 0));
     }},
    {"15-bit texels over many pixels, rotated",
     [](const Cell &c) {
         // u grows along the edge going down to the right and v along the edge going down to the
         // left, so a step along a row changes both coordinates.
         B.draw_textured_triangle(c.x + 47, c.y + 0, 3, 3, c.x + 94, c.y + 31, 12, 3, c.x + 5,
                                  c.y + 40, 3, 12, 0, 0, page_word(13, 1, 2));
     }},
    {"shaded textured triangle",
     [](const Cell &c) {
         B.draw_shaded_textured_triangle(c.x + 2, c.y + 2, 0, 0, 0x0000FF, c.x + 90, c.y + 5, 40, 0,
                                         0x008000, c.x + 10, c.y + 60, 0, 40, 0xFF8080, 32, 481,
                                         page_word(10, 0, 0), 0);
     }},
    {"shaded textured triangle, raw",
     [](const Cell &c) {
         // The last argument is 1 here and 0 in the entry before: the raw flag, which the random
         // test passes in the same place.
         B.draw_shaded_textured_triangle(c.x + 2, c.y + 2, 5, 5, 0x0000FF, c.x + 90, c.y + 5, 80, 5,
                                         0x008000, c.x + 10, c.y + 60, 5, 80, 0xFF8080, 0, 0,
                                         page_word(3, 1, 2), 1);
     }},
    {"textured triangle with perspective weights",
     [](const Cell &c) {
         // The weights are set inside the entry, just before the draw they belong to, so each pass
         // of draw_all sets them afresh.
         B.set_perspective_triangle(1, 1.0f, 0.25f, 2.0f);
         B.draw_textured_triangle(c.x + 1, c.y + 1, 0, 0, c.x + 94, c.y + 4, 40, 0, c.x + 4,
                                  c.y + 62, 0, 40, 48, 482, page_word(11, 0, 1));
     }},
    {"textured triangle with precise vertices",
     [](const Cell &c) {
         // The precise corners are in units of 1/65536 pixel and lie off the whole-pixel ones of
         // the draw call: x + 3 becomes x + 3.5 (0x8000 is one half), y + 2 becomes y + 2.1875,
         // and x + 80 becomes x + 79.75.
         B.set_precise_triangle(1, (c.x + 3) * 65536 + 0x8000, (c.y + 2) * 65536 + 0x3000,
                                (c.x + 80) * 65536 - 0x4000, (c.y + 20) * 65536,
                                (c.x + 20) * 65536 + 0xC000, (c.y + 60) * 65536 - 0x8000);
         B.draw_textured_triangle(c.x + 3, c.y + 2, 0, 0, c.x + 80, c.y + 20, 30, 0, c.x + 20,
                                  c.y + 60, 0, 30, 0, 483, page_word(12, 1, 0));
     }},
    {"textured triangle over its own texels, each pixel reading up and left",
     [](const Cell &c) {
         // At all three corners the texel lies 3 pixels left of and 2 above the pixel drawn: (4,
         // 3) reads (1, 1), (90, 9) reads (87, 7), (8, 60) reads (5, 58). Rows further down
         // therefore read texels that earlier rows have already replaced, and a run must not read
         // them too soon.
         B.draw_textured_triangle(c.x + 4, c.y + 3, own_u(c, 1), own_v(c, 1), c.x + 90, c.y + 9,
                                  own_u(c, 87), own_v(c, 7), c.x + 8, c.y + 60, own_u(c, 5),
                                  own_v(c, 58), 0, 0, own_page(c));
     }},
    {"4-bit textured triangle whose CLUT it draws over",
     [](const Cell &c) {
         // The 16 CLUT entries lie at x + 16 to x + 31 in row y + 2. The triangle is still about
         // 76 pixels wide in that row, so it covers them all: the rows above look up the old
         // colours, the rows below the ones just drawn.
         B.draw_textured_triangle(c.x + 0, c.y + 0, 0, 0, c.x + 95, c.y + 0, 60, 0, c.x + 0,
                                  c.y + 10, 0, 60, (uint16_t)(c.x + 16), (uint16_t)(c.y + 2),
                                  page_word(4, 1, 0));
     }},
    {"flat rectangle", [](const Cell &c) { B.draw_flat_rect(c.x + 3, c.y + 3, 77, 41, 0x1234); }},
    {"flat rectangle past the right and bottom of VRAM",
     [](const Cell &) { B.draw_flat_rect(1000, 490, 60, 40, 0x8421); }},
    {"4-bit sprite wrapping u and v past 255",
     [](const Cell &c) {
         // From texel 250, the seventh column and the seventh row are the first to pass 255.
         B.draw_textured_rect(c.x + 5, c.y + 5, 33, 17, 250, 250, 16, 400, page_word(7, 0, 0));
     }},
    {"8-bit sprite one pixel wide",
     [](const Cell &c) {
         B.draw_textured_rect(c.x + 5, c.y + 5, 1, 9, 17, 3, 256, 401, page_word(8, 1, 1));
     }},
    {"15-bit sprite one pixel wider than a run",
     [](const Cell &c) {
         // At 65 pixels the row needs a second run holding a single pixel, which catches a mistake
         // in the hand-over between runs.
         B.draw_textured_rect(c.x + 2, c.y + 5, 65, 3, 100, 7, 0, 0, page_word(14, 0, 2));
     }},
    {"sprite over its own texels, each pixel reading the one up and left",
     [](const Cell &c) {
         B.draw_textured_rect(c.x + 4, c.y + 4, 60, 50, own_u(c, 3), own_v(c, 3), 0, 0,
                              own_page(c));
     }},
    {"stretched sprite over its own texels",
     [](const Cell &c) {
         // 40 by 29 texels cover 80 by 58 pixels, so each texel row serves two pixel rows. A texel
         // row read once for both must be read again if drawing the first of them changed it.
         B.draw_textured_rect_scaled(c.x + 2, c.y + 2, 80, 58, own_u(c, 1), own_v(c, 0),
                                     own_u(c, 41), own_v(c, 29), 0, 0, own_page(c));
     }},
    {"4-bit sprite whose CLUT it draws over",
     [](const Cell &c) {
         // The CLUT sits in the sprite's third row, x + 8 to x + 23, so the sprite changes its own
         // colours while it is being drawn.
         B.draw_textured_rect(c.x + 1, c.y + 1, 40, 20, 0, 0, (uint16_t)(c.x + 8),
                              (uint16_t)(c.y + 3), page_word(1, 1, 0));
     }},
    {"sprite crossing the right edge of VRAM",
     [](const Cell &) {
         // Starting at x = 1000, only 24 of the 40 columns lie within VRAM.
         B.draw_textured_rect(1000, 300, 40, 10, 30, 30, 64, 450, page_word(3, 0, 0));
     }},
    {"stretched sprite, twice the texels",
     [](const Cell &c) {
         B.draw_textured_rect_scaled(c.x + 0, c.y + 0, 64, 48, 0, 0, 32, 24, 0, 0,
                                     page_word(13, 0, 2));
     }},
    {"sprite shrunk and mirrored past texel 0",
     [](const Cell &c) {
         // u runs from 60 down to -4, so 64 texels are squeezed into 37 columns and the last few
         // columns have a negative u. v runs the other way, 60 texels over 59 rows, a step
         // slightly above one.
         B.draw_textured_rect_scaled(c.x + 3, c.y + 2, 37, 59, 60, 10, -4, 70, 96, 470,
                                     page_word(6, 0, 0));
     }},
    {"sprite stretched odd amounts, upside down",
     [](const Cell &c) {
         // 13 texels over 91 columns make seven pixels to a texel, with u passing 255 a little
         // before the middle. v climbs 20 texels over 61 rows, so some rows share a texel row and
         // the sharing is uneven.
         B.draw_textured_rect_scaled(c.x + 1, c.y + 1, 91, 61, 250, 200, 263, 180, 112, 471,
                                     page_word(2, 1, 1));
     }},
    /* last: these cross many cells, below the rows of cells */
    {"Gouraud triangle wider than 512 pixels",
     [](const Cell &) {
         // The fixed coordinates start at row 330, clear of the 30 cells above, so these last two
         // entries ignore the cell they are given.
         B.draw_gouraud_triangle(2, 330, 0x7C1F, 700, 338, 0x03E0, 90, 400, 0x4A52);
     }},
    {"4-bit textured triangle wider than 512 pixels, texels over many pixels",
     [](const Cell &) {
         B.draw_textured_triangle(0, 410, 0, 0, 720, 415, 15, 2, 30, 470, 3, 11, 32, 490,
                                  page_word(9, 0, 0));
     }},
};

// States the pixel stage and the texel fetch depend on.
struct State {
    // The fields follow the order of the initialisers in kStates. window packs four five-bit
    // fields into 20 bits, and 0 leaves the texture window out; r, g and b of 128 are neutral
    // modulation.
    const char *what;
    int semi, mode, set_mask, check_mask;
    uint32_t window;
    int r, g, b, raw;
    int filter, dirty;
    int draw_area; /* a draw area that cuts through cells */
};

const State kStates[] = {
    {"plain", 0, 0, 0, 0, 0, 128, 128, 128, 0, 0, 0, 0},
    {"raw, mask bit set", 0, 0, 1, 0, 0, 90, 30, 250, 1, 0, 0, 0},
    {"modulated, dirty rows", 0, 0, 0, 0, 0, 200, 64, 17, 0, 0, 1, 0},
    {"blend 0, draw area", 1, 0, 0, 0, 0, 128, 128, 128, 0, 0, 0, 1},
    {"blend 1, modulated", 1, 1, 0, 0, 0, 255, 128, 40, 0, 0, 0, 0},
    {"blend 2, dirty rows", 1, 2, 0, 0, 0, 128, 128, 128, 0, 0, 1, 0},
    {"blend 3, mask bit set", 1, 3, 1, 0, 0, 128, 128, 128, 0, 0, 0, 0},
    {"mask test", 0, 0, 0, 1, 0, 128, 128, 128, 0, 0, 0, 0},
    {"mask test and set, blend 1, dirty rows, draw area", 1, 1, 1, 1, 0, 128, 128, 128, 0, 0, 1, 1},
    {"texture window", 0, 0, 0, 0, 7u | 3u << 5 | 2u << 10 | 1u << 15, 128, 128, 128, 0, 0, 0, 0},
    {"texture window, blend 0", 1, 0, 0, 0, 31u | 16u << 5 | 5u << 10 | 31u << 15, 128, 128, 128,
     0, 0, 0, 0},
    {"filter", 0, 0, 0, 0, 0, 128, 128, 128, 0, 1, 0, 0},
    {"filter, blend 3, mask test, draw area", 1, 3, 0, 1, 0, 100, 128, 200, 0, 1, 0, 1},
};

// Sets every item of the state, including those that are off, because the backend keeps its
// settings between draws and a state would otherwise inherit from the one before.
void apply(const State &s)
{
    B.set_semi_transparency(s.semi, s.mode);
    B.set_mask_bits(s.set_mask, s.check_mask);
    B.set_texture_window(s.window);
    B.set_color_modulation(s.r, s.g, s.b, s.raw);
    B.set_texture_filter(s.filter);
    gpu_vram_dirty_set_tracking(s.dirty);
    // The small area cuts through the first column of cells at x = 20 and the last at x = 900. Its
    // lower edge, 200, lies above the two wide triangles that start at rows 330 and 410.
    if (s.draw_area)
        B.set_draw_area(20, 10, 900, 200);
    else
        B.set_draw_area(0, 0, 1023, 511);
}

// Random pictures with transparent texels and mask bits.
std::vector<uint16_t> picture(size_t n, uint32_t seed)
{
    // The seed fixes the whole sequence, so the same n and seed give the same picture on each call
    // and a failure can be repeated.
    std::mt19937 rng(seed);
    std::vector<uint16_t> p(n);
    // About one pixel in seven is 0, a transparent texel. The others take the low 16 bits of a
    // random number, so about half of them carry the mask bit, bit 15.
    for (auto &px : p)
        px = rng() % 7 == 0 ? 0 : (uint16_t)rng();
    return p;
}

// Everything a drawing can change.
struct Result {
    std::vector<uint16_t> vram, hr, wide;
    // Eight 64-bit words per primitive, one bit for each of the 512 VRAM rows.
    std::vector<std::vector<uint64_t>> dirty; // rows each primitive reported
    // Four limits after each primitive, in table order. Keeping them shows whether both paths
    // leave the same filter state behind, not just the same pixels.
    std::vector<int> uv_lim;
};

class SwRunPaths : public SwRaster {
protected:
    std::vector<uint16_t> start_vram = picture(VRAM_PIXELS, 1);
    std::vector<uint16_t> start_hr, start_wide;

    void TearDown() override
    {
        // The path switch and the wide surface are global, so they are put back even when an
        // assertion has ended the test early; the base class then does its own clean-up.
        sw_test_general_paths(0);
        sw_wide_configure(0, 0);
        SwRaster::TearDown();
    }

    // Size of the wide surface in pixels, scaled both ways, so scale 2 gives four times the count.
    // Without a surface it is 0, and no starting picture is needed.
    size_t wide_pixels() const
    {
        return g_sw.wide_cur ? (size_t)g_sw.wide_w * g_sw.scale * VRAM_HEIGHT * g_sw.scale : 0;
    }

    // Draws the whole table under one state, with general 0 for the run routines and 1 for the
    // per-pixel paths. Everything a drawing can change is first put back to the starting pictures,
    // so two calls differ in the path alone. compare_states must have sized start_hr and
    // start_wide for the current buffers beforehand.
    Result draw_all(const State &s, int general)
    {
        std::copy(start_vram.begin(), start_vram.end(), vram);
        if (g_sw.hr)
            std::copy(start_hr.begin(), start_hr.end(), g_sw.hr);
        if (g_sw.wide_cur)
            std::copy(start_wide.begin(), start_wide.end(), g_sw.wide_cur);
        sw_test_general_paths(general);
        apply(s);
        /* the filter's texel limits persist from the drawing before */
        const int uv_lim[4] = {0, 0, 255, 255};
        std::copy(uv_lim, uv_lim + 4, g_sw.uv_lim);
        Result r;
        int i = 0;
        for (const Prim &p : kPrims) {
            // Cleared before each primitive, so the mask read after it holds that primitive's rows
            // alone and a wrong report can be pinned on it.
            gpu_vram_dirty_clear();
            p.draw(Cell{kCellW * (i % 10), kCellH * (i / 10)});
            const uint64_t *mask = gpu_vram_dirty_mask();
            r.dirty.emplace_back(mask, mask + 8);
            r.uv_lim.insert(r.uv_lim.end(), g_sw.uv_lim, g_sw.uv_lim + 4);
            i++;
        }
        sw_test_general_paths(0);
        r.vram.assign(vram, vram + VRAM_PIXELS);
        if (g_sw.hr)
            r.hr.assign(g_sw.hr, g_sw.hr + (size_t)g_sw.hr_w * g_sw.hr_h);
        if (g_sw.wide_cur)
            r.wide.assign(g_sw.wide_cur, g_sw.wide_cur + wide_pixels());
        return r;
    }

    // The first differing pixel, in VRAM pixels, with the primitive of its
    // cell when the pictures hold the table.
    static std::string first_difference(const char *what, const std::vector<uint16_t> &a,
                                        const std::vector<uint16_t> &b, int width, int scale,
                                        bool table = true)
    {
        // Expects b to be at least as long as a. A buffer that does not exist gives two empty
        // vectors, so the loop never runs, width is never divided by, and the result is the empty
        // string that the tests expect.
        for (size_t i = 0; i < a.size(); i++) {
            if (a[i] == b[i])
                continue;
            const int x = (int)(i % (size_t)width) / scale, y = (int)(i / (size_t)width) / scale;
            // Turns the position back into a table index: VRAM pixel (624, 64) is in cell row 1
            // and column 6, so entry 16, the triangle over its own texels.
            const size_t cell = (size_t)((y / kCellH) * 10 + x / kCellW);
            char text[240];
            snprintf(text, sizeof text, "%s differs at %d, %d%s%s%s: runs 0x%04x, per pixel 0x%04x",
                     what, x, y, table ? " (cell of \"" : "",
                     table ? (cell < sizeof kPrims / sizeof kPrims[0] ? kPrims[cell].what : "none")
                           : "",
                     table ? "\")" : "", a[i], b[i]);
            return text;
        }
        return "";
    }

    void compare_states(int scale, bool wide)
    {
        // The scale comes first because the sizes of the buffers, and so of the pictures made
        // below, depend on it.
        sw_renderer_set_scale(scale);
        ASSERT_EQ(sw_renderer_scale(), scale);
        if (wide) {
            // The width here must agree with the 428 * scale used as the row length when the wide
            // surfaces are compared, or the reported position would be wrong.
            sw_wide_configure(428, 54);
            ASSERT_NE(sw_wide_set_target(0), nullptr);
        }
        if (g_sw.hr)
            start_hr = picture((size_t)g_sw.hr_w * g_sw.hr_h, 2);
        if (g_sw.wide_cur)
            start_wide = picture(wide_pixels(), 3);
        // Both passes of a state start from the same pictures, made once above, so a failure under
        // one state does not carry over into the next.
        for (const State &s : kStates) {
            SCOPED_TRACE(s.what);
            const Result runs = draw_all(s, 0);
            const Result pixels = draw_all(s, 1);
            EXPECT_EQ(first_difference("VRAM", runs.vram, pixels.vram, VRAM_WIDTH, 1), "");
            EXPECT_EQ(
                first_difference("high-resolution buffer", runs.hr, pixels.hr, g_sw.hr_w, scale),
                "");
            EXPECT_EQ(first_difference("wide surface", runs.wide, pixels.wide, 428 * scale, scale),
                      "");
            for (size_t i = 0; i < runs.dirty.size(); i++)
                EXPECT_EQ(runs.dirty[i], pixels.dirty[i])
                    << "dirty rows of \"" << kPrims[i].what << "\"";
            EXPECT_EQ(runs.uv_lim, pixels.uv_lim);
        }
    }
};

} // namespace

TEST_F(SwRunPaths, EveryPrimitiveAndStateMatchesThePerPixelPathInVram)
{
    compare_states(1, false);
}

TEST_F(SwRunPaths, EveryPrimitiveAndStateMatchesThePerPixelPathAtScaleAndOnAWideSurface)
{
    compare_states(2, true);
}

// A sprite reading the texel left of each of its pixels, from a page that is
// its own pixels, reads what it has just drawn: the pixel left of it spreads
// along the whole row, as it does when the pixels are drawn one by one.
TEST_F(SwRunPaths, ASpriteOverItsOwnTexelsReadsWhatItHasJustDrawn)
{
    // The cell at (96, 64) rather than the one at 0, because the sprite reads the column to its
    // left. Page column 1 starts at x = 64, so that column, x = 95, is texel 31.
    const Cell c{kCellW * 1, kCellH * 1};
    ASSERT_EQ(own_u(c, -1), 31) << "the texel left of the sprite lies inside the page";
    // Raw, so the texel reaches VRAM unmodulated and can be compared directly.
    B.set_color_modulation(128, 128, 128, 1);
    vram[c.y * VRAM_WIDTH + c.x - 1] = 0x1234;
    for (int j = 0; j < 8; j++)
        vram[c.y * VRAM_WIDTH + c.x + j] = (uint16_t)(0x4000 + j);
    // The sprite starts at u = 31, so pixel j reads pixel j - 1. If the row were read before it is
    // drawn, pixel 1 would come out as 0x4000 and pixel 7 as 0x4006 instead of 0x1234.
    B.draw_textured_rect(c.x, c.y, 8, 1, own_u(c, -1), own_v(c, 0), 0, 0, own_page(c));
    for (int j = 0; j < 8; j++)
        EXPECT_EQ(vram[c.y * VRAM_WIDTH + c.x + j], 0x1234) << j;
}

// Triangles sharing a texture read its texels once while the VRAM words
// they come from stay as they were: a change to the texels or to the CLUT
// between two draws, made by a drawing, a pixel write or straight into VRAM,
// is seen by the next one, as it is when each pixel reads its texel.
TEST_F(SwRunPaths, TrianglesSharingATextureSeeEveryChangeToItsTexelsAndClut)
{
    sw_renderer_set_scale(2);
    ASSERT_EQ(sw_renderer_scale(), 2);
    const uint16_t page4 = page_word(9, 0, 0), page8 = page_word(9, 0, 1);
    /* a large quad, then small ones: fewer pixels than texels, but each
    ** triangle asks for the texels the one before did */
    auto quad = [](int x, int y, uint16_t page) {
        B.draw_textured_triangle(x, y, 0, 0, x + 60, y, 15, 0, x, y + 40, 0, 11, 32, 490, page);
        B.draw_textured_triangle(x + 60, y, 15, 0, x + 60, y + 40, 15, 11, x, y + 40, 0, 11, 32,
                                 490, page);
        // Three small quads of 16 by 12 pixels, 20 apart, below the large one. The quads end by
        // row 362 and column 480, so they touch neither the texels at (576, 0) nor the CLUT in row
        // 490: those change just where the test changes them.
        for (int k = 0; k < 3; k++) {
            const int sx = x + 20 * k, sy = y + 50;
            B.draw_textured_triangle(sx, sy, 0, 0, sx + 16, sy, 15, 0, sx, sy + 12, 0, 11, 32,
                                     490, page);
            B.draw_textured_triangle(sx + 16, sy, 15, 0, sx + 16, sy + 12, 15, 11, sx, sy + 12, 0,
                                     11, 32, 490, page);
        }
    };
    std::vector<uint16_t> runs_vram, runs_hr;
    for (int general = 0; general < 2; general++) {
        std::copy(start_vram.begin(), start_vram.end(), vram);
        std::fill(g_sw.hr, g_sw.hr + (size_t)g_sw.hr_w * g_sw.hr_h, 0);
        sw_test_general_paths(general);
        apply(kStates[0]);
        quad(0, 300, page4);
        quad(70, 300, page4); /* the same texels */
        // Seeded inside the loop, so both passes write the same new texels.
        std::mt19937 rng(7);
        // 16 texels of 4 bits fill four VRAM words, and v runs from 0 to 11, hence 12 rows of four
        // words from x = 576.
        for (int v = 0; v < 12; v++) /* every texel word, straight into VRAM */
            for (int w = 0; w < 4; w++)
                vram[v * VRAM_WIDTH + 576 + w] = (uint16_t)rng();
        quad(140, 300, page4);
        // Entry 5 of the CLUT gets a new colour, and the next write makes entry 9 zero, a
        // transparent texel, so the shape drawn can change as well as its colours.
        B.vram_write(32 + 5, 490, 0x7FFF); /* a CLUT entry, through the backend */
        B.vram_write(32 + 9, 490, 0x0000);
        quad(210, 300, page4);
        // Covers the first two of the four words in each row, so texels 0 to 7 change and 8 to 15
        // stay.
        B.draw_flat_rect(576, 0, 2, 12, 0x2345); /* a drawing over the texels */
        quad(280, 300, page4);
        // At 8 bits the same u range takes eight words a row instead of four, so texels kept from
        // the 4-bit draws must not serve here, nor these serve the 4-bit quad that follows.
        quad(350, 300, page8); /* the same range of another depth */
        quad(420, 300, page4);
        sw_test_general_paths(0);
        // The first pass is saved; the second stays in VRAM and the high-resolution buffer and is
        // compared from there after the loop.
        if (!general) {
            runs_vram.assign(vram, vram + VRAM_PIXELS);
            runs_hr.assign(g_sw.hr, g_sw.hr + (size_t)g_sw.hr_w * g_sw.hr_h);
        }
    }
    EXPECT_EQ(first_difference("VRAM", runs_vram, std::vector<uint16_t>(vram, vram + VRAM_PIXELS),
                               VRAM_WIDTH, 1, false),
              "");
    EXPECT_EQ(first_difference("high-resolution buffer", runs_hr,
                               std::vector<uint16_t>(g_sw.hr, g_sw.hr + runs_hr.size()), g_sw.hr_w,
                               2, false),
              "");
}

// Random primitives of every kind under random states beyond the table, each
// drawn both ways from the same random VRAM.
TEST_F(SwRunPaths, RandomPrimitivesMatchThePerPixelPath)
{
    std::mt19937 rng(20261218);
    // Both ends are included: pick(0, 3) gives 0, 1, 2 or 3. hi must not be below lo.
    auto pick = [&](int lo, int hi) { return lo + (int)(rng() % (uint32_t)(hi - lo + 1)); };
    std::vector<uint16_t> runs(VRAM_PIXELS);
    for (int n = 0; n < 400; n++) {
        State s;
        s.what = "random";
        s.semi = pick(0, 1);
        s.mode = pick(0, 3);
        s.set_mask = pick(0, 1);
        s.check_mask = pick(0, 1);
        s.window = pick(0, 3) == 0 ? (uint32_t)rng() & 0xFFFFF : 0;
        s.r = pick(0, 255);
        s.g = pick(0, 255);
        s.b = pick(0, 255);
        s.raw = pick(0, 1);
        s.filter = pick(0, 5) == 0;
        s.dirty = pick(0, 1);
        s.draw_area = pick(0, 3) == 0;
        // The kinds take turns, so each comes up at least 57 times in 400. The centre can lie up
        // to about 50 pixels outside VRAM, which brings in clipping at all four edges.
        const int kind = n % 7, reach = pick(1, 120), cx = pick(-50, 1070), cy = pick(-50, 560);
        int xy[6], uv[6];
        uint32_t c[3];
        for (int k = 0; k < 3; k++) {
            xy[2 * k] = cx + pick(-reach, reach);
            xy[2 * k + 1] = cy + pick(-reach, reach);
            uv[2 * k] = pick(0, 255);
            uv[2 * k + 1] = pick(0, 255);
            c[k] = rng() & 0xFFFFFF;
        }
        const uint16_t page = (uint16_t)(pick(0, 15) | pick(0, 1) << 4 | pick(0, 2) << 7);
        // A multiple of 16 up to 1008; from 784 on, a 256-entry CLUT runs past the end of the row.
        const uint16_t clut_x = (uint16_t)(16 * pick(0, 63)), clut_y = (uint16_t)pick(0, 511);
        const int raw = pick(0, 1);
        SCOPED_TRACE(testing::Message() << "primitive " << n << " kind " << kind);
        // All random values are drawn before this loop, so both passes get the same primitive and
        // state. A pick inside it would give them different ones.
        for (int general = 0; general < 2; general++) {
            std::copy(start_vram.begin(), start_vram.end(), vram);
            sw_test_general_paths(general);
            apply(s);
            switch (kind) {
            case 0:
                B.draw_flat_triangle(xy[0], xy[1], xy[2], xy[3], xy[4], xy[5], (uint16_t)c[0]);
                break;
            case 1:
                B.draw_gouraud_triangle(xy[0], xy[1], (uint16_t)c[0], xy[2], xy[3], (uint16_t)c[1],
                                        xy[4], xy[5], (uint16_t)c[2]);
                break;
            case 2:
                B.draw_textured_triangle(xy[0], xy[1], uv[0], uv[1], xy[2], xy[3], uv[2], uv[3],
                                         xy[4], xy[5], uv[4], uv[5], clut_x, clut_y, page);
                break;
            case 3:
                B.draw_shaded_textured_triangle(xy[0], xy[1], uv[0], uv[1], c[0], xy[2], xy[3],
                                                uv[2], uv[3], c[1], xy[4], xy[5], uv[4], uv[5],
                                                c[2], clut_x, clut_y, page, raw);
                break;
            // Subtracting the centre leaves an offset between -reach and reach, so the width or
            // height can be zero or negative, and both paths must treat that alike.
            case 4: B.draw_flat_rect(xy[0], xy[1], xy[2] - cx, xy[3] - cy, (uint16_t)c[0]); break;
            case 5:
                B.draw_textured_rect(xy[0], xy[1], xy[2] - cx, xy[3] - cy, uv[0], uv[1], clut_x,
                                     clut_y, page);
                break;
            default:
                // The end coordinates range from -128 to 127 while the start is 0 to 255, so many
                // of these sprites are mirrored and some run below texel 0.
                B.draw_textured_rect_scaled(xy[0], xy[1], xy[2] - cx, xy[3] - cy, uv[0], uv[1],
                                            uv[2] - 128, uv[3] - 128, clut_x, clut_y, page);
                break;
            }
            if (!general)
                std::copy(vram, vram + VRAM_PIXELS, runs.begin());
        }
        sw_test_general_paths(0);
        // The whole of VRAM is compared quickly first, and the position is worked out only on a
        // mismatch. The test stops at the first failing primitive, whose number and kind are in
        // the trace.
        if (std::memcmp(runs.data(), vram, VRAM_BYTES) != 0) {
            ADD_FAILURE() << first_difference("VRAM", runs,
                                              std::vector<uint16_t>(vram, vram + VRAM_PIXELS),
                                              VRAM_WIDTH, 1, false);
            return;
        }
    }
}
