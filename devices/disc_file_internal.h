/* disc_file_internal.h: whether a path names a regular file, for the disc
** path resolution and the cue sheet's FILE entries. Opening and reading disc
** files goes through core/safe_file.h (regular files only, never blocking on
** a FIFO); this is the status test that chooses among candidates.
*/
#ifndef KORVANE_DEVICES_DISC_FILE_INTERNAL_H
#define KORVANE_DEVICES_DISC_FILE_INTERNAL_H

#include <filesystem>

namespace KorvaneV4 {

/* True when path names a regular file, symlinks followed; errors are false. */
bool disc_is_regular_file(const std::filesystem::path& path);

} // namespace KorvaneV4

#endif
