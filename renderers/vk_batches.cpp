/* vk_batches.cpp: the Vulkan renderer's two vertex batches (geometry and
** textured) and their flushes.
** Owns: the fill positions and keys of both batches, the drawing of a vertex
** range into a render target, and the viewport and scissor of the main pass.
** Leaves to others: appending primitives (vk_draw.cpp), the wide surfaces
** (vk_wide_repeat.h) and the work flush that compacts undrawn vertices
** (vk_present.cpp).
**
** Vertices stay where they were written until vk_gpu_sync_internal has waited
** for the queue, so a flush only advances the base past the drawn range.
**
** The main render pass over the scaled VRAM image stays open from one batch
** flush to the next: draws inside one subpass keep their order for colour,
** blending and stencil, so consecutive batches need neither a new pass nor
** the barriers between passes (the costly part on software drivers). Anything
** else that records work takes the command buffer through vk_work_cb, which
** ends the pass first; so do the wide passes and vk_gpu_sync_internal. The
** wide repeats of the flushes wait in their own queue until the pass ends
** (vk_wide_repeat.cpp), so they too share one pass.
*/
#include "renderers/hw_blend_area.h"
#include "renderers/hw_exact.h"
#include "renderers/vk_draw.h"
#include "renderers/vk_wide_repeat.h"

uint32_t s_vbase, s_vcount, s_tbase, s_tcount;
int s_geo_semi = -2, s_geo_mask = 0, s_geo_check = 0;
VkPackDirty s_geo_bbox;
int s_geo_mirror_suppress = 0;
int s_tb_semi = -2, s_tb_mask = 0, s_tb_check = 0, s_tb_filter = 0;
int s_geo_gate, s_tb_gate;
int s_tb_twin[4];
/* 1 while the main render pass is open in s_work_cb; the scaled image's
** tracked layout is then colour-attachment (see (3) in vk_internal.h). */
static int s_main_pass_open = 0;

const VkDrawTarget VK_MAIN_TARGET = {begin_geo_pass, set_vp_scissor, 0.0f, 512.0f, 1};

void vk_mask_rule(int mask_set, int mask_check, int *stencil_mode, uint32_t *reference)
{
    if (mask_check) {
        /* Pixels whose bit is set fail; mode 2 sets the bit of the rest. */
        *stencil_mode = mask_set ? 2 : 1;
        *reference = 0;
    } else {
        *stencil_mode = 0;
        *reference = mask_set ? 1u : 0u;
    }
}

void vk_pack_dirty_merge(int x1, int y1, int x2, int y2)
{
    if (!s_pack_dirty.valid) {
        s_pack_dirty = {1, x1, y1, x2, y2};
        return;
    }
    s_pack_dirty.x1 = x1 < s_pack_dirty.x1 ? x1 : s_pack_dirty.x1;
    s_pack_dirty.y1 = y1 < s_pack_dirty.y1 ? y1 : s_pack_dirty.y1;
    s_pack_dirty.x2 = x2 > s_pack_dirty.x2 ? x2 : s_pack_dirty.x2;
    s_pack_dirty.y2 = y2 > s_pack_dirty.y2 ? y2 : s_pack_dirty.y2;
}

/* The guard margin of the main pass: at scale 1 its viewport reaches past
** the scaled image so that no vertex is clipped (renderers/hw_exact.h). */
static void main_guard(float guard[2])
{
    guard[0] = s_scale == 1 ? (float)HW_GUARD_X : 0.0f;
    guard[1] = s_scale == 1 ? (float)HW_GUARD_Y : 0.0f;
}

