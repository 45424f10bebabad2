/* text_xlate.h: in-game text translation. Tables of TOML files in the folder
** "translations" of the game's data directory replace the game's Shift-JIS
** text in guest RAM when guest code is dispatched, at fixed guest addresses,
** and in VRAM after uploads (the GPU's entry is in text_xlate_hooks.h).
** No entry point throws; a refused call changes nothing it could not finish.
*/
#ifndef KORVANE_ENHANCE_TEXT_XLATE_H
#define KORVANE_ENHANCE_TEXT_XLATE_H

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Start-up, once the game configuration is read: the folder is data_dir's
** "translations" (kept when data_dir is null or empty), the language PSX_LANG
** or else language (kept when both are empty), capture from
** PSX_XLATE_CAPTURE; then the tables are loaded. */
void text_xlate_init(const char *data_dir, const char *language);

/* The language start-up settled on (PSX_LANG wins); reloads the tables only
** when it differs from the current one. Null counts as empty, which disarms
** replacement. */
void text_xlate_set_language(const char *language);

/* The per-dispatch hook: replaces text passed in a0..a3 and captures
** untranslated records. Returns at once while neither is on. */
void text_xlate_on_dispatch(CPUState *cpu, uint32_t pc);

/* Diagnostics: "reload", "stats" (also for null), "vpatch", "glyph", "todo",
** anything else lists every captured record. Writes one JSON text, always
** terminated and whole; returns its length (0 without a buffer or room). */
int text_xlate_debug_json(const char *command, char *out, int capacity);

/* Back to the state before text_xlate_init: tables, inventory, counters,
** scratch ring, language "en", no folder, switches unread (tests). */
void text_xlate_reset(void);

#ifdef __cplusplus
}
#endif

#endif
