/* pad_binds.h: per-gamepad binding profiles in input.ini, one store per
** console kind.
** A profile is keyed by the pad's SDL joystick GUID text (pads of one model
** share it). The file holds the global [mapping] that seeds every new
** profile, [gamepads] (GUID = display name) and one [mapping.<guid>] per
** profile; other sections and comments are kept when the file is rewritten.
** Sources are SDL gamepad names in lower case: a button name, or an axis
** name ("axis" when SDL has none) with "-" or "+"; empty means unbound.
** Every call brings the store up to date with the file first; every change
** rewrites the whole file at once through the atomic writer. Mutating calls
** return 1, or 0 when nothing could be changed or the file could not be
** written (launcher_binds_write_error then says why). */
#ifndef KORVANE_LAUNCHER_PAD_BINDS_H
#define KORVANE_LAUNCHER_PAD_BINDS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PAD_BINDS_MAX_INPUTS 24
#define PAD_BINDS_MAX_PROFILES 16
#define TUI_PAD_MAX_STORES 4

/* One console kind, as the store sees it (a static, read-only instance). */
typedef struct PadLayout {
    const char *const *keys;     /* input names, lower case: the INI keys */
    const char *const *defaults; /* default source of each input */
    int count;                   /* inputs, at most 24 used; negative means none */
    int cardinal_count;          /* consecutive d-pad inputs of the duplicate repair */
    int default_deadzone;        /* percent, for new profiles and unknown pads */
    int key_width;               /* column of the written keys; <= 0: longest key, at least 11 */
    const char *header;          /* written atop a file that has no other text */
    const char *const *legacy_probes; /* null-terminated line prefixes of a current file, or null */
    int cardinal_start;          /* index of the first d-pad input */
} PadLayout;

extern const PadLayout kPsxPadLayout;
extern const PadLayout kSnesPadLayout;
extern const PadLayout kN64PadLayout;

typedef struct PadBindsStore PadBindsStore;

/* `path` null means "input.ini" in the working directory. A missing or
** empty GUID makes a mutating call do nothing (result 0). */
const PadBindsStore *tui_pad_binds_init(const PadLayout *layout, const char *path);
/* type 1: SDL gamepad button `code`; type 2: axis `code`, "-" when
** direction < 0, else "+"; any other type unbinds the input. */
int tui_pad_binds_set(const PadLayout *layout, const char *path, const char *guid, int index, int type, int code,
                      int direction);
int tui_pad_binds_reset(const PadLayout *layout, const char *path, const char *guid);
int tui_pad_binds_remember(const PadLayout *layout, const char *path, const char *guid, const char *name,
                           int deadzone);
int tui_pad_binds_save_profile(const PadLayout *layout, const char *path, const char *guid, const char *name,
                               int custom, int deadzone);
int tui_pad_binds_rename(const PadLayout *layout, const char *path, const char *guid, const char *name);
int tui_pad_binds_delete(const PadLayout *layout, const char *path, const char *guid);
void tui_pad_binds_label(const PadLayout *layout, const char *path, const char *guid, int index, char *dst,
                         int capacity);
int tui_pad_binds_known_count(const PadLayout *layout, const char *path);
int tui_pad_binds_known_at(const PadLayout *layout, const char *path, int i, char *guid_out, int guid_capacity,
                           char *name_out, int name_capacity);
void tui_pad_binds_name(const PadLayout *layout, const char *path, const char *guid, char *dst, int capacity);
int tui_pad_binds_name_is_custom(const PadLayout *layout, const char *path, const char *guid);
int tui_pad_binds_deadzone(const PadLayout *layout, const char *path, const char *guid);
/* dst = the folder of `base` (through its last "/") followed by `name`. */
void tui_pad_binds_sibling_path(const char *base, const char *name, char *dst, int capacity);

/* Frees all four stores (tests: a store stays tied to its description for
** the life of the process otherwise). */
void tui_pad_binds_release_all(void);

#ifdef __cplusplus
}
#endif

#endif
