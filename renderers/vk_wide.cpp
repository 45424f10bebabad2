/* vk_wide.cpp: the Vulkan renderer's native-wide surfaces.
** Owns: up to four wide surfaces (colour, depth-stencil for the mask bit,
** framebuffer), one per framebuffer base, made on demand; the wide target;
** row and margin clears; reading a surface back; freeing them all.
** Leaves to others: drawing into them (the batches through
** vk_wide_repeat.cpp), presenting them (vk_present.cpp), deciding which
** framebuffer is wide (the widescreen front).
**
** A surface is s_wide_w x 512 VRAM pixels at the internal scale; the
** framebuffer base lands at wide x s_wide_offset, so geometry the game puts
** left and right of its 4:3 picture lands in the margins.
**
**   off (s_wide_w 0) -> configured -> surfaces made per base by target
**   selection or a clear -> a target current while the front draws there;
**   a width change, turning off and shutdown free every surface.
**
** Before a surface is read or presented its 4:3 centre is copied from the
** scaled VRAM image: uploads, copies and fills reach only VRAM, and neither
** does whatever was drawn before the surface became current, so the centre
** is VRAM's and the margins are what the wide pass drew there.
*/
#include "renderers/vk_wide_internal.h"
#include "renderers/vk_wide_repeat.h"

#include <string.h>

int s_wide_w = 0;
int s_wide_offset = 0;
VkImage s_wide_img[VK_WIDE_SLOTS];
VkDeviceMemory s_wide_mem[VK_WIDE_SLOTS];
VkImageView s_wide_view[VK_WIDE_SLOTS];
VkImage s_wide_ds_img[VK_WIDE_SLOTS];
VkDeviceMemory s_wide_ds_mem[VK_WIDE_SLOTS];
VkImageView s_wide_ds_view[VK_WIDE_SLOTS];
VkFramebuffer s_wide_fb[VK_WIDE_SLOTS];
VkImageLayout s_wide_layout[VK_WIDE_SLOTS];
int s_wide_base[VK_WIDE_SLOTS] = {-1, -1, -1, -1};
int s_wide_cur = -1;
int s_wide_cur_base = 0;

static void flush_batches(void)
{
    flush_tex_batch();
    flush_geometry();
}

/* ---- Surfaces ---------------------------------------------------------- */

int wide_find(int base_x)
{
    for (int i = 0; i < VK_WIDE_SLOTS; i++)
        if (s_wide_img[i] && s_wide_base[i] == base_x)
            return i;
    return -1;
}

