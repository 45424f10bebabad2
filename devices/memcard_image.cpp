/* memcard_image.cpp: the two card slots, their images and their files.
** Owns: binding the slots to their files at start-up (creating a missing
** card formatted), lending frames to the card protocol, writing a dirty
** image back (after every frame the guest writes, and at exit), formatting,
** the launcher's summary of a card file and its import, export and rebind.
** Leaves to others: how a file is opened and replaced safely (core/safe_file), the
** card protocol (memcard_protocol.cpp).
**
** The player's saves come first:
**   (1) a card file is only ever created where none exists; one that exists
**       but cannot be opened or has the wrong size is left untouched;
**   (2) every write replaces the file whole and atomically;
**   (3) a failed write keeps the slot dirty, is reported once, and is tried
**       again by the next flush;
**   (4) a path that does not fit is refused, never cut to another name.
*/
#include "devices/memcard.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/safe_file.h"

typedef struct MemcardSlot {
    uint8_t image[MEMCARD_IMAGE_BYTES];
    char path[MEMCARD_PATH_MAX + 1]; /* empty: unbound */
    int32_t present;
    int32_t dirty;
    int32_t write_failed; /* keeps (3): the failure was reported */
} MemcardSlot;

static MemcardSlot s_cards[2];

/* Creates the folder and its parents (mode 0755); failures are ignored:
** the card write that follows reports them. */
static void ensure_dir(const char *folder)
{
    if (!folder || !folder[0])
        return;
    char p[MEMCARD_PATH_MAX + 1];
    size_t len = strlen(folder);
    if (len >= sizeof p)
        return;
    memcpy(p, folder, len + 1);
    while (len > 1 && (p[len - 1] == '/' || p[len - 1] == '\\'))
        p[--len] = '\0';
    for (size_t i = 1; i < len; i++) {
        if (p[i] == '/' || p[i] == '\\') {
            p[i] = '\0';
            mkdir(p, 0755);
            p[i] = '/';
        }
    }
    mkdir(p, 0755);
}

static int valid_slot(int slot)
{
    return slot == 0 || slot == 1;
}

static void clear_slot(MemcardSlot *c)
{
    memset(c, 0, sizeof *c);
}

/* Stores a path, refusing one that does not fit (4). */
static int set_path(int slot, const char *path)
{
    size_t len = strlen(path);
    if (len > MEMCARD_PATH_MAX) {
        fprintf(stderr, "memcard: card %d path is too long (%zu bytes, at most %u); the slot stays empty\n",
                slot + 1, len, MEMCARD_PATH_MAX);
        s_cards[slot].path[0] = '\0';
        return 0;
    }
    memcpy(s_cards[slot].path, path, len + 1);
    return 1;
}

/* ---- Formatting --------------------------------------------------------- */

static void seal_frame(uint8_t *frame)
{
    uint8_t x = 0;
    for (unsigned i = 0; i < MEMCARD_FRAME_BYTES - 1; i++)
        x ^= frame[i];
    frame[MEMCARD_FRAME_BYTES - 1] = x;
}

void memcard_format(uint8_t image[MEMCARD_IMAGE_BYTES])
{
    if (!image)
        return;
    memset(image, 0xFF, MEMCARD_IMAGE_BYTES);
    memset(image, 0, 64 * MEMCARD_FRAME_BYTES);
    uint8_t *header = image;
    header[0] = 'M';
    header[1] = 'C';
    seal_frame(header);
    for (int f = 1; f <= 15; f++) {
        uint8_t *dir = image + f * MEMCARD_FRAME_BYTES;
        dir[0] = 0xA0; /* free block */
        dir[8] = dir[9] = 0xFF;
        seal_frame(dir);
    }
    for (int f = 16; f <= 35; f++) {
        uint8_t *broken = image + f * MEMCARD_FRAME_BYTES;
        memset(broken, 0xFF, 4);
        broken[8] = broken[9] = 0xFF;
        /* byte 127 stays 0x00 */
    }
    memcpy(image + 63 * MEMCARD_FRAME_BYTES, header, MEMCARD_FRAME_BYTES);
}

/* ---- Binding and loading ------------------------------------------------ */

