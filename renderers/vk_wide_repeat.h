/* vk_wide_repeat.h: what the primitive batches ask of the native-wide pass.
** Every batch flush is drawn into the scaled VRAM image and then handed here
** to be drawn again into the wide surfaces; a full-width flat rectangle asks
** for the current wide surface to cover its whole width.
*/
#ifndef KORVANE_RENDERERS_VK_WIDE_REPEAT_H
#define KORVANE_RENDERERS_VK_WIDE_REPEAT_H

#include "renderers/vk_draw.h"

/* Queues a flushed range (textured 0: geometry, 1: textured) to be drawn
** again into the current wide surface, with the batch's key and the draw
** area's rows as they are now; nothing without a wide target. The queue is
** drawn in one wide pass when the batches' main pass ends. */
void vk_wide_repeat_flush(VkCommandBuffer cb, int textured, uint32_t first, uint32_t count);
/* Draws the queued ranges into the current wide surface and empties the
** queue; called by vk_main_pass_end once the main pass has ended. */
void vk_wide_repeat_replay(VkCommandBuffer cb);
/* The backdrop gate of the primitive being drawn while a wide surface is
** current: the widescreen classifier's answer (0 none, 1 backdrop, 2
** textured edge) when backdrop stretching classifies by draw phase, else 0.
** A backdrop batch is drawn into the wide surface stretched about the 4:3
** centre by the wide width over the 4:3 width (or g_ws_bd_stretch_pct). */
int vk_backdrop_gate(void);
/* Forgets the queue (shutdown and tests). */
void vk_wide_repeat_reset(void);

/* The wide surface currently targeted: 1 with its framebuffer base (VRAM x),
** width and 4:3 offset (wide pixels), and a target whose scissor is the whole
** surface and whose xoff is 0; 0 when no wide surface is current. */
int vk_wide_current(int *base, int *wide_w, int *offset, VkDrawTarget *whole_surface);

#endif
