/* gpu_ws_hooks.cpp: the native-wide, split-screen, automatic UI and census
** answers the GPU core asks for, in their form before those arrive: no wide
** surface, no split screen, no UI groups, no prepass, so each leaves the
** primitive as the game sent it. The widescreen rendering helpers replace
** this file; the state, the per-frame verdict and the tags are in
** ws_state.cpp and ws_tags.cpp.
*/
#include "enhance/gpu_ws_hooks.h"
#include "enhance/ws_internal.h"
#include "enhance/ws_present.h"
#include "gpu/render_backend.h"

int32_t ws_fb_base[WS_FB_BASE_MAX];
int ws_fb_n;
int ws_census_on = 1;
int ws_bg_phase;

static struct {
    int age_left, age_right; /* vblanks since each half was drawn, up to 255 */
} s_split = {255, 255};

int ws_nw_hud_shift(int32_t x, int32_t width) { return 0; }
void ws_nw_hud_shift_vertices(int32_t *xs, int count) {}
void ws_nw_backdrop_stretch_quad(int32_t xs[4], int32_t ys[4]) {}
void ws_auto_ui_transform_quad(int32_t xs[4], int32_t ys[4]) {}
int ws_auto_ui_transform_rect(int32_t *x, int32_t y, int32_t *w, int32_t h) { return 0; }
void ws_expand_fullscreen_rect(int32_t *x, int32_t y, int32_t *w, int32_t h) {}
void ws_repeat_textured_rect_reveal(int32_t x, int32_t y, int32_t w, int32_t h, int u, int v,
                                    int clut_x, int clut_y) {}
int ws_nw_offset(void) { return 0; }
int ws_native_wide_active(void) { return 0; }
int ws_nw_extra(void) { return 0; }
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

void gpu_ws_census_set(int on) { ws_census_on = on ? 1 : 0; }
int32_t gpu_ws_linked_list_rank(void) { return -1; }

void ws_ui_prepass_clear(void) {}

void ws_ui_prepass_debug(WsUiPrepassDebug *out)
{
    *out = WsUiPrepassDebug{0, -1, 0, 0};
}

void ws_gpu_reset(void)
{
    s_split.age_left = 255;
    s_split.age_right = 255;
}

void split_trace_vblank(void)
{
    if (s_split.age_left < 255)
        s_split.age_left++;
    if (s_split.age_right < 255)
        s_split.age_right++;
}
