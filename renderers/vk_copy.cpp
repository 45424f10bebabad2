/* vk_copy.cpp: VRAM-to-VRAM copies for the Vulkan backend record.
** Owns: the clip, the GPU copy through the scratch image and its mirror in
** the VRAM array.
** Leaves to others: the upload queue, packing and read-back (vk_upload.cpp),
** the work command buffer (vk_present.cpp).
**
** The source is first copied into the scratch image, so the GPU reads it as
** it was before the copy whatever the overlap; two blit draws then write it
** back under the mask rule (texels without the mask bit, then with it). The
** VRAM array gets the same copy with memmove semantics, so a copy down or to
** the right never repeats source rows or columns; the next read-back replaces
** the array with the GPU result in any case.
**
**   flush uploads + batches -> clip -> scaled -> scratch (image copy)
**   -> render pass: blit pass 1 (mask clear), blit pass 2 (mask set)
**   -> pack region += destination, GPU dirty -> array mirror
*/
#include "renderers/vk_internal.h"

#include <string.h>

/* Stencil mode and reference of the first blit draw (texels without the
** mask bit), by the mask rule of the primitives. */
static void first_pass_stencil(int *mode, uint32_t *reference)
{
    if (s_mask_check) {
        *mode = s_mask_set ? 2 : 1;
        *reference = 0;
    } else {
        *mode = 0;
        *reference = (uint32_t)s_mask_set;
    }
}

/* The second draw (texels with the mask bit) always leaves the bit set. */
static void second_pass_stencil(int *mode, uint32_t *reference)
{
    *mode = s_mask_check ? 2 : 0;
    *reference = s_mask_check ? 0u : 1u;
}

static void merge_pack_dirty(int x1, int y1, int x2, int y2)
{
    VkPackDirty *d = &s_pack_dirty;
    if (!d->valid) {
        *d = {1, x1, y1, x2, y2};
        return;
    }
    d->x1 = x1 < d->x1 ? x1 : d->x1;
    d->y1 = y1 < d->y1 ? y1 : d->y1;
    d->x2 = x2 > d->x2 ? x2 : d->x2;
    d->y2 = y2 > d->y2 ? y2 : d->y2;
}

static void gpu_copy(int sx, int sy, int dx, int dy, int w, int h)
{
    const int S = s_scale;
    VkCommandBuffer cb = vk_work_cb();
    if (!cb)
        return;
    s_perf_cur.copy++;
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    img_to(cb, s_scratch_img, &s_scratch_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkImageCopy region = {};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = region.srcSubresource;
    region.srcOffset = {sx * S, sy * S, 0};
    region.dstOffset = region.srcOffset;
    region.extent = {(uint32_t)(w * S), (uint32_t)(h * S), 1};
    p_vkCmdCopyImage(cb, s_vram_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, s_scratch_img,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    s_work_pending = 1;
    s_perf_cur.blit++;

    VkDescriptorSet set = take_blit_set(s_scratch_view);
    cb = vk_work_cb(); /* the ring may have flushed the work */
    if (!cb)
        return;
    img_to(cb, s_scratch_img, &s_scratch_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    begin_geo_pass(cb);
    VkViewport vp = {0.0f, 0.0f, 1024.0f * (float)S, 512.0f * (float)S, 0.0f, 1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
    VkRect2D sc;
    sc.offset = {(dx > 0 ? dx : 0) * S, (dy > 0 ? dy : 0) * S};
    sc.extent = {(uint32_t)(w * S), (uint32_t)(h * S)};
    p_vkCmdSetScissor(cb, 0, 1, &sc);
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_blit, 0, 1, &set, 0, nullptr);

    BlitPushConstants pc = {};
    pc.shift = 0.5f / (float)S - 1.0f / 64.0f;
    pc.maskset = s_mask_set;
    pc.src_div = 1;
    pc.src_off[0] = (sx - dx) * S;
    pc.src_off[1] = (sy - dy) * S;
    pc.rect[0] = dx;
    pc.rect[1] = dy;
    pc.rect[2] = dx + w;
    pc.rect[3] = dy + h;
    for (int pass = 1; pass <= 2; pass++) {
        int mode;
        uint32_t reference;
        if (pass == 1)
            first_pass_stencil(&mode, &reference);
        else
            second_pass_stencil(&mode, &reference);
        VkPipeline pipe = get_pipeline(VK_PIPE_KIND_BLIT, 0, mode, 0);
        if (!pipe)
            continue; /* a pipeline that cannot be built skips its draw */
        pc.stp_pass = pass;
        p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
        p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, reference);
        p_vkCmdPushConstants(cb, s_pl_blit, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof pc,
                             &pc);
        p_vkCmdDraw(cb, 6, 1, 0, 0);
    }
    p_vkCmdEndRenderPass(cb);
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    s_work_pending = 1;
    merge_pack_dirty(dx, dy, dx + w - 1, dy + h - 1);
    s_gpu_dirty = 1;
}

/* Rows bottom-up when the destination lies below the source, and memmove
** within each row, so overlapping source words are read before they are
** overwritten. Mask bits are neither tested nor set here. */
static void mirror_copy(int sx, int sy, int dx, int dy, int w, int h)
{
    const size_t row_bytes = (size_t)w * sizeof(uint16_t);
    if (dy > sy) {
        for (int r = h - 1; r >= 0; r--)
            memmove(s_vram + (size_t)(dy + r) * 1024 + dx, s_vram + (size_t)(sy + r) * 1024 + sx, row_bytes);
    } else {
        for (int r = 0; r < h; r++)
            memmove(s_vram + (size_t)(dy + r) * 1024 + dx, s_vram + (size_t)(sy + r) * 1024 + sx, row_bytes);
    }
}

void vkb_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    /* The front passes VRAM coordinates; wrapping them keeps every index
    ** below inside the array. */
    const int sx = src_x & 1023, sy = src_y & 511, dx = dst_x & 1023, dy = dst_y & 511;
    if (s_ctx_ok) {
        flush_cpu_upload();
        flush_tex_batch();
        flush_geometry();
    }
    /* Clipped at the VRAM edges, never wrapped. */
    if (h > 512 - sy)
        h = 512 - sy;
    if (h > 512 - dy)
        h = 512 - dy;
    if (w > 1024 - sx)
        w = 1024 - sx;
    if (w > 1024 - dx)
        w = 1024 - dx;
    if (w < 1 || h < 1)
        return;
    if (s_ctx_ok && s_ready)
        gpu_copy(sx, sy, dx, dy, w, h);
    if (s_vram)
        mirror_copy(sx, sy, dx, dy, w, h);
}
