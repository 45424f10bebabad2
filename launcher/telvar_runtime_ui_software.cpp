/* telvar_runtime_ui_software.cpp: the runtime menu drawn straight into a
** 32-bit ARGB frame, with its own rectangle filler and a 5x7 bitmap font, so
** a host can lay the menu over any frame it presents without a GPU UI.
** Every size is a multiple of the unit u = height / 224 (at least 1); every
** pixel written has alpha 0xFF. Changes only the menu's status countdown.
** Layout, top to bottom: title (and subtitle) at 14u, header rule at 30u,
** rows from 38u every 15u, footer rule 4u above the footer, footer text,
** status at the panel's bottom less 12u. A subtitle that does not fit beside
** the title takes a line of its own and moves the rule and rows down 10u. */
#include "launcher/launcher_theme.h"
#include "launcher/telvar_runtime_ui.h"
#include "launcher/telvar_runtime_ui_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

/* ---- the built-in font ----
** 64 glyphs for 0x20..0x5F, row r (0 = top) in bits 5r..5r+4, bit 4 of a row
** its leftmost column. */
constexpr uint64_t glyph(const char *r0, const char *r1, const char *r2, const char *r3, const char *r4,
                         const char *r5, const char *r6)
{
    // Each string must hold at least five characters, with X for a lit pixel. Seven rows of five
    // bits take bits 0 to 34, which is why the result needs 64 bits rather than 32.
    const char *rows[7] = {r0, r1, r2, r3, r4, r5, r6};
    uint64_t bits = 0;
    for (int r = 0; r < 7; r++)
        for (int c = 0; c < 5; c++)
            if (rows[r][c] == 'X')
                bits |= 1ull << (5 * r + (4 - c));
    return bits;
}

// Packed in the same form as a glyph() result. It differs from the font's own '?' entry in rows 2
// and 3, so a character the font lacks does not look quite like a typed question mark.
constexpr uint64_t FALLBACK = 0x100420A2Eull; /* a question mark, for what the font lacks */