/* Reads a whole card file: 1 when it holds exactly one image, 0 when it has
** another size, -1 when it is missing (*missing set) or cannot be opened or
** read (`reason` says why). Only a regular file is opened, never blocking:
** a FIFO or a device named as a card is refused. */
static int read_image_file(const char *path, uint8_t *image, int64_t *bytes_read, int *missing, char *reason,
                           size_t reason_bytes)
{
    uint64_t size = 0;
    *missing = 0;
    int fd = safe_file_open_read(path, SAFE_FILE_NO_CAP, 0, &size, reason, reason_bytes);
    if (fd < 0) {
        *missing = fd == SAFE_FILE_ERR_MISSING;
        return -1;
    }
    if (bytes_read)
        *bytes_read = (int64_t)size;
    int ok = size == MEMCARD_IMAGE_BYTES && safe_file_read_exact(fd, image, MEMCARD_IMAGE_BYTES, 0);
    int err = errno;
    close(fd);
    if (size == MEMCARD_IMAGE_BYTES && !ok) {
        snprintf(reason, reason_bytes, "%s", err ? strerror(err) : "short read");
        return -1;
    }
    return ok;
}

static void load_bound_slot(int slot)
{
    MemcardSlot *c = &s_cards[slot];
    safe_file_remove_stale_temps(c->path);
    int64_t got = 0;
    int missing = 0;
    char reason[128] = "";
    int rc = read_image_file(c->path, c->image, &got, &missing, reason, sizeof reason);
    if (rc == 1) {
        c->present = 1;
        return;
    }
    if (rc == 0) {
        fprintf(stderr,
                "memcard: %s is not a memory card image (%lld bytes, expected %u); card %d stays empty and the file is "
                "left as it is\n",
                c->path, (long long)got, MEMCARD_IMAGE_BYTES, slot + 1);
        memset(c->image, 0, sizeof c->image);
        return;
    }
    memset(c->image, 0, sizeof c->image);
    if (!missing) {
        /* (1): a file we cannot see may still hold the player's saves. */
        fprintf(stderr, "memcard: cannot open %s (%s); card %d stays empty and the file is left as it is\n", c->path,
                reason, slot + 1);
        return;
    }
    memcard_format(c->image);
    int err = safe_file_write_atomic(c->path, c->image, MEMCARD_IMAGE_BYTES, SAFE_FILE_CREATE_ONLY);
    if (err) {
        fprintf(stderr, "memcard: cannot create %s (%s); card %d stays empty\n", c->path, strerror(err), slot + 1);
        memset(c->image, 0, sizeof c->image);
        return;
    }
    c->present = 1;
}

static void bind_slot(int slot, const char *folder, const char *explicit_path)
{
    if (explicit_path && explicit_path[0]) {
        if (!set_path(slot, explicit_path))
            return;
    } else if (folder) {
        char path[MEMCARD_PATH_MAX + 2];
        int w = snprintf(path, sizeof path, "%s/card%d.mcd", folder, slot + 1);
        if (w < 0 || (size_t)w > MEMCARD_PATH_MAX) {
            fprintf(stderr, "memcard: card %d path in folder %s is too long (at most %u bytes); the slot stays empty\n",
                    slot + 1, folder, MEMCARD_PATH_MAX);
            return;
        }
        set_path(slot, path);
    } else {
        return;
    }
    load_bound_slot(slot);
}

void memcard_init_slots(const char *folder, const MemcardSlotOptions *options)
{
    clear_slot(&s_cards[0]);
    clear_slot(&s_cards[1]);
    if (folder && folder[0])
        ensure_dir(folder);
    if (!options || options->enable1)
        bind_slot(0, folder, options ? options->card1 : NULL);
    if (!options || options->enable2)
        bind_slot(1, folder, options ? options->card2 : NULL);
}

void memcard_init(const char *folder)
{
    memcard_init_slots(folder, NULL);
}

void memcard_shutdown(void)
{
    clear_slot(&s_cards[0]);
    clear_slot(&s_cards[1]);
}

/* ---- Frames and flushing ------------------------------------------------ */

int memcard_is_present(int slot)
{
    return valid_slot(slot) ? s_cards[slot].present : 0;
}

static int frame_ok(int slot, int frame)
{
    return valid_slot(slot) && s_cards[slot].present && frame >= 0 && frame < (int)MEMCARD_FRAME_COUNT;
}

int memcard_read_sector(int slot, int frame, uint8_t out[MEMCARD_FRAME_BYTES])
{
    if (!frame_ok(slot, frame) || !out)
        return -1;
    memcpy(out, s_cards[slot].image + frame * MEMCARD_FRAME_BYTES, MEMCARD_FRAME_BYTES);
    return 0;
}

