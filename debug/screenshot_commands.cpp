/* screenshot_commands.cpp: pictures of the display as PNG files in the
** debug folder: the CPU-side picture of the display area, the picture at
** the renderer's internal scale, a fixed 512 x 240 window of VRAM, the wide
** surfaces of native-wide mode, and the staged shot of the presented
** window that the next OpenGL present writes.
** A picture is written whole or not at all (debug/debug_file_out.h); the
** client learns why when it is not. The renderers' VRAM copies are brought
** back into the CPU's VRAM first where the picture is read from there.
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_output_path.h"
#include "debug/debug_server.h"
#include "debug/gpu_family.h"
#include "enhance/ws_present.h"
#include "frontend/host_video.h"
#include "frontend/present_shot.h"
#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "renderers/gl_renderer.h"
#include "renderers/vk_renderer.h"

#define SHOT_MAX_WIDTH 640
#define SHOT_MAX_HEIGHT 512
#define BUFFER_WIDTH 512
#define BUFFER_HEIGHT 240
#define WIDE_FULL_PIXELS 4194304

static int min_int(int a, int b)
{
    return a < b ? a : b;
}

/* The display record; 0 after "display disabled" for a blanked or empty one. */
static int shown_display(int id, GpuDisplayInfo *d)
{
    gpu_get_display_info(d);
    if (d->disabled || d->width <= 0 || d->height <= 0) {
        debug_reply_error(id, "display disabled");
        return 0;
    }
    return 1;
}

/* A w x h picture of `d` through the display colour table; 0 after "alloc failed". */
static uint8_t *display_rgb(int id, const GpuDisplayInfo *d, int w, int h)
{
    uint8_t *rgb = (uint8_t *)malloc((size_t)w * h * 3);
    if (!rgb) {
        debug_reply_error(id, "alloc failed");
        return NULL;
    }
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = rgb + ((size_t)y * w + x) * 3;
            gpu_display_pixel_rgb(d, x, y, &p[0], &p[1], &p[2]);
        }
    return rgb;
}

void handle_screenshot_file(int id, const char *line)
{
    GpuDisplayInfo d;
    if (!shown_display(id, &d))
        return;
    if (!d.depth24) {
        gl_renderer_sync_cpu();
        vk_renderer_sync_cpu();
    }
    char path[DEBUG_OUTPUT_PATH_BYTES];
    if (!gpu_family_picture_path(id, line, "psx_screenshot.png", path))
        return;
    const int w = min_int(d.width, SHOT_MAX_WIDTH), h = min_int(d.height, SHOT_MAX_HEIGHT);
    uint8_t *rgb = display_rgb(id, &d, w, h);
    if (!rgb)
        return;
    const int written = gpu_family_write_rgb_png(id, path, rgb, w, h);
    free(rgb);
    if (written)
        gpu_family_send_picture(id, path, w, h, NULL);
}

void handle_screenshot_hires(int id, const char *line)
{
    GpuDisplayInfo d;
    if (!shown_display(id, &d))
        return;
    if (d.depth24) {
        debug_reply_error(id, "24bpp scanout (unsupported)");
        return;
    }
    char path[DEBUG_OUTPUT_PATH_BYTES];
    if (!gpu_family_picture_path(id, line, "psx_screenshot_hires.png", path))
        return;
    int scale = gr_scale() > 1 ? gr_scale() : 1;
    const int sw = min_int(d.width, SHOT_MAX_WIDTH), sh = min_int(d.height, SHOT_MAX_HEIGHT);
    int w = scale * sw, h = scale * sh;
    uint32_t *px = (uint32_t *)calloc((size_t)w * h, sizeof *px);
    if (!px) {
        debug_reply_error(id, "alloc failed");
        return;
    }
    if (gr_render_display_hires(px, 4 * w, d.vram_x, d.vram_y, sw, sh) < w * h) {
        scale = 1;
        w = sw;
        h = sh;
        if (gr_render_display(px, 4 * w, d.vram_x, d.vram_y, sw, sh) < w * h) {
            free(px);
            debug_reply_error(id, "no display surface");
            return;
        }
    }
    const int written = gpu_family_write_xrgb_png(id, path, px, w, h);
    free(px);
    if (!written)
        return;
    char more[32];
    snprintf(more, sizeof more, ",\"scale\":%d", scale);
    gpu_family_send_picture(id, path, w, h, more);
}