// Indexed by character code minus 0x20, so the order of the entries is the lookup itself: 'A' is
// 0x41 and sits at index 33. A character without a drawing still needs a FALLBACK entry to keep
// the later ones in place.
constexpr uint64_t kFont[64] = {
    0, /* space */
    glyph("..X..", "..X..", "..X..", "..X..", "..X..", ".....", "..X.."), /* ! */
    FALLBACK,                                                              /* " */
    glyph(".X.X.", ".X.X.", "XXXXX", ".X.X.", "XXXXX", ".X.X.", ".X.X."), /* # */
    FALLBACK,                                                              /* $ */
    glyph("XX...", "XX..X", "...X.", "..X..", ".X...", "X..XX", "...XX"), /* % */
    FALLBACK,                                                              /* & */
    glyph("..X..", "..X..", ".X...", ".....", ".....", ".....", "....."), /* ' */
    glyph("...X.", "..X..", ".X...", ".X...", ".X...", "..X..", "...X."), /* ( */
    glyph(".X...", "..X..", "...X.", "...X.", "...X.", "..X..", ".X..."), /* ) */
    FALLBACK,                                                              /* * */
    glyph(".....", "..X..", "..X..", "XXXXX", "..X..", "..X..", "....."), /* + */
    glyph(".....", ".....", ".....", ".....", "..XX.", "..X..", ".X..."), /* , */
    glyph(".....", ".....", ".....", "XXXXX", ".....", ".....", "....."), /* - */
    glyph(".....", ".....", ".....", ".....", ".....", ".XX..", ".XX.."), /* . */
    glyph(".....", "....X", "...X.", "..X..", ".X...", "X....", "....."), /* / */
    glyph(".XXX.", "X...X", "X..XX", "X.X.X", "XX..X", "X...X", ".XXX."), /* 0 */
    glyph("..X..", ".XX..", "..X..", "..X..", "..X..", "..X..", ".XXX."), /* 1 */
    glyph(".XXX.", "X...X", "....X", "...X.", "..X..", ".X...", "XXXXX"), /* 2 */
    glyph("XXXXX", "...X.", "..X..", "...X.", "....X", "X...X", ".XXX."), /* 3 */
    glyph("...X.", "..XX.", ".X.X.", "X..X.", "XXXXX", "...X.", "...X."), /* 4 */
    glyph("XXXXX", "X....", "XXXX.", "....X", "....X", "X...X", ".XXX."), /* 5 */
    glyph("..XX.", ".X...", "X....", "XXXX.", "X...X", "X...X", ".XXX."), /* 6 */
    glyph("XXXXX", "....X", "...X.", "..X..", ".X...", ".X...", ".X..."), /* 7 */
    glyph(".XXX.", "X...X", "X...X", ".XXX.", "X...X", "X...X", ".XXX."), /* 8 */
    glyph(".XXX.", "X...X", "X...X", ".XXXX", "....X", "...X.", ".XX.."), /* 9 */
    glyph(".....", ".XX..", ".XX..", ".....", ".XX..", ".XX..", "....."), /* : */
    FALLBACK,                                                              /* ; */
    glyph("...X.", "..X..", ".X...", "X....", ".X...", "..X..", "...X."), /* < */
    glyph(".....", ".....", "XXXXX", ".....", "XXXXX", ".....", "....."), /* = */
    glyph(".X...", "..X..", "...X.", "....X", "...X.", "..X..", ".X..."), /* > */
    glyph(".XXX.", "X...X", "....X", "...X.", "..X..", ".....", "..X.."), /* ? */
    FALLBACK,                                                              /* @ */
    glyph(".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"), /* A */
    glyph("XXXX.", "X...X", "X...X", "XXXX.", "X...X", "X...X", "XXXX."), /* B */
    glyph(".XXX.", "X...X", "X....", "X....", "X....", "X...X", ".XXX."), /* C */
    glyph("XXX..", "X..X.", "X...X", "X...X", "X...X", "X..X.", "XXX.."), /* D */
    glyph("XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"), /* E */
    glyph("XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "X...."), /* F */
    glyph(".XXX.", "X...X", "X....", "X.XXX", "X...X", "X...X", ".XXXX"), /* G */
    glyph("X...X", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"), /* H */
    glyph(".XXX.", "..X..", "..X..", "..X..", "..X..", "..X..", ".XXX."), /* I */
    glyph("..XXX", "...X.", "...X.", "...X.", "...X.", "X..X.", ".XX.."), /* J */
    glyph("X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"), /* K */
    glyph("X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"), /* L */
    glyph("X...X", "XX.XX", "X.X.X", "X.X.X", "X...X", "X...X", "X...X"), /* M */
    glyph("X...X", "X...X", "XX..X", "X.X.X", "X..XX", "X...X", "X...X"), /* N */
    glyph(".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."), /* O */
    glyph("XXXX.", "X...X", "X...X", "XXXX.", "X....", "X....", "X...."), /* P */
    glyph(".XXX.", "X...X", "X...X", "X...X", "X.X.X", "X..X.", ".XX.X"), /* Q */
    glyph("XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"), /* R */
    glyph(".XXXX", "X....", "X....", ".XXX.", "....X", "....X", "XXXX."), /* S */
    glyph("XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "..X.."), /* T */
    glyph("X...X", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."), /* U */
    glyph("X...X", "X...X", "X...X", "X...X", "X...X", ".X.X.", "..X.."), /* V */
    glyph("X...X", "X...X", "X...X", "X.X.X", "X.X.X", "X.X.X", ".X.X."), /* W */
    glyph("X...X", "X...X", ".X.X.", "..X..", ".X.X.", "X...X", "X...X"), /* X */
    glyph("X...X", "X...X", ".X.X.", "..X..", "..X..", "..X..", "..X.."), /* Y */
    glyph("XXXXX", "....X", "...X.", "..X..", ".X...", "X....", "XXXXX"), /* Z */
    glyph(".XXX.", ".X...", ".X...", ".X...", ".X...", ".X...", ".XXX."), /* [ */
    FALLBACK,                                                              /* \ */
    glyph(".XXX.", "...X.", "...X.", "...X.", "...X.", "...X.", ".XXX."), /* ] */
    FALLBACK,                                                              /* ^ */
    glyph(".....", ".....", ".....", ".....", ".....", ".....", "XXXXX"), /* _ */
};
// These checks pin both the bit order and the table positions at compile time. '_' is the last
// entry, so leaving one out earlier would put zero at index 63 and fail its check.
static_assert(kFont['A' - 0x20] == 0x4631FC62Eull, "A");
static_assert(kFont['0' - 0x20] == 0x3A39ACE2Eull, "0");
static_assert(kFont['?' - 0x20] == 0x10041062Eull, "?");
// Only row 6 is lit here, which is bits 30 to 34: 0x1F << 30 = 0x7C0000000.
static_assert(kFont['_' - 0x20] == 0x7C0000000ull, "_");

uint64_t glyph_of(unsigned char c)
{
    // The font has capitals only, so small letters are folded first. After the range test it would
    // be too late, since 'a' is 0x61 and already above 0x5F.
    if (c >= 'a' && c <= 'z')
        c = (unsigned char)(c - 'a' + 'A');
    if (c < 0x20 || c > 0x5F)
        return FALLBACK;
    // The test above keeps the index within 0 to 63.
    return kFont[c - 0x20];
}

/* ---- colours ---- */
struct MenuColours {
    // Plain 0xRRGGBB values without alpha; blend() adds the opaque alpha byte. The tables below
    // fill the fields by position, so a change of order here must be made in every one of them.
    uint32_t line, highlight, accent, panel, dim, text;
};

/* By the launcher's theme choice for the same tag, so both renderers and the
** launcher agree on what a tag selects. */
MenuColours colours_for(const char *tag)
{
    switch (launcher_theme_set_for_console(tag)) {
    case LauncherThemeSet::PS: return {0x283147, 0x202C45, 0x2D7CFF, 0x121725, 0x7D89A2, 0xE8EBF5};
    case LauncherThemeSet::GBA: return {0x342F52, 0x292545, 0x766CF0, 0x17152A, 0x8582A4, 0xEBEAF4};
    case LauncherThemeSet::GBC: return {0x3B2943, 0x2D1F34, 0x9A5CFF, 0x1A121D, 0x97899E, 0xEEEAF0};
    case LauncherThemeSet::GB: return {0x2D381F, 0x232C18, 0x9A5CFF, 0x141A0F, 0x8A9279, 0xE9ECDF};
    case LauncherThemeSet::GE: return {0x25344B, 0x1F2C43, 0x16A1E6, 0x111725, 0x7E8AA3, 0xE9ECF5};
    case LauncherThemeSet::NDS: return {0x343B44, 0x212A30, 0x5392EC, 0x13151A, 0x8E97A2, 0xEBEFF4};
    case LauncherThemeSet::N64: return {0x34363B, 0x2C2E34, 0x3473DF, 0x181A1D, 0x898E97, 0xECEDF0};
    case LauncherThemeSet::NES: return {0x33373C, 0x2C2F36, 0xE43127, 0x181B1E, 0x898E95, 0xEBEBED};
    case LauncherThemeSet::Default: break;
    }
    // Reached for the Default set and for any value the switch does not list, so there is a full
    // colour set for every tag.
    return {0x2B3550, 0x242F46, 0x9A5CFF, 0x131A28, 0x8690A8, 0xEBEDF6};
}

/* ---- the canvas ---- */
struct Canvas {
    uint32_t *pixels;
    int width, height;
    int pitch_bytes;
    // The pitch counts bytes, not pixels, so the step is taken on a byte pointer before the cast
    // back. A 320-pixel row with a pitch of 1312 has 1280 bytes of pixels and 32 of padding. The
    // caller must keep y within 0 to height - 1.
    uint32_t *row(int y) const { return (uint32_t *)((uint8_t *)pixels + (size_t)y * (size_t)pitch_bytes); }
};

uint32_t blend(uint32_t src, uint32_t dst, int alpha)
{
    // Opaque drawing skips the per-channel arithmetic, which matters because text and rules all
    // come through here with alpha 255.
    if (alpha >= 255)
        return 0xFF000000u | (src & 0xFFFFFFu);
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        // Alpha is expected to be 0 to 255. The two weights then add up to 255, so a channel
        // cannot exceed 255 and spill into its neighbour. With alpha 130, a black source over a
        // channel of 200 gives 200 * 125 / 255 = 98.
        out |= ((s * (uint32_t)alpha + d * (uint32_t)(255 - alpha)) / 255) << shift;
    }
    return out;
}

/* Fills a rectangle clipped to the canvas; alpha 255 is opaque. */
void rect(const Canvas &c, int x, int y, int w, int h, uint32_t rgb, int alpha)
{
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    // The right edge is summed in 64 bits so that x + w cannot overflow. An edge at or left of x0
    // collapses to x0 and the loop draws nothing, which also covers a zero or negative width. For
    // example x = -3 and w = 5 fill columns 0 and 1.
    const int x1 = std::min((long long)x + w, (long long)c.width) > x0 ? (int)std::min((long long)x + w, (long long)c.width) : x0;
    const int y1 = std::min((long long)y + h, (long long)c.height) > y0 ? (int)std::min((long long)y + h, (long long)c.height) : y0;
    for (int py = y0; py < y1; py++) {
        uint32_t *row = c.row(py);
        for (int px = x0; px < x1; px++)
            row[px] = blend(rgb, row[px], alpha);
    }
}

int text_width(const char *text, int scale)
{
    int n = 0;
    // Bytes of 0x80 and above are left out because draw_text does not advance for them; the two
    // must agree or right-aligned text would be misplaced.
    for (const unsigned char *p = (const unsigned char *)text; *p; p++)
        if (*p < 0x80)
            n++;
    // Each character counts five columns plus a gap, the last one included, so right-aligned text
    // ends one scale unit short of its edge. "On" at scale 2 is 24 pixels wide.
    return 6 * scale * n;
}

/* ASCII text; stops before the first character whose five columns would pass
** `limit_x`. Bytes of 0x80 and above are skipped without advancing. */
void draw_text(const Canvas &c, int x, int y, const char *text, uint32_t rgb, int scale, int limit_x)
{
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        if (*p >= 0x80)
            continue;
        // Only the five visible columns are tested, not the gap after them, so a character may end
        // exactly at the limit. Text is cut at a whole character.
        if (x + 5 * scale > limit_x)
            return;
        const uint64_t bits = glyph_of(*p);
        // Each set bit becomes a square of scale by scale pixels, and rect() clips it, so text may
        // lie partly outside the frame.
        for (int r = 0; r < 7; r++)
            for (int col = 0; col < 5; col++)
                if (bits >> (5 * r + (4 - col)) & 1)
                    rect(c, x + col * scale, y + r * scale, scale, scale, rgb, 255);
        x += 6 * scale;
    }
}

/* The value column of an item row, at most 95 characters. */
void value_text(const TelvarRuntimeUi *ui, const TelvarRuntimeUiItem *item, char *out, size_t out_size)
{
    // Handled before the value is asked for, since an action row shows only an arrow.
    if (item->kind == TELVAR_RUNTIME_UI_ITEM_ACTION) {
        std::snprintf(out, out_size, ">");
        return;
    }
    int32_t value = 0;
    if (!telvar_runtime_ui_current_value(ui, item, &value)) {
        std::snprintf(out, out_size, "?");
        return;
    }
    if (item->kind == TELVAR_RUNTIME_UI_ITEM_TOGGLE) {
        std::snprintf(out, out_size, "%s", value ? "On" : "Off");
        return;
    }
    // A choice item without labels falls through and shows its number; one with labels but no
    // match for the value shows "?".
    if (item->kind == TELVAR_RUNTIME_UI_ITEM_CHOICE && item->choice_labels) {
        const char *label = telvar_runtime_ui_choice_label(item, value);
        std::snprintf(out, out_size, "%s", label ? label : "?");
        return;
    }
    std::snprintf(out, out_size, "%d", (int)value);
}

} // namespace

void telvar_runtime_ui_render_argb8888(TelvarRuntimeUi *ui, uint32_t *pixels, int width, int height, int pitch_bytes)
{
    // The pitch is compared in 64 bits because 4 * width could overflow an int. A negative pitch
    // is refused too. Returning here leaves the status countdown untouched.
    if (!ui || !ui->open || !pixels || width <= 0 || height <= 0 || (long long)pitch_bytes < 4LL * width)
        return;
    const Canvas c = {pixels, width, height, pitch_bytes};
    const MenuColours k = colours_for(ui->desc.system_tag);
    // Integer division gives 1 at height 224, 2 at 480 and 4 at 1080; lower frames stay at 1 so
    // that nothing shrinks to zero size.
    const int u = std::max(height / 224, 1);
    // The panel is 244u wide, or less where the frame cannot leave 6u free on each side. At
    // 320x224 that gives pw = 244, px = 38 and a right text edge xr = 274.
    const int pw = std::min(244 * u, width - 12 * u);
    const int px = (width - pw) / 2;
    const int pb = height - 6 * u;
    const int xr = px + pw - 8 * u;

    // Drawn back to front: the whole game frame is darkened, the nearly opaque panel is blended
    // over it, then the borders cover the panel's edges.
    rect(c, 0, 0, width, height, 0x000000, 130);
    rect(c, px, 6 * u, pw, height - 12 * u, k.panel, 238);
    rect(c, px, 6 * u, pw, u, k.accent, 255);
    rect(c, px, pb - u, pw, u, k.accent, 255);
    rect(c, px, 6 * u, u, height - 12 * u, k.accent, 255);
    rect(c, px + pw - u, 6 * u, u, height - 12 * u, k.accent, 255);

    const char *title = ui->desc.title ? ui->desc.title : "Settings";
    draw_text(c, px + 8 * u, 14 * u, title, k.accent, u, xr);
    int dy = 0;
    const char *subtitle = ui->desc.subtitle;
    if (subtitle && subtitle[0]) {
        const int sw = text_width(subtitle, u);
        int sy = 14 * u;
        // With the full panel, 228u lie between the margins. The title "Settings" takes 48u and
        // the gap 4u, so a subtitle of 29 characters (174u) still fits beside it and one of 30
        // (180u) moves down.
        if (4 * u + text_width(title, u) + sw > pw - 16 * u) {
            sy = 24 * u;
            dy = 10 * u;
        }
        // Right-aligned, but never started left of the margin: a subtitle wider than the panel
        // keeps its beginning and loses its end.
        draw_text(c, std::max(xr - sw, px + 8 * u), sy, subtitle, k.dim, u, xr);
    }
    rect(c, px + 8 * u, 30 * u + dy, pw - 16 * u, u, k.line, 255);

    const int list_top = 38 * u + dy;
    const int ft = pb - 28 * u;
    // At height 224, ft is 190 and the list starts at 38, so 152 / 15 gives 10 rows, or 9 when the
    // subtitle has its own line. At least one row is kept on a very low frame.
    const int visible = std::max((ft - list_top) / (15 * u), 1);
    const size_t rows = ui->in_section ? telvar_runtime_ui_section_item_count(ui, ui->section_index) : ui->section_count;
    const size_t selected = ui->in_section ? ui->item_index : ui->section_index;
    // The scroll position is derived from the selection on each frame and stored nowhere. With 10
    // visible rows and row 12 selected, the list starts at row 3 and the selection is on the
    // bottom line. The comparison comes first because the unsigned subtraction would otherwise
    // wrap.
    const size_t first = selected < (size_t)visible ? 0 : selected - (size_t)visible + 1;
    for (size_t r = first; r < rows && r < first + (size_t)visible; r++) {
        const int y = list_top + (int)(r - first) * 15 * u;
        const bool is_selected = r == selected;
        // As tall as the row spacing and started 3u higher, so the 7u text has 3u above it and 5u
        // below.
        if (is_selected)
            rect(c, px + 4 * u, y - 3 * u, pw - 8 * u, 15 * u, k.highlight, 255);
        if (!ui->in_section) {
            draw_text(c, px + 8 * u, y, ui->section_names[r], is_selected ? k.text : k.dim, u, xr - 12 * u);
            // The arrow's five columns end exactly at xr, the last position draw_text accepts. The
            // name before it stops at xr - 12u, which leaves a gap of at least 7u.
            draw_text(c, xr - 5 * u, y, ">", is_selected ? k.accent : k.dim, u, xr);
            continue;
        }
        const TelvarRuntimeUiItem *item = telvar_runtime_ui_section_item(ui, ui->section_index, r);
        if (!item)
            continue;
        char value[96];
        value_text(ui, item, value, sizeof value);
        // The value is placed first and the label gets what remains, less a gap of 8u, so a long
        // label is cut rather than running into the value.
        const int value_x = xr - text_width(value, u);
        // A disabled item can still be selected: it keeps the highlight bar, but its text stays
        // dim.
        const bool bright = is_selected && telvar_runtime_ui_item_enabled(ui, item);
        draw_text(c, value_x, y, value, bright ? k.accent : k.dim, u, xr);
        if (item->label)
            draw_text(c, px + 8 * u, y, item->label, bright ? k.text : k.dim, u, value_x - 8 * u);
    }

    rect(c, px + 8 * u, ft - 4 * u, pw - 16 * u, u, k.line, 255);
    const char *footer = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
    if (ui->in_section) {
        // The selected item's help line replaces the key hints. A null item or an empty
        // description leaves the hints in place.
        const TelvarRuntimeUiItem *item = telvar_runtime_ui_section_item(ui, ui->section_index, ui->item_index);
        if (item && item->description && item->description[0])
            footer = item->description;
    }
    draw_text(c, px + 8 * u, ft + 3 * u, footer, k.dim, u, xr);
    if (ui->status_frames > 0) {
        // Footer text ends at pb - 18u, so the status at pb - 12u has a line of its own below it.
        draw_text(c, xr - text_width(ui->status_text, u), pb - 12 * u, ui->status_text, k.accent, u, xr);
        // Counted per drawn frame, not by time: 90 frames last 1.5 seconds at 60 frames a second.
        // At zero the text stays in its buffer and is simply no longer drawn.
        ui->status_frames--;
    }
}
