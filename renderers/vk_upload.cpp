/* vk_upload.cpp: keeps the Vulkan renderer's three VRAM copies in step: the
** CPU array (shared with the software rasteriser), the scaled RGBA8 image in
** which primitives are drawn, and the raw 16-bit mirror textures are read from.
** Owns: the queue of CPU-written rectangles and its upload, the pack pass
** (scaled image -> raw mirror) and the read-back (raw mirror -> CPU array).
** Leaves to others: drawing (the batches) and the work flush (vk_present.cpp).
**
** CPU writes are merged into at most 64 rectangles and sent only when a
** primitive, copy, read-back or present needs them: two buffer copies (raw
** words into the mirror, RGBA8 into the upload image) and one render pass that
** blits the upload image into the scaled image twice, once for texels without
** the mask bit (stencil 0) and once for texels with it (stencil 1).
*/
#include "renderers/vk_internal.h"

#include "state/hooks.h"

#include <string.h>

VkUploadRect s_up_rects[VK_UPLOAD_QUEUE_SIZE];
int s_up_nrects;
VkPackDirty s_pack_dirty;

/* ---- Queue ------------------------------------------------------------- */

void up_add(int x1, int y1, int x2, int y2)
{
    if (x1 < 0)
        x1 = 0;
    if (y1 < 0)
        y1 = 0;
    if (x2 > 1023)
        x2 = 1023;
    if (y2 > 511)
        y2 = 511;
    if (x1 > x2 || y1 > y2)
        return;
    for (int i = 0; i < s_up_nrects; i++) {
        VkUploadRect *r = &s_up_rects[i];
        if (r->x1 <= x1 && r->y1 <= y1 && r->x2 >= x2 && r->y2 >= y2)
            return; /* already covered */
        const bool covers = x1 <= r->x1 && y1 <= r->y1 && x2 >= r->x2 && y2 >= r->y2;
        const bool same_rows = r->y1 == y1 && r->y2 == y2 && x1 <= r->x2 + 1 && r->x1 <= x2 + 1;
        const bool same_cols = r->x1 == x1 && r->x2 == x2 && y1 <= r->y2 + 1 && r->y1 <= y2 + 1;
        if (covers || same_rows || same_cols) {
            r->x1 = x1 < r->x1 ? x1 : r->x1;
            r->y1 = y1 < r->y1 ? y1 : r->y1;
            r->x2 = x2 > r->x2 ? x2 : r->x2;
            r->y2 = y2 > r->y2 ? y2 : r->y2;
            return;
        }
    }
    if (s_up_nrects == VK_UPLOAD_QUEUE_SIZE) {
        if (s_ready) {
            flush_cpu_upload();
        } else {
            /* Nothing can be uploaded yet: keep one bounding rectangle. */
            VkUploadRect all = s_up_rects[0];
            for (int i = 1; i < s_up_nrects; i++) {
                const VkUploadRect &r = s_up_rects[i];
                all.x1 = r.x1 < all.x1 ? r.x1 : all.x1;
                all.y1 = r.y1 < all.y1 ? r.y1 : all.y1;
                all.x2 = r.x2 > all.x2 ? r.x2 : all.x2;
                all.y2 = r.y2 > all.y2 ? r.y2 : all.y2;
            }
            all.x1 = x1 < all.x1 ? x1 : all.x1;
            all.y1 = y1 < all.y1 ? y1 : all.y1;
            all.x2 = x2 > all.x2 ? x2 : all.x2;
            all.y2 = y2 > all.y2 ? y2 : all.y2;
            all.in_use = 1;
            s_up_rects[0] = all;
            s_up_nrects = 1;
            return;
        }
    }
    /* A flush that could not run (no array bound) leaves the queue full; the
    ** newest rectangle then grows the last entry rather than overrun it. */
    if (s_up_nrects == VK_UPLOAD_QUEUE_SIZE) {
        VkUploadRect *r = &s_up_rects[VK_UPLOAD_QUEUE_SIZE - 1];
        r->x1 = x1 < r->x1 ? x1 : r->x1;
        r->y1 = y1 < r->y1 ? y1 : r->y1;
        r->x2 = x2 > r->x2 ? x2 : r->x2;
        r->y2 = y2 > r->y2 ? y2 : r->y2;
        return;
    }
    s_up_rects[s_up_nrects].in_use = 1;
    s_up_rects[s_up_nrects].x1 = x1;
    s_up_rects[s_up_nrects].y1 = y1;
    s_up_rects[s_up_nrects].x2 = x2;
    s_up_rects[s_up_nrects].y2 = y2;
    s_up_nrects++;
}

