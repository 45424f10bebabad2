/* safe_file.h: the one way a player or data file is opened and replaced.
** Reading: regular files only, never blocking on a FIFO or a device, with an
** optional size cap and a reason a player can act on. Writing: a temporary
** file in the target's folder, fsynced, then renamed over the target, so a
** reader or a crash sees the old file whole or the new one whole.
** Plain C calls, no allocation but the whole-file reader's buffer: card
** writes run on the emulation thread in the middle of a guest frame. */
#ifndef KORVANE_CORE_SAFE_FILE_H
#define KORVANE_CORE_SAFE_FILE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Negative results of safe_file_open_read and safe_file_read_all. */
#define SAFE_FILE_ERR_MISSING (-1)     /* no such file (or a folder on the way is missing) */
#define SAFE_FILE_ERR_NOT_REGULAR (-2) /* a folder, FIFO, device, socket, or a link refused by NO_FOLLOW */
#define SAFE_FILE_ERR_TOO_LARGE (-3)   /* larger than the caller's cap */
#define SAFE_FILE_ERR_IO (-4)          /* the open or a read failed; errno says why */
#define SAFE_FILE_ERR_ARG (-5)         /* no path, or no out-pointer where one is needed */

/* Flags of safe_file_open_read and safe_file_read_all. */
#define SAFE_FILE_NO_FOLLOW 1u /* refuse a symbolic link at the last component */

/* No cap: the caller reads positioned ranges and checks them itself. */
#define SAFE_FILE_NO_CAP UINT64_MAX

/* Opens `path` read-only. Returns a blocking, close-on-exec descriptor, or a
** SAFE_FILE_ERR_* value. A FIFO or device is never opened (checked before
** the open, which is non-blocking, and again on the descriptor); a file over
** `max_bytes` is refused before anything is read. `size_bytes` (may be
** NULL) receives the file's size. `reason` (may be NULL) receives a short
** text such as "not a regular file" or "larger than 65536 bytes (70000)". */
int safe_file_open_read(const char *path, uint64_t max_bytes, unsigned flags, uint64_t *size_bytes,
                        char *reason, size_t reason_bytes);

/* Reads exactly `length_bytes` at `offset_bytes`; 1 on success, 0 on a short
** read or an error. */
int safe_file_read_exact(int fd, void *out, size_t length_bytes, uint64_t offset_bytes);

/* Reads a whole file through safe_file_open_read. On success returns 0 and
** hands over a malloc'd buffer (*bytes, one NUL byte past the end so text
** can be used in place; free() it) and its length. On failure returns a
** SAFE_FILE_ERR_* value and leaves the out-pointers alone. A file that grows
** past the cap while being read is refused as too large. */
int safe_file_read_all(const char *path, uint64_t max_bytes, unsigned flags, uint8_t **bytes, size_t *length_bytes,
                       char *reason, size_t reason_bytes);

/* ---- Writing in place -----------------------------------------------------
** For the files a process writes as it ends (from a signal handler too) and
** for append-only logs, where a replacement cannot serve: the file is
** created, or opened when a regular file of one name is there. A symbolic
** link, a hard-linked file, a FIFO, a device, a socket or a folder at the
** path is refused: nothing is written through a link and the open never
** blocks. Only async-signal-safe calls when `reason` is NULL. */

#define SAFE_FILE_APPEND 1u /* keep the contents and write at the end; otherwise the file is emptied */

/* Returns a blocking, close-on-exec write descriptor (readable too with
** SAFE_FILE_APPEND, so a log's last line can be checked), or a SAFE_FILE_ERR_*
** value (MISSING: a folder on the way is missing; NOT_REGULAR: something
** other than a regular file is there; IO: errno says why). `reason` (may be
** NULL) receives a short text as safe_file_open_read gives. */
int safe_file_open_write(const char *path, unsigned flags, char *reason, size_t reason_bytes);

/* ---- Atomic replacement --------------------------------------------------
** A symbolic link at the path is followed to the end of its chain (each link
** relative to the folder that holds it), so the player's links keep pointing
** at the new file; a loop is refused. The replacement keeps the old file's
** permission bits and, where the process may, its owner; a new file gets
** 0666 less the umask (applied by the kernel: the umask is never changed). */

#define SAFE_FILE_CREATE_ONLY 1u /* never replace: an existing file (even one appearing meanwhile) is EEXIST */
#define SAFE_FILE_REPLACE_LINK 2u /* a link at the path is replaced itself, never written through: for paths from outside */

typedef struct SafeFileWriter {
    int fd;              /* the temporary file, -1 once closed */
    int error;           /* first errno seen; sticky */
    unsigned flags;
    char target[4096];   /* the file that will be replaced */
    char temp[4096];     /* ".<name>.tmp.XXXXXX" beside it */
} SafeFileWriter;

/* Starts a replacement. Returns 0, or a positive errno value (nothing is
** left behind). Temporary files of an earlier write of the same target that
** was killed are removed first. */
int safe_file_begin(SafeFileWriter *w, const char *path, unsigned flags);

/* Appends bytes to the temporary file; an error is kept for the commit. */
void safe_file_write(SafeFileWriter *w, const void *bytes, size_t length_bytes);

/* Fsyncs, closes and renames the temporary file over the target, then
** fsyncs the folder. Returns 0, or a positive errno value with the target
** untouched and the temporary removed. */
int safe_file_commit(SafeFileWriter *w);

/* Drops a started replacement: the temporary is removed, the target untouched. */
void safe_file_abort(SafeFileWriter *w);

/* The whole replacement in one call: begin, write, commit. */
int safe_file_write_atomic(const char *path, const void *bytes, size_t length_bytes, unsigned flags);

/* Removes the temporaries a write of `path` left when the process was killed
** before its commit point (only names of exactly that form, regular files). */
void safe_file_remove_stale_temps(const char *path);

/* Fsyncs a folder, so the names created, renamed or removed in it last
** through a crash. Returns 0, or a positive errno value. */
int safe_file_sync_dir(const char *dir);

/* "<strerror>" for a positive errno value, or the text of a SAFE_FILE_ERR_*. */
const char *safe_file_error_text(int err);

#ifdef __cplusplus
}
#endif

#endif
