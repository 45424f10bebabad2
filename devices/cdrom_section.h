/* cdrom_section.h: the CD-ROM controller's savestate section and the boost
** that shortens its waits after a state load.
** The section is a flat 4,935-byte little-endian record with no header; its
** length is its version. Emulation thread only.
*/
#ifndef KORVANE_DEVICES_CDROM_SECTION_H
#define KORVANE_DEVICES_CDROM_SECTION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CDROM_SECTION_BYTES 4935u
#define CDROM_BOOST_VBLANKS 180
#define CDROM_BOOST_DELAY_CAP 4096

uint32_t cdrom_snapshot_bytes(void);
/* dst holds at least cdrom_snapshot_bytes() bytes; null writes nothing. */
void cdrom_snapshot_write(uint8_t *dst);
/* 1 when the section would load (the reader's whole validation), nothing changed. */
int cdrom_snapshot_check(const uint8_t *src, uint32_t length);
/* 1 when restored; 0 (and nothing changed) for a null or empty buffer, a
** length other than the section size, or a field out of its range. Never
** fails after cdrom_snapshot_check accepted the bytes. */
int cdrom_snapshot_read(const uint8_t *src, uint32_t length);

/* After a state load: every outstanding wait becomes at most 4,096 cycles,
** and stays so for the next 180 host frames. */
int cdrom_accelerate_after_savestate(void);
void cdrom_savestate_boost_vblank(void);
int cdrom_savestate_cd_wait_active(void);
int cdrom_savestate_boost_vblanks_remaining(void);
void cdrom_resync_deadlines_after_restore(void);

#ifdef __cplusplus
}
#endif

#endif
