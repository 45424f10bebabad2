/* gp0_rects.cpp: GP0 rectangles and sprites (opcodes 0x60-0x7F).
** Owns: size decoding, the widescreen width transforms, offset, culling and
** the hand-off to the renderer front.
**
**   op    size                  culled when                      draw
**   0x60  variable (w 1023 max) empty or outside the area        flat rect
**   0x64  variable (10/9 bits)  empty or outside the area        textured
**   0x68  1x1                   pixel outside the area           flat rect
**   0x6C  1x1                   never                            textured
**   0x70  8x8                   outside the area                 flat rect
**   0x74  8x8                   outside the area                 textured
**   0x78  16x16                 never                            flat rect
**   0x7C  16x16                 outside the area                 textured
** x is tested against the host x bounds (widened in native-wide mode).
*/
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "gpu/render_backend.h"

#include "enhance/gpu_ws_hooks.h"

static inline int squash_shown_wide(void)
{
    return ws_xnum != ws_xden && ws_xden > 0 && !gpu_ws_present_native_43();
}

static int32_t squash_about(int32_t a, int32_t x)
{
    return gpu_squash_about(a, x, ws_xnum, ws_xden);
}

/* 1 when a rectangle at (x, y) of size w x h misses the draw area. */
static int rect_outside(int32_t x, int32_t y, int32_t w, int32_t h)
{
    int32_t left, right;
    draw_area_host_x_bounds(&left, &right);
    return left >= x + w || right < x || g_gpu.draw_area_top >= y + h ||
           g_gpu.draw_area_bottom < y;
}

struct TexCoord {
    int u, v, clut_x, clut_y;
};

static TexCoord tex_coord(uint32_t t)
{
    const uint32_t clut = t >> 16;
    return {(int)(t & 0xFFu), (int)((t >> 8) & 0xFFu), gpu_clut_x(clut), gpu_clut_y(clut)};
}

/* A textured rectangle of w x h texels drawn drawn_w pixels wide: scaled
** when a widescreen transform changed the width. */
static void draw_textured(int32_t x, int32_t y, int32_t drawn_w, int32_t w, int32_t h,
                          const TexCoord &t)
{
    if (drawn_w != w)
        gr_draw_textured_rect_scaled(x, y, drawn_w, h, t.u, t.v, t.u + w, t.v + h, t.clut_x,
                                     t.clut_y, gpu_state_texpage());
    else
        gr_draw_textured_rect(x, y, w, h, t.u, t.v, t.clut_x, t.clut_y, gpu_state_texpage());
}

static void exec_flat_variable(void)
{
    const uint32_t word = g_gpu.gp0_cmd_buf[0], size = g_gpu.gp0_cmd_buf[2];
    int32_t x = gpu_vertex_x(g_gpu.gp0_cmd_buf[1]);
    int32_t y = gpu_vertex_y(g_gpu.gp0_cmd_buf[1]);
    int32_t w = (int32_t)(size & 0xFFFFu);
    if (w & 0xFC00)
        w = 1023;
    int32_t h = (int32_t)(size >> 16);
    if (h > 511)
        h = 511;
    ws_expand_fullscreen_rect(&x, y, &w, h);
    if (squash_shown_wide())
        ws_auto_ui_transform_rect(&x, y, &w, h);
    x += ws_nw_hud_shift(x, w) + g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;
    if (w <= 0 || h == 0 || rect_outside(x, y, w, h))
        return;
    gpu_send_semi_transparency(word);
    gr_draw_flat_rect(x, y, w, h, gpu_rgb15(word));
}

/* Squash-mode scaling of a textured rectangle: chooses the anchor and
** returns the drawn width (w when nothing applies). */
static int32_t squash_textured_rect(int32_t *x, int32_t y, int32_t w, int32_t h)
{
    int32_t anchor = 0;
    if (ws_tagged_anchor(&anchor)) {
        *x = squash_about(anchor, *x);
    } else {
        int32_t tx = *x, tw = w;
        if (ws_auto_ui_transform_rect(&tx, y, &tw, h)) {
            *x = tx;
            return tw;
        }
        if (!ws_hud_sprt)
            return w;
        int32_t base = 0, width = 0;
        if (!ws_local_viewport_layout(&base, &width, nullptr, nullptr)) {
            base = 0;
            width = ws_disp_w();
        }
        if (width == 0)
            width = 320;
        const int32_t c = *x + w / 2;
        if (6 * c < 2 * width)
            anchor = base;
        else if (6 * c > 4 * width)
            anchor = base + width;
        else
            anchor = base + width / 2;
        *x = squash_about(anchor, *x);
    }
    const int64_t scaled = ((int64_t)ws_xnum * w + ws_xden / 2) / ws_xden;
    return scaled < 1 ? 1 : (int32_t)scaled;
}

