/* vk_renderer.h: the Vulkan renderer as the host frontend drives it. */
#ifndef KORVANE_RENDERERS_VK_RENDERER_H
#define KORVANE_RENDERERS_VK_RENDERER_H

#ifdef __cplusplus
extern "C" {
#endif

/* Chooses the present mode from a swap interval (0 immediate, else FIFO). */
void vk_renderer_set_present_mode(int interval);

#ifdef __cplusplus
}
#endif

#endif
