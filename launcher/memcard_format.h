/* memcard_format.h: writes a new, empty, formatted PS1 memory-card file, so
** the launcher can give a slot a fresh card before the game starts. The
** layout is the memory-card device's own (devices/memcard.h). */
#ifndef KORVANE_LAUNCHER_MEMCARD_FORMAT_H
#define KORVANE_LAUNCHER_MEMCARD_FORMAT_H

#ifdef __cplusplus
extern "C" {
#endif

#define TELVARUI_MEMCARD_EXISTS (-2)

/* Writes a 131,072-byte formatted card at path. Returns 0 when the whole
** card is on disk; TELVARUI_MEMCARD_EXISTS, touching nothing, when overwrite
** is 0 and path names a file that is not empty (it may hold saves: the
** caller asks the player first); -1 on any other failure (no path, a missing
** folder, not a regular file, a failed write), with errno saying why and
** whatever was at path unchanged. The card goes to a temporary file in the same folder that is
** flushed and renamed over path, so a crash leaves the old file or the new
** card, never a mix. */
int telvarui_memcard_format_file(const char *path, int overwrite);

#ifdef __cplusplus
}
#endif

#endif
