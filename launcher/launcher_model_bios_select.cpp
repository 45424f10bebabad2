/* launcher_model_bios_select.cpp: choosing a BIOS, the tentative switch to a
** retail BIOS the running build has no code for, and the prompts that start
** its code generation.
** Owns: the switch's states and the generation kick.
** Leaves to others: the BIOS status texts (launcher_model_bios.cpp), the jobs
** that commit or revert a switch (launcher_model_jobs.cpp).
**
** The tentative switch:
**   none --accept, or a request while the wizard is open--> pending
**   pending --a job succeeds--> committed (new path kept, previous dropped)
**   pending --a job fails, generation impossible, a host without setup--> reverted
** launcher_model_set_bios_path ends any pending switch. A path the host's
** verifier rejected never becomes the BIOS, tentatively or not. */
#include "launcher/launcher_model_internal.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "launcher/model_files.h"

// Fallback for a verdict that asks for a rebuild but carries no message of its own.
#define REGENERATE_TEXT                                                                                                \
    "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS)."

namespace {

/* An absolute path when realpath knows the file, else the text as given. */
void resolve(const char *path, char out[TELVAR_LAUNCHER_PATH_BYTES])
{
    // The output is emptied before path is read, so the two must not be the same buffer. A null or
    // empty path leaves the empty string, which the rest of the model treats as OpenBIOS.
    out[0] = '\0';
    if (lm_text_empty(path))
        return;
    char absolute[PATH_MAX];
    safe_copy(out, TELVAR_LAUNCHER_PATH_BYTES, realpath(path, absolute) ? absolute : path);
}

void set_status(LauncherModel *model, const char *text)
{
    safe_copy(model->bios_status_text, sizeof model->bios_status_text, text);
}

bool has_prepare_callback(const LauncherModel *model)
{
    return model->prepare_disc || model->prepare_disc_progress;
}

// Puts the candidate into the settings while keeping the way back. The caller must have filled
// bios_candidate_path first.
void begin_switch(LauncherModel *model)
{
    // Only the first switch records the path to return to. With A in use, a request for B and then
    // for C still leaves A as the previous path, so a revert never lands on the unbuilt B.
    if (!model->bios_revert_pending)
        safe_copy(model->bios_previous_path, sizeof model->bios_previous_path, model->settings.bios_path);
    safe_copy(model->settings.bios_path, sizeof model->settings.bios_path, model->bios_candidate_path);
    model->bios_revert_pending = true;
    launcher_model_refresh_bios_status(model);
}

// Closes the wizard and both prompts, then either starts the disc preparation job or reopens the
// wizard at the step that is lacking. A pending switch stays pending while a job or the toolchain
// step can still finish it; otherwise it is reverted here.
void kick_generate(LauncherModel *model)
{
    model->setup_open = false;
    model->bios_confirm_open = false;
    model->bios_play_prompt_open = false;
    if (model->toolchain_step) {
        // Asked again on each kick, since the toolchain may have appeared after the wizard's
        // opening decision. The answer can only raise toolchain_ready, not clear it.
        if (model->toolchain_present && model->toolchain_present())
            model->toolchain_ready = true;
        if (!model->toolchain_ready) {
            // The player came from the wizard or has it due after the jobs, so it opens at the
            // toolchain step and the switch is left pending. The return is thereby used up, hence
            // the cleared flag.
            if (model->return_to_setup || model->setup_after_jobs) {
                model->setup_open = true;
                model->setup_step = 0;
                model->return_to_setup = false;
            } else {
                lm_bios_revert_switch(model);
            }
            return;
        }
    }
    if (model->image_set && model->image_path[0] && has_prepare_callback(model)) {
        // Runs before the job starts, while the settings already hold the new BIOS path.
        lm_persist_setup_sidecars(model);
        launcher_model_start_prepare_disc(model, model->image_path);
        return;
    }
    // Without an image or a prepare callback nothing can be generated, so the old BIOS comes back
    // and the wizard opens at step 1.
    lm_bios_revert_switch(model);
    model->setup_open = true;
    model->setup_step = 1;
    model->return_to_setup = false;
}

} // namespace

// The settings have held the new path since begin_switch, so committing only drops the way back
// and persists the result. Does nothing when no switch is pending.
void lm_bios_commit_switch(LauncherModel *model)
{
    if (!model->bios_revert_pending)
        return;
    model->bios_revert_pending = false;
    model->bios_previous_path[0] = '\0';
    lm_persist_setup_sidecars(model);
}

// Callers may use this without checking first: with no switch pending it returns at once and
// leaves path, candidate and status alone.
void lm_bios_revert_switch(LauncherModel *model)
{
    if (!model->bios_revert_pending)
        return;
    safe_copy(model->settings.bios_path, sizeof model->settings.bios_path, model->bios_previous_path);
    model->bios_candidate_path[0] = '\0';
    model->bios_revert_pending = false;
    model->bios_previous_path[0] = '\0';
    // Must follow the restored path, because the status flags are worked out from
    // settings.bios_path and would otherwise still describe the abandoned BIOS.
    launcher_model_refresh_bios_status(model);
    lm_persist_setup_sidecars(model);
}

// Stores the path whatever the verifier thinks of it; the refresh afterwards only sets the flags
// and text. launcher_model_request_bios_path is the entry that asks for a verdict first.
void launcher_model_set_bios_path(LauncherModel *model, const char *path)
{
    if (!model || lm_refuse_line_break(model, path))
        return;
    resolve(path, model->settings.bios_path);
    model->bios_candidate_path[0] = '\0';
    model->bios_revert_pending = false;
    model->bios_previous_path[0] = '\0';
    launcher_model_refresh_bios_status(model);
    lm_persist_setup_sidecars(model);
}