/* Colour cleared to transparent black, stencil to 0, both left in their
** attachment layouts (keeps (3)). */
static int clear_new_surface(int slot)
{
    VkCommandBuffer cb = vk_work_cb();
    if (!cb)
        return 0;
    s_wide_layout[slot] = VK_IMAGE_LAYOUT_UNDEFINED;
    img_to(cb, s_wide_img[slot], &s_wide_layout[slot], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkClearColorValue zero = {};
    VkImageSubresourceRange color = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdClearColorImage(cb, s_wide_img[slot], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &color);
    img_to(cb, s_wide_img[slot], &s_wide_layout[slot], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);

    vk_clear_new_stencil(cb, s_wide_ds_img[slot]);
    s_work_pending = 1;
    return 1;
}

int wide_surf_for(int base_x)
{
    if (s_wide_w <= 0 || !s_ready)
        return -1;
    const int found = wide_find(base_x);
    if (found >= 0)
        return found;
    int slot = -1;
    for (int i = 0; i < VK_WIDE_SLOTS && slot < 0; i++)
        if (!s_wide_img[i])
            slot = i;
    if (slot < 0)
        return -1; /* four bases already have surfaces; none is evicted */
    const int W = s_wide_w * s_scale, H = 512 * s_scale;
    if (!make_image(VK_FORMAT_R8G8B8A8_UNORM, W, H,
                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, &s_wide_img[slot], &s_wide_mem[slot], &s_wide_view[slot]))
        return -1;
    /* From here a failure keeps the slot taken with no base (keeps (1)). */
    if (!make_image(s_ds_format, W, H, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_STENCIL_BIT, &s_wide_ds_img[slot], &s_wide_ds_mem[slot], &s_wide_ds_view[slot]))
        return -1;
    VkImageView views[2] = {s_wide_view[slot], s_wide_ds_view[slot]};
    VkFramebufferCreateInfo fi = {};
    fi.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fi.renderPass = s_rpass;
    fi.attachmentCount = 2;
    fi.pAttachments = views;
    fi.width = (uint32_t)W;
    fi.height = (uint32_t)H;
    fi.layers = 1;
    if (p_vkCreateFramebuffer(s_dev, &fi, nullptr, &s_wide_fb[slot]) != VK_SUCCESS) {
        s_wide_fb[slot] = VK_NULL_HANDLE;
        return -1;
    }
    if (!clear_new_surface(slot))
        return -1;
    s_wide_base[slot] = base_x;
    return slot;
}

void wide_free_all(void)
{
    int any = 0;
    for (int i = 0; i < VK_WIDE_SLOTS; i++)
        any |= s_wide_img[i] || s_wide_ds_img[i] || s_wide_fb[i];
    /* Recorded or queued work may still draw into a surface. */
    if (any)
        vk_gpu_sync_internal();
    for (int i = 0; i < VK_WIDE_SLOTS; i++) {
        if (s_wide_fb[i])
            p_vkDestroyFramebuffer(s_dev, s_wide_fb[i], nullptr);
        if (s_wide_view[i])
            p_vkDestroyImageView(s_dev, s_wide_view[i], nullptr);
        if (s_wide_img[i])
            p_vkDestroyImage(s_dev, s_wide_img[i], nullptr);
        if (s_wide_mem[i])
            p_vkFreeMemory(s_dev, s_wide_mem[i], nullptr);
        if (s_wide_ds_view[i])
            p_vkDestroyImageView(s_dev, s_wide_ds_view[i], nullptr);
        if (s_wide_ds_img[i])
            p_vkDestroyImage(s_dev, s_wide_ds_img[i], nullptr);
        if (s_wide_ds_mem[i])
            p_vkFreeMemory(s_dev, s_wide_ds_mem[i], nullptr);
        s_wide_fb[i] = VK_NULL_HANDLE;
        s_wide_view[i] = s_wide_ds_view[i] = VK_NULL_HANDLE;
        s_wide_img[i] = s_wide_ds_img[i] = VK_NULL_HANDLE;
        s_wide_mem[i] = s_wide_ds_mem[i] = VK_NULL_HANDLE;
        s_wide_layout[i] = VK_IMAGE_LAYOUT_UNDEFINED;
        s_wide_base[i] = -1;
    }
    s_wide_cur = -1;
}

void vk_wide_reset_state(void)
{
    vk_wide_repeat_reset();
    s_wide_w = 0;
    s_wide_offset = 0;
    for (int i = 0; i < VK_WIDE_SLOTS; i++) {
        s_wide_img[i] = s_wide_ds_img[i] = VK_NULL_HANDLE;
        s_wide_mem[i] = s_wide_ds_mem[i] = VK_NULL_HANDLE;
        s_wide_view[i] = s_wide_ds_view[i] = VK_NULL_HANDLE;
        s_wide_fb[i] = VK_NULL_HANDLE;
        s_wide_layout[i] = VK_IMAGE_LAYOUT_UNDEFINED;
        s_wide_base[i] = -1;
    }
    s_wide_cur = -1;
    s_wide_cur_base = 0;
}

/* ---- Passes ------------------------------------------------------------ */

static void begin_surface_pass(VkCommandBuffer cb, int slot)
{
    vk_main_pass_end(); /* no pass may be open when this one begins */
    img_to(cb, s_wide_img[slot], &s_wide_layout[slot], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    vk_attachment_barriers(cb, s_wide_img[slot], s_wide_ds_img[slot]);
    VkRenderPassBeginInfo rp = {};
    rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rp.renderPass = s_rpass;
    rp.framebuffer = s_wide_fb[slot];
    rp.renderArea.extent = {(uint32_t)(s_wide_w * s_scale), 512u * (uint32_t)s_scale};
    p_vkCmdBeginRenderPass(cb, &rp, VK_SUBPASS_CONTENTS_INLINE);
}

void wide_pass_begin(VkCommandBuffer cb)
{
    const int slot = s_wide_cur, S = s_scale;
    s_perf_cur.wide++;
    begin_surface_pass(cb, slot);
    VkViewport vp = {0.0f, 0.0f, (float)(s_wide_w * S), 512.0f * (float)S, 0.0f, 1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
    /* Only the draw area's rows apply: columns beyond the framebuffer's are
    ** what the margins are for. */
    const int top = s_da_y1 > 0 ? s_da_y1 : 0;
    const int bottom = s_da_y2 < 511 ? s_da_y2 : 511;
    const int rows = bottom - top + 1 > 0 ? bottom - top + 1 : 0;
    VkRect2D sc;
    sc.offset = {0, top * S};
    sc.extent = {(uint32_t)(s_wide_w * S), (uint32_t)(rows * S)};
    p_vkCmdSetScissor(cb, 0, 1, &sc);
}

/* ---- Backend slots ----------------------------------------------------- */

void vkb_wide_configure(int width, int offset)
{
    if (!s_ready || (width == s_wide_w && offset == s_wide_offset))
        return;
    flush_batches();
    vk_main_pass_end(); /* queued wide repeats go where they were flushed for */
    if (width <= 0) {
        wide_free_all();
        s_wide_w = 0;
        s_wide_offset = 0;
        return;
    }
    /* Surfaces of another width are made again on demand; an offset change
    ** alone keeps them and their content. */
    if (width != s_wide_w)
        wide_free_all();
    s_wide_w = width;
    s_wide_offset = offset;
}

void *vkb_wide_set_target(int base_x)
{
    if (!s_ready) {
        s_wide_cur = -1;
        return nullptr;
    }
    if (s_wide_cur < 0 || s_wide_base[s_wide_cur] != base_x) {
        flush_batches();
        vk_main_pass_end();
        s_wide_cur = wide_surf_for(base_x);
    }
    s_wide_cur_base = base_x;
    return s_wide_cur >= 0 ? (void *)&s_wide_img[s_wide_cur] : nullptr;
}

void vkb_wide_disable_target(void)
{
    if (s_wide_cur < 0)
        return;
    flush_batches();
    vk_main_pass_end();
    s_wide_cur = -1;
}

/* Clears `count` rectangles of a surface's rows to a 15-bit colour, its
** stencil to the colour's mask bit, inside one render pass. */
static void clear_rects(int slot, const VkClearRect *rects, uint32_t count, uint16_t color)
{
    VkCommandBuffer cb = vk_work_cb();
    if (!cb)
        return;
    begin_surface_pass(cb, slot);
    if (count > 0) {
        VkClearAttachment att[2] = {};
        att[0].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        att[0].colorAttachment = 0;
        att[0].clearValue.color.float32[0] = (float)(color & 31) / 31.0f;
        att[0].clearValue.color.float32[1] = (float)((color >> 5) & 31) / 31.0f;
        att[0].clearValue.color.float32[2] = (float)((color >> 10) & 31) / 31.0f;
        att[0].clearValue.color.float32[3] = (color & 0x8000) ? 1.0f : 0.0f;
        att[1].aspectMask = VK_IMAGE_ASPECT_STENCIL_BIT;
        att[1].clearValue.depthStencil.stencil = (color & 0x8000) ? 1u : 0u;
        p_vkCmdClearAttachments(cb, 2, att, count, rects);
    }
    p_vkCmdEndRenderPass(cb);
    s_work_pending = 1;
}

/* Surface slot and scaled rows [y0, y1) for a clear; -1 when nothing is to
** be cleared. */
static int clear_target(int base_x, int y, int height, int *y0, int *y1)
{
    if (!s_ready || s_wide_w <= 0)
        return -1;
    flush_batches();
    const int slot = wide_surf_for(base_x);
    if (slot < 0)
        return -1;
    s_perf_cur.wclr++;
    const int S = s_scale;
    *y0 = y * S > 0 ? y * S : 0;
    *y1 = (y + height) * S < 512 * S ? (y + height) * S : 512 * S;
    return *y0 < *y1 ? slot : -1;
}

void vkb_wide_clear(int base_x, int y, int height, uint16_t color)
{
    int y0, y1;
    const int slot = clear_target(base_x, y, height, &y0, &y1);
    if (slot < 0)
        return;
    VkClearRect r = {};
    r.rect.offset = {0, y0};
    r.rect.extent = {(uint32_t)(s_wide_w * s_scale), (uint32_t)(y1 - y0)};
    r.baseArrayLayer = 0;
    r.layerCount = 1;
    clear_rects(slot, &r, 1, color);
}

void vkb_wide_clear_margins(int base_x, int y, int height, uint16_t color, int flags)
{
    const int m = s_wide_offset * s_scale, W = s_wide_w * s_scale;
    if (s_wide_offset <= 0 || 2 * m >= W)
        return; /* no margins */
    int y0, y1;
    const int slot = clear_target(base_x, y, height, &y0, &y1);
    if (slot < 0)
        return;
    VkClearRect r[2] = {};
    uint32_t n = 0;
    if (flags & 1)
        r[n++].rect.offset = {0, y0};
    if (flags & 2)
        r[n++].rect.offset = {W - m, y0};
    for (uint32_t i = 0; i < n; i++) {
        r[i].rect.extent = {(uint32_t)m, (uint32_t)(y1 - y0)};
        r[i].baseArrayLayer = 0;
        r[i].layerCount = 1;
    }
    clear_rects(slot, r, n, color);
}

void wide_copy_centre(int slot)
{
    const int S = s_scale, base = s_wide_base[slot], centre = s_wide_w - 2 * s_wide_offset;
    const int cols = base + centre > 1024 ? 1024 - base : centre;
    if (centre <= 0 || base < 0 || cols <= 0)
        return;
    VkCommandBuffer cb = vk_work_cb();
    if (!cb)
        return;
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    img_to(cb, s_wide_img[slot], &s_wide_layout[slot], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkImageCopy region = {};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = region.srcSubresource;
    region.srcOffset = {base * S, 0, 0};
    region.dstOffset = {s_wide_offset * S, 0, 0};
    region.extent = {(uint32_t)(cols * S), 512u * (uint32_t)S, 1};
    p_vkCmdCopyImage(cb, s_vram_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, s_wide_img[slot],
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    img_to(cb, s_wide_img[slot], &s_wide_layout[slot], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    s_work_pending = 1;
}

int vkb_render_wide_display(uint32_t *out, int pitch_bytes, int base_x, int y, int height)
{
    if (!s_ready || s_wide_w <= 0 || !out)
        return 0;
    const int slot = wide_find(base_x);
    if (slot < 0)
        return 0;
    flush_cpu_upload();
    flush_batches();
    wide_copy_centre(slot);
    const int S = s_scale, W = s_wide_w * S;
    const int y0 = y * S > 0 ? y * S : 0;
    const int rows = height * S < 512 * S - y0 ? height * S : 512 * S - y0;
    if (rows <= 0)
        return 0;
    VkBuffer buf;
    VkDeviceMemory mem;
    void *map;
    if (!make_staging((VkDeviceSize)W * 4 * (VkDeviceSize)rows, &buf, &mem, &map))
        return 0;
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) {
        staging_release(buf, mem);
        return 0;
    }
    img_to(cb, s_wide_img[slot], &s_wide_layout[slot], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkBufferImageCopy c = {};
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.imageOffset = {0, y0, 0};
    c.imageExtent = {(uint32_t)W, (uint32_t)rows, 1};
    p_vkCmdCopyImageToBuffer(cb, s_wide_img[slot], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf, 1, &c);
    img_to(cb, s_wide_img[slot], &s_wide_layout[slot], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    s_work_pending = 1;
    vk_gpu_sync_internal();
    const uint8_t *src = (const uint8_t *)map;
    for (int r = 0; r < rows; r++) {
        uint32_t *dst = (uint32_t *)((uint8_t *)out + (size_t)r * (size_t)pitch_bytes);
        for (int x = 0; x < W; x++, src += 4)
            dst[x] = 0xFF000000u | (uint32_t)src[0] << 16 | (uint32_t)src[1] << 8 | (uint32_t)src[2];
    }
    staging_release(buf, mem);
    return W * rows;
}
