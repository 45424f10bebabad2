// The worked examples of the widescreen rendering helpers, one row each:
// native-wide offset and adjustments, backdrops, the split-screen local
// viewport and background streaming (16:9 at W = 320, native-wide unless a
// row says otherwise).
#include "ws_fixture.h"

#include "core/memory.h"
#include "dispatch/guest_interface.h"
#include "enhance/gpu_ws_netplay.h"
#include "enhance/ws_backdrop_stretch_hooks.h"
#include "enhance/ws_bg_stream.h"
#include "enhance/ws_native_hooks.h"
#include "test_bios.h"

#include <functional>

namespace {

/* Draws one frame's draw areas over the given halves, then the vblank. */
void split_frame(bool left, bool right)
{
    // GP0 command E3h sets the top-left corner of the draw area and E4h the bottom-right, with x
    // in the low bits and y from bit 10 up. Both corners are inclusive, so the left half of a
    // 320-wide display runs from 0 to 159 and the height 240 is written as 239.
    if (left) {
        gpu_write_gp0(0xE3000000u);
        gpu_write_gp0(0xE4000000u | 159u | 239u << 10);
    }
    if (right) {
        gpu_write_gp0(0xE3000000u | 160u);
        gpu_write_gp0(0xE4000000u | 319u | 239u << 10);
    }
    // The vblank runs even when a half was left out, so each call counts as one frame and the
    // missing half grows one vblank older. The rows below rely on this: a split survives 8 such
    // frames and is gone after the 9th.
    split_trace_vblank();
}

/* Native-wide with the right player's viewport of a split screen. */
void split_slot_1()
{
    native_wide();
    // The arguments turn the local viewport on and choose slot 1, the half that starts at x 160.
    // That half is shown 426 wide, which leaves (426 - 160) / 2 = 133 extra pixels on each side,
    // the e of the layout rows.
    gpu_ws_set_netplay_local_viewport(1, 1);
    // The split is recognised from the draw areas of a finished frame, so one frame with both
    // halves has to pass before a row can ask for the viewport.
    split_frame(true, true);
}

// Starts from the whole 320x240 display. Only x and the width go in by address, so they alone can
// change; part 0 picks x and any other part the width.
int32_t full_rect(int part)
{
    int32_t x = 0, w = 320;
    ws_expand_fullscreen_rect(&x, 0, &w, 240);
    return part == 0 ? x : w;
}

// Picks one output of the layout: 0 is x, 1 the half's width, 2 the wide width, 3 the extra pixels
// per side. The outputs start at -1, so one that is never written fails its row with a
// recognisable value.
int32_t layout(int part)
{
    int32_t v[4] = {-1, -1, -1, -1};
    ws_local_viewport_layout(&v[0], &v[1], &v[2], &v[3]);
    return v[part];
}

/* x of the first vertex after the quad stretch. */
int32_t stretched(int32_t left, int32_t top, int32_t right, int32_t bottom, int vertex)
{
    int32_t xs[4] = {left, right, left, right}, ys[4] = {top, top, bottom, bottom};
    // The vertices go in as top-left, top-right, bottom-left, bottom-right. A quad from 0 to 320
    // and 180 tall becomes -53 to 373, while one only 60 tall, or one starting at x 25, keeps its
    // left edge.
    ws_nw_backdrop_stretch_quad(xs, ys);
    return xs[vertex];
}

// Switches to a 512-pixel display: GP1 06h sets the horizontal range in video clocks, 5 per pixel
// in this mode, and GP1 08h selects the width. Background streaming then expects no widening, so
// 21 columns stay 21 where the 320 display gives 29.
void display_512()
{
    gpu_write_gp1(0x06000000u | 0x260u | (0x260u + 512u * 5u) << 12);
    gpu_write_gp1(0x08000002u);
}

class WsWideExamples : public WsTest {};

TEST_F(WsWideExamples, EveryWorkedExampleGivesItsValue)
{
    // Corner shifting is a separate switch on top of native-wide. The left-HUD range rows leave it
    // off to show that the packet's address alone can cause the shift; the range's end is
    // exclusive, as 0x80002000 gives 0.
    auto corners = [] {
        native_wide();
        gpu_ws_set_nw_hud_corners(1);
    };
    auto backdrop = [] {
        native_wide();
        gpu_ws_set_nw_backdrop(1);
    };
    // Each row holds a name, a setup, the value to read and the expected result. At 16:9 the width
    // is 320 * 4 / 3 = 426, cut to a whole number, so 106 pixels are extra and the offset is 53;
    // 21:9 gives 560 and 120. Squash instead pulls x towards the centre: 160 - 160 * 3 / 4 = 40.
    // Streaming adds 4 columns on each side: 21 + 8 = 29, and 100 moves by 64 to 164 or 36.
    const WsExample examples[] = {
        // ---- native-wide offset, present width and full-screen rectangles
        {"offset", native_wide, [] { return ws_nw_offset(); }, 53},
        {"extra", native_wide, [] { return ws_nw_extra(); }, 106},
        {"present width", native_wide, [] { return ws_nw_present_width(); }, 426},
        {"21:9 offset", [] { gpu_ws_configure(21, 9, 0, 0, 2); gpu_ws_set_full_2d(1); },
         [] { return ws_nw_offset(); }, 120},
        {"mode 2 at 4:3", [] { gpu_ws_configure(4, 3, 0, 0, 2); gpu_ws_set_full_2d(1); },
         [] { return ws_nw_offset(); }, 0},
        {"squash has no offset", squash_16_9_widened, [] { return ws_nw_offset(); }, 0},
        {"frame shown 4:3", [] { gpu_ws_configure(16, 9, 0, 0, 2); }, [] { return ws_nw_offset(); }, 0},
        {"full-screen x", native_wide, [] { return full_rect(0); }, -53},
        {"full-screen width", native_wide, [] { return full_rect(1); }, 426},
        {"full-screen unchanged in squash", squash_16_9_widened, [] { return full_rect(1); }, 320},
        // ---- HUD corner shift
        {"corner left", corners, [] { return ws_nw_hud_shift(8, 40); }, -53},
        {"corner middle", corners, [] { return ws_nw_hud_shift(140, 40); }, 0},
        {"corner right", corners, [] { return ws_nw_hud_shift(280, 32); }, 53},
        {"corners off", native_wide, [] { return ws_nw_hud_shift(8, 40); }, 0},
        {"left-HUD range without corners",
         [] { native_wide(); gpu_ws_set_nw_left_hud_packet_range(0x80001000u, 0x80002000u); },
         [] { execute_packet_from(0x80001800u); return ws_nw_hud_shift(280, 32); }, 53},
        {"outside the left-HUD range",
         [] { native_wide(); gpu_ws_set_nw_left_hud_packet_range(0x80001000u, 0x80002000u); },
         [] { execute_packet_from(0x80002000u); return ws_nw_hud_shift(280, 32); }, 0},
        {"anchor address: polygons never shift",
         [] { gpu_ws_configure(16, 9, EXAMPLE_ANCHOR, 0, 2); gpu_ws_set_full_2d(1); gpu_ws_set_nw_hud_corners(1); },
         [] {
             // The same extent, x 8 and width 40, moves by -53 as a rectangle in the next row, so
             // an unchanged 8 shows that the anchor address exempts polygons.
             int32_t xs[4] = {8, 48, 8, 48};
             ws_nw_hud_shift_vertices(xs, 4);
             return xs[0];
         },
         8},
        {"anchor address: untagged rectangles shift",
         [] { gpu_ws_configure(16, 9, EXAMPLE_ANCHOR, 0, 2); gpu_ws_set_full_2d(1); gpu_ws_set_nw_hud_corners(1); },
         [] { return ws_nw_hud_shift(8, 40); }, -53},
        {"no anchor: polygons shift by their extent", corners,
         [] {
             // The extent is 280 to 312, the same as the "corner right" row. Reading the vertex
             // between the two ends shows that the whole shape moves by one shift.
             int32_t xs[3] = {280, 312, 296};
             ws_nw_hud_shift_vertices(xs, 3);
             return xs[2];
         },
         296 + 53},
        // ---- backdrops
        {"backdrop x 0", native_wide, [] { return psx_ws_backdrop_x(0); }, -53},
        {"backdrop x 320", native_wide, [] { return psx_ws_backdrop_x(320); }, 373},
        {"backdrop x squash", squash_16_9_widened, [] { return psx_ws_backdrop_x(0); }, 40},
        {"backdrop x 4:3", [] {}, [] { return psx_ws_backdrop_x(0xFFF0); }, -16},
        {"backdrop x shown 4:3", [] { gpu_ws_configure(16, 9, 0, 0, 1); },
         [] { return psx_ws_backdrop_x(0xFFF0); }, -16},
        {"quad stretched left", backdrop, [] { return stretched(0, 20, 320, 200, 0); }, -53},
        {"quad stretched right", backdrop, [] { return stretched(0, 20, 320, 200, 1); }, 373},
        {"quad 60 tall", backdrop, [] { return stretched(0, 20, 320, 80, 0); }, 0},
        {"quad 25 inside", backdrop, [] { return stretched(25, 20, 320, 200, 0); }, 25},
        {"quad without nw_backdrop", native_wide, [] { return stretched(0, 20, 320, 200, 0); }, 0},
        // ---- split screen and the local viewport (slot 1)
        {"viewport half", split_slot_1, [] { return layout(1); }, 160},
        {"viewport wide", split_slot_1, [] { return layout(2); }, 426},
        {"viewport e", split_slot_1, [] { return layout(3); }, 133},
        {"viewport x", split_slot_1, [] { return layout(0); }, 160},
        {"viewport widens", split_slot_1, [] { return ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr); }, 1},
        {"offset is e", split_slot_1, [] { return ws_nw_offset(); }, 133},
        {"display width is the half", split_slot_1, [] { return ws_disp_w(); }, 160},
        {"viewport width query", split_slot_1, [] { return gpu_ws_netplay_local_viewport_width(); }, 426},
        {"viewport base query", split_slot_1, [] { return gpu_ws_netplay_local_viewport_base_x(); }, 160},
        {"backdrop about the viewport centre", split_slot_1, [] { return psx_ws_backdrop_x(160); }, 160 - 133},
        {"slot 0 x", [] { native_wide(); gpu_ws_set_netplay_local_viewport(1, 0); split_frame(true, true); },
         [] { return layout(0); }, 0},
        {"viewport off", [] { native_wide(); split_frame(true, true); },
         [] { return gpu_ws_netplay_local_viewport_width(); }, 0},
        {"split after one vblank", [] { split_frame(true, true); },
         [] { return gpu_last_frame_vertical_split_screen(); }, 1},
        {"split held 8 vblanks without the left",
         [] { split_frame(true, true); for (int i = 0; i < 8; i++) split_frame(false, true); },
         [] { return gpu_last_frame_vertical_split_screen(); }, 1},
        {"no split after 9 vblanks without the left",
         [] { split_frame(true, true); for (int i = 0; i < 9; i++) split_frame(false, true); },
         [] { return gpu_last_frame_vertical_split_screen(); }, 0},
        {"one full draw area is no split", [] {
             // This area covers both halves in one piece, which must not count as drawing each
             // half separately.
             gpu_write_gp0(0xE3000000u);
             gpu_write_gp0(0xE4000000u | 319u | 239u << 10);
             split_trace_vblank();
         },
         [] { return gpu_last_frame_vertical_split_screen(); }, 0},
        {"size change resets the ages", [] {
             split_frame(true, true);
             // Changing the width after a split frame makes the old ages meaningless. The area
             // drawn next, 0 to 255, is the left half of 512, so the left age is 0 and the right
             // reads 255 instead of a recent age.
             display_512();
             gpu_write_gp0(0xE3000000u);
             gpu_write_gp0(0xE4000000u | 255u | 239u << 10);
             split_trace_vblank();
         },
         [] {
             int split = -1, left = -1, right = -1;
             gpu_vertical_split_debug(&split, &left, &right);
             // Packs both ages into the one number a row can compare, left above bit 16 and right
             // below. A left age of 1 would give 65791 instead of 255.
             return (int64_t)left << 16 | right;
         },
         (int64_t)0 << 16 | 255},
        {"no viewport after 9 vblanks with one half",
         [] { split_slot_1(); for (int i = 0; i < 9; i++) split_frame(false, true); },
         [] { return ws_nw_offset(); }, 53},
        // ---- background streaming (C = 4)
        {"bg2d cols", native_wide, [] { return psx_ws_bg2d_cols(21); }, 29},
        {"bg2d startcol", native_wide, [] { return psx_ws_bg2d_startcol(10, 63); }, 6},
        {"bg2d stream right", native_wide, [] { return psx_ws_bg2d_stream_right(100); }, 164},
        {"bg2d stream left", native_wide, [] { return psx_ws_bg2d_stream_left(100); }, 36},
        {"bg2d startx", native_wide, [] { return psx_ws_bg2d_startx(100); }, 36},
        {"bg2d cols at 512", [] { native_wide(); display_512(); }, [] { return psx_ws_bg2d_cols(21); }, 21},
        {"bg2d startcol at 512", [] { native_wide(); display_512(); },
         [] { return psx_ws_bg2d_startcol(10, 63); }, 10},
        {"bg2d stream right at 512", [] { native_wide(); display_512(); },
         [] { return psx_ws_bg2d_stream_right(100); }, 100},
        {"bg2d startcol outside mode 2", squash_16_9_widened, [] { return psx_ws_bg2d_startcol(70, 63); }, 6},
        {"undercap at 4:3", [] {}, [] { return psx_ws_bg2d_undercap(1200, 1000); }, 0},
        {"undercap with packet_cap 1500 widened",
         [] {
             native_wide();
             // Starting from the defaults keeps every other field valid, so only the cap differs.
             // The 1200 passed in lies above the 1000 but below this cap of 1500.
             WsBg2dConfig c = gpu_ws_bg2d_defaults();
             c.packet_cap = 1500;
             gpu_ws_bg2d_configure(&c);
         },
         [] { return psx_ws_bg2d_undercap(1200, 1000); }, 1},
    };
    for (const WsExample &e : examples) {
        SCOPED_TRACE(e.name);
        // Settings outlive a row, so both resets come first and rows stay independent of their
        // order. The 320x240 display must be set before the setup runs, because some setups
        // replace it with 512.
        gpu_ws_reset();
        ws_gpu_reset();
        display_320x240();
        e.setup();
        // A failed row does not stop the loop, and the trace above names it. The value is read
        // once, since some value functions also execute a packet or shift vertices.
        EXPECT_EQ(e.value(), e.expected);
    }
}

} // namespace