void up_add_transfer(int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    const int x0 = x & 1023, y0 = y & 511;
    const int w = width < 1024 ? width : 1024;
    const int h = height < 512 ? height : 512;
    const int main_x2 = x0 + w <= 1024 ? x0 + w - 1 : 1023;
    const int main_y2 = y0 + h <= 512 ? y0 + h - 1 : 511;
    const int wrap_x2 = x0 + w > 1024 ? x0 + w - 1025 : -1; /* -1: no wrapped part */
    const int wrap_y2 = y0 + h > 512 ? y0 + h - 513 : -1;
    up_add(x0, y0, main_x2, main_y2);
    if (wrap_x2 >= 0)
        up_add(0, y0, wrap_x2, main_y2);
    if (wrap_y2 >= 0)
        up_add(x0, 0, main_x2, wrap_y2);
    if (wrap_x2 >= 0 && wrap_y2 >= 0)
        up_add(0, 0, wrap_x2, wrap_y2);
}

/* ---- Upload ------------------------------------------------------------ */

/* Orders a pass after earlier passes over the same colour and
** depth-stencil attachments. */
void vk_attachment_barriers(VkCommandBuffer cb, VkImage color, VkImage ds)
{
    VkImageMemoryBarrier b[2] = {};
    b[0].sType = b[1].sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b[0].srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b[0].dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b[0].oldLayout = b[0].newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    b[0].srcQueueFamilyIndex = b[0].dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b[0].image = ds;
    b[0].subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
                           VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, 0,
                           0, nullptr, 0, nullptr, 1, &b[0]);
    b[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    b[1].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    b[1].oldLayout = b[1].newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    b[1].srcQueueFamilyIndex = b[1].dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b[1].image = color;
    b[1].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                           VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0, nullptr, 0, nullptr, 1, &b[1]);
}

void begin_geo_pass(VkCommandBuffer cb)
{
    vk_attachment_barriers(cb, s_vram_img, s_ds_img);
    VkRenderPassBeginInfo rp = {};
    rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rp.renderPass = s_rpass;
    rp.framebuffer = s_fbo;
    rp.renderArea.extent = {1024u * (uint32_t)s_scale, 512u * (uint32_t)s_scale};
    p_vkCmdBeginRenderPass(cb, &rp, VK_SUBPASS_CONTENTS_INLINE);
}

