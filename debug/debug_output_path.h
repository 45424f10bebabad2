/* debug_output_path.h: where a debug command may write a file whose name a
** client chose. Every such file lands in one folder, "debug" inside the
** writable-state directory, and nowhere else:
**   - the name is relative, UTF-8, within the command's key capacity, with
**     no empty, "." or ".." component and no control character;
**   - no symbolic link is followed on the way: not the debug folder, not a
**     folder of the name, not the file itself;
**   - the debug folder and the name's folders are made when missing.
** A refused name creates and truncates nothing. Commands with a fixed name
** of their own (a name the client did not choose) do not come here.
** The state directory is set once at start-up (the debug test host sets its
** own); everything else runs on the emulation thread. */
#ifndef KORVANE_DEBUG_DEBUG_OUTPUT_PATH_H
#define KORVANE_DEBUG_DEBUG_OUTPUT_PATH_H

#include <stddef.h>

/* The refusal every command answers for a name that breaks the rule. */
#define DEBUG_OUTPUT_PATH_RULE \
    "path refused: a relative name inside the debug folder, without \"..\" and without symbolic links"

#define DEBUG_OUTPUT_PATH_BYTES 4096 /* a resolved path and its terminator */

#ifdef __cplusplus
extern "C" {
#endif

/* The writable-state directory; the debug folder is its "debug". Null or
** empty forgets it, and every name is then refused. */
void debug_output_set_state_dir(const char *dir);

/* Resolves a client's name: 1 with "<state>/debug/<name>" in out, the
** folders made; else 0 with the reason in error (DEBUG_OUTPUT_PATH_RULE for
** a name that breaks the rule). error may be null. */
int debug_output_resolve(const char *name, char *out, size_t out_bytes, char *error, size_t error_bytes);
/* The same for a folder a client names: every component of the name is a
** folder, made when missing; a link anywhere is refused. */
int debug_output_resolve_folder(const char *name, char *out, size_t out_bytes, char *error, size_t error_bytes);

/* The request's key read as such a name (default_name when the key is
** absent), at most key_capacity - 1 characters: a longer value is refused,
** never cut, since a cut name is another file. 1 with the resolved path in
** out (DEBUG_OUTPUT_PATH_BYTES); else 0 after answering the error envelope
** for request id. */
int debug_output_path_from_request(int id, const char *line, const char *key, const char *default_name,
                                   int key_capacity, char *out);

#ifdef __cplusplus
}
#endif

#endif
