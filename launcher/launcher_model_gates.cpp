/* launcher_model_gates.cpp: whether Play may start, and whether the disc
** may be used for netplay.
** Owns: the order of the Play conditions.
** Leaves to others: how each condition is reached (image, disc verdict,
** BIOS status, jobs). */
#include "launcher/launcher_model_internal.h"

#include <string.h>

#define DISC_VERDICT_NONE 0
#define DISC_VERDICT_VERIFIED 1
#define DISC_VERDICT_REJECTED 3

bool lm_disc_accepted(const LauncherModel *model)
{
    return model->disc_verdict != DISC_VERDICT_NONE && model->disc_verdict != DISC_VERDICT_REJECTED;
}

bool launcher_model_can_launch(const LauncherModel *model)
{
    if (!model || !model->image_set || strcmp(model->image_size_label, "--") == 0)
        return false;
    if (model->rom_patch_offered && model->settings.rom_patch_enabled && !model->settings.rom_patch_path[0])
        return false;
    if (model->profile && model->profile->verifies_discs) {
        if (!lm_disc_accepted(model))
            return false;
    } else {
        bool wants_sha256 = model->expected_sha256 && model->expected_sha256_count > 0;
        bool wants_sha1 = model->expected_sha1 && model->expected_sha1_count > 0;
        if ((model->has_expected_crc32 && !model->crc_ok) || (wants_sha256 && !model->sha256_ok) ||
            (wants_sha1 && !model->sha1_ok))
            return false;
    }
    if (!model->bios_ok)
        return false;
    return !model->job_running;
}

bool launcher_model_netplay_disc_ok(const LauncherModel *model)
{
    return model && model->netplay_enabled && model->profile && model->profile->verifies_discs && model->image_set &&
           model->disc_verdict == DISC_VERDICT_VERIFIED && model->disc_fingerprint_ok && model->disc_fingerprint[0];
}