/* The next blit descriptor set, pointed at `view`; flushes the work when the
** ring is used up. */
VkDescriptorSet take_blit_set(VkImageView view)
{
    if (s_ds_blit_idx >= VK_BLIT_RING_SIZE)
        vk_gpu_sync_internal();
    VkDescriptorSet set = s_ds_blit_ring[s_ds_blit_idx++];
    VkDescriptorImageInfo info = {s_samp, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet w = {};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = set;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = &info;
    p_vkUpdateDescriptorSets(s_dev, 1, &w, 0, nullptr);
    return set;
}

static inline uint32_t rgba_of(uint16_t c)
{
    const uint32_t r = (uint32_t)(c & 31) << 3;
    const uint32_t g = (uint32_t)((c >> 5) & 31) << 3;
    const uint32_t b = (uint32_t)((c >> 10) & 31) << 3;
    const uint32_t a = (c & 0x8000) ? 255u : 0u;
    return r | g << 8 | b << 16 | a << 24; /* bytes R, G, B, A in memory */
}

/* An upload that could not run keeps its rectangles for the next flush: the
** whole-VRAM read-back would otherwise overwrite those CPU writes with the
** GPU's older pixels. Nothing was queued since they were taken. */
static void requeue(const VkUploadRect *rects, int n)
{
    memcpy(s_up_rects, rects, sizeof(VkUploadRect) * (size_t)n);
    s_up_nrects = n;
}

void flush_cpu_upload(void)
{
    if (s_up_nrects == 0 || !s_ready || !s_vram)
        return;
    VkUploadRect rects[VK_UPLOAD_QUEUE_SIZE];
    const int n = s_up_nrects;
    memcpy(rects, s_up_rects, sizeof(VkUploadRect) * (size_t)n);
    s_up_nrects = 0;
    flush_tex_batch();
    flush_geometry();
    s_perf_cur.upload++;

    uint64_t texels = 0;
    for (int i = 0; i < n; i++) {
        uint64_t t = (uint64_t)(rects[i].x2 - rects[i].x1 + 1) * (uint64_t)(rects[i].y2 - rects[i].y1 + 1);
        texels += (t + 1) & ~1ull;
    }
    VkBuffer a_buf, b_buf;
    VkDeviceMemory a_mem, b_mem;
    void *a_map, *b_map;
    if (!make_staging(texels * 2, &a_buf, &a_mem, &a_map)) {
        requeue(rects, n);
        return;
    }
    if (!make_staging(texels * 4, &b_buf, &b_mem, &b_map)) {
        vk_pending_release(a_buf, a_mem);
        requeue(rects, n);
        return;
    }
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) {
        vk_pending_release(a_buf, a_mem);
        vk_pending_release(b_buf, b_mem);
        requeue(rects, n);
        return;
    }

    VkBufferImageCopy raw_regions[VK_UPLOAD_QUEUE_SIZE];
    VkBufferImageCopy rgba_regions[VK_UPLOAD_QUEUE_SIZE];
    uint64_t at = 0; /* texels written so far */
    for (int i = 0; i < n; i++) {
        const VkUploadRect &r = rects[i];
        const int w = r.x2 - r.x1 + 1, h = r.y2 - r.y1 + 1;
        uint16_t *raw = (uint16_t *)a_map + at;
        uint32_t *rgba = (uint32_t *)b_map + at;
        for (int row = 0; row < h; row++) {
            const uint16_t *src = s_vram + (size_t)(r.y1 + row) * 1024 + r.x1;
            memcpy(raw + (size_t)row * w, src, (size_t)w * 2);
            uint32_t *dst = rgba + (size_t)row * w;
            for (int col = 0; col < w; col++)
                dst[col] = rgba_of(src[col]);
        }
        VkBufferImageCopy c = {};
        c.bufferOffset = at * 2;
        c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        c.imageOffset = {r.x1, r.y1, 0};
        c.imageExtent = {(uint32_t)w, (uint32_t)h, 1};
        raw_regions[i] = c;
        c.bufferOffset = at * 4;
        rgba_regions[i] = c;
        at += ((uint64_t)w * (uint64_t)h + 1) & ~1ull;
    }
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    p_vkCmdCopyBufferToImage(cb, a_buf, s_raw_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, (uint32_t)n, raw_regions);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    img_to(cb, s_up_img, &s_up_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    p_vkCmdCopyBufferToImage(cb, b_buf, s_up_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, (uint32_t)n, rgba_regions);
    s_work_pending = 1;
    vk_pending_release(a_buf, a_mem);
    vk_pending_release(b_buf, b_mem);

    VkDescriptorSet set = take_blit_set(s_up_view);
    cb = vk_work_cb(); /* the ring may have flushed the work */
    if (!cb)
        return;
    VkPipeline pipe = get_pipeline(VK_PIPE_KIND_BLIT, 0, 0, 0);
    img_to(cb, s_up_img, &s_up_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    begin_geo_pass(cb);
    const int S = s_scale;
    VkViewport vp = {0.0f, 0.0f, 1024.0f * (float)S, 512.0f * (float)S, 0.0f, 1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_blit, 0, 1, &set, 0, nullptr);
    if (pipe) {
        p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
        for (int i = 0; i < n; i++) {
            const VkUploadRect &r = rects[i];
            VkRect2D sc;
            sc.offset = {r.x1 * S, r.y1 * S};
            sc.extent = {(uint32_t)((r.x2 - r.x1 + 1) * S), (uint32_t)((r.y2 - r.y1 + 1) * S)};
            p_vkCmdSetScissor(cb, 0, 1, &sc);
            s_perf_cur.blit++;
            BlitPushConstants pc = {};
            pc.shift = 0.5f / (float)S - 1.0f / 64.0f;
            pc.src_div = S;
            pc.rect[0] = r.x1;
            pc.rect[1] = r.y1;
            pc.rect[2] = r.x2 + 1;
            pc.rect[3] = r.y2 + 1;
            for (int pass = 1; pass <= 2; pass++) {
                pc.stp_pass = pass;
                p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, (uint32_t)(pass - 1));
                p_vkCmdPushConstants(cb, s_pl_blit, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                     sizeof pc, &pc);
                p_vkCmdDraw(cb, 6, 1, 0, 0);
            }
        }
    }
    p_vkCmdEndRenderPass(cb);
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    s_work_pending = 1;
    s_gpu_dirty = 1;
}

/* ---- Packing and read-back --------------------------------------------- */

void pack_flush(void)
{
    const VkPackDirty d = s_pack_dirty;
    s_pack_dirty.valid = 0;
    s_perf_cur.pack++;
    VkCommandBuffer cb = vk_work_cb();
    if (!cb)
        return;
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_GENERAL);
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, s_pipe_pack);
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, s_pl_pack, 0, 1, &s_ds_pack, 0, nullptr);
    PackPushConstants pc = {s_scale, d.x1, d.y1};
    p_vkCmdPushConstants(cb, s_pl_pack, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof pc, &pc);
    p_vkCmdDispatch(cb, (uint32_t)(d.x2 - d.x1 + 8) / 8, (uint32_t)(d.y2 - d.y1 + 8) / 8, 1);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    s_work_pending = 1;
}

