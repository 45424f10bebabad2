// launcher_mods_internal.h: what the Mods screens' units share. Not for
// other screens: they use launcher_mods.h.
#ifndef KORVANE_LAUNCHER_LAUNCHER_MODS_INTERNAL_H
#define KORVANE_LAUNCHER_LAUNCHER_MODS_INTERNAL_H

#include "launcher/launcher_mods.h"

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <functional>

// Reports a failed mutation: the provider's error text when it has one,
// else "The mod operation failed.", into mod_status (cut to 255 bytes).
void mod_report_failure(LauncherModel *model);
// "Install <extension>", which asks for a package file through the file
// pickers; the extension and the filter label are the provider's texts
// (slots 22 and 23), else ".psxmod" and "Korvane mod package (.psxmod)".
void mod_install_button(LauncherModel *model);
const char *mod_package_extension(const TelvarLauncherCModProvider *provider);
const char *mod_package_filter_label(const TelvarLauncherCModProvider *provider);

// snprintf into a fixed buffer whose size the screen's layout fixes: a
// longer text is cut on purpose, before the UTF-8 character it would split
// (the arguments are texts, never formats).
void mod_format(char *out, size_t capacity, const char *format, ...) __attribute__((format(printf, 3, 4)));

// Whether the query occurs in the text, letters A-Z folded in both.
bool mod_text_contains_folded(const char *text, const char *query);

// The choice combo of both screens: the option's label, then at 260 px a
// 230 px combo "##choice" whose preview is the label (else the value) of the
// first choice matching the option's value, else that value. get(i, out)
// fills choice i of the option's choice_count into a cleared record. A
// pick copies the choice's value into value (kModValueBytes) and returns
// true; *hovered tells whether the combo was hovered.
bool mod_choice_combo(const TelvarLauncherCModOption &option, char *value,
                      const std::function<bool(int, TelvarLauncherCModChoice *)> &get, bool *hovered);
// One option's editor by its kind (on/off, choice, text, else integer);
// true when it wrote a new value into value (kModValueBytes). An on/off
// option is checked exactly when its value is "true" and writes "true" or
// "false"; get_choice is as for mod_choice_combo. *hovered tells whether
// the editor's control was hovered.
bool mod_option_editor(const TelvarLauncherCModOption &option, char *value,
                       const std::function<bool(int, TelvarLauncherCModChoice *)> &get_choice, bool *hovered);

// The integer editor's arithmetic, in 64 bits without overflow at any
// bounds. Clamp: into min..max, min when min exceeds max. Grid: the clamped
// value rounded down onto min, min + step, ... (step below 1 counts as 1).
int64_t mod_integer_clamp(int64_t value, int64_t min, int64_t max);
int64_t mod_integer_commit(int64_t value, int64_t min, int64_t max, int64_t step);
// A signed decimal text that is wholly a number within 64 bits; else false.
bool mod_integer_parse(const char *text, int64_t *out);

#endif
