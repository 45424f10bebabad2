/* vk_copy.cpp: VRAM-to-VRAM copies for the Vulkan backend record.
** Owns: the GPU copy through the scratch image and its mirror in the VRAM
** array.
** Leaves to others: the cut into bands and pieces (hw_copy_plan.cpp), the
** upload queue, packing and read-back (vk_upload.cpp), the work command
** buffer (vk_present.cpp).
**
** Each band of the copy plan is first copied into the scratch image, so the
** GPU reads it as it was before the band whatever the overlap; two blit
** draws per piece then write it back under the mask rule (texels without the
** mask bit, then with it). The VRAM array gets the software rasteriser's
** copy, which the next read-back confirms.
**
**   flush uploads + batches -> per band: scaled -> scratch (image copy of
**   every piece) -> render pass: per piece blit pass 1 (mask clear), pass 2
**   (mask set) -> pack region += destinations, GPU dirty -> array mirror
*/
#include "renderers/hw_blend_area.h"
#include "renderers/hw_copy_plan.h"
#include "renderers/vk_internal.h"

#include "gpu/sw_renderer.h"


/* One blit draw of a band: stencil mode and reference, and which source
** texels it takes (0 all, 1 without the mask bit, 2 with it). */
typedef struct BlitDraw {
    int stencil;
    uint32_t reference;
    int stp_pass;
} BlitDraw;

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

/* Every source piece of the band into the scratch image, then each piece
** drawn back from there with the two draws. */
static void snapshot_and_blit(const CopyBand *band, const BlitDraw draws[2], int maskset, int quantise)
{
    const int S = s_scale;
    VkCommandBuffer cb = vk_work_cb();
    if (!cb)
        return;
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    img_to(cb, s_scratch_img, &s_scratch_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkImageCopy regions[COPY_PLAN_MAX_PIECES] = {};
    for (int i = 0; i < band->n; i++) {
        const CopyPiece &p = band->piece[i];
        VkImageCopy &region = regions[i];
        region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.dstSubresource = region.srcSubresource;
        region.srcOffset = {p.sx * S, p.sy * S, 0};
        region.dstOffset = region.srcOffset;
        region.extent = {(uint32_t)(p.w * S), (uint32_t)(p.h * S), 1};
    }
    p_vkCmdCopyImage(cb, s_vram_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, s_scratch_img,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, (uint32_t)band->n, regions);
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
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_blit, 0, 1, &set, 0, nullptr);

    BlitPushConstants pc = {};
    pc.shift = 0.5f / (float)S - 1.0f / 64.0f;
    pc.maskset = maskset;
    pc.src_div = 1;
    pc.quantise = quantise;
    for (int d = 0; d < 2; d++) {
        VkPipeline pipe = get_pipeline(VK_PIPE_KIND_BLIT, 0, draws[d].stencil, 0);
        if (!pipe)
            continue; /* a pipeline that cannot be built skips its draws */
        pc.stp_pass = draws[d].stp_pass;
        p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
        p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, draws[d].reference);
        for (int i = 0; i < band->n; i++) {
            const CopyPiece &p = band->piece[i];
            VkRect2D sc;
            sc.offset = {p.dx * S, p.dy * S};
            sc.extent = {(uint32_t)(p.w * S), (uint32_t)(p.h * S)};
            p_vkCmdSetScissor(cb, 0, 1, &sc);
            pc.src_off[0] = (p.sx - p.dx) * S;
            pc.src_off[1] = (p.sy - p.dy) * S;
            pc.rect[0] = p.dx;
            pc.rect[1] = p.dy;
            pc.rect[2] = p.dx + p.w;
            pc.rect[3] = p.dy + p.h;
            p_vkCmdPushConstants(cb, s_pl_blit, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                 sizeof pc, &pc);
            p_vkCmdDraw(cb, 6, 1, 0, 0);
        }
    }
    p_vkCmdEndRenderPass(cb);
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    s_work_pending = 1;
}

/* A copy band under the mask rule: texels without the mask bit (stencil by
** the primitives' rule), then texels with it, which leave the bit set. */
static void gpu_copy_band(void *, const CopyBand *band)
{
    s_perf_cur.copy++;
    BlitDraw draws[2];
    if (s_mask_check) {
        draws[0] = {s_mask_set ? 2 : 1, 0, 1};
        draws[1] = {2, 0, 2};
    } else {
        draws[0] = {0, (uint32_t)s_mask_set, 1};
        draws[1] = {0, 1, 2};
    }
    snapshot_and_blit(band, draws, s_mask_set, 0);
    for (int i = 0; i < band->n; i++) {
        const CopyPiece &p = band->piece[i];
        merge_pack_dirty(p.dx, p.dy, p.dx + p.w - 1, p.dy + p.h - 1);
    }
    s_gpu_dirty = 1;
}

void vk_quantise_blended(int x1, int y1, int x2, int y2)
{
    if (!hw_clip_to_draw_area(&x1, &y1, &x2, &y2, s_da_x1, s_da_y1, s_da_x2, s_da_y2) || !s_ready)
        return;
    CopyBand band;
    band.row = 0;
    band.n = 1;
    band.piece[0] = {x1, y1, x1, y1, x2 - x1 + 1, y2 - y1 + 1};
    /* every pixel once, the stencil (the mask bit) left as it is */
    const BlitDraw draws[2] = {{1, 0, 0}, {1, 1, 0}};
    snapshot_and_blit(&band, draws, 0, 1);
}

void vkb_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    if (s_ctx_ok) {
        flush_cpu_upload();
        flush_tex_batch();
        flush_geometry();
    }
    if (s_ctx_ok && s_ready)
        copy_plan(src_x, src_y, dst_x, dst_y, w, h, gpu_copy_band, nullptr);
    if (s_vram)
        sw_copy_rect(src_x, src_y, dst_x, dst_y, w, h);
}
