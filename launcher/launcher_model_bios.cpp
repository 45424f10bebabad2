/* launcher_model_bios.cpp: whether the chosen BIOS may be used, the text
** under the BIOS selector, and the BIOS and setup state of a new model.
** Owns: the host BIOS verify call and the first-run wizard's opening
** decision.
** Leaves to others: choosing a BIOS and the tentative switch, the wizard's
** operations and the Play gate (BIOS selection and setup gating).
** A verification failure never changes the path; it only sets the text. */
#include "launcher/launcher_model_internal.h"

#include <string.h>

#include "launcher/model_files.h"

#define OPEN_BIOS_TEXT "Using OpenBIOS."

static void set_status(LauncherModel *model, const char *text)
{
    safe_copy(model->bios_status_text, sizeof model->bios_status_text, text);
}

void launcher_model_refresh_bios_status(LauncherModel *model)
{
    if (!model)
        return;
    model->bios_ok = false;
    model->bios_warning = false;
    model->bios_needs_generation = false;
    model->bios_status_text[0] = '\0';
    const char *path = model->settings.bios_path;
    if (!model->bios_selectable) {
        /* No BIOS to choose, but the host may still refuse the one its
        ** launch will use: then Play must not be accepted. */
        TelvarLauncherCBiosVerify verdict;
        memset(&verdict, 0, sizeof verdict);
        if (!model->bios_verify || !model->bios_verify(path, &verdict)) {
            model->bios_ok = true;
            return;
        }
        verdict.message[sizeof verdict.message - 1] = '\0';
        model->bios_ok = verdict.ok != 0;
        if (!model->bios_ok)
            set_status(model, verdict.message);
        return;
    }
    if (!model->bios_verify) {
        if (!path[0]) {
            model->bios_ok = true;
            set_status(model, OPEN_BIOS_TEXT);
        } else if (lm_file_readable(path)) {
            model->bios_ok = true;
        } else {
            set_status(model, "BIOS file not found.");
        }
        return;
    }
    TelvarLauncherCBiosVerify verdict;
    memset(&verdict, 0, sizeof verdict);
    if (!model->bios_verify(path, &verdict)) {
        set_status(model, "BIOS verification failed.");
        return;
    }
    verdict.message[sizeof verdict.message - 1] = '\0'; /* the host's text, kept bounded */
    model->bios_ok = verdict.ok != 0;
    model->bios_warning = verdict.crc_mismatch != 0;
    if (!path[0]) {
        set_status(model, verdict.message[0] ? verdict.message : model->bios_ok ? OPEN_BIOS_TEXT : "");
        return;
    }
    model->bios_needs_generation = verdict.needs_rebuild != 0;
    set_status(model, verdict.message);
}

void lm_bios_setup_init(LauncherModel *model)
{
    model->bios_ok = model->bios_warning = model->bios_needs_generation = false;
    model->bios_status_text[0] = '\0';
    model->setup_open = false;
    model->setup_step = 1;
    model->toolchain_auto_download = true;
    model->toolchain_ready = model->toolchain_update_available = model->toolchain_update_skipped = false;
    model->toolchain_current_version[0] = '\0';
    model->toolchain_latest_version[0] = '\0';
    model->toolchain_zip_path[0] = '\0';
    if (!model->toolchain_step) {
        model->toolchain_present = nullptr;
        model->toolchain_status = nullptr;
        model->ensure_toolchain = nullptr;
    }
    launcher_model_refresh_bios_status(model);
}

static void check_toolchain(LauncherModel *model)
{
    if (model->toolchain_present && model->toolchain_present())
        model->toolchain_ready = true;
    if (model->toolchain_status) {
        char current[TELVAR_LAUNCHER_TOOLCHAIN_VERSION_BYTES] = {0};
        char latest[TELVAR_LAUNCHER_TOOLCHAIN_VERSION_BYTES] = {0};
        bool update = model->toolchain_status(current, latest) != 0;
        current[sizeof current - 1] = latest[sizeof latest - 1] = '\0';
        if (update) {
            model->toolchain_update_available = true;
            safe_copy(model->toolchain_current_version, sizeof model->toolchain_current_version, current);
            safe_copy(model->toolchain_latest_version, sizeof model->toolchain_latest_version, latest);
        } else {
            if (current[0])
                safe_copy(model->toolchain_current_version, sizeof model->toolchain_current_version, current);
            if (latest[0])
                safe_copy(model->toolchain_latest_version, sizeof model->toolchain_latest_version, latest);
        }
    }
    if (!model->toolchain_ready) {
        model->toolchain_update_available = false;
        const char *note = model->toolchain_note ? model->toolchain_note() : nullptr;
        if (!lm_text_empty(note))
            safe_copy(model->job_text, sizeof model->job_text, note);
    }
}

void lm_setup_wizard_decide(LauncherModel *model)
{
    if (model->setup_host) {
        bool bios_unusable = model->bios_selectable && !model->bios_ok && !model->bios_needs_generation;
        model->setup_open = !model->image_set || strcmp(model->image_size_label, "--") == 0 || bios_unusable ||
                            model->force_setup;
    }
    if (!model->toolchain_step) {
        model->toolchain_ready = true;
        model->setup_step = 1;
        return;
    }
    check_toolchain(model);
    bool toolchain_first = !model->toolchain_ready || model->toolchain_update_available;
    model->setup_step = model->setup_open && toolchain_first ? 0 : 1;
}
