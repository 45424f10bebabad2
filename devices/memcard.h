/* memcard.h: the two memory-card images and their files.
** Each slot holds a raw 131,072-byte image (1,024 frames of 128 bytes, no
** header) mirrored in a file, by default card1.mcd and card2.mcd in the
** memory-card folder. Files are replaced whole and atomically, so a crash
** at any instant leaves either the old card or the new one.
*/
#ifndef KORVANE_DEVICES_MEMCARD_H
#define KORVANE_DEVICES_MEMCARD_H

#include <stdint.h>

#define MEMCARD_IMAGE_BYTES 131072u
#define MEMCARD_FRAME_BYTES 128u
#define MEMCARD_FRAME_COUNT 1024u
#define MEMCARD_BLOCK_COUNT 15
#define MEMCARD_PATH_MAX 511u /* longer card paths are refused, never cut */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MemcardSlotOptions {
    const char *card1; /* explicit path or null */
    int32_t enable1;
    const char *card2;
    int32_t enable2;
} MemcardSlotOptions;

typedef struct MemcardSummary {
    int32_t file_opened;
    int32_t formatted;   /* 131,072 bytes read and "MC" at the start */
    int32_t used_blocks;
    int32_t total_blocks; /* always 15 */
    uint8_t block_used[MEMCARD_BLOCK_COUNT];
    int64_t mtime_seconds; /* 0 when the file system gives none */
    int64_t bytes_read;
} MemcardSummary;

/* Binds both slots at start-up: a missing card file is created formatted;
** a file of the wrong size, or one that exists but cannot be read, leaves
** the slot absent and the file untouched. folder and options may be null. */
void memcard_init_slots(const char *folder, const MemcardSlotOptions *options);
void memcard_init(const char *folder);
/* Unbinds both slots without writing anything (tests). */
void memcard_shutdown(void);

int memcard_is_present(int slot);
int memcard_read_sector(int slot, int frame, uint8_t out[MEMCARD_FRAME_BYTES]);
int memcard_write_sector(int slot, int frame, const uint8_t in[MEMCARD_FRAME_BYTES]);
/* Writes a dirty bound image to its file. 0 when nothing is left to write;
** -1 when the write failed: the slot stays dirty, a message says why, and
** the next flush (the next frame written, or the exit flush) tries again. */
int memcard_flush(int slot);
int memcard_flush_all(void);

void memcard_format(uint8_t image[MEMCARD_IMAGE_BYTES]);
/* Writes a formatted card at path through the atomic writer: 0 when it is
** whole on disk, -1 on failure with errno saying why (whatever was at path
** stays). With
** create_only an existing file, even one appearing meanwhile, is left alone
** and the result is -2. */
int memcard_format_file(const char *path, int create_only);
int memcard_summary_path(const char *path, MemcardSummary *out);

int memcard_debug_info(int slot, const char **path_out, uint8_t first_bytes[2], int32_t *present_out,
                       int32_t *dirty_out);
int memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t length_bytes, uint8_t *out);
int memcard_export_raw(int slot, uint8_t out[MEMCARD_IMAGE_BYTES]);
/* Replaces a bound slot's image and its file; -1 (slot unchanged) when the
** slot is invalid or unbound, in is null, or the file could not be written. */
int memcard_import_raw(int slot, const uint8_t in[MEMCARD_IMAGE_BYTES]);
int memcard_rebind_dir(const char *folder);
int memcard_rebind_paths(const char *path1, const char *path2);
int memcard_rebind_path(int slot, const char *path);
int memcard_reload_bound(void);

#ifdef __cplusplus
}
#endif

#endif
