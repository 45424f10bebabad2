/* debug_file_out.h: a debug command's file, written to a path that is
** already confined to the debug folder (debug/debug_output_path.h) through
** the atomic writer: the file appears only once it is whole, so a failed
** write leaves nothing behind and the client is told why.
** Each call answers the failure envelope for request `id` itself and
** returns 0; after a failure the writer is closed and needs no abort. */
#ifndef KORVANE_DEBUG_DEBUG_FILE_OUT_H
#define KORVANE_DEBUG_DEBUG_FILE_OUT_H

#include <stddef.h>
#include <stdint.h>

#include "core/safe_file.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the file: 1, or 0 after "cannot open file". */
int debug_file_begin(int id, SafeFileWriter *w, const char *path);
/* Makes the written bytes the file: 1, or 0 after "cannot write file: <reason>". */
int debug_file_commit(int id, SafeFileWriter *w);
/* Encodes a tightly packed RGB picture as PNG, writes and commits it: 1, or
** 0 after "png encode failed" or the commit's error. */
int debug_file_write_png(int id, SafeFileWriter *w, const uint8_t *rgb, unsigned width, unsigned height);
/* The same for 32-bit pixels with R in bits 16..23, G in 8..15, B in 0..7
** ("alloc failed" when the RGB copy cannot be had). */
int debug_file_write_xrgb_png(int id, SafeFileWriter *w, const uint32_t *pixels, unsigned width, unsigned height);

#ifdef __cplusplus
}
#endif

#endif
