/* atomic_file.h: whole-file replacement that never leaves a half-written file,
** and whole-file reads of regular files only, for the C++ loaders. Both go
** through core/safe_file.h, the one safe open and the one atomic writer. */
#ifndef KORVANE_CONFIG_ATOMIC_FILE_H
#define KORVANE_CONFIG_ATOMIC_FILE_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace KorvaneV4 {

// Writes `content` to a temporary file in the target's folder, flushes and
// fsyncs it, then renames it over `file` and fsyncs the folder. A reader (or a
// crash at any instant) sees either the old file whole or the new one whole.
// On failure returns false with `error` set; the old file is untouched and the
// temporary file is removed. Symbolic links at `file` are followed to the end
// of their chain, so the final file is replaced and every link stays. The
// replacement keeps the old file's permission bits (and its owner where the
// process may set it); a new file gets 0666 less the umask. Temporary files of
// an earlier write of the same file that was killed are removed first.
bool atomic_write_file(const std::filesystem::path &file, std::string_view content,
                       std::string &error);

// Reads a whole file as bytes. Returns nothing when the file does not exist;
// `unreadable` is set (and nothing returned) when it exists but cannot be read
// or is larger than `max_bytes`, so callers can refuse to replace a file they
// could not see. Only a regular file is read: a FIFO or a device is refused
// without ever blocking on it. Each caller names the bound of its own file,
// far above any real one: a hostile file is then refused before it is read.
std::optional<std::string> read_whole_file(const std::filesystem::path &file, bool &unreadable, uint64_t max_bytes);

// The same, with the reason in `error` ("cannot read <path>: <reason>") when
// `unreadable` is set.
std::optional<std::string> read_whole_file(const std::filesystem::path &file, bool &unreadable,
                                           std::string &error, uint64_t max_bytes);

}  // namespace KorvaneV4

#endif
