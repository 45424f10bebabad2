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

/* No device can be made here, so every present below is unreachable. */
int vk_renderer_init_context(struct SDL_Window *window)
{
    (void)window;
    return 0;
}

void vk_renderer_set_display_aspect(int num, int den)
{
    (void)num;
    (void)den;
}

int vk_renderer_present_vram(int x, int y, int width, int height, int linear, int force_43)
{
    (void)x;
    (void)y;
    (void)width;
    (void)height;
    (void)linear;
    (void)force_43;
    return 0;
}

void vk_renderer_present_cpu(const uint32_t *pixels, int width, int height, int linear, int force_43)
{
    (void)pixels;
    (void)width;
    (void)height;
    (void)linear;
    (void)force_43;
}

int vk_renderer_present_wide(int base_x, int y, int height, int linear)
{
    (void)base_x;
    (void)y;
    (void)height;
    (void)linear;
    return 0;
}

void vk_renderer_present_blank(void)
{
}
