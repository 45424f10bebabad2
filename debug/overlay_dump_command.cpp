/* overlay_dump_command.cpp: overlay_dump, which writes each run of changed
** RAM pages at or above a start offset to a file of its own, named by the
** CRC-32 of its bytes, in a folder the client names inside the debug folder.
** Leaves to others: the page bitmap (dispatch/dirty_ram.h), where the folder
** and the files may be (debug_output_path.h), the writes (core/safe_file.h).
** A region is listed only once its file is written whole; the first folder
** or file that fails ends the command with an error naming it (the files
** written before it stay).
*/
#include <stdio.h>
#include <string.h>

#include "core/checksum.h"
#include "core/memory.h"
#include "core/safe_file.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_output_path.h"
#include "debug/debug_server.h"
#include "debug/reply_text.h"
#include "dispatch/dirty_ram.h"

#define PAGE_BYTES 4096u
#define DEFAULT_START_PAGE 152u /* RAM offset 0x98000 */
#define DIR_CAPACITY 512        /* "dir" holds at most 511 characters */
#define REPLY_BYTES 65536u
#define FILE_NAME_BYTES 16u

static int page_marked(uint32_t page)
{
    return (dirty_ram_get_bitmap_word(page >> 5) >> (page & 31u)) & 1u;
}

/* "dir", or "overlays" when the key is absent or empty; 0 after answering
** the refusal when it is longer than the key holds. */
static int read_dir(int id, const char *line, char dir[DIR_CAPACITY + 1])
{
    if (!json_get_str(line, "dir", dir, DIR_CAPACITY + 1) || !dir[0]) {
        strcpy(dir, "overlays");
        return 1;
    }
    if (strlen(dir) > DIR_CAPACITY - 1) {
        debug_reply_error(id, DEBUG_OUTPUT_PATH_RULE);
        return 0;
    }
    return 1;
}

/* Writes one region to <dir>/<name>; 1, or 0 after answering the error. */
static int write_region(int id, const char *dir, const char *name, const uint8_t *bytes, uint32_t size_bytes)
{
    char relative[DIR_CAPACITY + FILE_NAME_BYTES + 1];
    snprintf(relative, sizeof relative, "%s/%s", dir, name);
    char path[DEBUG_OUTPUT_PATH_BYTES], error[256];
    if (!debug_output_resolve(relative, path, sizeof path, error, sizeof error)) {
        debug_reply_error(id, error);
        return 0;
    }
    const int err = safe_file_write_atomic(path, bytes, size_bytes, 0);
    if (err) {
        char message[DIR_CAPACITY + FILE_NAME_BYTES + 128];
        snprintf(message, sizeof message, "%s: %s", relative, safe_file_error_text(err));
        debug_reply_error(id, message);
        return 0;
    }
    return 1;
}

void handle_overlay_dump(int id, const char *line)
{
    char lo_text[32];
    uint32_t start = DEFAULT_START_PAGE;
    if (json_get_str(line, "lo", lo_text, sizeof lo_text) && lo_text[0])
        start = (uint32_t)json_get_int(line, "lo", 0) / PAGE_BYTES;
    char dir[DIR_CAPACITY + 1];
    if (!read_dir(id, line, dir))
        return;
    char folder[DEBUG_OUTPUT_PATH_BYTES], error[256];
    if (!debug_output_resolve_folder(dir, folder, sizeof folder, error, sizeof error)) {
        debug_reply_error(id, error);
        return;
    }

    ReplyText t;
    if (!reply_text_begin(&t, REPLY_BYTES, id))
        return;
    reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"regions\":[", id);
    const uint8_t *ram = memory_get_ram_ptr();
    int listed = 0;
    for (uint32_t a = start; a < DIRTY_RAM_PAGES; a++) {
        if (!page_marked(a))
            continue;
        uint32_t b = a + 1;
        while (b < DIRTY_RAM_PAGES && page_marked(b))
            b++;
        const uint32_t size = (b - a) * PAGE_BYTES;
        const uint8_t *bytes = ram + a * PAGE_BYTES;
        const uint32_t crc = crc32_compute(bytes, size);
        char name[FILE_NAME_BYTES];
        snprintf(name, sizeof name, "%08X.bin", crc);
        if (!write_region(id, dir, name, bytes, size)) {
            reply_text_close(&t);
            return;
        }
        reply_text_appendf(&t, "%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%s\"}",
                           listed++ ? "," : "", a * PAGE_BYTES, size, crc, name);
        a = b;
    }
    reply_text_appendf(&t, "]}\n");
    reply_text_send(&t, id);
}