void set_vp_scissor(VkCommandBuffer cb)
{
    const int S = s_scale;
    float g[2];
    main_guard(g);
    VkViewport vp = {-g[0] * (float)S, -g[1] * (float)S, (1024.0f + 2.0f * g[0]) * (float)S,
                     (512.0f + 2.0f * g[1]) * (float)S, 0.0f, 1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
    const int x1 = s_da_x1 > 0 ? s_da_x1 : 0, y1 = s_da_y1 > 0 ? s_da_y1 : 0;
    const int x2 = s_da_x2 < 1023 ? s_da_x2 : 1023, y2 = s_da_y2 < 511 ? s_da_y2 : 511;
    const int w = x2 - x1 + 1 > 0 ? x2 - x1 + 1 : 0, h = y2 - y1 + 1 > 0 ? y2 - y1 + 1 : 0;
    VkRect2D sc;
    sc.offset = {x1 * S, y1 * S};
    sc.extent = {(uint32_t)(w * S), (uint32_t)(h * S)};
    p_vkCmdSetScissor(cb, 0, 1, &sc);
}

/* At scale 1 a pixel centre lands exactly on the console's integer position,
** so the GPU's top-left rule covers the pixels the software rasteriser's
** edge walk covers; above it the centre sits just inside that rule. */
float vk_main_shift(void)
{
    return s_scale == 1 ? 0.5f : 0.5f / (float)s_scale - 1.0f / 64.0f;
}

VkBatchKey vk_geo_key(void)
{
    VkBatchKey k = {s_geo_semi, s_geo_mask, s_geo_check, 0, {0, 0, 0, 0}};
    return k;
}

VkBatchKey vk_tex_key(void)
{
    VkBatchKey k = {s_tb_semi, s_tb_mask, s_tb_check, s_tb_filter,
                    {s_tb_twin[0], s_tb_twin[1], s_tb_twin[2], s_tb_twin[3]}};
    return k;
}

void vk_geo_range(VkCommandBuffer cb, const VkBatchKey *key, const VkDrawTarget *target, uint32_t first,
                  uint32_t count)
{
    int stencil;
    uint32_t ref;
    vk_mask_rule(key->mask, key->check, &stencil, &ref);
    VkPipeline pipe = get_pipeline(VK_PIPE_KIND_GEO, key->semi >= 0 ? key->semi + 1 : 0, stencil, 0);
    if (!pipe)
        return;
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
    p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, ref);
    GeoPushConstants pc = {vk_main_shift(), target->xoff, target->xhalf, target->exact, s_scale, {0.0f, 0.0f}};
    if (target->exact)
        main_guard(pc.guard);
    p_vkCmdPushConstants(cb, s_pl_geo, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof pc,
                         &pc);
    VkDeviceSize offset = 0;
    p_vkCmdBindVertexBuffers(cb, 0, 1, &s_vbuf, &offset);
    p_vkCmdDraw(cb, count, 1, first, 0);
}

void vk_draw_geo_into(VkCommandBuffer cb, const VkDrawTarget *target, uint32_t first, uint32_t count)
{
    const VkBatchKey key = vk_geo_key();
    target->begin(cb);
    target->set_view(cb);
    vk_geo_range(cb, &key, target, first, count);
    p_vkCmdEndRenderPass(cb);
}

void vk_tex_range(VkCommandBuffer cb, const VkBatchKey *key, const VkDrawTarget *target, uint32_t first,
                  uint32_t count)
{
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_tex, 0, 1, &s_ds_tex, 0, nullptr);
    VkDeviceSize offset = 0;
    p_vkCmdBindVertexBuffers(cb, 0, 1, &s_tbuf, &offset);
    TexPushConstants pc = {};
    pc.shift = vk_main_shift();
    pc.xoff = target->xoff;
    pc.xhalf = target->xhalf;
    pc.exact = target->exact;
    pc.scale = s_scale;
    if (target->exact)
        main_guard(pc.guard);
    pc.maskset = key->mask;
    pc.filter = key->filter;
    for (int i = 0; i < 4; i++)
        pc.twin[i] = key->twin[i];

    int stencil;
    uint32_t ref;
    vk_mask_rule(key->mask, key->check, &stencil, &ref);
    const int opaque = key->semi < 0;
    /* First draw: every texel (opaque) or those with bit 15 clear (blended
    ** batch), without blending. Second draw: the bit-15 texels, which set the
    ** mask bit and, in a blended batch, blend. */
    struct Draw {
        int blend, stencil, no_color, semipass;
        uint32_t ref;
    } draws[2] = {
        {0, stencil, 0, opaque ? 0 : 1, ref},
        {opaque ? 0 : key->semi + 1, key->check ? 2 : 0, opaque ? 1 : 0, 2, key->check ? 0u : 1u},
    };
    for (const Draw &d : draws) {
        VkPipeline pipe = get_pipeline(VK_PIPE_KIND_TEX, d.blend, d.stencil, d.no_color);
        if (!pipe)
            continue;
        p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
        p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, d.ref);
        pc.semipass = d.semipass;
        p_vkCmdPushConstants(cb, s_pl_tex, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof pc,
                             &pc);
        p_vkCmdDraw(cb, count, 1, first, 0);
    }
}

