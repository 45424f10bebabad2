/* vk_wide_repeat_first_form.cpp: the native-wide side of the batch flushes
** while the renderer has no wide surfaces: there is nothing to repeat into
** and no surface is ever current. */
#include "renderers/vk_wide_repeat.h"

void vk_wide_repeat_flush(VkCommandBuffer cb, int textured, uint32_t first, uint32_t count)
{
    (void)cb;
    (void)textured;
    (void)first;
    (void)count;
}

int vk_wide_current(int *base, int *wide_w, int *offset, VkDrawTarget *whole_surface)
{
    (void)base;
    (void)wide_w;
    (void)offset;
    (void)whole_surface;
    return 0;
}
