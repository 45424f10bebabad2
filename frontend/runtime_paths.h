/* runtime_paths.h: where the host finds its runtime files. The executable
** directory, upward searches through its ancestors, the one-line bios.cfg and
** disc.cfg caches kept beside the program, and command-line path values that
** the shell split at their spaces. Failures give an empty path and no message.
*/
#ifndef KORVANE_FRONTEND_RUNTIME_PATHS_H
#define KORVANE_FRONTEND_RUNTIME_PATHS_H

#include <filesystem>
#include <string>

/* Which hits an upward search may use. Owned: the found entry and its folder
** belong to this user or root and are not writable by group or others, so a
** file planted in a shared folder such as /tmp is never picked up. Any: every
** hit (BIOS images, which must match a registered CRC-32 anyway). */
enum class UpwardTrust { Owned, Any };

/* The parent of $APPIMAGE when set, else of argv0 made absolute; ".". */
std::filesystem::path exe_dir_from_argv(const char *argv0);

/* The first directory from start (or its folder, when start is not a
** directory) upward, root last, under which `relative` exists; empty when
** none does. */
std::filesystem::path find_upward(const std::filesystem::path &start, const std::filesystem::path &relative,
                                  UpwardTrust trust = UpwardTrust::Owned);

/* The entry and the folder that holds it are owned by this user or root and
** writable by neither group nor others (links followed). */
bool path_is_owned_and_private(const std::filesystem::path &path);

/* A status query that never throws: something is there. */
bool path_exists(const std::filesystem::path &path);

std::filesystem::path sidecar_cfg_path(const char *argv0, const char *name);

/* name as written, then beside the executable, then under an ancestor of the
** executable directory; an absolute path of an existing entry, or empty. */
std::filesystem::path resolve_existing_runtime_path(const char *name, const char *argv0);

/* First line of the sidecar, trailing CR and LF removed; empty when missing,
** not a regular file (a FIFO is never waited on) or unreadable. */
std::filesystem::path read_cached_path(const char *argv0, const char *name);
/* The sidecar replaced whole by the path and "\n"; an unwritable file is
** skipped silently. */
void write_cached_path(const char *argv0, const char *name, const std::filesystem::path &path);

/* The value of the path option at argv[index] (a value must follow): the
** longest run of following arguments that, joined by single spaces, names an
** existing entry, stopping before an argument that begins with "--"; else
** argv[index + 1] alone. index moves to the value's last argument. The text
** stays valid for the rest of the process. */
const char *join_path_argument(char **argv, int argc, int &index);

#endif
