/* gpu_ws_hooks.cpp: the widescreen state and hooks of the GPU core while
** widescreen is off: mode 0, squash ratio 1/1, no margins, no tags. Each
** hook leaves the primitive as the game sent it. The widescreen subsystem
** replaces this file.
*/
#include "enhance/gpu_ws_hooks.h"
#include "gpu/gpu.h"
#include "gpu/render_backend.h"

int ws_mode;
int ws_xnum = 1, ws_xden = 1;
int32_t ws_fb_base[WS_FB_BASE_MAX];
int ws_fb_n;
int ws_clear_reveal;
int ws_hud_sprt;
int ws_census_on = 1;
int ws_bg_phase;
uint32_t ws_last_3d_frame;

static struct {
    int age_left, age_right; /* vblanks since each half was drawn, up to 255 */
} s_split = {255, 255};

int ws_disp_w(void)
{
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.width ? info.width : 320;
}

int ws_nw_hud_shift(int32_t x, int32_t width) { return 0; }
void ws_nw_hud_shift_vertices(int32_t *xs, int count) {}
void ws_nw_backdrop_stretch_quad(int32_t xs[4], int32_t ys[4]) {}
void ws_auto_ui_transform_quad(int32_t xs[4], int32_t ys[4]) {}
int ws_auto_ui_transform_rect(int32_t *x, int32_t y, int32_t *w, int32_t h) { return 0; }
int ws_tagged_anchor(int32_t *anchor) { return 0; }
int ws_sprt_fixed_transform(int32_t *x, int32_t y, int32_t size) { return 0; }
void ws_expand_fullscreen_rect(int32_t *x, int32_t y, int32_t *w, int32_t h) {}

int ws_axis_aligned_quad(const int32_t xs[4], const int32_t ys[4])
{
    int32_t x_lo = xs[0], x_hi = xs[0], y_lo = ys[0], y_hi = ys[0];
    for (int i = 1; i < 4; i++) {
        x_lo = xs[i] < x_lo ? xs[i] : x_lo;
        x_hi = xs[i] > x_hi ? xs[i] : x_hi;
        y_lo = ys[i] < y_lo ? ys[i] : y_lo;
        y_hi = ys[i] > y_hi ? ys[i] : y_hi;
    }
    /* Each vertex on one of the two x and two y values, and each of the four
    ** corners taken once. */
    int seen = 0;
    for (int i = 0; i < 4; i++) {
        if ((xs[i] != x_lo && xs[i] != x_hi) || (ys[i] != y_lo && ys[i] != y_hi))
            return 0;
        seen |= 1 << ((xs[i] == x_hi ? 1 : 0) | (ys[i] == y_hi ? 2 : 0));
    }
    return seen == 0xF;
}

void ws_repeat_textured_rect_reveal(int32_t x, int32_t y, int32_t w, int32_t h, int u, int v,
                                    int clut_x, int clut_y) {}
int ws_nw_offset(void) { return 0; }
int ws_local_viewport_draw_target(int32_t *x) { return 0; }
int ws_display_viewport_draw_target(int32_t *x) { return 0; }
int ws_local_viewport_layout(int32_t *base_x, int32_t *width, int32_t *y, int32_t *height) { return 0; }
void split_trace_note_draw_area(void) {}

void ws_nw_sync_target(void)
{
    /* Native-wide presentation is never active here, so drawing never
    ** targets a wide surface. */
    gr_wide_disable_target();
}

int psx_ws_prim_is_tagged(void) { return 0; }
int ws_is_reveal_clear_packet(int32_t source, const uint32_t *words, int count) { return 0; }
void gpu_ws_census_set(int on) { ws_census_on = on ? 1 : 0; }
int32_t gpu_ws_linked_list_rank(void) { return -1; }

void ws_gpu_reset(void)
{
    s_split.age_left = 255;
    s_split.age_right = 255;
}

void ws_tags_invalidate(void) {}

void split_trace_vblank(void)
{
    if (s_split.age_left < 255)
        s_split.age_left++;
    if (s_split.age_right < 255)
        s_split.age_right++;
}
