/* vk_renderer.h: the Vulkan renderer as the host frontend drives it.
** Every creation call returns 1 on success and 0 on failure; a failure prints
** one "korvane: vulkan: <reason>" line and the host then presents through the
** software path. All calls run on the emulation (main) thread. */
#ifndef KORVANE_RENDERERS_VK_RENDERER_H
#define KORVANE_RENDERERS_VK_RENDERER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Window;

/* Stores the present-mode request for the next swapchain creation: nonzero
** asks for mailbox, zero for immediate; FIFO when the surface lacks it. */
void vk_renderer_set_present_mode(int interval);
/* Builds the whole renderer on a window made with SDL_WINDOW_VULKAN, at the
** internal scale set through the backend record beforehand. On failure every
** object made so far is destroyed again, surface and instance included. */
int vk_renderer_init_context(struct SDL_Window *window);
/* Waits for the device and destroys everything; nothing when no device. */
void vk_renderer_shutdown(void);

/* The display area (VRAM pixels) of the scaled VRAM image; 0 only when the
** renderer is not ready. A dropped frame still answers 1. */
int vk_renderer_present_vram(int x, int y, int width, int height, int linear, int force_4_3);
/* A CPU-built image; bytes in memory are blue, green, red, alpha. */
void vk_renderer_present_cpu(const uint32_t *pixels, int width, int height, int linear, int force_4_3);
/* The native-wide image of the framebuffer at x; 0 when none applies. */
int vk_renderer_present_wide(int fb_x, int y, int height, int linear);
void vk_renderer_present_blank(void);
/* Output aspect of the VRAM and CPU presents; a value <= 0 selects 4:3. */
void vk_renderer_set_display_aspect(int numerator, int denominator);
/* Reads GPU-drawn VRAM back into the CPU array when the GPU copy is newer. */
void vk_renderer_sync_cpu(void);
/* Uploads the whole CPU VRAM array again (after a state load or rewind). */
void vk_renderer_restage_vram_after_savestate(void);
/* The newest performance records (at most max_count) as a JSON array;
** returns the length written. size_bytes must exceed 256 plus one record. */
int vk_perf_json(char *buffer, int size_bytes, int max_count);

#ifdef __cplusplus
}
#endif

#endif
