/* png_writer.h: the program's own PNG writer (RGB, stored deflate blocks). */
#ifndef KORVANE_FRONTEND_PNG_WRITER_H
#define KORVANE_FRONTEND_PNG_WRITER_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The whole PNG of a tightly packed RGB image (pitch width * 3) in one
** malloc'd buffer (free() it) with its length in *length_bytes; null when
** memory runs out or the image is too large for one chunk. */
uint8_t *png_encode_rgb(const uint8_t *rgb, unsigned width, unsigned height, size_t *length_bytes);

/* Writes a PNG of a tightly packed RGB image (pitch width * 3) to an open
** file and flushes it. 1 on success; 0 when memory runs out (nothing is
** written) or any write or the flush fails (the file then holds a partial
** image). */
int png_write_rgb(FILE *f, const uint8_t *rgb, unsigned width, unsigned height);

#ifdef __cplusplus
}
#endif

#endif