int memcard_write_sector(int slot, int frame, const uint8_t in[MEMCARD_FRAME_BYTES])
{
    if (!frame_ok(slot, frame) || !in)
        return -1;
    memcpy(s_cards[slot].image + frame * MEMCARD_FRAME_BYTES, in, MEMCARD_FRAME_BYTES);
    s_cards[slot].dirty = 1;
    return 0;
}

int memcard_flush(int slot)
{
    if (!valid_slot(slot))
        return -1;
    MemcardSlot *c = &s_cards[slot];
    if (!c->dirty || !c->path[0])
        return 0;
    int err = safe_file_write_atomic(c->path, c->image, MEMCARD_IMAGE_BYTES, 0);
    if (err) {
        if (!c->write_failed)
            fprintf(stderr,
                    "memcard: cannot save card %d to %s (%s); the card is kept in memory and written again at the "
                    "next save and at exit\n",
                    slot + 1, c->path, strerror(err));
        c->write_failed = 1;
        return -1;
    }
    c->dirty = 0;
    if (c->write_failed)
        fprintf(stderr, "memcard: card %d saved to %s\n", slot + 1, c->path);
    c->write_failed = 0;
    return 0;
}

int memcard_flush_all(void)
{
    int a = memcard_flush(0);
    int b = memcard_flush(1);
    return (a || b) ? -1 : 0;
}

int memcard_format_file(const char *path, int create_only)
{
    if (!path || !path[0])
        return -1;
    uint8_t *image = (uint8_t *)malloc(MEMCARD_IMAGE_BYTES);
    if (!image)
        return -1;
    memcard_format(image);
    const unsigned flags = create_only ? SAFE_FILE_CREATE_ONLY : 0u;
    int err = safe_file_write_atomic(path, image, MEMCARD_IMAGE_BYTES, flags);
    free(image);
    if (err == EEXIST && create_only)
        return -2;
    if (err)
        errno = err;
    return err ? -1 : 0;
}

/* ---- Launcher helpers --------------------------------------------------- */

int memcard_summary_path(const char *path, MemcardSummary *out)
{
    if (!out)
        return -1;
    memset(out, 0, sizeof *out);
    out->total_blocks = MEMCARD_BLOCK_COUNT;
    if (!path || !path[0])
        return 0;
    uint8_t *image = (uint8_t *)malloc(MEMCARD_IMAGE_BYTES);
    if (!image)
        return 0;
    int64_t got = 0;
    int missing = 0;
    char reason[128];
    int rc = read_image_file(path, image, &got, &missing, reason, sizeof reason);
    if (rc < 0) {
        free(image);
        return 0;
    }
    out->file_opened = 1;
    out->bytes_read = got > (int64_t)MEMCARD_IMAGE_BYTES ? (int64_t)MEMCARD_IMAGE_BYTES : got;
    if (rc == 1 && image[0] == 'M' && image[1] == 'C') {
        out->formatted = 1;
        for (int b = 0; b < MEMCARD_BLOCK_COUNT; b++) {
            uint8_t state = image[(b + 1) * MEMCARD_FRAME_BYTES];
            out->block_used[b] = (state & 0xF0) == 0x50;
            out->used_blocks += out->block_used[b];
        }
    }
    free(image);
    struct stat st;
    if (stat(path, &st) == 0)
        out->mtime_seconds = (int64_t)st.st_mtime;
    return 0;
}

int memcard_debug_info(int slot, const char **path_out, uint8_t first_bytes[2], int32_t *present_out,
                       int32_t *dirty_out)
{
    if (!valid_slot(slot))
        return -1;
    const MemcardSlot *c = &s_cards[slot];
    if (path_out)
        *path_out = c->path;
    if (first_bytes) {
        first_bytes[0] = c->image[0];
        first_bytes[1] = c->image[1];
    }
    if (present_out)
        *present_out = c->present;
    if (dirty_out)
        *dirty_out = c->dirty;
    return 0;
}

int memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t length_bytes, uint8_t *out)
{
    if (!valid_slot(slot) || !s_cards[slot].present || !out || length_bytes == 0 || offset >= MEMCARD_IMAGE_BYTES)
        return 0;
    uint32_t n = MEMCARD_IMAGE_BYTES - offset;
    if (n > length_bytes)
        n = length_bytes;
    memcpy(out, s_cards[slot].image + offset, n);
    return (int)n;
}

