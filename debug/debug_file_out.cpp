/* debug_file_out.cpp: the debug commands' checked file writes.
** Owns: the error texts of a failed open, encode or write.
** Leaves to others: where the file may be (debug_output_path), the PNG
** encoding (frontend/png_writer), the temporary-and-rename (core/safe_file).
*/
#include "debug/debug_file_out.h"

#include <stdio.h>
#include <stdlib.h>

#include "debug/debug_json.h"
#include "frontend/png_writer.h"

// Pixels pass down through the helpers: the 32-bit form packs them to RGB, the RGB form encodes
// them as PNG, and the commit step finishes the file. The caller begins the writer first; either
// picture call then ends it by commit or abort, so no separate commit follows.
int debug_file_begin(int id, SafeFileWriter *w, const char *path)
{
    if (safe_file_begin(w, path, 0) != 0) {
        debug_reply_error(id, "cannot open file");
        return 0;
    }
    return 1;
}

int debug_file_commit(int id, SafeFileWriter *w)
{
    const int err = safe_file_commit(w);
    if (err != 0) {
        char message[256];
        snprintf(message, sizeof message, "cannot write file: %s", safe_file_error_text(err));
        debug_reply_error(id, message);
        return 0;
    }
    return 1;
}

int debug_file_write_png(int id, SafeFileWriter *w, const uint8_t *rgb, unsigned width, unsigned height)
{
    size_t n = 0;
    uint8_t *png = png_encode_rgb(rgb, width, height, &n);
    if (!png) {
        // The commit is not reached on this path, so the begun writer is closed here.
        safe_file_abort(w);
        debug_reply_error(id, "png encode failed");
        return 0;
    }
    safe_file_write(w, png, n);
    free(png);
    return debug_file_commit(id, w);
}

int debug_file_write_xrgb_png(int id, SafeFileWriter *w, const uint32_t *pixels, unsigned width, unsigned height)
{
    const size_t count = (size_t)width * height;
    // An empty picture still asks for one byte, because malloc(0) may return null and would read
    // as a failed allocation.
    uint8_t *rgb = (uint8_t *)malloc(count ? count * 3 : 1);
    if (!rgb) {
        safe_file_abort(w);
        debug_reply_error(id, "alloc failed");
        return 0;
    }
    for (size_t i = 0; i < count; i++) {
        // The top byte is dropped: 0xFF123456 becomes 0x12, 0x34, 0x56.
        rgb[3 * i] = (uint8_t)(pixels[i] >> 16);
        rgb[3 * i + 1] = (uint8_t)(pixels[i] >> 8);
        rgb[3 * i + 2] = (uint8_t)pixels[i];
    }
    const int ok = debug_file_write_png(id, w, rgb, width, height);
    free(rgb);
    return ok;
}
