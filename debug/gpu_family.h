/* gpu_family.h: what the GPU, presentation and widescreen command files of
** the debug server share: the picture writers that both the screenshot and
** the wide-surface commands end with, and the hex text of VRAM words.
**
** Listings in these files send each record as a reply piece of its own
** (the reply grows as needed and is refused whole past its cap), so a
** listing holds every record asked for, never a cut one. */
#ifndef KORVANE_DEBUG_GPU_FAMILY_H
#define KORVANE_DEBUG_GPU_FAMILY_H

#include <stdint.h>

#define GPU_FAMILY_PATH_CAPACITY 512 /* a "path" key: at most 511 characters */
#define GPU_FAMILY_PEEK_MAX 128

/* The "path" key as a name in the debug folder, default_name when absent:
** 1 with the resolved path in out (DEBUG_OUTPUT_PATH_BYTES), else 0 with
** the refusal answered. */
int gpu_family_picture_path(int id, const char *line, const char *default_name, char *out);

/* Writes tightly packed RGB as a PNG at a resolved path: 1, or 0 after
** answering the error (no file is left). */
int gpu_family_write_rgb_png(int id, const char *path, const uint8_t *rgb, int width, int height);
/* The same for 32-bit pixels (R bits 16..23, G 8..15, B 0..7). */
int gpu_family_write_xrgb_png(int id, const char *path, const uint32_t *pixels, int width, int height);
/* The usual answer of a picture command: {"path","width","height"} with the
** path escaped, and `more` (members each led by a comma, or null) after. */
void gpu_family_send_picture(int id, const char *path, int width, int height, const char *more);

/* A look at a VRAM rectangle: the "x", "y" (default 0), "w" (default 8) and
** "h" (default 1) keys, w and h clamped to 1..128, and room for the words
** and their hex text. */
typedef struct GpuFamilyPeek {
    int x, y, w, h;
    uint16_t *words; /* w x h, rows of w */
    char *hex;       /* 4 w h + 1 */
} GpuFamilyPeek;
/* 1 with the keys read and the room had, else 0 after "alloc failed". */
int gpu_family_peek_begin(int id, const char *line, GpuFamilyPeek *peek);
/* Fills peek->hex from peek->words. */
void gpu_family_peek_hex(GpuFamilyPeek *peek);
void gpu_family_peek_end(GpuFamilyPeek *peek);

#endif
