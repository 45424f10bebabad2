/* render_front.cpp: the `gr_*` front over the current renderer backend.
** Owns: the current record and the effective renderer id.
** Leaves to others: the renderers themselves (software rasteriser in gpu/,
** OpenGL and Vulkan in renderers/).
** Mandatory slots are called as they are; optional slots (10, 11, 32-38)
** may be null, and their forwarders then do nothing and answer 0.
*/
#include "gpu/render_backend.h"
#include "renderers/hw_backends.h"

#include <stdio.h>

// Sends every drawing, VRAM and display call to whichever record this pointer names.
// gr_set_backend and gr_use_backend are the two places that change it, and both put the software
// record in where there is no other, so the forwarders can follow it unchecked. They hold no state
// and do not alter arguments; only the optional slots get a null test. The initial value is a
// constant address, so calls made before any selection reach the software renderer.
static const GpuRenderBackend *g_b = &SW_BACKEND; /* current record, never null */
// Kept beside the pointer because a record carries no id of its own; the two must change together.
static int g_effective = GR_BACKEND_SOFTWARE;     /* 0 software, 1 OpenGL, 2 Vulkan */

// Asks the matching getter for a hardware record and settles on software when it gets none. It
// only switches the record: the old backend is not told, the new one is not initialised, and
// earlier settings are not passed on.
void gr_set_backend(int id)
{
    const GpuRenderBackend *hw = nullptr;
    const char *label = nullptr;
    if (id == GR_BACKEND_OPENGL) {
        hw = gl_backend_get();
        label = "opengl";
    } else if (id == GR_BACKEND_VULKAN) {
        hw = vk_backend_get();
        label = "vulkan";
    }
    // The id is stored only along with a real record, so gr_backend reports what is in use, not
    // what was asked for: requesting 2 without Vulkan ends with 0.
    if (hw) {
        g_b = hw;
        g_effective = id;
        printf("korvane: renderer = %s (%s)\n", label, hw->name);
        // Standard output may be fully buffered when redirected; flushing makes the line appear at
        // once.
        fflush(stdout);
        return;
    }
    // A label without a record means a hardware renderer was requested and could not be had. Id 0
    // or an unknown id has no label and selects software silently.
    if (label) {
        // The three escapes are the UTF-8 bytes of a dash. The space after the last one matters: a
        // hex escape takes in every hex digit that follows, so without it the first letters of
        // "falling" would become part of the escape.
        printf("korvane: renderer = %s requested but unavailable \xE2\x80\x94 falling back to "
               "software\n",
               label);
        fflush(stdout);
    }
    g_b = &SW_BACKEND;
    g_effective = GR_BACKEND_SOFTWARE;
}

int gr_backend(void) { return g_effective; }

// The pointer is kept, not the contents, so the caller's record must stay alive while it is
// current. A null record overrides the id as well: (null, 2) leaves id 0. With a real record the
// id is stored unchecked.
void gr_use_backend(const GpuRenderBackend *backend, int id)
{
    g_b = backend ? backend : &SW_BACKEND;
    g_effective = backend ? id : GR_BACKEND_SOFTWARE;
}

// Read from the record on each call, so the answer follows a backend switch.
int gr_wide_supported(void) { return g_b->render_wide_display != nullptr; }

void gr_init(uint16_t *vram) { g_b->init(vram); }
// No range check happens here; the backend receives the value as given.
void gr_set_scale(int scale) { g_b->set_scale(scale); }
int gr_scale(void) { return g_b->scale(); }
void gr_set_texture_filter(int mode) { g_b->set_texture_filter(mode); }
int gr_texture_filter(void) { return g_b->texture_filter(); }
void gr_set_semi_transparency(int enabled, int mode) { g_b->set_semi_transparency(enabled, mode); }
void gr_set_mask_bits(int set_mask, int check_mask) { g_b->set_mask_bits(set_mask, check_mask); }
void gr_set_texture_window(uint32_t window) { g_b->set_texture_window(window); }

void gr_set_color_modulation(int r, int g, int b, int raw)
{
    g_b->set_color_modulation(r, g, b, raw);
}

void gr_set_precise_triangle(int on, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2)
{
    // The slot is tested on each call because the current record can change between calls.
    if (g_b->set_precise_triangle)
        g_b->set_precise_triangle(on, x0, y0, x1, y1, x2, y2);
}

