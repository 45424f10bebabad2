/* launcher_files.h: the desktop's own file dialogs (kdialog or zenity, run
** as child processes with an argument vector, never through a shell), the
** warning box of the pickers and the desktop's opener (xdg-open, the same
** way).
** Results: 1 a path was chosen (and, with patterns, matches one), 0 cancelled
** or refused, -1 no dialog could be run (only the launcher_try_ pickers). Every
** picker clears the output first; only a result of 1 leaves a path in it. */
#ifndef KORVANE_LAUNCHER_LAUNCHER_FILES_H
#define KORVANE_LAUNCHER_LAUNCHER_FILES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The file filter of every launcher picker, the desktop's and the built-in
** browser alike: 1 when the final component of `path`, ignoring ASCII case,
** ends with what follows the "*" of a pattern ("*.cue", "*.tar.gz"), equals
** a pattern without one, or a pattern is "*", "*.*" or empty; also 1 when
** no pattern is given. "?" and a "*" that does not lead are ordinary
** characters. */
int launcher_file_matches_patterns(const char *path, const char *const *patterns, int count);

/* 1 when zenity or kdialog is on the PATH. */
int launcher_native_file_picker_available(void);
/* Patterns are like "*.cue"; the array may be null. Title null or empty:
** "Select file". A chosen file matching no pattern is refused with a
** warning box. */
int launcher_try_pick_file(const char *title, const char *const *patterns, int count, const char *description,
                           char *out, size_t capacity);
/* As above, with -1 reported as 0. */
int launcher_pick_file(const char *title, const char *const *patterns, int count, const char *description,
                       char *out, size_t capacity);
/* A save dialog (title default "Save file"); no extension check. -1 when
** no dialog could be run. */
int launcher_try_pick_save_file(const char *title, const char *const *patterns, int count, const char *description,
                                char *out, size_t capacity);
/* As above, with -1 reported as 0. */
int launcher_pick_save_file(const char *title, const char *const *patterns, int count, const char *description,
                            char *out, size_t capacity);
/* Title default "Select folder". */
int launcher_pick_folder(const char *title, char *out, size_t capacity);
/* An open dialog titled "Select game file" without patterns. */
int launcher_pick_rom(char *out, size_t capacity);

/* A modal warning with one OK button through the same dialog tools, else
** SDL's simple message box; returns once dismissed. */
void launcher_warning_box(const char *title, const char *message);

/* The desktop's opener for a web page or a folder: xdg-open with the target
** as its one argument, waited for. 1 when it reported success. Callers
** decide what may be opened; nothing here looks at the target. */
typedef int (*LauncherOpenInShellFn)(const char *target);
int launcher_open_in_shell(const char *target);
/* Replaces the opener (null: xdg-open again), as a test's fake does. */
void launcher_set_open_in_shell_fn(LauncherOpenInShellFn fn);

#ifdef __cplusplus
}
#endif

#endif
