/* vk_present.cpp: the Vulkan renderer's frame end and its link back to the
** CPU: the work command buffer and its flush, the present paths (scaled VRAM,
** CPU image, native-wide, blank) with their shared acquire and finish steps,
** the on-screen overlay copies, the display aspect, the read-back and
** re-upload entry points, and the ring of per-present performance records.
** Leaves to others: what is recorded into the work buffer (uploads, packing,
** drawing) and the swapchain's (re)creation (vk_context.cpp).
**
** One present:  flush uploads/batches/work -> acquire_present (a swapchain
** that no longer fits the window is made anew; waits for the slot's fence;
** no swapchain or OUT_OF_DATE -> frame dropped) -> clear + blit into the
** swapchain image -> finish_present (overlays, submit, present; a swapchain
** reported suboptimal or out of date is made anew) -> commit the
** performance record.
** The overlay staging buffer holds one region per frame slot: the slot's
** fence, waited on in acquire_present, guarantees the previous copy out of
** that region has finished before the CPU writes it again.
*/
#include "renderers/vk_internal.h"
#include "renderers/vk_renderer.h"
#include "renderers/vk_wide_internal.h"

#include "frontend/host_osd.h"
#include "gpu/gpu.h"
#include "state/rewind_menu.h"

#include <SDL3/SDL.h>

#include <stdio.h>
#include <string.h>

// Carries finished drawing from the work command buffer to the window, and owns that buffer. Each
// present path first drains it through vk_gpu_sync_internal and then records into a second,
// per-slot command buffer that acquire_present begins and finish_present submits. s_frame_idx
// picks the slot and so ties together one fence, one command buffer, two semaphores and one
// overlay region. Counters gather in s_perf_cur along the way and reach the ring only when a
// present completes, so a dropped frame's counts are added to the next record.
VkCommandBuffer s_work_cb;
// Nonzero when recorded work has to be waited for; vk_gpu_sync_internal skips its queue wait and
// pool reset while this is 0.
int s_work_pending;
int s_gpu_dirty;
uint16_t *s_vram;
VulkanPerfRecord s_perf_cur;

// Both stay above zero, because vk_renderer_set_display_aspect replaces a bad pair; output_rect
// divides by each of them.
static int s_aspect_num = 4, s_aspect_den = 3;

/* The driver called the swapchain suboptimal at the last acquire. */
static int s_sc_suboptimal;

// One mapped allocation of s_osd_cap * VK_FRAMES_IN_FLIGHT bytes, replaced by compose_overlays
// only when a frame's overlays need more room.
static VkBuffer s_osd_buf;
static VkDeviceMemory s_osd_mem;
static void *s_osd_map;
static VkDeviceSize s_osd_cap; /* bytes of one slot's region; 0 when none */

// Staging buffer and image of vk_renderer_present_cpu, kept between calls of the same size. There
// is one set for both frame slots, so that function waits for the queue before it returns from a
// completed present.
static VkBuffer s_cpres_buf;
static VkDeviceMemory s_cpres_mem;
static void *s_cpres_map;
static VkImage s_cpres_img;
static VkDeviceMemory s_cpres_imem;
// 0 x 0 means nothing is cached; a valid request is at least 1 x 1, so it can never match by
// accident.
static int s_cpres_w, s_cpres_h;
static VkImageLayout s_cpres_layout;

// Indexed with a mask of VK_PERF_RING_SIZE - 1, so the size must be a power of two.
static VulkanPerfRecord s_perf_ring[VK_PERF_RING_SIZE];
static uint32_t s_perf_head;  /* records committed */
static uint32_t s_present_idx; /* presents committed */

// Microseconds since start_counter, rounded down. At 10,000,000 ticks a second, 25 ticks give
// 25,000,000 / 10,000,000 = 2. The result is cut to 32 bits, so it wraps after about 71 minutes.
uint32_t vk_elapsed_us(uint64_t start_counter)
{
    const uint64_t freq = SDL_GetPerformanceFrequency();
    if (freq == 0)
        return 0;
    return (uint32_t)((SDL_GetPerformanceCounter() - start_counter) * 1000000ull / freq);
}

/* ---- Work command buffer ----------------------------------------------- */

