/* iso_reader_c.h: the disc image as the CD-ROM controller reaches it.
** A handle is one heap-allocated PS1::ISOReader, owned by the caller from
** iso_open to iso_close; there is no hidden global reader. Both sector reads
** pass what they deliver through the mod runtime's disc-sector patch hook.
** Results: 1 success, 0 failure; nothing prints. Emulation thread only.
*/
#ifndef KORVANE_DEVICES_ISO_READER_C_H
#define KORVANE_DEVICES_ISO_READER_C_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Null when the path is null or the image does not mount. */
void *iso_open(const char *path);
void iso_close(void *handle);                          /* null is harmless */

int iso_read_sector(void *handle, int lba, void *buffer);   /* 2,048 bytes */
int iso_read_raw_sector(void *handle, int lba, void *buffer, int buffer_bytes);
int iso_read_subq(void *handle, int lba, void *buffer, int buffer_bytes, int *synthesized);

/* Where a raw sector's 2,048 user bytes start: 16 for a Mode 1 sector (sync
** pattern, mode byte 1), else 24 (Mode 2 Form 1, after the subheader). Reads
** only the first 16 bytes. */
int iso_raw_user_data_offset(const void *raw_sector);

int iso_sector_count(void *handle);
int iso_track_count(void *handle);                     /* 1 for a null handle */
uint32_t iso_track_start_lba(void *handle, int track);
uint32_t iso_track_pregap_lba(void *handle, int track);
int iso_track_is_audio(void *handle, int track);

#ifdef __cplusplus
}
#endif

#endif
