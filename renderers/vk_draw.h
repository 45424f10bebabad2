/* vk_draw.h: the Vulkan renderer's primitive batches as the rest of the
** renderer sees them: the batch keys, the drawing of a flushed vertex range
** into a render target, and the drawing slots of the backend record.
** Nothing outside renderers/ and its tests includes this header.
*/
#ifndef KORVANE_RENDERERS_VK_DRAW_H
#define KORVANE_RENDERERS_VK_DRAW_H

#include "renderers/vk_internal.h"

#include <stdint.h>

/* ---- Batch state (vk_batches.cpp) -------------------------------------- */

/* Geometry batch key: blend mode or -1 (opaque), mask-set and mask-check
** flags; -2 until the first primitive sets it. */
extern int s_geo_semi, s_geo_mask, s_geo_check;
/* Pixels touched by the geometry batch's vertices, inclusive. */
extern VkPackDirty s_geo_bbox;
/* 1: the next geometry flush draws into the scaled VRAM image only. */
extern int s_geo_mirror_suppress;
/* Textured batch key. */
extern int s_tb_semi, s_tb_mask, s_tb_check, s_tb_filter;
extern int s_tb_twin[4];
/* Backdrop gate of each batch's primitives (vk_backdrop_gate): a batch
** holds primitives of one gate, so its wide pass stretches all or none. */
extern int s_geo_gate, s_tb_gate;

/* A batch's key as its draws use it: blend mode or -1 (opaque), mask-set
** and mask-check flags, and for textured batches the filter switch and the
** texture window. */
typedef struct VkBatchKey {
    int semi, mask, check, filter;
    int twin[4];
} VkBatchKey;

/* The x shift of every pass's vertex mapping (half a pixel at scale 1). */
float vk_main_shift(void);
/* The keys of the two batches as they stand. */
VkBatchKey vk_geo_key(void);
VkBatchKey vk_tex_key(void);
/* Where a flushed vertex range is drawn: `begin` orders the attachments and
** begins the render pass, `set_view` sets viewport and scissor, x maps
** through (x + shift + xoff) / xhalf - 1, and `exact` is 1 on the scaled
** VRAM image, where the vertices' exact data applies. */
typedef struct VkDrawTarget {
    void (*begin)(VkCommandBuffer cb);
    void (*set_view)(VkCommandBuffer cb);
    float xoff, xhalf;
    int exact;
} VkDrawTarget;

/* Draw a flushed range with a key inside a render pass already begun on the
** target, with its viewport and scissor set. */
void vk_geo_range(VkCommandBuffer cb, const VkBatchKey *key, const VkDrawTarget *target, uint32_t first,
                  uint32_t count);
void vk_tex_range(VkCommandBuffer cb, const VkBatchKey *key, const VkDrawTarget *target, uint32_t first,
                  uint32_t count);

/* The scaled VRAM image, clipped to the draw area. */
extern const VkDrawTarget VK_MAIN_TARGET;

void set_vp_scissor(VkCommandBuffer cb);
/* Draws geometry vertices first .. first + count - 1 with the geometry key
** into one render pass on the target. */
void vk_draw_geo_into(VkCommandBuffer cb, const VkDrawTarget *target, uint32_t first, uint32_t count);
/* Draws textured vertices with the textured key (two draws, see the mask
** rule) into one render pass on the target. */
void vk_draw_tex_into(VkCommandBuffer cb, const VkDrawTarget *target, uint32_t first, uint32_t count);
/* Stencil mode and reference of the mask rule for the given flags. */
void vk_mask_rule(int mask_set, int mask_check, int *stencil_mode, uint32_t *reference);
/* Merges an inclusive rectangle into the area the pack pass must refresh. */
void vk_pack_dirty_merge(int x1, int y1, int x2, int y2);
/* Empty batches with unset keys (shutdown and tests). */
void vk_batches_reset_state(void);
/* 1 when a batch of this blend mode (-1 opaque) leaves results between 5-bit
** steps that must be rounded down (scale 1; the average, the add at its
** 255 saturation and the quarter add): blended primitives that overlap then
** go to separate batches. */
int vk_blend_leaves_fractions(int semi);

/* ---- Drawing slots (vk_draw.cpp) --------------------------------------- */

void vkb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color);
void vkb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2);
void vkb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void vkb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                       uint16_t clut_y, uint16_t texpage, int raw);
void vkb_draw_flat_rect(int x, int y, int w, int h, uint16_t color);
void vkb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                            uint16_t texpage);
void vkb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                   uint16_t clut_y, uint16_t texpage);
void vkb_draw_line(int x0, int y0, int x1, int y1, uint16_t color);
void vkb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);

/* UV limits of one axis of a triangle (u or v at the three positions) and
** whether its three values move up by one; exposed for tests. */
void vk_uv_limits(const int x[3], const int y[3], const int t[3], int *t_min, int *t_max, int *shift);

#endif