int memcard_export_raw(int slot, uint8_t out[MEMCARD_IMAGE_BYTES])
{
    if (!valid_slot(slot) || !s_cards[slot].present || !out)
        return -1;
    memcpy(out, s_cards[slot].image, MEMCARD_IMAGE_BYTES);
    return 0;
}

int memcard_import_raw(int slot, const uint8_t in[MEMCARD_IMAGE_BYTES])
{
    if (!valid_slot(slot) || !in || !s_cards[slot].path[0])
        return -1;
    MemcardSlot *c = &s_cards[slot];
    /* The file first: the slot changes only once the new card is on disk. */
    int err = safe_file_write_atomic(c->path, in, MEMCARD_IMAGE_BYTES, 0);
    if (err) {
        fprintf(stderr, "memcard: cannot import into card %d at %s (%s); the card is unchanged\n", slot + 1, c->path,
                strerror(err));
        return -1;
    }
    memcpy(c->image, in, MEMCARD_IMAGE_BYTES);
    c->present = 1;
    c->dirty = 0;
    c->write_failed = 0;
    return 0;
}

/* Moves a present card to a new file; never replaces an existing file (1). */
static int move_card(int slot, const char *new_path)
{
    MemcardSlot *c = &s_cards[slot];
    int err = safe_file_write_atomic(new_path, c->image, MEMCARD_IMAGE_BYTES, SAFE_FILE_CREATE_ONLY);
    if (err) {
        fprintf(stderr, "memcard: cannot move card %d to %s (%s); it stays at %s\n", slot + 1, new_path,
                strerror(err), c->path);
        return -1;
    }
    memcpy(c->path, new_path, strlen(new_path) + 1);
    c->dirty = 0;
    c->write_failed = 0;
    return 0;
}

int memcard_rebind_dir(const char *folder)
{
    if (!folder || !folder[0])
        return -1;
    ensure_dir(folder);
    int result = 0;
    for (int slot = 0; slot < 2; slot++) {
        MemcardSlot *c = &s_cards[slot];
        if (!c->present && !c->path[0])
            continue;
        char path[MEMCARD_PATH_MAX + 2];
        int w = snprintf(path, sizeof path, "%s/card%d.mcd", folder, slot + 1);
        if (w < 0 || (size_t)w > MEMCARD_PATH_MAX) {
            fprintf(stderr, "memcard: card %d path in folder %s is too long (at most %u bytes)\n", slot + 1, folder,
                    MEMCARD_PATH_MAX);
            result = -1;
            continue;
        }
        if (c->present) {
            if (move_card(slot, path) != 0)
                result = -1;
        } else {
            memcpy(c->path, path, (size_t)w + 1); /* nothing to move: an absent card has no data */
        }
    }
    return result;
}

int memcard_rebind_path(int slot, const char *path)
{
    if (!valid_slot(slot))
        return -1;
    MemcardSlot *c = &s_cards[slot];
    if (!path || !path[0]) {
        c->path[0] = '\0';
        c->present = 0;
        c->dirty = 0;
        return 0;
    }
    if (strlen(path) > MEMCARD_PATH_MAX) {
        fprintf(stderr, "memcard: card %d path is too long (%zu bytes, at most %u); the binding is unchanged\n",
                slot + 1, strlen(path), MEMCARD_PATH_MAX);
        return -1;
    }
    set_path(slot, path);
    const char *last = strrchr(path, '/');
    const char *last_bs = strrchr(path, '\\');
    if (last_bs && (!last || last_bs > last))
        last = last_bs;
    if (last && last != path) {
        char dir[MEMCARD_PATH_MAX + 1];
        memcpy(dir, path, (size_t)(last - path));
        dir[last - path] = '\0';
        ensure_dir(dir);
    }
    return 0;
}

int memcard_rebind_paths(const char *path1, const char *path2)
{
    int result = 0;
    if (path1 && path1[0] && memcard_rebind_path(0, path1) != 0)
        result = -1;
    if (path2 && path2[0] && memcard_rebind_path(1, path2) != 0)
        result = -1;
    return result;
}

int memcard_reload_bound(void)
{
    for (int slot = 0; slot < 2; slot++) {
        MemcardSlot *c = &s_cards[slot];
        c->present = 0;
        c->dirty = 0;
        c->write_failed = 0;
        if (!c->path[0])
            continue;
        int missing = 0;
        char reason[128];
        int rc = read_image_file(c->path, c->image, NULL, &missing, reason, sizeof reason);
        c->present = rc == 1;
    }
    return 0;
}