/* Native-wide mode: a textured rectangle the widescreen tagging marked as a
** revealing clear also clears both wide margins over its rows. */
static void clear_revealed_margins(int32_t y, int32_t h)
{
    const int32_t src = g_gpu.gp0_cmd_source_addr;
    if (ws_mode != 2 || gpu_ws_present_native_43() || h == 0 || src == -1 || (src & 3) ||
        ((uint32_t)src & 0x1FFFFFFFu) >= 0x200000u)
        return;
    if (!ws_is_reveal_clear_packet(src, g_gpu.gp0_cmd_buf, g_gpu.gp0_words_needed))
        return;
    int32_t base = 0;
    int found = ws_local_viewport_draw_target(&base);
    if (!found && !ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr)) {
        found = ws_display_viewport_draw_target(&base);
        if (!found) {
            for (int i = 0; i < ws_fb_n && i < WS_FB_BASE_MAX && !found; i++)
                if (ws_fb_base[i] == g_gpu.draw_area_left) {
                    base = ws_fb_base[i];
                    found = 1;
                }
        }
    }
    if (!found)
        return;
    const int32_t top = y + g_gpu.draw_offset_y;
    const int32_t start = top > g_gpu.draw_area_top ? top : g_gpu.draw_area_top;
    const int32_t end = top + h < g_gpu.draw_area_bottom + 1 ? top + h : g_gpu.draw_area_bottom + 1;
    if (end - start > 0)
        gr_wide_clear_margins(base, start, end - start, 0, 3);
}

void gp0_exec_textured_rect(void)
{
    const uint32_t word = g_gpu.gp0_cmd_buf[0], size = g_gpu.gp0_cmd_buf[3];
    const TexCoord t = tex_coord(g_gpu.gp0_cmd_buf[2]);
    int32_t x = gpu_vertex_x(g_gpu.gp0_cmd_buf[1]);
    int32_t y = gpu_vertex_y(g_gpu.gp0_cmd_buf[1]);
    const int32_t w = (int32_t)(size & 0x3FFu);
    const int32_t h = (int32_t)((size >> 16) & 0x1FFu);
    clear_revealed_margins(y, h);
    int32_t drawn_w = w;
    if (squash_shown_wide() && w != 0)
        drawn_w = squash_textured_rect(&x, y, w, h);
    x += ws_nw_hud_shift(x, drawn_w) + g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;
    if (w <= 0 || h == 0 || rect_outside(x, y, drawn_w, h))
        return;
    gpu_send_modulation(word);
    gpu_send_semi_transparency(word);
    draw_textured(x, y, drawn_w, w, h, t);
    ws_repeat_textured_rect_reveal(x, y, drawn_w, h, t.u, t.v, t.clut_x, t.clut_y);
}

/* Fixed-size forms: 1x1, 8x8, 16x16, flat or textured. */
static void exec_fixed(uint32_t opcode)
{
    static const int32_t k_size[4] = {0, 1, 8, 16}; /* by bits 3-4 of the opcode */
    const int32_t size = k_size[(opcode >> 3) & 3];
    const int textured = (opcode & 4) != 0;
    const uint32_t word = g_gpu.gp0_cmd_buf[0];
    int32_t x = gpu_vertex_x(g_gpu.gp0_cmd_buf[1]);
    int32_t y = gpu_vertex_y(g_gpu.gp0_cmd_buf[1]);

    int32_t w = ws_sprt_fixed_transform(&x, y, size);
    if (size == 1 || w == 0)
        w = size;
    else if (w < 0 && size == 8)
        return;
    else if (w < 0 && textured)
        return; /* 0x7C; 0x78 takes the width as it comes */

    x += ws_nw_hud_shift(x, w) + g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;

    if (size == 1 && !textured) {
        int32_t left, right;
        draw_area_host_x_bounds(&left, &right);
        if (x < left || x > right || y < g_gpu.draw_area_top || y > g_gpu.draw_area_bottom)
            return;
    } else if ((size == 8 || (size == 16 && textured)) && rect_outside(x, y, w, size)) {
        return;
    }

    if (!textured) {
        gpu_send_semi_transparency(word);
        gr_draw_flat_rect(x, y, w, size, gpu_rgb15(word));
        return;
    }
    const TexCoord t = tex_coord(g_gpu.gp0_cmd_buf[2]);
    gpu_send_modulation(word);
    gpu_send_semi_transparency(word);
    draw_textured(x, y, w, size, size, t);
}

void gp0_exec_rectangle(uint32_t opcode)
{
    switch (opcode & 0xFCu) {
    case 0x60:
        exec_flat_variable();
        break;
    case 0x64:
        gp0_exec_textured_rect();
        break;
    default:
        exec_fixed(opcode);
        break;
    }
}
