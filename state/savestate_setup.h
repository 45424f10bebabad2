/* savestate_setup.h: how start-up configures savestates and rewind and how
** shutdown releases them. */
#ifndef KORVANE_STATE_SAVESTATE_SETUP_H
#define KORVANE_STATE_SAVESTATE_SETUP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SAVESTATE_SLOT_COUNT 12

/* The disc token of slot file names; 0 = none (a single-disc game). */
void savestate_set_disc_scope(int disc_index);
/* The slot folder is root/bios_token; created, older slot files migrated. */
void savestate_configure(const char *root, uint32_t bios_checksum, uint32_t entry_pc, const char *bios_token,
                         uint32_t bundled_bios_wordsum);
/* 1 when a load of the slot (0..11) was queued for the next safe point. */
int savestate_request_load(int slot);

void psx_rewind_set_enabled(int enabled);
void psx_rewind_set_depth(int depth);
void psx_rewind_set_interval(int interval);
/* Allocates the ring and thumbnails when rewind is wanted. */
void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc);
/* Frees the ring and closes the overlay; safe when never configured. */
void psx_rewind_shutdown(void);

#ifdef __cplusplus
}
#endif

#endif
