/* model_files.h: the launcher model's small text and file helpers.
** No state, no messages. Files are read through core/safe_file's one safe
** open (regular files only, never a FIFO) and written through its atomic
** writer, so a failed copy never leaves a half-written file behind. */
#ifndef KORVANE_LAUNCHER_MODEL_FILES_H
#define KORVANE_LAUNCHER_MODEL_FILES_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LM_PATH_STEM_BYTES 128 /* lm_path_stem keeps at most 127 bytes */

/* Equal when the texts match with only A-Z and a-z folded; a null first text
** is unequal to everything (even ""), a null second text to every text. */
bool lps_streq_ci(const char *a, const char *b);

/* Copies at most capacity - 1 bytes of source (null: the empty text) and
** always terminates. A cut never splits a UTF-8 character: it stops before
** the character it would split. Nothing for a null destination or 0. */
void safe_copy(char *destination, size_t capacity, const char *source);

/* Reads the whole file into a malloc'd buffer the caller frees. An empty
** file gives a one-byte buffer and size 0, which callers tell from a
** failure. On failure (missing, not a regular file, read error, no memory)
** returns false and stores nothing. */
bool lm_read_whole_file(const char *path, uint8_t **bytes, size_t *length_bytes);

/* The file name without its folder (after the last '/' or '\') and its last
** extension (unless the '.' is the name's first character), lower-cased
** (ASCII), at most 127 bytes, into destination[LM_PATH_STEM_BYTES]. A null
** or empty path gives "". */
void lm_path_stem(const char *path, char *destination);

/* Copies source over destination: true only when the whole source was
** written to a temporary file beside the destination, flushed, closed and
** renamed over it. On any failure the temporary is removed and the
** destination stays as it was. */
bool lm_copy_file(const char *source_path, const char *destination_path);

#ifdef __cplusplus
}
#endif

#endif