void gr_set_perspective_triangle(int on, float w0, float w1, float w2)
{
    if (g_b->set_perspective_triangle)
        g_b->set_perspective_triangle(on, w0, w1, w2);
}

void gr_fill_rect(int x, int y, int w, int h, uint16_t color) { g_b->fill_rect(x, y, w, h, color); }

void gr_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h)
{
    g_b->copy_rect(src_x, src_y, dst_x, dst_y, w, h);
}

void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color)
{
    g_b->draw_flat_triangle(x0, y0, x1, y1, x2, y2, color);
}

void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                              int y2, uint16_t c2)
{
    g_b->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}

void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                               uint16_t texpage)
{
    g_b->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
                                texpage);
}

void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage, int raw)
{
    // Each vertex is passed as x, y, u, v, colour. Nearly all parameters are integers that convert
    // silently, so a swapped pair would still compile; keep the order in step with slot 17.
    g_b->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2,
                                       clut_x, clut_y, texpage, raw);
}

void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t color)
{
    g_b->draw_flat_rect(x, y, w, h, color);
}

void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x,
                           uint16_t clut_y, uint16_t texpage)
{
    g_b->draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
}

void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  uint16_t clut_x, uint16_t clut_y, uint16_t texpage)
{
    g_b->draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
}

void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t color)
{
    g_b->draw_line(x0, y0, x1, y1, color);
}

void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1)
{
    g_b->draw_shaded_line(x0, y0, c0, x1, y1, c1);
}

int gr_render_display(uint32_t *out, int pitch_bytes, int vram_x, int vram_y, int w, int h)
{
    // The result is the backend's own, passed back untouched.
    return g_b->render_display(out, pitch_bytes, vram_x, vram_y, w, h);
}

int gr_render_display_hires(uint32_t *out, int pitch_bytes, int vram_x, int vram_y, int w, int h)
{
    return g_b->render_display_hires(out, pitch_bytes, vram_x, vram_y, w, h);
}

void gr_vram_write(int x, int y, uint16_t pixel) { g_b->vram_write(x, y, pixel); }
uint16_t gr_vram_read(int x, int y) { return g_b->vram_read(x, y); }

void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t *pixels)
{
    g_b->vram_transfer_in(x, y, w, h, pixels);
}

void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t *pixels)
{
    g_b->vram_transfer_out(x, y, w, h, pixels);
}

void gr_set_draw_area(int left, int top, int right, int bottom)
{
    g_b->set_draw_area(left, top, right, bottom);
}

void gr_get_draw_area(int *left, int *top, int *right, int *bottom)
{
    g_b->get_draw_area(left, top, right, bottom);
}

void gr_set_draw_offset(int x, int y) { g_b->set_draw_offset(x, y); }

void gr_wide_configure(int width, int margin)
{
    if (g_b->wide_configure)
        g_b->wide_configure(width, margin);
}

void *gr_wide_set_target(int base_x)
{
    // The null answer lets callers treat a missing slot as having no target.
    return g_b->wide_set_target ? g_b->wide_set_target(base_x) : nullptr;
}

void gr_wide_disable_target(void)
{
    if (g_b->wide_disable_target)
        g_b->wide_disable_target();
}

void gr_wide_clear(int base_x, int y, int h, uint16_t color)
{
    if (g_b->wide_clear)
        g_b->wide_clear(base_x, y, h, color);
}

void gr_wide_clear_margins(int base_x, int y, int h, uint16_t color, int flags)
{
    if (g_b->wide_clear_margins)
        g_b->wide_clear_margins(base_x, y, h, color, flags);
}

int gr_render_wide_display(uint32_t *out, int pitch_bytes, int base_x, int y, int h)
{
    // The 0 for a missing slot agrees with gr_wide_supported, which tests the same pointer.
    return g_b->render_wide_display ? g_b->render_wide_display(out, pitch_bytes, base_x, y, h) : 0;
}

int gr_wide_dump_full(uint32_t *out, int capacity_px, int *width, int *height, int base_x)
{
    // With the slot missing, none of the output pointers is touched.
    return g_b->wide_dump_full ? g_b->wide_dump_full(out, capacity_px, width, height, base_x) : 0;
}
