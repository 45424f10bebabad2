/* rewind_overlay.cpp: the rewind strip: opening and closing with its slide,
** navigation with auto-repeat, and the 640 x 176 image the presenters draw
** along the bottom of the output.
** Owns: the strip's part of RewindState. Leaves to others: the history and
** the load itself (rewind.cpp), the modal input loop (the frame step).
** An input acts when it goes down; on opening every input counts as held,
** so a button still held from the key that opened the strip does nothing
** until it is released and pressed again.
*/
#include "state/rewind_internal.h"

#include "frontend/host_keymap.h"
#include "state/overlay_draw_internal.h"
#include "state/savestate_services.h"

#include <stdio.h>

// Turns held button states into moves of a selection over the snapshot records, and draws the
// result into one static panel. Opening and closing flip the open flag and start a slide, which
// psx_rewind_present_tick then advances by its caller's clock, so a closing strip still has an
// image after navigation has stopped. Accepting loads nothing here: it leaves a tick and a pending
// flag in g_rewind for psx_rewind_poll. Toggling and moving only mark the panel dirty; it is drawn
// when an image is next asked for.
enum : uint32_t {
    STRIP_BACKGROUND_ARGB = 0xE0101218u,
    TITLE_ARGB = 0xFFFFD24Du,
    COUNTER_ARGB = 0xFFE8E8E8u,
    EMPTY_ARGB = 0xFF888888u,
    LABEL_ARGB = 0xFFE2E5EBu,
    KEY_ARGB = 0xFFAAAAAAu,
    FRAME_ARGB = 0xFF3A3A3Au,
    DPAD_ARGB = 0xFFD7DCE6u,
    CROSS_ARGB = 0xFF5FA8FFu,
    CIRCLE_ARGB = 0xFFFF6B6Bu,
};

static uint32_t s_panel[PSX_REWIND_STRIP_WIDTH * PSX_REWIND_STRIP_HEIGHT];

/* ---- opening and closing ------------------------------------------------ */

static void start_slide(int direction)
{
    g_rewind.anim_dir = direction;
    // No clock is at hand here, so the first tick that sees 0 stamps the start time.
    g_rewind.anim_start_ms = 0;
}

void rewind_overlay_close(void)
{
    g_rewind.open = 0;
    start_slide(-1);
}

int psx_rewind_toggle(void)
{
    const SavestateServices *sv = savestate_services();
    if (!psx_rewind_enabled()) {
        sv->osd_push("Rewind is off — enable it in Settings", 1800);
        return 0;
    }
    if (sv->netplay_active()) {
        sv->osd_push("Rewind off during netplay", 1500);
        return 0;
    }
    if (g_rewind.open) {
        rewind_overlay_close();
        return 1;
    }
    g_rewind.open = 1;
    start_slide(1);
    g_rewind.prev_left = g_rewind.prev_right = g_rewind.prev_accept = g_rewind.prev_cancel = 1;
    g_rewind.inputs_read = 0;
    // With no repeat direction, an arrow held since before the opening does not auto-repeat
    // either.
    g_rewind.repeat_dir = 0;
    // Records run oldest first, so the strip opens on the newest: index 49 of 50.
    g_rewind.sel = g_rewind.count ? (int)g_rewind.count - 1 : 0;
    g_rewind.panel_dirty = 1;
    sv->osd_push(g_rewind.count ? "Rewind" : "Rewind (no snaps yet)", 1200);
    return 1;
}

int psx_rewind_is_open(void)
{
    return g_rewind.open;
}

int psx_rewind_cancel(void)
{
    if (!g_rewind.open)
        return 0;
    rewind_overlay_close();
    return 1;
}

int psx_rewind_accept(void)
{
    // An empty strip refuses and stays open, which also keeps the index below in range.
    if (!g_rewind.open || g_rewind.count == 0)
        return 0;
    g_rewind.load_pending = 1;
    // The tick is kept, not the index, because the ring is looked up by tick when the load runs.
    g_rewind.load_tick = g_rewind.ticks[g_rewind.sel];
    rewind_overlay_close();
    return 1;
}

