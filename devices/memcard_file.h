/* memcard_file.h: whole-file writes of card images that never leave a torn
** file, and the folder creation the slot binding needs. Inside devices/. */
#ifndef KORVANE_DEVICES_MEMCARD_FILE_H
#define KORVANE_DEVICES_MEMCARD_FILE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the bytes to a temporary file beside path, fsyncs it, renames it
** over path and fsyncs the folder. With create_only the file must not exist
** yet: an existing file (even one that appears meanwhile) is never replaced.
** Returns 0, or a positive errno value with the target left as it was and
** the temporary file removed. A symbolic link at path is followed. */
int memcard_file_write_atomic(const char *path, const uint8_t *bytes, size_t length_bytes, int create_only);

/* Removes temporary files a write to path left behind when the process
** was killed before its commit point. */
void memcard_file_remove_stale_temps(const char *path);

/* Creates the folder and its parents (mode 0755); failures are ignored. */
void memcard_file_ensure_dir(const char *folder);

#ifdef __cplusplus
}
#endif

#endif
