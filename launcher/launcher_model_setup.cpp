/* launcher_model_setup.cpp: the first-run wizard of a setup host: its
** toolchain step, what blocks BIOS code generation, and when the wizard may
** finish.
** Owns: the toolchain job's mode and texts, the blocker order.
** Leaves to others: the job itself (launcher_model_jobs.cpp), the generation
** kick (launcher_model_bios_select.cpp). The launcher downloads nothing
** itself: every install goes through the host's ensure_toolchain. */
#include "launcher/launcher_model_internal.h"

#include <string.h>

#include "launcher/model_files.h"

namespace {

// Decides how the setup wizard moves from its toolchain step to the BIOS and disc step, and when
// it may close. The predicates read model flags and change nothing, so they can be asked
// repeatedly. Starting the toolchain step either accepts an existing toolchain, leaves a status
// message, or passes one of these modes to the toolchain job. BIOS generation is gated by the
// first blocker found, and finishing rechecks its own conditions before the chosen paths are
// saved.
enum { TOOLCHAIN_FROM_ZIP = 0, TOOLCHAIN_DOWNLOAD = 1, TOOLCHAIN_UPDATE = 2 };

bool update_pending(const LauncherModel *model)
{
    // Skipping sets a second flag and leaves the available flag alone, so both must be read to
    // know whether an update still matters.
    return model->toolchain_update_available && !model->toolchain_update_skipped;
}

void use_existing_toolchain(LauncherModel *model)
{
    model->setup_step = 1;
    model->toolchain_ready = true;
    safe_copy(model->job_text, sizeof model->job_text, "Using existing portable toolchain.");
    model->status_message[0] = '\0';
}

bool verifies_discs(const LauncherModel *model)
{
    return model->profile && model->profile->verifies_discs;
}

} // namespace

bool launcher_model_setup_media_confirm_only(const LauncherModel *model)
{
    // Either disc preparation callback is enough, but a host that sets setup_after_jobs is
    // excluded.
    return model && model->setup_host && !model->setup_after_jobs &&
           (model->prepare_disc || model->prepare_disc_progress);
}

bool launcher_model_setup_needs_bios_regen(const LauncherModel *model)
{
    return model && model->setup_host && model->bios_selectable && model->settings.bios_path[0] &&
           model->bios_needs_generation;
}

const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *model)
{
    // Null means both "nothing to generate" and "nothing in the way", so a caller must also ask
    // whether generation is needed, as launcher_model_can_start_bios_regen does.
    if (!launcher_model_setup_needs_bios_regen(model))
        return nullptr;
    if (model->job_running)
        return "Wait for the current job to finish";
    if (!model->prepare_disc && !model->prepare_disc_progress)
        return "Generate is unavailable (project/SDK not found)";
    // A size label of "--" counts as no usable image even when a path is set.
    if (!model->image_set || !model->image_path[0] || strcmp(model->image_size_label, "--") == 0)
        return "Select a disc image first";
    // Applies to sets only: with 3 discs and 2 ready, the blocker stays until the third is
    // located.
    if (model->disc_count > 1 && launcher_model_discs_ready_count(model) < model->disc_count)
        return "Locate every disc of the set first";
    if (verifies_discs(model) && !lm_disc_accepted(model))
        return "Disc image not accepted";
    return nullptr;
}

bool launcher_model_can_start_bios_regen(const LauncherModel *model)
{
    return launcher_model_setup_needs_bios_regen(model) && !launcher_model_setup_bios_regen_blocker(model);
}

bool launcher_model_can_finish_setup(const LauncherModel *model)
{
    if (!model || model->job_running || !model->image_set || !model->image_path[0])
        return false;
    if (model->bios_selectable && !model->bios_ok)
        return false;
    if (model->disc_count > 1 && launcher_model_discs_ready_count(model) < model->disc_count)
        return false;
    // Hosts that set setup_after_jobs also need the disc prepared before the wizard can close.
    if (model->setup_after_jobs && !model->disc_prepared)
        return false;
    // Netplay adds a fingerprint requirement on top of acceptance, but only for profiles that
    // verify discs.
    if (verifies_discs(model) &&
        (!lm_disc_accepted(model) || (model->netplay_enabled && !model->disc_fingerprint_ok)))
        return false;
    return true;
}

void launcher_model_finish_setup(LauncherModel *model)
{
    // The check is repeated here, so a call made too early neither saves paths nor closes the
    // wizard.
    if (!launcher_model_can_finish_setup(model))
        return;
    lm_persist_setup_sidecars(model);
    model->setup_open = false;
    model->job_text[0] = '\0';
    model->status_message[0] = '\0';
}

bool launcher_model_can_advance_toolchain(const LauncherModel *model)
{
    if (!model || !model->toolchain_step)
        return true;
    if (model->job_running)
        return false;
    if (model->toolchain_ready && !update_pending(model))
        return true;
    // An install or a pending update needs a source: automatic download or a chosen zip.
    return model->toolchain_auto_download || model->toolchain_zip_path[0];
}

void launcher_model_skip_toolchain_update(LauncherModel *model)
{
    if (!model || !model->toolchain_step || !model->toolchain_ready || !model->toolchain_update_available)
        return;
    // Once this is set, update_pending turns false and the current toolchain is enough to advance.
    model->toolchain_update_skipped = true;
    model->setup_step = 1;
    safe_copy(model->job_text, sizeof model->job_text, "Keeping current toolchain — continue with BIOS and disc.");
    model->status_message[0] = '\0';
}

void launcher_model_start_ensure_toolchain(LauncherModel *model)
{
    if (!model || model->job_running)
        return;
    // With no toolchain step there is nothing to install, so the wizard moves on without setting a
    // message.
    if (!model->toolchain_step) {
        model->toolchain_ready = true;
        model->setup_step = 1;
        return;
    }
    bool pending = update_pending(model);
    if (model->toolchain_ready && !pending) {
        use_existing_toolchain(model);
        return;
    }
    // Asks the host whether a toolchain already exists when the ready flag is not set. A pending
    // update bypasses this shortcut so that it still gets installed.
    if (!model->toolchain_ready && model->toolchain_present && model->toolchain_present() && !pending) {
        use_existing_toolchain(model);
        return;
    }
    if (!model->ensure_toolchain) {
        safe_copy(model->status_message, sizeof model->status_message,
                  "Toolchain install is not available in this build.");
        return;
    }
    int32_t mode;
    const char *zip = nullptr;
    const char *text;
    // Automatic download wins over a chosen zip. In that case zip stays null, and only this branch
    // distinguishes an update from a first install by mode.
    if (model->toolchain_auto_download) {
        mode = pending ? TOOLCHAIN_UPDATE : TOOLCHAIN_DOWNLOAD;
        text = pending ? "Downloading toolchain update…" : "Downloading portable cmake/clang…";
    } else if (model->toolchain_zip_path[0]) {
        mode = TOOLCHAIN_FROM_ZIP;
        zip = model->toolchain_zip_path;
        text = "Installing toolchain from zip…";
    } else {
        safe_copy(model->status_message, sizeof model->status_message,
                  "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
        return;
    }
    lm_start_toolchain_job(model, mode, zip, pending ? "Updating build tools…" : "Installing build tools…", text);
}
