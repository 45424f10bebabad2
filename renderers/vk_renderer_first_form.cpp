/* vk_renderer_first_form.cpp: the Vulkan renderer's frontend calls while the
** renderer itself is not built in; the mode is only kept. */
#include "renderers/vk_renderer.h"

static struct {
    int present_interval;
} s_vk_first;

void vk_renderer_set_present_mode(int interval)
{
    s_vk_first.present_interval = interval;
}