void vk_read_back(void)
{
    if (!s_ready || !s_gpu_dirty || !s_vram)
        return;
    if (psx_netplay_active()) {
        s_gpu_dirty = 0;
        return;
    }
    flush_cpu_upload();
    if (s_up_nrects > 0)
        return; /* CPU writes the GPU lacks: reading back would lose them */
    flush_tex_batch();
    flush_geometry();
    s_pack_dirty = {1, 0, 0, 1023, 511};
    pack_flush();
    VkBuffer buf;
    VkDeviceMemory mem;
    void *map;
    if (!make_staging(0x100000, &buf, &mem, &map))
        return;
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) {
        staging_release(buf, mem);
        return;
    }
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkBufferImageCopy c = {};
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.imageExtent = {1024, 512, 1};
    p_vkCmdCopyImageToBuffer(cb, s_raw_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf, 1, &c);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    s_work_pending = 1;
    vk_gpu_sync_internal();
    depth24_store_read_back((const uint16_t *)map);
    staging_release(buf, mem);
    s_gpu_dirty = 0;
}

void vk_upload_reset_state(void)
{
    memset(s_up_rects, 0, sizeof s_up_rects);
    s_up_nrects = 0;
    memset(&s_pack_dirty, 0, sizeof s_pack_dirty);
}