VkCommandBuffer vk_work_cb(void)
{
    // Counts requests, not new buffers: a call that gets the open buffer back, or that fails, adds
    // one too.
    s_perf_cur.oneshot++;
    if (s_work_cb) {
        vk_main_pass_end(); /* callers record outside the batches' pass */
        return s_work_cb;
    }
    VkCommandBufferAllocateInfo ai = {};
    ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    ai.commandPool = s_work_pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    // On failure s_work_cb stays null, so the next call tries again; callers have to check for a
    // null buffer.
    if (!s_work_pool || p_vkAllocateCommandBuffers(s_dev, &ai, &cb) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    VkCommandBufferBeginInfo bi = {};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    p_vkBeginCommandBuffer(cb, &bi);
    // From here every caller shares this buffer, in call order, until vk_gpu_sync_internal submits
    // it.
    s_work_cb = cb;
    return cb;
}

// Slides the count vertices that start at *base to the front of the mapped buffer and restarts the
// base at 0. With base 100, count 6 and 20 bytes a vertex, 120 bytes move from byte 2000 to byte
// 0. The sync calls it after its queue wait, since earlier draws may read the bytes being
// overwritten.
static void move_pending_vertices(void *map, uint32_t *base, uint32_t count, uint32_t vertex_bytes)
{
    if (!map)
        return;
    // The two ranges overlap when count is larger than base, for instance base 2 and count 5,
    // hence memmove.
    if (count > 0 && *base > 0)
        memmove(map, (char *)map + (size_t)*base * vertex_bytes, (size_t)count * vertex_bytes);
    *base = 0;
}

// Submits the open work buffer, waits if work is pending, then takes back what that work was
// using: the pool, the queued staging buffers, the blit descriptor ring and the used vertex space.
// With no open buffer and nothing pending it still does the last three.
void vk_gpu_sync_internal(void)
{
    s_perf_cur.sync++;
    if (s_work_cb) {
        // A command buffer may not be ended inside a render pass.
        vk_main_pass_end();
        p_vkEndCommandBuffer(s_work_cb);
        VkSubmitInfo si = {};
        si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        si.commandBufferCount = 1;
        si.pCommandBuffers = &s_work_cb;
        p_vkQueueSubmit(s_queue, 1, &si, VK_NULL_HANDLE);
        s_perf_cur.submit++;
        // Forgotten at once, so that the next vk_work_cb begins a new buffer and does not record
        // into a submitted one.
        s_work_cb = VK_NULL_HANDLE;
    }
    if (s_work_pending) {
        const uint64_t t0 = SDL_GetPerformanceCounter();
        p_vkQueueWaitIdle(s_queue);
        s_perf_cur.wait_us += vk_elapsed_us(t0);
        // A pool may be reset only when none of its buffers is still executing, so this has to
        // follow the queue wait.
        p_vkResetCommandPool(s_dev, s_work_pool, VK_COMMAND_POOL_RESET_RELEASE_RESOURCES_BIT);
        s_work_pending = 0;
    }
    // Recorded copies may read these buffers until the queue has drained, which is why they are
    // queued for release here and not freed where they are filled.
    for (int i = 0; i < s_pending_n; i++)
        staging_release(s_pending_buf[i], s_pending_mem[i]);
    s_pending_n = 0;
    // Blit descriptor sets are handed out from the start again; rewriting one that a running
    // command buffer uses is not allowed, so this too belongs after the wait.
    s_ds_blit_idx = 0;
    move_pending_vertices(s_vmap, &s_vbase, s_vcount, VK_GEO_VERTEX_BYTES);
    move_pending_vertices(s_tmap, &s_tbase, s_tcount, VK_TEX_VERTEX_BYTES);
}

/* ---- Acquire and finish ------------------------------------------------ */

struct PresentFrame {
    VkCommandBuffer cb;
    VkImage image;
    // Chosen by the swapchain and unrelated to slot; the same number must be handed back at
    // present time.
    uint32_t index;
    // Parity of s_frame_idx at acquire, so it is 0 or 1.
    uint32_t slot;
};

/* 1 with the frame's command buffer begun; 0 drops the frame (no swapchain,
** out of date, or another acquire failure), leaving the fence signalled. */
static int acquire_present(PresentFrame *f)
{
    if (!vk_swapchain_usable())
        return 0;
    f->slot = s_frame_idx & 1u;
    // Besides the overlay region, this wait frees the slot's command buffer for the reset further
    // down.
    p_vkWaitForFences(s_dev, 1, &s_fence[f->slot], VK_TRUE, UINT64_MAX);
    const uint64_t t0 = SDL_GetPerformanceCounter();
    VkResult r = p_vkAcquireNextImageKHR(s_dev, s_swapchain, UINT64_MAX, s_sem_acquire[f->slot], VK_NULL_HANDLE,
                                         &f->index);
    s_perf_cur.acquire_us += vk_elapsed_us(t0);
    // No image was acquired, so there is nothing to submit or present for this frame.
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
        vk_recreate_swapchain();
        return 0;
    }
    if ((r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) || f->index >= s_sc_count)
        return 0;
    /* the image is ours and is presented; the swapchain is made anew after */
    s_sc_suboptimal = r == VK_SUBOPTIMAL_KHR;
    // Reset only once an image is held and a submit will follow. Had it been reset before one of
    // the returns above, nothing would signal it and the next unlimited wait on this slot would
    // never end.
    p_vkResetFences(s_dev, 1, &s_fence[f->slot]);
    f->cb = s_cmd[f->slot];
    p_vkResetCommandBuffer(f->cb, 0);
    VkCommandBufferBeginInfo bi = {};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    p_vkBeginCommandBuffer(f->cb, &bi);
    f->image = s_sc_images[f->index];
    return 1;
}

