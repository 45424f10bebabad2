/* savestate.h: the twelve savestate slots of a game, BIOS and disc, their
** thumbnails, and the requests the next safe point carries out.
**
** A slot is a container file (boot_state.h) named
** <dir>/state_<ENTRY>[_disc<n>]_slot<NN>.pst with a ".thumb" beside it:
** "PSTH", u32 128, u32 96, then 128 x 96 little-endian 0xAARRGGBB pixels.
** Nothing is saved or loaded where it is asked for: requests queue, and
** savestate_poll (safe_point_hooks.h) does the work with a complete CPU
** context. Emulation thread only.
** The calls start-up makes are in savestate_setup.h; this header adds the rest.
*/
#ifndef KORVANE_STATE_SAVESTATE_H
#define KORVANE_STATE_SAVESTATE_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "state/safe_point_hooks.h" /* savestate_poll */
#include "state/savestate_setup.h"  /* configure, disc scope, request_load */

#ifdef __cplusplus
extern "C" {
#endif

#define SAVESTATE_PATH_MAX_CHARS 511u
#define SAVESTATE_THUMB_MAGIC 0x48545350u /* the bytes "PSTH" */
#define SAVESTATE_THUMB_WIDTH 128
#define SAVESTATE_THUMB_HEIGHT 96
#define SAVESTATE_THUMB_PIXELS (SAVESTATE_THUMB_WIDTH * SAVESTATE_THUMB_HEIGHT)
#define SAVESTATE_THUMB_BYTES (12u + 4u * SAVESTATE_THUMB_PIXELS)
#define SAVESTATE_DEFER_LIMIT_MS 2000
#define SAVESTATE_SLOT_MAX_BYTES (8u * 1024u * 1024u)
#define SAVESTATE_BLOB_MAX_BYTES (64u * 1024u * 1024u)

/* ---- files ------------------------------------------------------------- */
/* 1 and the container's path; 0 when unconfigured, for a null buffer, no
** capacity, a slot outside 0..11, or a path that does not fit. */
int savestate_slot_path(int slot, char *buffer, size_t capacity);
/* 1 when the container is a regular file longer than 0 bytes. */
int savestate_slot_exists(int slot);
/* 1 and the modification time when the container exists; else 0 and 0. */
int savestate_slot_mtime(int slot, time_t *out_time);
/* Writes the slot's thumbnail from the current display; 1 when it is whole
** on disc. When it cannot be written, an older thumbnail is removed. */
int savestate_capture_thumb(int slot);
/* 128 x 96 only; 1 with the pixels when the file's header and pixels are whole. */
int savestate_read_thumb(int slot, uint32_t *pixels, int width, int height);
/* The whole container (1 byte .. 8 MiB) in a new buffer the caller frees. */
int savestate_read_slot(int slot, uint8_t **out_data, size_t *out_len);
/* 1 when the slot's header passes the check; reason receives "not_configured",
** "missing" or the check's reasons. */
int savestate_slot_compatible(int slot, char *reason, size_t capacity);
/* Replaces the slot's container with a ready one, atomically. */
int savestate_write_slot(int slot, const uint8_t *data, size_t len);

const char *savestate_dir(void);
const char *savestate_root_dir(void);
const char *savestate_bios_token(void);
uint32_t savestate_openbios_wordsum(void);
void savestate_get_integrity(uint32_t *out_checksum, uint32_t *out_entry_pc);
uint32_t savestate_last_save_pc(void);
/* Each returns its one-shot flag and clears it. */
int savestate_take_load_completed(void);
int savestate_take_load_failed(void);
int savestate_take_save_failed(void);

/* ---- requests ---------------------------------------------------------- */
int savestate_request_save(int slot);
/* The session's variants: no netplay refusal. */
int savestate_request_save_protocol(int slot);
int savestate_request_load_protocol(int slot);
/* Copies a container (1 byte .. 64 MiB) and queues its load as slot 0. */
int savestate_request_load_blob_protocol(const uint8_t *data, size_t len);
/* 1 while a save or a load is queued. */
int savestate_pending(void);
/* "generation":..,"pending":..,"last_ok":..,"last_op":"save|load","last_slot":.. */
void savestate_status_json(char *buffer, size_t capacity);

/* Back to the start: unconfigured, nothing queued, status cleared, disc
** token none, any queued container freed. */
void savestate_reset(void);

#ifdef __cplusplus
}
#endif

#endif
