/* vk_backend_transfer.cpp: the CPU side of VRAM for the Vulkan backend record:
** fills, transfers in and out, single-pixel writes and reads, and the 24-bit
** display policy that keeps frame-sized movie uploads off the GPU.
** Writes land in the VRAM array first and reach the GPU images through the
** upload queue; reads bring the array up to date with a read-back first.
*/
#include "renderers/hw_backends.h"
#include "renderers/vk_internal.h"

#include "gpu/gpu.h"
#include "gpu/sw_renderer.h"

#include <string.h>

int s_depth24_skip_up = 0;
VkPackDirty s_d24_skip_fb = {0, 0, 0, 0, 0};

/* The displayed band in VRAM words: a 24-bit pixel is 1.5 words. */
static void depth24_band(int *dx, int *dy, int *bw, int *bh)
{
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    *dx = info.vram_x & 1023;
    *dy = info.vram_y & 511;
    const int w = (info.width * 3 + 1) >> 1;
    *bw = w > 8 ? w : 8;
    *bh = info.height > 0 ? info.height : 1;
}

void depth24_mark_scanout_band(void)
{
    int dx, dy, bw, bh;
    depth24_band(&dx, &dy, &bw, &bh);
    const int x2 = dx + bw - 1 < 1023 ? dx + bw - 1 : 1023;
    const int y2 = dy + bh - 1 < 511 ? dy + bh - 1 : 511;
    if (dx > x2 || dy > y2)
        return;
    VkPackDirty *b = &s_d24_skip_fb;
    if (!b->valid) {
        *b = {1, dx, dy, x2, y2};
        return;
    }
    b->x1 = dx < b->x1 ? dx : b->x1;
    b->y1 = dy < b->y1 ? dy : b->y1;
    b->x2 = x2 > b->x2 ? x2 : b->x2;
    b->y2 = y2 > b->y2 ? y2 : b->y2;
}

/* Frame uploads skipped in 24-bit mode never reached the GPU, so the GPU's
** copy of the band is older than the array's until leaving 24-bit mode queues
** the band for upload. A read-back in between keeps the array's band (the
** display converts the frame from the array in 24-bit mode); GPU drawing
** inside the band is not taken back before then. */
void depth24_store_read_back(const uint16_t *words)
{
    const VkPackDirty b = s_d24_skip_fb;
    if (!b.valid) {
        memcpy(s_vram, words, 1024 * 512 * sizeof(uint16_t));
        return;
    }
    for (int y = 0; y < 512; y++) {
        uint16_t *dst = s_vram + (size_t)y * 1024;
        const uint16_t *src = words + (size_t)y * 1024;
        if (y < b.y1 || y > b.y2) {
            memcpy(dst, src, 1024 * sizeof(uint16_t));
            continue;
        }
        memcpy(dst, src, (size_t)b.x1 * sizeof(uint16_t));
        memcpy(dst + b.x2 + 1, src + b.x2 + 1, (size_t)(1023 - b.x2) * sizeof(uint16_t));
    }
}

/* Mode changes upload what is queued rather than dropping it, and leaving
** 24-bit mode sends the skipped band from the array, so the GPU images do
** not keep a stale frame. */
static void depth24_follow_mode(int depth24)
{
    if (depth24 && !s_depth24_skip_up) {
        flush_cpu_upload();
        s_d24_skip_fb.valid = 0;
        s_depth24_skip_up = 1;
    } else if (!depth24 && s_depth24_skip_up) {
        flush_cpu_upload();
        if (s_d24_skip_fb.valid)
            up_add(s_d24_skip_fb.x1, s_d24_skip_fb.y1, s_d24_skip_fb.x2, s_d24_skip_fb.y2);
        s_d24_skip_fb.valid = 0;
        gpu_depth24_upload_span_reset();
        s_depth24_skip_up = 0;
    }
}

/* A transfer that fills (most of) the 24-bit displayed band: a movie frame. */
static int depth24_frame_upload(int x, int y, int w, int h)
{
    if (w <= 0 || h <= 0 || (w <= 256 && h <= 256))
        return 0;
    int dx, dy, bw, bh;
    depth24_band(&dx, &dy, &bw, &bh);
    const int X = x & 1023, Y = y & 511;
    if (!(dx < X + w && X < dx + bw && dy < Y + h && Y < dy + bh))
        return 0;
    const int frame_shaped = h >= bh - 8 && h <= bh + 16 && w >= (3 * bw) >> 2;
    return frame_shaped || (int64_t)w * h >= ((int64_t)bw * bh) >> 1;
}

void vkb_fill_rect(int x, int y, int w, int h, uint16_t color)
{
    SW_BACKEND.fill_rect(x, y, w, h, color);
    if (s_ctx_ok)
        up_add_transfer(x, y, w, h);
}

void vkb_vram_transfer_in(int x, int y, int w, int h, const uint16_t *pixels)
{
    /* The array must hold the GPU's pixels before words land in it: a later
    ** read-back would otherwise replace a skipped frame with older ones. */
    vk_read_back();
    sw_vram_transfer_in(x, y, w, h, pixels);
    if (!s_ctx_ok)
        return;
    const int depth24 = gpu_display_is_depth24();
    depth24_follow_mode(depth24);
    if (depth24 && depth24_frame_upload(x, y, w, h)) {
        if (w >= 1024 && h >= 512) {
            up_add_transfer(x, y, w, h);
            s_d24_skip_fb.valid = 0;
        }
        depth24_mark_scanout_band();
        return;
    }
    up_add_transfer(x, y, w, h);
}

void vkb_vram_write(int x, int y, uint16_t pixel)
{
    vk_read_back();
    sw_vram_write(x, y, pixel);
    if (!s_ctx_ok)
        return;
    depth24_follow_mode(gpu_display_is_depth24());
    up_add(x & 1023, y & 511, x & 1023, y & 511);
}

uint16_t vkb_vram_read(int x, int y)
{
    vk_read_back();
    return s_vram ? sw_vram_read(x, y) : 0;
}

void vkb_vram_transfer_out(int x, int y, int w, int h, uint16_t *pixels)
{
    vk_read_back();
    if (w <= 0 || h <= 0)
        return;
    if (!s_vram) {
        memset(pixels, 0, (size_t)w * (size_t)h * 2);
        return;
    }
    sw_vram_transfer_out(x, y, w, h, pixels);
}

void vk_transfer_reset_state(void)
{
    s_depth24_skip_up = 0;
    s_d24_skip_fb.valid = 0;
}
