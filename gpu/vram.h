/* vram.h: the console's 1 MiB video memory and its dirty-row record.
** Pixel (x, y) is vram[y * 1024 + x]; BGR555 with the mask bit in bit 15.
** The dirty record says which of the 512 lines were written since it was
** last cleared, so a consumer keeping a VRAM mirror copies only those.
*/
#ifndef KORVANE_GPU_VRAM_H
#define KORVANE_GPU_VRAM_H

#include <stdint.h>

#define VRAM_WIDTH 1024
#define VRAM_HEIGHT 512
#define VRAM_PIXELS (VRAM_WIDTH * VRAM_HEIGHT)
#define VRAM_BYTES (VRAM_PIXELS * 2)

#ifdef __cplusplus
extern "C" {
#endif

extern uint16_t vram[VRAM_PIXELS];
extern int32_t g_psx_vram_dirty_tracking; /* 1 while tracking; writers test it first */

void gpu_vram_dirty_set_tracking(int on);
int gpu_vram_dirty_tracking(void);
/* Sets line y's bit without testing the tracking switch (y taken modulo 512). */
void gpu_vram_dirty_mark_row_impl(int y);
void gpu_vram_dirty_mark_rows(int first, int count);
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h);
void gpu_vram_dirty_mark_all(void);
void gpu_vram_dirty_clear(void);
int gpu_vram_dirty_any(void);
int gpu_vram_dirty_row_count(void);
/* The eight mask words; bit (y & 63) of word (y >> 6) is line y. */
const uint64_t *gpu_vram_dirty_mask(void);
int gpu_vram_dirty_verify_enabled(void);
/* Back to the start-up record: tracking off, every line dirty, the verify
** switch unread. VRAM itself is left alone. */
void gpu_vram_dirty_reset(void);

#ifdef __cplusplus
}
#endif

#endif
