/* vk_wide_internal.h: the Vulkan renderer's native-wide surfaces as the rest
** of the renderer sees them (vk_wide.cpp, vk_wide_repeat.cpp). Nothing outside
** renderers/ and its tests includes this header.
**
** Invariants:
**   (1) A slot is free exactly when its colour image is null; a slot whose
**       creation failed part-way keeps what was made and counts as taken with
**       base -1 until wide_free_all.
**   (2) s_wide_cur is -1 or a slot with a complete surface (image, depth-
**       stencil and framebuffer), made for s_wide_w and the current scale.
**   (3) Between passes a surface's colour image rests in colour-attachment
**       layout and its depth-stencil image in depth-stencil-attachment layout.
*/
#ifndef KORVANE_RENDERERS_VK_WIDE_INTERNAL_H
#define KORVANE_RENDERERS_VK_WIDE_INTERNAL_H

#include "renderers/vk_internal.h"

enum { VK_WIDE_SLOTS = 4 };

extern int s_wide_w;      /* wide width in VRAM pixels; 0 = native-wide off */
extern int s_wide_offset; /* wide x at which the framebuffer base lands */
extern VkImage s_wide_img[VK_WIDE_SLOTS];
extern VkDeviceMemory s_wide_mem[VK_WIDE_SLOTS];
extern VkImageView s_wide_view[VK_WIDE_SLOTS];
extern VkImage s_wide_ds_img[VK_WIDE_SLOTS];
extern VkDeviceMemory s_wide_ds_mem[VK_WIDE_SLOTS];
extern VkImageView s_wide_ds_view[VK_WIDE_SLOTS];
extern VkFramebuffer s_wide_fb[VK_WIDE_SLOTS];
extern VkImageLayout s_wide_layout[VK_WIDE_SLOTS];
extern int s_wide_base[VK_WIDE_SLOTS]; /* framebuffer base x of the slot; -1 none */
extern int s_wide_cur;                 /* slot receiving the wide pass; -1 none */
extern int s_wide_cur_base;            /* framebuffer base x of the current target */

/* Slot of the surface for a framebuffer base, made (cleared to transparent
** black, stencil 0) when there is none and a slot is free; -1 otherwise. */
int wide_surf_for(int base_x);
/* Slot of an existing surface for the base, or -1; makes nothing. */
int wide_find(int base_x);
/* Begins a render pass on the current wide surface (s_wide_cur >= 0) with
** its viewport and the draw area's rows as scissor. */
void wide_pass_begin(VkCommandBuffer cb);
/* Records into the work command buffer the copy of VRAM's columns from the
** slot's base (those inside VRAM) into the surface's 4:3 centre, all rows;
** the surface is left in colour-attachment layout (keeps (3)). */
void wide_copy_centre(int slot);
/* Waits for recorded work that may use a surface, then destroys them all. */
void wide_free_all(void);
/* Forgets the wide configuration and slots without destroying anything
** (after shutdown). */
void vk_wide_reset_state(void);

/* Backend record slots 32-37. */
void vkb_wide_configure(int width, int offset);
void *vkb_wide_set_target(int base_x);
void vkb_wide_disable_target(void);
void vkb_wide_clear(int base_x, int y, int height, uint16_t color);
void vkb_wide_clear_margins(int base_x, int y, int height, uint16_t color, int flags);
int vkb_render_wide_display(uint32_t *out, int pitch_bytes, int base_x, int y, int height);

/* ---- Wide repeat of a batch flush (vk_wide_repeat.cpp) ----------------- */

/* Records one batch's draws again with the given x offset and half width
** (the `xoff` and `xhalf` push constants); pipelines, stencil reference,
** descriptor sets and vertex buffer are bound by the callback itself, since
** the wide pass is a render pass of its own. */
typedef void (*VkWideRepeatDraw)(VkCommandBuffer cb, float xoff, float xhalf, void *user);
/* When a wide target is current: begins the wide pass on cb, calls draw once
** and ends the pass; returns 1. Returns 0 and records nothing otherwise.
** The batches go through vk_wide_repeat_flush (vk_wide_repeat.h) instead. */
int vk_wide_repeat_draw(VkCommandBuffer cb, VkWideRepeatDraw draw, void *user);

#endif
