/* launcher_model_players.cpp: the two PS1 memory-card slots and the player
** count rules (multitap, its analog option, the virtual stylus).
** Owns: the card file of each slot with the host's summary of it, and how
** many player panels are shown.
** Leaves to others: reading card images (the host's card inspector),
** writing a new card (memcard_format).
** A card that may hold saves is never replaced without the player's say:
** a new card over a file with data needs the caller's confirmation. */
#include "launcher/launcher_model_internal.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "core/safe_file.h"
#include "launcher/memcard_format.h"
#include "launcher/model_files.h"

#define PAD_MODE_DPAD 2

static bool slot_ok(const LauncherModel *model, int32_t slot)
{
    return model && slot >= 0 && slot < 2;
}

void lm_inspect_memcard(LauncherModel *model, int32_t slot)
{
    if (!slot_ok(model, slot))
        return;
    model->memcard_fresh[slot] = false;
    model->memcard_inspected[slot] = false;
    model->memcard_valid[slot] = false;
    const char *path = model->settings.memcard_path[slot];
    if (!model->memcard_inspect || !path[0])
        return;
    TelvarLauncherCMemcard card;
    memset(&card, 0, sizeof card);
    if (model->memcard_inspect(path, &card) != 1)
        return;
    uint16_t mask = 0;
    for (int32_t i = 0; i < TELVAR_LAUNCHER_MEMCARD_BLOCKS; i++)
        if (card.block_in_use[i])
            mask |= (uint16_t)(1u << i);
    model->memcard_blocks[slot] = mask;
    model->memcard_inspected[slot] = true;
    model->memcard_valid[slot] = card.valid != 0;
}

void launcher_model_set_memcard_path(LauncherModel *model, int32_t slot, const char *path)
{
    if (!slot_ok(model, slot))
        return;
    safe_copy(model->settings.memcard_path[slot], sizeof model->settings.memcard_path[slot], path);
    lm_inspect_memcard(model, slot);
}

void launcher_model_new_memcard(LauncherModel *model, int32_t slot, const char *path, bool replace_confirmed)
{
    if (!slot_ok(model, slot) || lm_text_empty(path))
        return;
    errno = 0;
    int result = telvarui_memcard_format_file(path, replace_confirmed ? 1 : 0);
    if (result == TELVARUI_MEMCARD_EXISTS) {
        safe_copy(model->status_message, sizeof model->status_message,
                  "That file already exists; confirm to replace it.");
        return;
    }
    if (result != 0) {
        /* A full disk or a folder that cannot be written: the slot keeps
        ** its card, and the player learns why nothing happened. */
        const int why = errno;
        const char *slash = strrchr(path, '/');
        snprintf(model->status_message, sizeof model->status_message, "Could not create %s: %s.",
                 slash ? slash + 1 : path, why > 0 ? safe_file_error_text(why) : "the card could not be written");
        return;
    }
    model->status_message[0] = '\0';
    launcher_model_set_memcard_path(model, slot, path);
    model->memcard_fresh[slot] = true;
}

void launcher_model_toggle_memcard(LauncherModel *model, int32_t slot)
{
    if (slot_ok(model, slot))
        model->settings.memcard_enabled[slot] = !model->settings.memcard_enabled[slot];
}

/* Without an answer from the host the strip shows an empty card: the
** launcher never draws blocks it has not seen. */
uint16_t launcher_model_memcard_blocks_used(LauncherModel *model, int32_t slot)
{
    if (!slot_ok(model, slot))
        return 0;
    if (model->memcard_inspected[slot])
        return model->memcard_blocks[slot];
    if (model->memcard_fresh[slot] || model->memcard_inspect)
        return 0;
    if (model->profile && model->profile->memcard_probe && model->profile->memcard_probe(model, slot))
        return model->memcard_blocks[slot];
    return 0;
}

static bool multitap_game(const LauncherModel *model)
{
    return model->max_players > 2 && lm_profile_is_psx(model);
}

bool launcher_model_multitap_available(const LauncherModel *model)
{
    return model && multitap_game(model);
}

bool launcher_model_multitap_enabled(const LauncherModel *model)
{
    return launcher_model_multitap_available(model) && model->settings.multitap;
}

int32_t launcher_model_visible_player_count(const LauncherModel *model)
{
    if (!model)
        return 1;
    int32_t count = lm_clamp(model->max_players, 1, TELVAR_LAUNCHER_MAX_PLAYERS);
    if (count > 2 && lm_profile_is_psx(model) && !model->settings.multitap)
        return 2;
    return count;
}

void launcher_model_toggle_multitap(LauncherModel *model)
{
    if (!model || !multitap_game(model))
        return;
    model->settings.multitap = !model->settings.multitap;
    int32_t visible = launcher_model_visible_player_count(model);
    if (model->config_player >= visible)
        model->config_player = visible - 1;
}

bool launcher_model_multitap_analog_available(const LauncherModel *model)
{
    if (!model || !multitap_game(model))
        return false;
    bool fixed_dpad = model->pad_modes_offered && !model->pad_mode_selectable && model->fixed_pad_mode == PAD_MODE_DPAD;
    return !fixed_dpad;
}

bool launcher_model_multitap_analog_enabled(const LauncherModel *model)
{
    return launcher_model_multitap_analog_available(model) && model->settings.multitap_analog;
}

void launcher_model_toggle_multitap_analog(LauncherModel *model)
{
    if (launcher_model_multitap_analog_available(model))
        model->settings.multitap_analog = !model->settings.multitap_analog;
}

bool launcher_model_virtual_stylus_available(const LauncherModel *model)
{
    return model && model->virtual_stylus_offered;
}

bool launcher_model_virtual_stylus_enabled(const LauncherModel *model)
{
    return launcher_model_virtual_stylus_available(model) && model->settings.virtual_stylus >= 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel *model)
{
    if (launcher_model_virtual_stylus_available(model))
        model->settings.virtual_stylus = model->settings.virtual_stylus < 0 ? 1 : -1;
}