void handle_dump_buffer(int id, const char *line)
{
    const int y = json_get_int(line, "y", 0);
    gl_renderer_sync_cpu();
    vk_renderer_sync_cpu();
    char path[DEBUG_OUTPUT_PATH_BYTES];
    if (!gpu_family_picture_path(id, line, "psx_buffer.png", path))
        return;
    /* A 15-bit display at column 0, row y; rows wrap at 512. */
    GpuDisplayInfo d;
    memset(&d, 0, sizeof d);
    d.vram_y = ((y % 512) + 512) % 512;
    d.width = BUFFER_WIDTH;
    d.height = BUFFER_HEIGHT;
    uint8_t *rgb = display_rgb(id, &d, BUFFER_WIDTH, BUFFER_HEIGHT);
    if (!rgb)
        return;
    const int written = gpu_family_write_rgb_png(id, path, rgb, BUFFER_WIDTH, BUFFER_HEIGHT);
    free(rgb);
    if (!written)
        return;
    char escaped[JSON_ESCAPE_BYTES];
    json_escape_string(path, escaped);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"y\":%d}", id, escaped, y);
}

void handle_wide_shot(int id, const char *line)
{
    gl_renderer_sync_cpu();
    if (!gr_wide_supported()) {
        debug_reply_error(id, "active backend has no wide compositor");
        return;
    }
    const int extra = ws_nw_extra();
    if (extra <= 0) {
        debug_reply_error(id, "native-wide not engaged (extra=0; need a wide game frame)");
        return;
    }
    GpuDisplayInfo d;
    if (!shown_display(id, &d))
        return;
    char path[DEBUG_OUTPUT_PATH_BYTES];
    if (!gpu_family_picture_path(id, line, "psx_wide.png", path))
        return;
    const int scale = gr_scale() > 1 ? gr_scale() : 1;
    const int w = scale * (extra + d.width), h = scale * d.height;
    uint32_t *px = (uint32_t *)calloc((size_t)w * h, sizeof *px);
    if (!px) {
        debug_reply_error(id, "alloc failed");
        return;
    }
    if (gr_render_wide_display(px, 4 * w, d.vram_x, d.vram_y, d.height) < 1) {
        free(px);
        debug_reply_error(id, "no wide surface for displayed buffer");
        return;
    }
    const int written = gpu_family_write_xrgb_png(id, path, px, w, h);
    free(px);
    if (written)
        gpu_family_send_picture(id, path, w, h, NULL);
}

void handle_wide_full(int id, const char *line)
{
    const int base_x = json_get_int(line, "base_x", 0);
    gl_renderer_sync_cpu();
    uint32_t *px = (uint32_t *)malloc((size_t)WIDE_FULL_PIXELS * sizeof *px);
    if (!px) {
        debug_reply_error(id, "alloc failed");
        return;
    }
    int w = 0, h = 0;
    if (gr_wide_dump_full(px, WIDE_FULL_PIXELS, &w, &h, base_x) <= 0 || w <= 0 || h <= 0 ||
        (int64_t)w * h > WIDE_FULL_PIXELS) {
        free(px);
        debug_reply_error(id, "no wide surface (SW backend? native-wide engaged?)");
        return;
    }
    char path[DEBUG_OUTPUT_PATH_BYTES];
    const int written =
        gpu_family_picture_path(id, line, "psx_wide_full.png", path) && gpu_family_write_xrgb_png(id, path, px, w, h);
    free(px);
    if (written)
        gpu_family_send_picture(id, path, w, h, NULL);
}

void handle_screenshot(int id, const char *line)
{
    if (gr_wide_supported() && ws_nw_extra() > 0)
        handle_wide_shot(id, line);
    else
        handle_screenshot_file(id, line);
}

/* present_shot keeps the staging slot's own rule: a relative name inside
** the screenshots folder of the writable-state directory. A longer value
** than the slot holds is refused rather than cut. */
void handle_present_shot(int id, const char *line)
{
    char name[PRESENT_SHOT_NAME_MAX + 2];
    const char *path = json_get_str(line, "path", name, (int)sizeof name) ? name : "psx_present_shot.png";
    const unsigned seq = present_shot_seq();
    if (strlen(path) > PRESENT_SHOT_NAME_MAX || !present_shot_request(path)) {
        if (g_headless || g_vk_active)
            debug_reply_error(id, "present_shot unavailable (headless, or the Vulkan backend which has no present "
                                  "readback)");
        else
            debug_reply_error(id, "present_shot path refused: a relative name of at most 511 characters inside "
                                  "the screenshots folder, without \"..\"");
        return;
    }
    char escaped[JSON_ESCAPE_BYTES];
    json_escape_string(path, escaped);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"staged\":true,\"seq\":%u}", id, escaped, seq);
}

void handle_present_shot_seq(int id, const char *line)
{
    (void)line;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%u,\"wrote\":%d}", id, present_shot_seq(), present_shot_ok());
}