void launcher_model_request_bios_path(LauncherModel *model, const char *path)
{
    if (!model || lm_refuse_line_break(model, path))
        return;
    char candidate[TELVAR_LAUNCHER_PATH_BYTES];
    resolve(path, candidate);
    // Compared after resolving, so a relative spelling of the current file also counts as no
    // change. A switch that is pending for this same path stays pending.
    if (strcmp(candidate, model->settings.bios_path) == 0)
        return;
    if (!model->bios_verify) {
        launcher_model_set_bios_path(model, candidate);
        return;
    }
    TelvarLauncherCBiosVerify verdict;
    memset(&verdict, 0, sizeof verdict);
    if (!model->bios_verify(candidate, &verdict)) {
        /* Not a file this build could ever use: no switch is offered. */
        set_status(model, "BIOS verification failed.");
        return;
    }
    verdict.message[sizeof verdict.message - 1] = '\0';
    // An empty candidate means OpenBIOS and needs no generated code, so it is set directly or
    // refused, never switched to tentatively. A refusal changes the text at most; path and flags
    // stay as they were.
    if (!candidate[0] || !verdict.needs_rebuild) {
        if (verdict.ok)
            launcher_model_set_bios_path(model, candidate);
        else if (verdict.message[0])
            set_status(model, verdict.message);
        return;
    }
    // Kept in the model because begin_switch reads it from there, either just below or later, once
    // the player accepts the prompt.
    safe_copy(model->bios_candidate_path, sizeof model->bios_candidate_path, candidate);
    const char *text = verdict.message[0] ? verdict.message : REGENERATE_TEXT;
    set_status(model, text);
    // Outside the wizard the settings stay untouched until the prompt is answered. Inside it the
    // switch begins at once, without a prompt.
    if (!model->setup_open) {
        model->bios_confirm_open = true;
        return;
    }
    begin_switch(model);
    // begin_switch refreshes the status, which replaces the text set above with the verifier's
    // message. When that message is empty, the fallback has to be put back.
    if (!model->bios_status_text[0])
        set_status(model, text);
}

void launcher_model_bios_confirm_accept(LauncherModel *model)
{
    if (!model || model->job_running)
        return;
    model->bios_confirm_open = false;
    begin_switch(model);
    if (model->setup_host) {
        kick_generate(model);
        return;
    }
    // A host without setup cannot generate code, so the switch begun above is undone at once and
    // the earlier path is back in the settings.
    lm_bios_revert_switch(model);
    model->return_to_setup = false;
}

void launcher_model_bios_confirm_cancel(LauncherModel *model)
{
    if (!model)
        return;
    model->bios_confirm_open = false;
    model->bios_candidate_path[0] = '\0';
    if (model->return_to_setup) {
        model->return_to_setup = false;
        model->setup_open = true;
    }
    // Replaces the rejected candidate's message with the status of the BIOS still in the settings.
    launcher_model_refresh_bios_status(model);
}

// The size label "--" counts as no usable image. A profile that does not verify discs accepts
// whatever image is set; one that does also needs lm_disc_accepted.
bool lm_image_ready(const LauncherModel *model)
{
    if (!model->image_set || strcmp(model->image_size_label, "--") == 0)
        return false;
    return !(model->profile && model->profile->verifies_discs) || lm_disc_accepted(model);
}

// Covers only a BIOS the player chose: an empty path, meaning OpenBIOS, does not block here even
// when bios_ok is false. A BIOS awaiting generation blocks even if the verifier called it ok.
bool launcher_model_bios_blocks_play(const LauncherModel *model)
{
    return model && model->bios_selectable && !model->job_running && lm_image_ready(model) &&
           model->settings.bios_path[0] && (model->bios_needs_generation || !model->bios_ok);
}

// The counterpart for hosts that offer no BIOS choice. It skips the path test, and since the two
// demand opposite values of bios_selectable, they cannot both be true.
bool launcher_model_fixed_bios_blocks_play(const LauncherModel *model)
{
    return model && !model->bios_selectable && !model->bios_ok && !model->job_running && lm_image_ready(model);
}

void launcher_model_bios_play_prompt(LauncherModel *model)
{
    if (model)
        model->bios_play_prompt_open = true;
}

void launcher_model_bios_play_cancel(LauncherModel *model)
{
    if (model)
        model->bios_play_prompt_open = false;
}

// Goes through the request, so the verifier can still refuse OpenBIOS and leave the current path
// in place.
void launcher_model_bios_play_use_openbios(LauncherModel *model)
{
    if (!model)
        return;
    model->bios_play_prompt_open = false;
    launcher_model_request_bios_path(model, "");
}

// Generates for the BIOS already in the settings, so no switch begins here. The revert below
// matters only if one was pending from before.
void launcher_model_bios_play_generate(LauncherModel *model)
{
    if (!model || model->job_running)
        return;
    model->bios_play_prompt_open = false;
    if (model->setup_host) {
        kick_generate(model);
        return;
    }
    lm_bios_revert_switch(model);
    model->return_to_setup = false;
}

void launcher_model_setup_start_bios_regen(LauncherModel *model)
{
    if (!launcher_model_can_start_bios_regen(model)) /* also refused while a job runs */
        return;
    // Must be noted before kick_generate, which closes the wizard and reads return_to_setup to
    // decide whether a missing toolchain leads back to it.
    if (model->setup_open)
        model->return_to_setup = true;
    kick_generate(model);
}
