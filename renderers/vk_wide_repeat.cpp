/* vk_wide_repeat.cpp: the second drawing of every batch flush, into the
** current native-wide surface, and the surface a full-width rectangle covers.
** The batches (vk_batches.cpp) record their draws into the scaled VRAM image
** and then hand the same vertex range here; it is drawn again in the wide
** pass with the wide x mapping:
**   wide x = VRAM x + s_wide_offset - s_wide_cur_base, over s_wide_w pixels.
*/
#include "renderers/vk_wide_repeat.h"
#include "renderers/vk_wide_internal.h"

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

void vk_wide_repeat_flush(VkCommandBuffer cb, int textured, uint32_t first, uint32_t count)
{
    if (s_wide_cur < 0 || !cb || count == 0)
        return;
    const VkDrawTarget wide = {wide_pass_begin, wide_view_from_begin,
                               (float)(s_wide_offset - s_wide_cur_base), (float)s_wide_w * 0.5f};
    if (textured)
        vk_draw_tex_into(cb, &wide, first, count);
    else
        vk_draw_geo_into(cb, &wide, first, count);
    s_work_pending = 1;
}

int vk_wide_current(int *base, int *wide_w, int *offset, VkDrawTarget *whole_surface)
{
    if (s_wide_cur < 0)
        return 0;
    *base = s_wide_cur_base;
    *wide_w = s_wide_w;
    *offset = s_wide_offset;
    *whole_surface = {wide_pass_begin, wide_view_from_begin, 0.0f, (float)s_wide_w * 0.5f};
    return 1;
}