void vk_draw_tex_into(VkCommandBuffer cb, const VkDrawTarget *target, uint32_t first, uint32_t count)
{
    const VkBatchKey key = vk_tex_key();
    target->begin(cb);
    target->set_view(cb);
    vk_tex_range(cb, &key, target, first, count);
    p_vkCmdEndRenderPass(cb);
}

void vk_main_pass_end(void)
{
    if (!s_main_pass_open)
        return;
    s_main_pass_open = 0;
    p_vkCmdEndRenderPass(s_work_cb);
    img_to(s_work_cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    vk_wide_repeat_replay(s_work_cb);
}

/* The work command buffer with the main render pass open, the raw mirror
** readable by the textured draws and the draw area as scissor; null when
** there is no command buffer. */
static VkCommandBuffer main_pass_cb(void)
{
    VkCommandBuffer cb;
    if (s_main_pass_open && s_work_cb && s_raw_layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
        s_perf_cur.oneshot++;
        cb = s_work_cb;
    } else {
        cb = vk_work_cb(); /* ends a pass left open */
        if (!cb)
            return VK_NULL_HANDLE;
        img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        begin_geo_pass(cb);
        s_main_pass_open = 1;
    }
    set_vp_scissor(cb);
    return cb;
}

void flush_geometry(void)
{
    if (s_vcount == 0 || !s_ready)
        return;
    const uint32_t first = s_vbase, count = s_vcount;
    s_vbase += count;
    s_vcount = 0;
    s_perf_cur.geo++;
    VkCommandBuffer cb = main_pass_cb();
    if (cb) {
        const VkBatchKey key = vk_geo_key();
        vk_geo_range(cb, &key, &VK_MAIN_TARGET, first, count);
        if (!s_geo_mirror_suppress)
            vk_wide_repeat_flush(cb, 0, first, count);
        s_work_pending = 1;
    }
    s_geo_mirror_suppress = 0;
    if (vk_blend_leaves_fractions(s_geo_semi) && s_geo_bbox.valid)
        vk_quantise_blended(s_geo_bbox.x1, s_geo_bbox.y1, s_geo_bbox.x2, s_geo_bbox.y2);
    if (s_geo_bbox.valid) {
        VkPackDirty b = s_geo_bbox;
        b.x1 = b.x1 > s_da_x1 ? b.x1 : s_da_x1;
        b.y1 = b.y1 > s_da_y1 ? b.y1 : s_da_y1;
        b.x2 = b.x2 < s_da_x2 ? b.x2 : s_da_x2;
        b.y2 = b.y2 < s_da_y2 ? b.y2 : s_da_y2;
        if (b.x1 <= b.x2 && b.y1 <= b.y2)
            vk_pack_dirty_merge(b.x1, b.y1, b.x2, b.y2);
        s_geo_bbox.valid = 0;
    }
    s_gpu_dirty = 1;
}

void flush_tex_batch(void)
{
    if (s_tcount == 0 || !s_ready)
        return;
    const uint32_t first = s_tbase, count = s_tcount;
    s_tbase += count;
    s_tcount = 0;
    s_perf_cur.tex++;
    VkCommandBuffer cb = main_pass_cb();
    if (cb) {
        const VkBatchKey key = vk_tex_key();
        vk_tex_range(cb, &key, &VK_MAIN_TARGET, first, count);
        vk_wide_repeat_flush(cb, 1, first, count);
        s_work_pending = 1;
    }
    if (vk_blend_leaves_fractions(s_tb_semi)) {
        int x1, y1, x2, y2;
        hw_vertex_bounds((const float *)((const char *)s_tmap + (size_t)first * VK_TEX_VERTEX_BYTES), (int)count,
                         VK_TEX_VERTEX_BYTES / sizeof(float), &x1, &y1, &x2, &y2);
        vk_quantise_blended(x1, y1, x2, y2);
    }
    s_gpu_dirty = 1;
}

int vk_blend_leaves_fractions(int semi)
{
    return hw_blend_leaves_fractions(s_scale, semi);
}

void vk_batches_reset_state(void)
{
    s_vbase = s_vcount = s_tbase = s_tcount = 0;
    s_geo_semi = s_tb_semi = -2;
    s_geo_gate = s_tb_gate = 0;
    s_geo_mask = s_geo_check = 0;
    s_tb_mask = s_tb_check = s_tb_filter = 0;
    for (int &t : s_tb_twin)
        t = 0;
    s_geo_bbox.valid = 0;
    s_geo_mirror_suppress = 0;
    s_main_pass_open = 0;
    vk_wide_repeat_reset();
}
