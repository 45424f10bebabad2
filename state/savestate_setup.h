/* savestate_setup.h: how start-up configures savestates and rewind, queues
** PSX_LOAD_SLOT, and how shutdown releases them. */
#ifndef KORVANE_STATE_SAVESTATE_SETUP_H
#define KORVANE_STATE_SAVESTATE_SETUP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SAVESTATE_SLOT_COUNT 12

/* The disc token of slot file names ("_disc<n>"); 0 or less = none. */
void savestate_set_disc_scope(int disc);
/* The slot folder is root/bios_token, created, with older slot files of the
** root moved into their BIOS's folder once. */
void savestate_configure(const char *root, uint32_t bios_checksum, uint32_t entry_pc, const char *bios_token,
                         uint32_t openbios_wordsum);
/* 1 when a load of the slot (0..11) was queued for the next safe point. */
int savestate_request_load(int slot);

/* Settings-file preferences; the environment overrides them. */
void psx_rewind_set_enabled(int on);
void psx_rewind_set_depth(int depth);
void psx_rewind_set_interval(int interval);
/* Allocates the ring and thumbnails when rewind is on. */
void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc);
/* Frees the ring and thumbnails and clears every rewind state; safe when
** never configured. */
void psx_rewind_shutdown(void);

#ifdef __cplusplus
}
#endif

#endif
