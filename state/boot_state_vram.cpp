/* boot_state_vram.cpp: the container's VRAM section (8) and its mirror.
** Owns: the 1 MiB mirror a raw save keeps while VRAM dirty tracking is on,
** so a snapshot copies only the rows drawn since the last one, and the two
** statistics of the last raw save. Leaves to others: the dirty-row mask
** (gpu/vram.h) and the renderer transfers (gpu/render_backend.h).
**
** Tracking stays off unless something switches it on; every save then reads
** the whole of VRAM through the renderer and the mirror is never used.
*/
#include "state/boot_state_internal.h"

#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "gpu/vram.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static uint16_t s_vram_mirror[BS_VRAM_WIDTH * BS_VRAM_HEIGHT];
static int s_vram_mirror_valid;
static uint32_t s_last_vram_dirty_rows = BS_VRAM_HEIGHT;
static int s_last_vram_incremental;

double boot_state_now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

static void note_full_copy(void)
{
    s_last_vram_dirty_rows = BS_VRAM_HEIGHT;
    s_last_vram_incremental = 0;
}

/* With a verify switch set: the renderer's VRAM is the truth; a mirror that
** differs from it is replaced and the save counts as a full copy. */
static void verify_mirror(void)
{
    uint16_t *readback = (uint16_t *)malloc(BS_VRAM_BYTES);
    if (!readback)
        return;
    gr_vram_transfer_out(0, 0, BS_VRAM_WIDTH, BS_VRAM_HEIGHT, readback);
    if (memcmp(readback, s_vram_mirror, BS_VRAM_BYTES) != 0) {
        fprintf(stderr, "korvane: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d — forcing full mirror\n",
                s_last_vram_dirty_rows, s_last_vram_incremental);
        memcpy(s_vram_mirror, readback, BS_VRAM_BYTES);
        note_full_copy();
    }
    free(readback);
}

static void refresh_mirror(void)
{
    const uint16_t *cpu_vram = gpu_get_vram();
    if (!cpu_vram) {
        gr_vram_transfer_out(0, 0, BS_VRAM_WIDTH, BS_VRAM_HEIGHT, s_vram_mirror);
        s_vram_mirror_valid = 1;
        note_full_copy();
    } else {
        int dirty_rows = gpu_vram_dirty_row_count();
        if (s_vram_mirror_valid && dirty_rows < BS_VRAM_HEIGHT) {
            const uint64_t *mask = gpu_vram_dirty_mask();
            for (int y = 0; y < BS_VRAM_HEIGHT; y++)
                if (mask[y / 64] >> (y % 64) & 1u)
                    memcpy(s_vram_mirror + y * BS_VRAM_WIDTH, cpu_vram + y * BS_VRAM_WIDTH, BS_ROW_BYTES);
            s_last_vram_dirty_rows = (uint32_t)dirty_rows;
            s_last_vram_incremental = 1;
        } else {
            memcpy(s_vram_mirror, cpu_vram, BS_VRAM_BYTES);
            s_vram_mirror_valid = 1;
            note_full_copy();
        }
        if (gpu_vram_dirty_verify_enabled())
            verify_mirror();
    }
    gpu_vram_dirty_clear();
}

int boot_state_write_vram(bs_sink *sink)
{
    if (sink->raw && gpu_vram_dirty_tracking()) {
        refresh_mirror();
        return boot_state_write_section(sink, BS_ID_VRAM, s_vram_mirror, BS_VRAM_BYTES);
    }
    uint16_t *pixels = (uint16_t *)malloc(BS_VRAM_BYTES);
    if (!pixels)
        return 0;
    gr_vram_transfer_out(0, 0, BS_VRAM_WIDTH, BS_VRAM_HEIGHT, pixels);
    note_full_copy();
    int ok = boot_state_write_section(sink, BS_ID_VRAM, pixels, BS_VRAM_BYTES);
    free(pixels);
    return ok;
}

void boot_state_apply_vram(const uint8_t *payload)
{
    /* The payload may sit anywhere in a container: copy it to aligned
    ** pixels once, then hand those to the renderer. */
    memcpy(s_vram_mirror, payload, BS_VRAM_BYTES);
    gr_vram_transfer_in(0, 0, BS_VRAM_WIDTH, BS_VRAM_HEIGHT, s_vram_mirror);
    if (gpu_vram_dirty_tracking()) {
        s_vram_mirror_valid = 1;
        gpu_vram_dirty_clear();
    } else {
        s_vram_mirror_valid = 0;
    }
}

uint32_t boot_state_last_vram_dirty_rows(void)
{
    return s_last_vram_dirty_rows;
}

int boot_state_last_vram_incremental(void)
{
    return s_last_vram_incremental;
}

void boot_state_vram_mirror_reset(void)
{
    s_vram_mirror_valid = 0;
    note_full_copy();
}