int psx_rewind_move(int delta)
{
    if (!g_rewind.open)
        return 0;
    if (g_rewind.count == 0 || delta == 0)
        return (int)g_rewind.count;
    // Widened to 64 bits so that a large delta cannot overflow before the clamp. With 5 records,
    // selection 3 and delta 4 give 7, clamped to 4.
    int64_t sel = (int64_t)g_rewind.sel + delta;
    if (sel < 0)
        sel = 0;
    if (sel >= (int64_t)g_rewind.count)
        sel = g_rewind.count - 1;
    g_rewind.sel = (int)sel;
    g_rewind.panel_dirty = 1;
    return g_rewind.sel;
}

/* ---- navigation --------------------------------------------------------- */

void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint64_t now_ms)
{
    if (!g_rewind.open)
        return;
    left = left ? 1 : 0;
    right = right ? 1 : 0;
    accept = accept ? 1 : 0;
    cancel = cancel ? 1 : 0;
    // The edges must be taken before the previous states are overwritten below, or no press would
    // ever register.
    const int cancel_down = cancel && !g_rewind.prev_cancel;
    const int accept_down = accept && !g_rewind.prev_accept;
    const int left_down = left && !g_rewind.prev_left;
    const int right_down = right && !g_rewind.prev_right;
    g_rewind.prev_left = left;
    g_rewind.prev_right = right;
    g_rewind.prev_accept = accept;
    g_rewind.prev_cancel = cancel;
    if (!g_rewind.inputs_read) {
        /* Said once per opening, after the first reading: whatever is held
        ** then counts as held since the opening, a key pressed later acts. */
        g_rewind.inputs_read = 1;
        printf("savestate: rewind strip open (%u snapshots)\n", g_rewind.count);
        fflush(stdout);
    }

    // Cancel is tested first, so it wins when both buttons go down in one reading.
    if (cancel_down) {
        rewind_overlay_close();
        return;
    }
    if (accept_down && psx_rewind_accept())
        return;
    // If both go down together, left wins. A press at 1000 ms moves at once, repeats from 1280 ms
    // and then every 70 ms at the soonest.
    if (left_down || right_down) {
        g_rewind.repeat_dir = left_down ? -1 : 1;
        psx_rewind_move(g_rewind.repeat_dir);
        g_rewind.next_repeat_ms = now_ms + PSX_REWIND_REPEAT_FIRST_MS;
    } else if (!left && !right) {
        g_rewind.repeat_dir = 0;
    } else if (g_rewind.repeat_dir != 0 && now_ms >= g_rewind.next_repeat_ms) {
        psx_rewind_move(g_rewind.repeat_dir);
        // Counted from now, not from the missed deadline, so a late call makes one move and no
        // burst.
        g_rewind.next_repeat_ms = now_ms + PSX_REWIND_REPEAT_NEXT_MS;
    }
}

/* ---- slide -------------------------------------------------------------- */

void psx_rewind_present_tick(uint64_t now_ms)
{
    if (g_rewind.anim_dir == 0)
        return;
    // 0 means not started, so a clock reading of 0 is stored as 1.
    if (g_rewind.anim_start_ms == 0)
        g_rewind.anim_start_ms = now_ms ? now_ms : 1;
    const double p =
        now_ms > g_rewind.anim_start_ms ? (double)(now_ms - g_rewind.anim_start_ms) / PSX_REWIND_SLIDE_MS : 0.0;
    // Fast at first, then slowing: at 90 of 180 ms p is 0.5 and eased 0.75, so the slide is 0.75
    // opening or 0.25 closing.
    const double eased = 1.0 - (1.0 - p) * (1.0 - p);
    const int opening = g_rewind.anim_dir > 0;
    g_rewind.slide = (float)(opening ? eased : 1.0 - eased);
    // Past p = 1 the curve turns back (p = 2 gives 0 again), so a late tick must snap to the end
    // position.
    if (p > 1.0 || (opening && g_rewind.slide > 0.999f) || (!opening && g_rewind.slide < 0.001f)) {
        g_rewind.slide = opening ? 1.0f : 0.0f;
        g_rewind.anim_dir = 0;
    }
}

