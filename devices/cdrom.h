/* cdrom.h: the CD-ROM controller as the rest of the console sees it.
** The memory bus forwards the four byte ports 0x1F801800..0x1F801803 to
** cdrom_read and cdrom_write; the device scheduler asks cdrom_cycles_to_irq
** and calls cdrom_advance; DMA channel 3 uses cdrom_dma_hooks.h.
** Emulation thread only; nothing here locks.
*/
#ifndef KORVANE_DEVICES_CDROM_H
#define KORVANE_DEVICES_CDROM_H

#include <stdint.h>

#include "devices/cdrom_dma_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Resets the controller; a non-null path closes the open disc and mounts
** that image (a failed mount leaves no disc). */
void cdrom_init(const char *disc_path);
/* Closes the disc and returns every value, the configured ones included,
** to its power-on state. Safe to call twice. */
void cdrom_shutdown(void);
int cdrom_has_disc(void);                  /* a disc is mounted and the lid closed */

uint32_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint32_t value);

/* Cycles to the next event, 0xFFFFFFFF for none or when mask bit 2 is clear. */
uint32_t cdrom_cycles_to_irq(uint32_t irq_mask);
/* Runs what fell due in the n cycles just added to psx_cycle_count. */
void cdrom_advance(uint32_t n);
/* 1 while the drive's clock has nothing to do: cdrom_advance then changes
** nothing and cdrom_cycles_to_irq answers none, however far time goes. */
int cdrom_clock_is_idle(void);
void cdrom_tick(void);

/* The disc's region from disc identity ("NTSC-U", "PAL", "NTSC-J"), which
** GetID answers as the licence string "SCEA", "SCEE" or "SCEI"; any other
** text, or null, is unknown and answers "SCEA". */
void cdrom_set_disc_region(const char *region);

/* ---- speed modes ---- */
void cdrom_set_game_speed(int32_t divisor);
void cdrom_notify_game_started(void);
void cdrom_set_speed(int32_t divisor);
void cdrom_set_instant_rate(int32_t sectors_per_frame);
int32_t cdrom_get_instant_rate(void);
void cdrom_register_warm_route(int32_t arm_lba, const int32_t *lbas, int32_t count,
                               int32_t sectors_per_frame);
void cdrom_warm_route_set_enabled(int enabled);

/* ---- state queries ---- */
uint32_t cdrom_xa_stream_active(void);
int cdrom_fmv_stream_pending(void);
int cdrom_data_read_active(void);
int cdrom_load_in_progress(void);
int32_t cdrom_get_delivered_lba(void);

/* Debug action: the disc is taken out and the lid closes two seconds later. */
void debug_force_cd_reinsert(void);

#ifdef __cplusplus
}
#endif

#endif