// Changes the layout of a colour image with one mip level and one layer; the ignored queue
// families mean that no ownership transfer takes place.
static void swapchain_image_barrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to,
                                    VkPipelineStageFlags src_stage, VkPipelineStageFlags dst_stage,
                                    VkAccessFlags src_access, VkAccessFlags dst_access)
{
    VkImageMemoryBarrier b = {};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.srcAccessMask = src_access;
    b.dstAccessMask = dst_access;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdPipelineBarrier(cb, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

/* Swapchain image to transfer destination, cleared to opaque black. */
static void clear_frame(const PresentFrame *f)
{
    // Naming the old layout as undefined lets the driver discard the previous picture, which the
    // full clear replaces anyway.
    swapchain_image_barrier(f->cb, f->image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                            VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
                            VK_ACCESS_TRANSFER_WRITE_BIT);
    VkClearColorValue black = {};
    black.float32[3] = 1.0f;
    VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // The clear also paints the bars, since the later blits cover only the output rectangle.
    p_vkCmdClearColorImage(f->cb, f->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
}

// Cuts a w x h image placed at (x, y) to a W x H target and tells where in the source to start. A
// 100 x 50 image at (-10, 470) on 640 x 480 gives skip_x 10, a destination of (0, 470), a size of
// 90 x 10 and skip_bytes (0 * 100 + 10) * 4 = 40. When nothing is visible it returns 0 and leaves
// *out untouched.
int vk_osd_clip(int w, int h, int x, int y, int W, int H, VkOsdClip *out)
{
    if (w <= 0 || h <= 0)
        return 0;
    const int skip_x = x < 0 ? -x : 0;
    const int skip_y = y < 0 ? -y : 0;
    const int dx = x + skip_x, dy = y + skip_y;
    int cw = w - skip_x, ch = h - skip_y;
    if (dx + cw > W)
        cw = W - dx;
    if (dy + ch > H)
        ch = H - dy;
    // An image wholly past an edge ends up negative here: x 700 with W 640 gives cw = 640 - 700 =
    // -60.
    if (cw <= 0 || ch <= 0)
        return 0;
    out->skip_bytes = ((uint64_t)skip_y * (uint64_t)w + (uint64_t)skip_x) * 4;
    out->x = dx;
    out->y = dy;
    out->width = cw;
    out->height = ch;
    return 1;
}

/* Copies one overlay image into the swapchain image at (x, y), clipped on
** all four sides; the whole image is staged at `offset`. */
static void vk_osd_copy_rect(VkCommandBuffer cb, VkImage image, const uint32_t *pixels, int w, int h, int x, int y,
                             VkDeviceSize offset)
{
    VkOsdClip clip;
    if (!pixels || !vk_osd_clip(w, h, x, y, s_sc_extent[0], s_sc_extent[1], &clip))
        return;
    memcpy((char *)s_osd_map + offset, pixels, (size_t)w * (size_t)h * 4);
    VkBufferImageCopy region = {};
    // Vulkan wants this offset to be a multiple of the 4-byte pixel; both terms are built from
    // whole pixels.
    region.bufferOffset = offset + clip.skip_bytes;
    // The full width, not the clipped one, so that each copied row starts w pixels after the one
    // before.
    region.bufferRowLength = (uint32_t)w;
    region.bufferImageHeight = (uint32_t)h;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {clip.x, clip.y, 0};
    region.imageExtent = {(uint32_t)clip.width, (uint32_t)clip.height, 1};
    p_vkCmdCopyBufferToImage(cb, s_osd_buf, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

struct OverlayImage {
    // Borrowed from the module that drew the image; compose_overlays copies the pixels and does
    // not free them.
    const uint32_t *pixels;
    int w, h;
};

static void compose_overlays(const PresentFrame *f)
{
    // The index decides the placement in the switch below: 0 top left, 1 right edge, 2 sliding up
    // from the bottom, 3 centred. The copies replace pixels and do no alpha blending.
    OverlayImage img[4] = {};
    int have[4];
    have[0] = host_osd_image(&img[0].pixels, &img[0].w, &img[0].h) && img[0].pixels;
    have[1] = host_osd_volume_image(&img[1].pixels, &img[1].w, &img[1].h) && img[1].pixels;
    have[2] = psx_rewind_overlay_image(&img[2].pixels, &img[2].w, &img[2].h) && img[2].pixels;
    have[3] = psx_savestate_menu_overlay_image(&img[3].pixels, &img[3].w, &img[3].h) && img[3].pixels;
    if (!(have[0] || have[1] || have[2] || have[3]))
        return;
    // A buffer copy converts nothing, so overlays are drawn only when the swapchain uses this byte
    // order; otherwise the frame goes out without them.
    if (s_sc_format != VK_FORMAT_B8G8R8A8_UNORM && s_sc_format != VK_FORMAT_B8G8R8A8_SRGB)
        return;
    // Counts exactly the images that the copy loop accepts, with the same tests, so the running
    // offset cannot leave the slot's region. An image that is clipped away entirely still takes
    // its share.
    VkDeviceSize total = 0;
    for (int i = 0; i < 4; i++)
        if (have[i] && img[i].w > 0 && img[i].h > 0)
            total += (VkDeviceSize)img[i].w * (VkDeviceSize)img[i].h * 4;
    if (total == 0)
        return;
    if (total > s_osd_cap) {
        // The other slot's frame may still be copying out of the old buffer.
        p_vkQueueWaitIdle(s_queue);
        staging_destroy(s_osd_buf, s_osd_mem);
        s_osd_buf = VK_NULL_HANDLE;
        s_osd_mem = VK_NULL_HANDLE;
        s_osd_map = nullptr;
        s_osd_cap = 0;
        // If this fails, s_osd_cap stays 0: the frame is shown without overlays and the next one
        // tries to allocate again.
        if (!make_staging(total * VK_FRAMES_IN_FLIGHT, &s_osd_buf, &s_osd_mem, &s_osd_map)) {
            s_osd_buf = VK_NULL_HANDLE;
            s_osd_mem = VK_NULL_HANDLE;
            s_osd_map = nullptr;
            return;
        }
        s_osd_cap = total;
    }
    const int W = s_sc_extent[0], H = s_sc_extent[1];
    // Slot 1 starts s_osd_cap bytes in, so VK_FRAMES_IN_FLIGHT must be at least 2.
    VkDeviceSize offset = s_osd_cap * f->slot;
    for (int i = 0; i < 4; i++) {
        if (!have[i] || img[i].w <= 0 || img[i].h <= 0)
            continue;
        const int w = img[i].w, h = img[i].h;
        int x = 0, y = 0;
        switch (i) {
        case 0:
            x = 8;
            y = 8;
            break;
        case 1:
            // Right-aligned with a margin of 8: W 640 and w 40 give x = 592. A window too narrow
            // for that falls back to x = 8, and the copy clips the rest.
            x = W > w + 8 ? W - w - 8 : 8;
            y = H > h ? (H - h) >> 1 : 8;
            break;
        case 2:
            x = W > w ? (W - w) >> 1 : 0;
            // A slide of 0 puts the image just below the window, where it is clipped away, and 1
            // shows all of it. With H 480, h 100 and a slide of 0.5, y is 480 - 50 = 430.
            y = H - (int)((float)h * psx_rewind_slide() + 0.5f);
            break;
        default:
            x = W > w ? (W - w) >> 1 : 0;
            y = H > h ? (H - h) >> 1 : 0;
            break;
        }
        vk_osd_copy_rect(f->cb, f->image, img[i].pixels, w, h, x, y, offset);
        offset += (VkDeviceSize)w * (VkDeviceSize)h * 4;
    }
}

// Expects the frame's command buffer to be recording and its image to be in the
// transfer-destination layout, as clear_frame leaves it. The overlays are recorded after the
// caller's blits and before the image changes layout.
static void finish_present(const PresentFrame *f)
{
    compose_overlays(f);
    host_osd_present_done();
    swapchain_image_barrier(f->cb, f->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                            VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
                            VK_ACCESS_TRANSFER_WRITE_BIT, 0);
    p_vkEndCommandBuffer(f->cb);
    VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo si = {};
    si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    si.waitSemaphoreCount = 1;
    si.pWaitSemaphores = &s_sem_acquire[f->slot];
    si.pWaitDstStageMask = &wait_stage;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &f->cb;
    si.signalSemaphoreCount = 1;
    si.pSignalSemaphores = &s_sem_render[f->slot];
    // The slot's fence goes with this submit; the next acquire_present on the same slot waits for
    // it.
    p_vkQueueSubmit(s_queue, 1, &si, s_fence[f->slot]);
    VkPresentInfoKHR pi = {};
    pi.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    pi.waitSemaphoreCount = 1;
    // Holds the present back until the submitted copies into the image have finished.
    pi.pWaitSemaphores = &s_sem_render[f->slot];
    pi.swapchainCount = 1;
    pi.pSwapchains = &s_swapchain;
    pi.pImageIndices = &f->index;
    const uint64_t t0 = SDL_GetPerformanceCounter();
    const VkResult r = p_vkQueuePresentKHR(s_queue, &pi);
    s_perf_cur.present_us += vk_elapsed_us(t0);
    // Advances whatever the present returned, because the submit has already used this slot's
    // fence and semaphores.
    s_frame_idx++;
    if (r == VK_SUBOPTIMAL_KHR || r == VK_ERROR_OUT_OF_DATE_KHR || s_sc_suboptimal) {
        s_sc_suboptimal = 0;
        vk_recreate_swapchain();
    }
}

// Stamps the gathered counters with the present number, stores them by value and zeroes them for
// the next frame. It has to follow finish_present, which adds the present time and the overlay
// work.
static void commit_perf_record(void)
{
    s_perf_cur.f = s_present_idx++;
    s_perf_cur.qpc = SDL_GetPerformanceCounter();
    s_perf_ring[s_perf_head & (VK_PERF_RING_SIZE - 1)] = s_perf_cur;
    s_perf_head++;
    memset(&s_perf_cur, 0, sizeof s_perf_cur);
}

/* ---- Output rectangle -------------------------------------------------- */

/* Pillar- or letter-box of aspect n:d in the swapchain; x0, y0, x1, y1. */
static void output_rect(int n, int d, int r[4])
{
    const int W = s_sc_extent[0], H = s_sc_extent[1];
    // A is the height that the full window width would need. For 4:3 in 1280 x 720 it is 3 * 1280
    // / 4 = 960, more than 720, so the width shrinks to 4 * 720 / 3 = 960 and r becomes 160, 0,
    // 1120, 720.
    const int A = (int)((int64_t)d * W / n);
    if (H < A) {
        const int Wp = (int)((int64_t)n * H / d);
        r[0] = (W - Wp) / 2;
        r[2] = r[0] + Wp;
        r[1] = 0;
        r[3] = H;
    } else {
        // For 4:3 in 1000 x 900, A is 750 and the picture lies between rows 75 and 825.
        r[1] = (H - A) / 2;
        r[3] = r[1] + A;
        r[0] = 0;
        r[2] = W;
    }
}

// Records no barrier: src must already be in the transfer-source layout and the frame image in the
// transfer-destination one. A blit scales and also maps colour components between formats, so the
// RGBA VRAM image needs no swizzle for a BGRA swapchain.
static void blit_to_frame(const PresentFrame *f, VkImage src, int sx0, int sy0, int sx1, int sy1, const int r[4],
                          int linear)
{
    VkImageBlit blit = {};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.srcOffsets[0] = {sx0, sy0, 0};
    blit.srcOffsets[1] = {sx1, sy1, 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.dstOffsets[0] = {r[0], r[1], 0};
    blit.dstOffsets[1] = {r[2], r[3], 1};
    p_vkCmdBlitImage(f->cb, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, f->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                     1, &blit, linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
}

/* The display area (VRAM pixels, any origin) into the rectangle r, wrapping
** at the VRAM edges as the console and the other presenters do: up to four
** blits, each of a part of VRAM and its share of r. */
static void blit_wrapped(const PresentFrame *f, int x, int y, int width, int height, const int r[4], int linear)
{
    const int s = s_scale;
    // Capped at the size of VRAM, so each axis wraps at most once and two pieces per axis are
    // enough.
    const int w = width < 1024 ? width : 1024, h = height < 512 ? height : 512;
    // The masks also bring negative origins into range: x = -16 becomes 1008.
    const int x0 = x & 1023, y0 = y & 511;
    // Piece boundaries, counted from the left of the display area. With x0 900 and w 320 they are
    // 0, 124, 320: columns 900 to 1023 come first, then 0 to 195.
    const int cols[3] = {0, x0 + w > 1024 ? 1024 - x0 : w, w};
    const int rows[3] = {0, y0 + h > 512 ? 512 - y0 : h, h};
    const int64_t rw = r[2] - r[0], rh = r[3] - r[1];
    for (int j = 0; j < 2; j++) {
        for (int i = 0; i < 2; i++) {
            // Without a wrap the last two boundaries are equal and the second piece is empty.
            if (cols[i + 1] <= cols[i] || rows[j + 1] <= rows[j])
                continue;
            const int sx = (x0 + cols[i]) & 1023, sy = (y0 + rows[j]) & 511;
            // Neighbouring pieces compute their common edge with the same expression, so rounding
            // leaves neither gap nor overlap. In a rectangle 960 wide, the split at 124 of 320
            // falls at 960 * 124 / 320 = 372.
            const int dst[4] = {r[0] + (int)(rw * cols[i] / w), r[1] + (int)(rh * rows[j] / h),
                                r[0] + (int)(rw * cols[i + 1] / w), r[1] + (int)(rh * rows[j + 1] / h)};
            if (dst[2] > dst[0] && dst[3] > dst[1])
                blit_to_frame(f, s_vram_img, sx * s, sy * s, (sx + cols[i + 1] - cols[i]) * s,
                              (sy + rows[j + 1] - rows[j]) * s, dst, linear);
        }
    }
}

/* ---- Present paths ----------------------------------------------------- */

/* A present from VRAM or a wide surface shows everything drawn so far:
** queued CPU writes, both batches, and the GPU work they record; a wide
** surface's centre is VRAM's (wide_slot -1: none). */
static void complete_vram_work(int wide_slot)
{
    flush_cpu_upload();
    flush_tex_batch();
    flush_geometry();
    if (wide_slot >= 0)
        wide_copy_centre(wide_slot);
    // Last, because each call above may still record into the work buffer.
    vk_gpu_sync_internal();
}

int vk_renderer_present_vram(int x, int y, int width, int height, int linear, int force_4_3)
{
    if (!s_ctx_ok)
        return 0;
    complete_vram_work(-1);
    PresentFrame f;
    if (!acquire_present(&f))
        return 1;
    clear_frame(&f);
    int r[4];
    output_rect(force_4_3 ? 4 : s_aspect_num, force_4_3 ? 3 : s_aspect_den, r);
    /* Blits need a non-empty source; an empty display area shows black. */
    if (width > 0 && height > 0 && r[2] > r[0] && r[3] > r[1])
        blit_wrapped(&f, x, y, width, height, r, linear);
    finish_present(&f);
    commit_perf_record();
    return 1;
}

void vk_renderer_present_blank(void)
{
    if (!s_ctx_ok)
        return;
    // There is no flush_cpu_upload call here, unlike in complete_vram_work, as no VRAM pixel is
    // shown.
    flush_tex_batch();
    flush_geometry();
    vk_gpu_sync_internal();
    PresentFrame f;
    if (!acquire_present(&f))
        return;
    clear_frame(&f);
    finish_present(&f);
    commit_perf_record();
}

static void cpres_cache_free(void)
{
    if (s_cpres_img)
        p_vkDestroyImage(s_dev, s_cpres_img, nullptr);
    if (s_cpres_imem)
        p_vkFreeMemory(s_dev, s_cpres_imem, nullptr);
    staging_destroy(s_cpres_buf, s_cpres_mem);
    s_cpres_img = VK_NULL_HANDLE;
    s_cpres_imem = VK_NULL_HANDLE;
    s_cpres_buf = VK_NULL_HANDLE;
    s_cpres_mem = VK_NULL_HANDLE;
    s_cpres_map = nullptr;
    s_cpres_w = s_cpres_h = 0;
    s_cpres_layout = VK_IMAGE_LAYOUT_UNDEFINED;
}

void vk_renderer_present_cpu(const uint32_t *pixels, int width, int height, int linear, int force_4_3)
{
    // Unusable input gives a black frame and not the previous picture; without a context the blank
    // present returns at once.
    if (!s_ctx_ok || !pixels || width < 1 || height < 1) {
        vk_renderer_present_blank();
        return;
    }
    flush_tex_batch();
    flush_geometry();
    vk_gpu_sync_internal();
    if (width != s_cpres_w || height != s_cpres_h) {
        // Earlier frames may still use the cached objects that are about to be destroyed.
        p_vkQueueWaitIdle(s_queue);
        cpres_cache_free();
        if (!make_staging((VkDeviceSize)width * (VkDeviceSize)height * 4, &s_cpres_buf, &s_cpres_mem, &s_cpres_map)) {
            s_cpres_buf = VK_NULL_HANDLE;
            s_cpres_mem = VK_NULL_HANDLE;
            // The cached size is still 0 x 0 here, so the next call with the same size tries the
            // allocation again.
            vk_renderer_present_blank();
            return;
        }
        if (!make_image(VK_FORMAT_B8G8R8A8_UNORM, width, height,
                        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                        &s_cpres_img, &s_cpres_imem, nullptr)) {
            cpres_cache_free();
            vk_renderer_present_blank();
            return;
        }
        s_cpres_w = width;
        s_cpres_h = height;
        s_cpres_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    }
    // Written before the acquire; an earlier completed call ended with a queue wait, so the GPU is
    // no longer reading this buffer.
    memcpy(s_cpres_map, pixels, (size_t)width * (size_t)height * 4);
    PresentFrame f;
    if (!acquire_present(&f))
        return;
    img_to(f.cb, s_cpres_img, &s_cpres_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    // A row length left at 0 means tightly packed rows, which is how the memcpy above laid them
    // out.
    VkBufferImageCopy region = {};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {(uint32_t)width, (uint32_t)height, 1};
    p_vkCmdCopyBufferToImage(f.cb, s_cpres_buf, s_cpres_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    img_to(f.cb, s_cpres_img, &s_cpres_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    clear_frame(&f);
    int r[4];
    output_rect(force_4_3 ? 4 : s_aspect_num, force_4_3 ? 3 : s_aspect_den, r);
    if (height < 240) {
        /* Short images keep the height they would have among 240 lines. */
        const int B = r[3] - r[1];
        // An image of 120 lines in a rectangle 720 high gets D = 120 * 720 / 240 = 360 and moves
        // down by 180, leaving black above and below.
        int D = (int)((int64_t)height * B / 240);
        if (D < 1)
            D = 1;
        r[1] += (B - D) / 2;
        r[3] = r[1] + D;
    }
    if (r[2] > r[0] && r[3] > r[1])
        blit_to_frame(&f, s_cpres_img, 0, 0, width, height, r, linear);
    finish_present(&f);
    // Both slots share the one staging buffer, so the next call's memcpy must not meet a copy that
    // is still running.
    p_vkQueueWaitIdle(s_queue);
    commit_perf_record();
}

int vk_renderer_present_wide(int fb_x, int y, int height, int linear)
{
    if (!s_ctx_ok || !s_ready || s_wide_w <= 0)
        return 0;
    const int slot = wide_find(fb_x);
    // Answered before anything is flushed or acquired, so the caller can still present this frame
    // by another path.
    if (slot < 0)
        return 0;
    complete_vram_work(slot);
    PresentFrame f;
    if (!acquire_present(&f))
        return 1;
    clear_frame(&f);
    img_to(f.cb, s_wide_img[slot], &s_wide_layout[slot], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    /* The picture's aspect follows the wide width against its 4:3 part,
    ** whatever aspect the VRAM and CPU presents use. */
    const int64_t Ww = s_wide_w, V = s_wide_w - 2 * s_wide_offset > 0 ? s_wide_w - 2 * s_wide_offset : s_wide_w;
    const int64_t W = s_sc_extent[0], H = s_sc_extent[1];
    // With Ww 426 and an offset of 53, V is 320. In 1280 x 720, A = 3 * 320 * 1280 / (4 * 426) =
    // 721, just above 720, so Wp = 4 * 426 * 720 / (3 * 320) = 1278 and the picture runs from
    // column 1 to 1279.
    const int64_t A = 3 * V * W / (4 * Ww);
    int r[4];
    if (H < A) {
        const int64_t Wp = 4 * Ww * H / (3 * V);
        r[0] = (int)((W - Wp) / 2);
        r[2] = (int)(Wp + r[0]);
        r[1] = 0;
        r[3] = (int)H;
    } else {
        r[1] = (int)((H - A) / 2);
        r[3] = (int)(A + r[1]);
        r[0] = 0;
        r[2] = (int)W;
    }
    const int s = s_scale;
    const int sy0 = y * s > 0 ? y * s : 0;
    const int sy1 = (y + height) * s < 512 * s ? (y + height) * s : 512 * s;
    if (sy1 > sy0 && r[2] > r[0] && r[3] > r[1])
        blit_to_frame(&f, s_wide_img[slot], 0, sy0, s_wide_w * s, sy1, r, linear);
    // Returned to the attachment layout in the same command buffer, after the blit that needed it
    // as a source.
    img_to(f.cb, s_wide_img[slot], &s_wide_layout[slot], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    finish_present(&f);
    commit_perf_record();
    return 1;
}

void vk_renderer_set_display_aspect(int numerator, int denominator)
{
    // One bad value replaces both, so a valid numerator is never paired with a default
    // denominator.
    if (numerator <= 0 || denominator <= 0) {
        numerator = 4;
        denominator = 3;
    }
    s_aspect_num = numerator;
    s_aspect_den = denominator;
}

void vk_renderer_sync_cpu(void)
{
    if (!s_ctx_ok)
        return;
    vk_read_back();
}

void vk_renderer_restage_vram_after_savestate(void)
{
    if (!s_ctx_ok || !s_vram)
        return;
    // Rectangles queued earlier are dropped, since the full upload covers them. The 24-bit skip
    // state is cleared before that upload and set again only after it.
    s_up_nrects = 0;
    s_d24_skip_fb.valid = 0;
    s_depth24_skip_up = 0;
    // The corners are inclusive: 0 to 1023 and 0 to 511 are the whole 1024 x 512 array.
    up_add(0, 0, 1023, 511);
    flush_cpu_upload();
    /* The loaded display may be 24-bit: frame uploads stay off the GPU. */
    if (gpu_display_is_depth24()) {
        s_depth24_skip_up = 1;
        depth24_mark_scanout_band();
    }
}

/* ---- Performance records ----------------------------------------------- */

int vk_perf_json(char *buffer, int size_bytes, int max_count)
{
    if (!buffer || size_bytes <= 0)
        return 0;
    uint32_t n = max_count > 0 ? (uint32_t)max_count : 0;
    if (n > s_perf_head)
        n = s_perf_head;
    if (n > VK_PERF_RING_SIZE)
        n = VK_PERF_RING_SIZE;
    // Stops adding records once fewer than 256 bytes would remain; a buffer of 256 bytes or less
    // gets no record at all.
    const int limit = size_bytes - 256;
    int len = snprintf(buffer, (size_t)size_bytes, "[");
    for (uint32_t i = 0; i < n && len < limit; i++) {
        // Oldest of the chosen records first: with 10 committed and n = 3, this visits records 7,
        // 8 and 9.
        const VulkanPerfRecord *r = &s_perf_ring[(s_perf_head - n + i) & (VK_PERF_RING_SIZE - 1)];
        int wrote = snprintf(buffer + len, (size_t)(size_bytes - len),
                             "%s{\"f\":%u,\"qpc\":%llu,\"wait_us\":%u,\"acquire_us\":%u,\"present_us\":%u,"
                             "\"alloc\":%u,\"alloc_kb\":%u,\"oneshot\":%u,\"submit\":%u,\"sync\":%u,\"pack\":%u,"
                             "\"blit\":%u,\"upload\":%u,\"copy\":%u,\"geo\":%u,\"tex\":%u,\"wide\":%u,\"wclr\":%u}",
                             i == 0 ? "" : ",", r->f, (unsigned long long)r->qpc, r->wait_us, r->acquire_us,
                             r->present_us, r->alloc, r->alloc_kb, r->oneshot, r->submit, r->sync, r->pack, r->blit,
                             r->upload, r->copy, r->geo, r->tex, r->wide, r->wclr);
        // The extra byte keeps room for the closing bracket beside the terminator.
        if (wrote < 0 || wrote >= size_bytes - len - 1) {
            buffer[len] = 0; /* a record that does not fit is left out whole */
            break;
        }
        len += wrote;
    }
    if (len + 1 < size_bytes) {
        buffer[len++] = ']';
        buffer[len] = 0;
    }
    return len;
}

/* ---- Lifetime ---------------------------------------------------------- */

void vk_present_release_all(void)
{
    // The caller must have let the GPU finish and must still have the device, since nothing here
    // waits.
    cpres_cache_free();
    staging_destroy(s_osd_buf, s_osd_mem);
    s_osd_buf = VK_NULL_HANDLE;
    s_osd_mem = VK_NULL_HANDLE;
    s_osd_map = nullptr;
    s_osd_cap = 0;
}

void vk_present_reset_state(void)
{
    // Only forgets state and frees nothing, so vk_present_release_all has to deal with the overlay
    // and CPU-image objects. A display aspect set earlier is lost and must be set again.
    s_sc_suboptimal = 0;
    s_work_cb = VK_NULL_HANDLE;
    s_work_pending = 0;
    s_gpu_dirty = 0;
    s_aspect_num = 4;
    s_aspect_den = 3;
    memset(&s_perf_cur, 0, sizeof s_perf_cur);
    memset(s_perf_ring, 0, sizeof s_perf_ring);
    s_perf_head = 0;
    s_present_idx = 0;
}
