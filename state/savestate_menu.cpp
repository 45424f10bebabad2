/* savestate_menu.cpp: the savestate menu as a 640 x 480 image: three of the
** twelve slots around the selected one, each with its thumbnail and date,
** and a footer of button and key hints.
** Owns: the image, the open flag and selection the frame step pushes, and
** the dirty mark. Leaves to others: input and the queued saves and loads
** (the frame step), scaling and blending (the presenters).
** The image is drawn again only after a change of state or of the slot
** files, so presenters may fetch it every frame; the thumbnail files are
** read only then.
*/
#include "state/rewind_menu.h"

#include "frontend/host_keymap.h"
#include "state/overlay_draw_internal.h"
#include "state/savestate.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#define MENU_WIDTH 640
#define MENU_HEIGHT 480
#define VISIBLE_SLOTS 3
#define ROW_STEP 114

enum : uint32_t {
    PAGE_ARGB = 0xFF0F1118u,
    TITLE_ARGB = 0xFFFFD24Du, /* title, selected border, label and "SELECT" */
    KEY_TEXT_ARGB = 0xFFB8BDC8u,
    COUNTER_ARGB = 0xFF7F8796u,
    BOX_SELECTED_ARGB = 0xFF2B2830u,
    BOX_ARGB = 0xFF191D27u,
    BOX_BORDER_ARGB = 0xFF303746u,
    LABEL_ARGB = 0xFFE2E5EBu,
    DATE_SELECTED_ARGB = 0xFFFFFFFFu,
    DATE_ARGB = 0xFFB2B8C2u,
    EMPTY_FILL_ARGB = 0xFF242A35u,
    EMPTY_BORDER_ARGB = 0xFF3A4352u,
    EMPTY_TEXT_ARGB = 0xFF707887u,
    DPAD_ARGB = 0xFFD7DCE6u,
    CROSS_ARGB = 0xFF5FA8FFu,
    SQUARE_ARGB = 0xFFFF7EB6u,
    CIRCLE_ARGB = 0xFFFF6B6Bu,
};

static struct {
    int open, selected;
    int dirty;
    int have_thumb[SAVESTATE_SLOT_COUNT];
} s_menu = {0, 0, 1, {0}};

static uint32_t s_panel[MENU_WIDTH * MENU_HEIGHT];
static uint32_t s_thumbs[SAVESTATE_SLOT_COUNT][SAVESTATE_THUMB_PIXELS];

int psx_savestate_menu_set_state(int open, int slot)
{
    open = open ? 1 : 0;
    if (slot < 0)
        slot = 0;
    if (slot >= SAVESTATE_SLOT_COUNT)
        slot = SAVESTATE_SLOT_COUNT - 1;
    if (open != s_menu.open || slot != s_menu.selected) {
        s_menu.open = open;
        s_menu.selected = slot;
        s_menu.dirty = 1;
    }
    return s_menu.open;
}

void psx_savestate_menu_note_slots_changed(void)
{
    s_menu.dirty = 1;
}

int psx_savestate_menu_needs_present(void)
{
    return s_menu.open;
}

static void draw_slot(const OverlayCanvas *c, int slot, int d)
{
    const int selected = slot == s_menu.selected;
    overlay_fill(c, 28, 58 + d, 611, 165 + d, selected ? BOX_SELECTED_ARGB : BOX_ARGB);
    overlay_outline(c, 28, 58 + d, 611, 165 + d, selected ? TITLE_ARGB : BOX_BORDER_ARGB);

    char text[48];
    snprintf(text, sizeof text, "SLOT %02d", slot + 1);
    overlay_text(c, 46, 76 + d, text, selected ? TITLE_ARGB : LABEL_ARGB, 1);

    if (s_menu.have_thumb[slot]) {
        overlay_thumb(c, s_thumbs[slot], 146, 61 + d, 136, 102, 1);
    } else {
        overlay_fill(c, 146, 61 + d, 281, 162 + d, EMPTY_FILL_ARGB);
        overlay_outline(c, 146, 61 + d, 281, 162 + d, EMPTY_BORDER_ARGB);
        overlay_text(c, 197, 104 + d, "NEW", EMPTY_TEXT_ARGB, 1);
    }

    time_t mtime = 0;
    struct tm local;
    if (savestate_slot_mtime(slot, &mtime) && localtime_r(&mtime, &local))
        strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    else
        snprintf(text, sizeof text, "NEW SLOT");
    overlay_text(c, 306, 100 + d, text, selected ? DATE_SELECTED_ARGB : DATE_ARGB, 1);

    if (selected)
        overlay_text(c, 524, 140 + d, "SELECT", TITLE_ARGB, 1);
}

static void redraw(void)
{
    const OverlayCanvas c = {s_panel, MENU_WIDTH, MENU_HEIGHT};
    overlay_fill(&c, 0, 0, MENU_WIDTH - 1, MENU_HEIGHT - 1, PAGE_ARGB);
    overlay_fill(&c, 0, 0, MENU_WIDTH - 1, 45, OVERLAY_FOOTER_ARGB);
    overlay_text(&c, 24, 14, "SAVE STATES", TITLE_ARGB, 2);

    char key[64], text[96];
    host_keymap_label(HOST_ACTION_SAVE_STATE_MENU, key, sizeof key);
    snprintf(text, sizeof text, "%s MENU", key[0] ? key : "F7");
    overlay_text(&c, 432, 18, text, KEY_TEXT_ARGB, 1);

    for (int slot = 0; slot < SAVESTATE_SLOT_COUNT; slot++)
        s_menu.have_thumb[slot] =
            savestate_read_thumb(slot, s_thumbs[slot], SAVESTATE_THUMB_WIDTH, SAVESTATE_THUMB_HEIGHT);

    int first = s_menu.selected - 1;
    if (first < 0)
        first = 0;
    if (first > SAVESTATE_SLOT_COUNT - VISIBLE_SLOTS)
        first = SAVESTATE_SLOT_COUNT - VISIBLE_SLOTS;
    snprintf(text, sizeof text, "%02d-%02d / %02d", first + 1, first + VISIBLE_SLOTS, SAVESTATE_SLOT_COUNT);
    overlay_text(&c, 24, 42, text, COUNTER_ARGB, 1);
    for (int row = 0; row < VISIBLE_SLOTS; row++)
        draw_slot(&c, first + row, row * ROW_STEP);

    overlay_fill(&c, 0, 410, MENU_WIDTH - 1, MENU_HEIGHT - 1, OVERLAY_FOOTER_ARGB);
    overlay_glyph_dpad(&c, 32, 428, DPAD_ARGB);
    overlay_text(&c, 56, 428, "SLOT", LABEL_ARGB, 1);
    overlay_glyph_cross(&c, 132, 428, CROSS_ARGB);
    overlay_text(&c, 156, 428, "LOAD", LABEL_ARGB, 1);
    overlay_glyph_square(&c, 230, 428, SQUARE_ARGB);
    overlay_text(&c, 254, 428, "SAVE", LABEL_ARGB, 1);
    overlay_glyph_circle(&c, 328, 428, CIRCLE_ARGB);
    overlay_text(&c, 352, 428, "BACK", LABEL_ARGB, 1);
    overlay_text(&c, 32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", KEY_TEXT_ARGB, 1);
    s_menu.dirty = 0;
}

int psx_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height)
{
    if (s_menu.open && s_menu.dirty)
        redraw();
    const OverlayCanvas c = {s_panel, MENU_WIDTH, MENU_HEIGHT};
    return overlay_hand_out(s_menu.open, &c, pixels, width, height);
}