float psx_rewind_slide(void)
{
    return g_rewind.slide;
}

int psx_rewind_needs_present(void)
{
    // The first two tests cover the start of an opening, when the slide is still 0.
    return g_rewind.open || g_rewind.anim_dir != 0 || g_rewind.slide > 0.01f;
}

/* ---- image -------------------------------------------------------------- */

static void redraw(void)
{
    const OverlayCanvas c = {s_panel, PSX_REWIND_STRIP_WIDTH, PSX_REWIND_STRIP_HEIGHT};
    overlay_fill(&c, 0, 0, c.width - 1, c.height - 1, STRIP_BACKGROUND_ARGB);
    overlay_text(&c, 12, 8, "REWIND", TITLE_ARGB, 1);
    char text[96];
    if (g_rewind.count) {
        snprintf(text, sizeof text, "%d / %u   F%u", g_rewind.sel + 1, g_rewind.count, g_rewind.ticks[g_rewind.sel]);
        overlay_text(&c, 120, 8, text, COUNTER_ARGB, 1);
    } else {
        overlay_text(&c, 120, 8, "NO SNAPSHOTS YET", EMPTY_ARGB, 1);
    }

    /* The menu's footer glyphs, 270 rows higher. */
    const int glyph_row = 428 - 270, label_row = 159;
    overlay_glyph_dpad(&c, 12, glyph_row, DPAD_ARGB);
    overlay_text(&c, 36, label_row, "SEEK", LABEL_ARGB, 1);
    overlay_glyph_cross(&c, 116, glyph_row, CROSS_ARGB);
    overlay_text(&c, 140, label_row, "LOAD", LABEL_ARGB, 1);
    overlay_glyph_circle(&c, 216, glyph_row, CIRCLE_ARGB);
    overlay_text(&c, 240, label_row, "CLOSE", LABEL_ARGB, 1);
    char key[64];
    host_keymap_label(HOST_ACTION_REWIND, key, sizeof key);
    snprintf(text, sizeof text, "%s MENU", key[0] ? key : "F8");
    overlay_text(&c, 512, label_row, text, KEY_ARGB, 1);

    for (uint32_t i = 0; i < g_rewind.count; i++) {
        const int offset = (int)i - g_rewind.sel;
        if (offset == 0) {
            // Leaves a 3-pixel border around the 120 x 90 selected thumbnail, which is centred:
            // (640 - 120) / 2 = 260.
            overlay_fill(&c, 257, 17, 382, 112, TITLE_ARGB);
            overlay_thumb(&c, g_rewind.thumbs[i].pixels, 260, 20, 120, 90, 0);
            continue;
        }
        // Neighbours are 96 wide at a pitch of 106; those on the right shift by the 24 pixels the
        // selected one is wider. Offsets -1 and 1 give x = 154 and 390. Offset 4 gives 708, beyond
        // the panel, and is still passed on, so clipping is left to the drawing calls.
        const int x = 260 + offset * 106 + (offset > 0 ? 24 : 0);
        overlay_outline(&c, x - 1, 27, x + 96, 100, FRAME_ARGB);
        overlay_thumb(&c, g_rewind.thumbs[i].pixels, x, 28, 96, 72, 0);
    }
    g_rewind.panel_dirty = 0;
}

int psx_rewind_overlay_image(const uint32_t **pixels, int *width, int *height)
{
    const int shown = g_rewind.slide > 0.01f;
    // While hidden, the dirty mark stays set and the drawing waits until the strip shows.
    if (shown && g_rewind.panel_dirty)
        redraw();
    const OverlayCanvas c = {s_panel, PSX_REWIND_STRIP_WIDTH, PSX_REWIND_STRIP_HEIGHT};
    return overlay_hand_out(shown, &c, pixels, width, height);
}
