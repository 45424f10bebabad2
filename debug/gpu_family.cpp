/* gpu_family.cpp: the picture writers and VRAM hex text the GPU,
** presentation and widescreen commands share (see gpu_family.h). */
#include "debug/gpu_family.h"

#include <stdlib.h>

#include "core/safe_file.h"
#include "debug/debug_file_out.h"
#include "debug/debug_json.h"
#include "debug/debug_output_path.h"
#include "debug/debug_server.h"

int gpu_family_picture_path(int id, const char *line, const char *default_name, char *out)
{
    return debug_output_path_from_request(id, line, "path", default_name, GPU_FAMILY_PATH_CAPACITY, out);
}

void gpu_family_send_picture(int id, const char *path, int width, int height, const char *more)
{
    // The path goes inside a JSON string, so a backslash or quote in it would break the reply
    // unless escaped.
    char escaped[JSON_ESCAPE_BYTES];
    json_escape_string(path, escaped);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d%s}", id, escaped, width,
                          height, more ? more : "");
}

int gpu_family_write_rgb_png(int id, const char *path, const uint8_t *rgb, int width, int height)
{
    SafeFileWriter w;
    // The order matters: the && runs the PNG step only once the writer has been opened. Both steps
    // receive the id to answer their own errors, so a caller that gets 0 must not reply again.
    return debug_file_begin(id, &w, path) && debug_file_write_png(id, &w, rgb, (unsigned)width, (unsigned)height);
}

int gpu_family_write_xrgb_png(int id, const char *path, const uint32_t *pixels, int width, int height)
{
    SafeFileWriter w;
    return debug_file_begin(id, &w, path) &&
           debug_file_write_xrgb_png(id, &w, pixels, (unsigned)width, (unsigned)height);
}

int gpu_family_peek_begin(int id, const char *line, GpuFamilyPeek *peek)
{
    peek->x = json_get_int(line, "x", 0);
    peek->y = json_get_int(line, "y", 0);
    peek->w = json_get_int_clamped(line, "w", 8, 1, GPU_FAMILY_PEEK_MAX);
    peek->h = json_get_int_clamped(line, "h", 1, 1, GPU_FAMILY_PEEK_MAX);
    // With both sides clamped to 1..128 there are 1 to 16384 words, and the hex text needs at most
    // 65537 bytes including its terminator.
    const size_t count = (size_t)peek->w * peek->h;
    peek->words = (uint16_t *)malloc(count * sizeof *peek->words);
    peek->hex = (char *)malloc(count * 4 + 1);
    if (!peek->words || !peek->hex) {
        // One allocation may have succeeded, so both pointers go through the common release, where
        // freeing a null pointer does nothing.
        gpu_family_peek_end(peek);
        debug_reply_error(id, "alloc failed");
        return 0;
    }
    return 1;
}

void gpu_family_peek_hex(GpuFamilyPeek *peek)
{
    static const char hex[] = "0123456789abcdef";
    const int count = peek->w * peek->h;
    // Each word becomes four digits, highest first, whatever the host's byte order: 0x7C1F is
    // written as "7c1f".
    for (int i = 0; i < count; i++) {
        const uint16_t v = peek->words[i];
        peek->hex[4 * i] = hex[(v >> 12) & 15];
        peek->hex[4 * i + 1] = hex[(v >> 8) & 15];
        peek->hex[4 * i + 2] = hex[(v >> 4) & 15];
        peek->hex[4 * i + 3] = hex[v & 15];
    }
    peek->hex[4 * count] = '\0';
}

void gpu_family_peek_end(GpuFamilyPeek *peek)
{
    free(peek->words);
    free(peek->hex);
    // Clearing the pointers makes a second call harmless.
    peek->words = NULL;
    peek->hex = NULL;
}
