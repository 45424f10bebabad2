/* savestate_thumb.cpp: slot thumbnails and the display sampling behind them
** (rewind samples the same way).
** A thumbnail is 128 x 96 nearest-neighbour samples of the displayed area,
** written whole beside its slot or not at all. When it cannot be written
** the older one is removed, so the menu shows "NEW" rather than a picture
** of a state the slot no longer holds.
*/
#include "state/savestate_internal.h"

#include "core/safe_file.h"
#include "gpu/gpu.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* Kept off the stack: a save can run on a guest fiber's small stack. */
static uint32_t s_pixels[SAVESTATE_THUMB_PIXELS];
static uint8_t s_file[SAVESTATE_THUMB_BYTES];

static void put_u32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static uint32_t get_u32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void savestate_sample_display(uint32_t *pixels, uint32_t disabled_argb)
{
    GpuDisplayInfo info;
    memset(&info, 0, sizeof info);
    gpu_get_display_info(&info);
    if (info.disabled) {
        for (int i = 0; i < SAVESTATE_THUMB_PIXELS; i++)
            pixels[i] = disabled_argb;
        return;
    }
    const int width = info.width ? info.width : 320;
    const int height = info.height ? info.height : 240;
    for (int y = 0; y < SAVESTATE_THUMB_HEIGHT; y++) {
        const int sy = y * height / SAVESTATE_THUMB_HEIGHT;
        uint32_t *row = pixels + y * SAVESTATE_THUMB_WIDTH;
        for (int x = 0; x < SAVESTATE_THUMB_WIDTH; x++)
            row[x] = gpu_display_pixel_argb(&info, (x * width) >> 7, sy) | 0xFF000000u;
    }
}

int savestate_capture_thumb(int slot)
{
    char path[SAVESTATE_PATH_MAX_CHARS + 64];
    if (!savestate_thumb_path(slot, path, sizeof path))
        return 0;
    savestate_sample_display(s_pixels, 0xFF000000u);
    put_u32(s_file, SAVESTATE_THUMB_MAGIC);
    put_u32(s_file + 4, SAVESTATE_THUMB_WIDTH);
    put_u32(s_file + 8, SAVESTATE_THUMB_HEIGHT);
    for (int i = 0; i < SAVESTATE_THUMB_PIXELS; i++)
        put_u32(s_file + 12 + 4 * i, s_pixels[i]);
    if (safe_file_write_atomic(path, s_file, sizeof s_file, 0) == 0)
        return 1;
    unlink(path);
    return 0;
}

int savestate_read_thumb(int slot, uint32_t *pixels, int width, int height)
{
    char path[SAVESTATE_PATH_MAX_CHARS + 64];
    if (!pixels || width != SAVESTATE_THUMB_WIDTH || height != SAVESTATE_THUMB_HEIGHT ||
        !savestate_thumb_path(slot, path, sizeof path))
        return 0;
    int fd = safe_file_open_read(path, SAFE_FILE_NO_CAP, 0, NULL, NULL, 0);
    if (fd < 0)
        return 0;
    int whole = safe_file_read_exact(fd, s_file, sizeof s_file, 0);
    close(fd);
    if (!whole || get_u32(s_file) != SAVESTATE_THUMB_MAGIC || get_u32(s_file + 4) != SAVESTATE_THUMB_WIDTH ||
        get_u32(s_file + 8) != SAVESTATE_THUMB_HEIGHT)
        return 0;
    for (int i = 0; i < SAVESTATE_THUMB_PIXELS; i++)
        pixels[i] = get_u32(s_file + 12 + 4 * i);
    return 1;
}
