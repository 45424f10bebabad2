/* vk_renderer.h: the Vulkan renderer as the host frontend drives it. */
#ifndef KORVANE_RENDERERS_VK_RENDERER_H
#define KORVANE_RENDERERS_VK_RENDERER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Chooses the present mode from a swap interval (0 immediate, else FIFO). */
void vk_renderer_set_present_mode(int interval);

struct SDL_Window;

/* Device, swapchain and pipelines on the window; 1 ready, 0 failed. */
int vk_renderer_init_context(struct SDL_Window *window);
void vk_renderer_set_display_aspect(int num, int den);
int vk_renderer_present_vram(int x, int y, int width, int height, int linear, int force_43);
/* A CPU-built image (the 24-bit display path). */
void vk_renderer_present_cpu(const uint32_t *pixels, int width, int height, int linear, int force_43);
int vk_renderer_present_wide(int base_x, int y, int height, int linear);
void vk_renderer_present_blank(void);

#ifdef __cplusplus
}
#endif

#endif
