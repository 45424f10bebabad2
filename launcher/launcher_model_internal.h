/* launcher_model_internal.h: helpers the launcher model's units share.
** Not for the screens: they call the operations of launcher_model.h. */
#ifndef KORVANE_LAUNCHER_LAUNCHER_MODEL_INTERNAL_H
#define KORVANE_LAUNCHER_LAUNCHER_MODEL_INTERNAL_H

#include "launcher/launcher_model.h"

static inline int32_t lm_clamp(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : value > high ? high : value;
}

static inline int32_t lm_player(int32_t player)
{
    return lm_clamp(player, 0, TELVAR_LAUNCHER_MAX_PLAYERS - 1);
}

static inline bool lm_text_empty(const char *text)
{
    return !text || !text[0];
}

/* The PS1 profile: multitap, map-all and two key slots per input. */
bool lm_profile_is_psx(const LauncherModel *model);

/* True when path names a file the safe open accepts for reading. */
bool lm_file_readable(const char *path);

/* Asks the host's card inspector about the slot's card (slot 0 or 1). */
void lm_inspect_memcard(LauncherModel *model, int32_t slot);

/* Asks the host's transfer-pak inspector about pak 0..3; other indexes do
** nothing. */
void lm_inspect_tpak(LauncherModel *model, int32_t pak);

/* Model build: the BIOS and setup fields cleared and the BIOS status
** refreshed; then, after the lobby's join at start, the wizard decision. */
void lm_bios_setup_init(LauncherModel *model);
void lm_setup_wizard_decide(LauncherModel *model);

/* Keeps rewind_depth in {50, 100, 150, 200} and rewind_interval in
** {1, 4, 8, 12, 15}, the values the runtime keeps. */
void lm_normalise_rewind(TelvarLauncherCSettings *settings);

/* 0 (the display's refresh), 90, 120, 144, 165 or 240. */
bool lm_interp_rate_known(int32_t rate);

#endif
