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

/* The file-name part of a path: after its last '/' or '\'. */
const char *lm_file_name(const char *path);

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

/* A path with CR or LF would split a line-separated sidecar: the path
** setters refuse it, set status_message and change nothing. */
bool lm_refuse_line_break(LauncherModel *model, const char *path);

/* ---- Jobs (launcher_model_jobs.cpp) ---------------------------------- */
enum {
    LM_JOB_PREPARE_DISC = 0,
    LM_JOB_REBUILD = 1,
    LM_JOB_TOOLCHAIN = 2,
    LM_JOB_PGO = 3,
    LM_JOB_FMV_TIMING = 4,
};
/* The progress callback handed to the host; job is the job record. */
void lm_prep_progress_cb(void *job, const char *text, float fraction);
/* Starts the toolchain job (mode 0 from zip_path, 1 download, 2 update)
** with the dialog's title and text; false when it did not start. */
bool lm_start_toolchain_job(LauncherModel *model, int32_t mode, const char *zip_path, const char *title,
                            const char *text);

/* ---- Sidecars (launcher_model_sidecars.cpp) --------------------------- */
/* Writes rom.cfg, disc.cfg and bios.cfg in the working folder, the
** executable's folder and a relaunch target's folder, then tells the host.
** A null model removes them from the first two and tells nobody. */
void lm_persist_setup_sidecars(LauncherModel *model);
/* One sidecar: value and "\n" written whole, or removed when the value is
** null or empty. folder null or empty: the working folder. */
void lm_write_sidecar_in_dir(const char *folder, const char *name, const char *value);
/* Tests: the folder used as the executable's (null: /proc/self/exe's). */
void lm_sidecar_exe_folder_override(const char *folder);

/* The host's disc verdict is neither none nor rejected. */
bool lm_disc_accepted(const LauncherModel *model);
/* Image set and measured, and with a disc-verifying profile accepted. */
bool lm_image_ready(const LauncherModel *model);

/* ---- The tentative BIOS switch (launcher_model_bios_select.cpp) ------- */
/* A pending switch keeps the new path and forgets the previous one. */
void lm_bios_commit_switch(LauncherModel *model);
/* A pending switch goes back to the previous path (status refreshed,
** sidecars written). */
void lm_bios_revert_switch(LauncherModel *model);

/* Keeps rewind_depth in {50, 100, 150, 200} and rewind_interval in
** {1, 4, 8, 12, 15}, the values the runtime keeps. */
void lm_normalise_rewind(TelvarLauncherCSettings *settings);

/* 0 (the display's refresh), 90, 120, 144, 165 or 240. */
bool lm_interp_rate_known(int32_t rate);

#endif
