/* vk_wide_repeat.cpp: the second drawing of every batch flush, into the
** current native-wide surface, and the surface a full-width rectangle covers.
** The batches (vk_batches.cpp) record their draws into the scaled VRAM image
** and then hand the same vertex range here; it is drawn again in the wide
** pass with the wide x mapping:
**   wide x = VRAM x + s_wide_offset - s_wide_cur_base, over s_wide_w pixels.
**
** The ranges are queued with their keys and drawn together in one wide pass
** when the batches' main pass ends (vk_main_pass_end), so the two surfaces
** do not take turns with a pass per flush. The vertices stay in place until
** vk_gpu_sync_internal, which ends the main pass first; anything that changes
** the wide target, offset or surfaces ends it first too, so the queue is
** always drawn into the surface and at the place it was flushed for.
*/
#include "renderers/vk_wide_repeat.h"
#include "renderers/vk_wide_internal.h"

#include "enhance/ws_backdrop_stretch_hooks.h"

/* wide_pass_begin already sets the surface's viewport and the draw area's
** rows as scissor. */
static void wide_view_from_begin(VkCommandBuffer cb)
{
    (void)cb;
}

int vk_wide_repeat_draw(VkCommandBuffer cb, VkWideRepeatDraw draw, void *user)
{
    if (s_wide_cur < 0 || !cb || !draw)
        return 0;
    wide_pass_begin(cb);
    draw(cb, (float)(s_wide_offset - s_wide_cur_base), (float)s_wide_w * 0.5f, user);
    p_vkCmdEndRenderPass(cb);
    s_work_pending = 1;
    return 1;
}

enum { VK_WIDE_REPEAT_MAX = 256 };

typedef struct WideRepeat {
    int textured;
    uint32_t first, count;
    VkBatchKey key;
    float xoff, xhalf;
    int row0, rows; /* draw area rows, VRAM pixels */
} WideRepeat;

static WideRepeat s_repeat[VK_WIDE_REPEAT_MAX];
static int s_repeat_n;

int vk_backdrop_gate(void)
{
    if (s_wide_cur < 0 || !g_ws_bd_stretch_on || !g_ws_bd_phase_mode)
        return 0;
    return psx_ws_prim_in_backdrop();
}

/* The wide x mapping of a backdrop batch: x' = c + (x - c) f about the 4:3
** centre c, folded into xoff and xhalf of (x + shift + xoff) / xhalf - 1.
** Textured edges (gate 2) keep the plain mapping. */
static void stretch_mapping(int gate, float *xoff, float *xhalf)
{
    const int w43 = s_wide_w - 2 * s_wide_offset;
    if (gate != 1 || w43 <= 0)
        return;
    const float f = g_ws_bd_stretch_pct > 0 ? (float)g_ws_bd_stretch_pct / 100.0f : (float)s_wide_w / (float)w43;
    const float c = (float)s_wide_cur_base + (float)w43 * 0.5f, shift = vk_main_shift();
    *xoff = (c * (1.0f - f) + *xoff + shift * (1.0f - f)) / f;
    *xhalf /= f;
}

void vk_wide_repeat_flush(VkCommandBuffer cb, int textured, uint32_t first, uint32_t count)
{
    if (s_wide_cur < 0 || !cb || count == 0)
        return;
    if (s_repeat_n == VK_WIDE_REPEAT_MAX)
        vk_main_pass_end(); /* draws and empties the queue */
    WideRepeat *r = &s_repeat[s_repeat_n++];
    r->textured = textured;
    r->first = first;
    r->count = count;
    r->key = textured ? vk_tex_key() : vk_geo_key();
    r->xoff = (float)(s_wide_offset - s_wide_cur_base);
    r->xhalf = (float)s_wide_w * 0.5f;
    stretch_mapping(textured ? s_tb_gate : s_geo_gate, &r->xoff, &r->xhalf);
    /* Only the draw area's rows apply, as in wide_pass_begin. */
    r->row0 = s_da_y1 > 0 ? s_da_y1 : 0;
    const int bottom = s_da_y2 < 511 ? s_da_y2 : 511;
    r->rows = bottom - r->row0 + 1 > 0 ? bottom - r->row0 + 1 : 0;
}

void vk_wide_repeat_replay(VkCommandBuffer cb)
{
    const int n = s_repeat_n;
    s_repeat_n = 0;
    if (n == 0 || s_wide_cur < 0 || !cb)
        return;
    wide_pass_begin(cb);
    const int S = s_scale;
    for (int i = 0; i < n; i++) {
        const WideRepeat &r = s_repeat[i];
        VkRect2D sc;
        sc.offset = {0, r.row0 * S};
        sc.extent = {(uint32_t)(s_wide_w * S), (uint32_t)(r.rows * S)};
        p_vkCmdSetScissor(cb, 0, 1, &sc);
        const VkDrawTarget wide = {wide_pass_begin, wide_view_from_begin, r.xoff, r.xhalf, 0};
        if (r.textured)
            vk_tex_range(cb, &r.key, &wide, r.first, r.count);
        else
            vk_geo_range(cb, &r.key, &wide, r.first, r.count);
    }
    p_vkCmdEndRenderPass(cb);
    s_work_pending = 1;
}

void vk_wide_repeat_reset(void)
{
    s_repeat_n = 0;
}

int vk_wide_current(int *base, int *wide_w, int *offset, VkDrawTarget *whole_surface)
{
    if (s_wide_cur < 0)
        return 0;
    *base = s_wide_cur_base;
    *wide_w = s_wide_w;
    *offset = s_wide_offset;
    *whole_surface = {wide_pass_begin, wide_view_from_begin, 0.0f, (float)s_wide_w * 0.5f, 0};
    return 1;
}
