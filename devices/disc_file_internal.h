/* disc_file_internal.h: opening the files of a disc image safely.
** Disc images and cue sheets come from downloads and old rips, so a path
** may name a FIFO (open would block forever) or a device (open has side
** effects). Every disc file is therefore opened only when it is a regular
** file, checked before the open and again on the open descriptor.
*/
#ifndef KORVANE_DEVICES_DISC_FILE_INTERNAL_H
#define KORVANE_DEVICES_DISC_FILE_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace KorvaneV4 {

/* True when path names a regular file, symlinks followed; errors are false. */
bool disc_is_regular_file(const std::filesystem::path& path);

/* Read-only, close-on-exec descriptor of a regular file, or -1. */
int disc_open_regular_file(const std::filesystem::path& path);

/* Size in bytes of an open descriptor, or -1. */
int64_t disc_file_size(int fd);

/* Reads exactly length_bytes at offset_bytes; false on error or end of file. */
bool disc_read_exact(int fd, void* out, std::size_t length_bytes, uint64_t offset_bytes);

void disc_close_file(int fd);

} // namespace KorvaneV4

#endif
