/* cdrom.h: the CD-ROM controller as the rest of the console sees it. */
#ifndef KORVANE_DEVICES_CDROM_H
#define KORVANE_DEVICES_CDROM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t cdrom_cycles_to_irq(uint32_t irq_mask);
void cdrom_advance(uint32_t n);
void cdrom_notify_game_started(void);

uint32_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif
