/* telvar_runtime_ui_internal.h: what both runtime menu renderers share. */
#ifndef KORVANE_LAUNCHER_TELVAR_RUNTIME_UI_INTERNAL_H
#define KORVANE_LAUNCHER_TELVAR_RUNTIME_UI_INTERNAL_H

#include "launcher/telvar_runtime_ui.h"

/* The label of a choice item's current value: with choice values the first
** choice holding the value, without them choice value - min; null when the
** item has no labels or no choice matches. */
const char *telvar_runtime_ui_choice_label(const TelvarRuntimeUiItem *item, int32_t value);

#endif
