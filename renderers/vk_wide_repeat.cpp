/* vk_wide_repeat.cpp: the second drawing of every batch flush, into the
** current native-wide surface.
** The batches (vk_batches.cpp) record their draws into the scaled VRAM image
** and then hand the same draws to vk_wide_repeat_flush as a callback; this file
** wraps them in the wide pass and supplies the wide x mapping:
**   wide x = VRAM x + s_wide_offset - s_wide_cur_base, over s_wide_w pixels.
*/
#include "renderers/vk_wide_internal.h"

int vk_wide_repeat_flush(VkCommandBuffer cb, VkWideRepeatDraw draw, void *user)
{
    if (s_wide_cur < 0 || !cb || !draw)
        return 0;
    wide_pass_begin(cb);
    draw(cb, (float)(s_wide_offset - s_wide_cur_base), (float)s_wide_w * 0.5f, user);
    p_vkCmdEndRenderPass(cb);
    s_work_pending = 1;
    return 1;
}
