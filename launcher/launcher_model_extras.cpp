/* launcher_model_extras.cpp: the features other consoles' hosts offer:
** transfer paks, MSU-1 audio and its ROM patch, the solar sensor, integer
** scaling, HD texture packs, the audio device and the light gun.
** Owns: each feature's setters over the settings record.
** Leaves to others: the battery save (launcher_model_sram.cpp), ROM patches
** chosen by the player (launcher_model_rom_patch.cpp), the transfer-pak
** inspection (launcher_model_password.cpp).
** Every setter does nothing unless the host offers its feature; the PS1 host
** offers none of them. */
#include "launcher/launcher_model_internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/safe_file.h"
#include "launcher/ips_patch.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_internal.h"
#include "launcher/model_files.h"

#define MSU1_PATH_BYTES 600 /* the patched image's path keeps at most 599 characters */

namespace {

// The transfer-pak functions here call this before they index the settings. The build clamps
// tpak_count to the number of slots, so an index that passes fits the arrays.
bool tpak_in_range(const LauncherModel *model, int32_t pak)
{
    return model && pak >= 0 && pak < model->tpak_count;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

/* Spaces and tabs trimmed from both ends, also where the cut to capacity - 1
** bytes leaves one at the end. */
void set_trimmed(char *destination, size_t capacity, const char *text)
{
    if (!text)
        text = "";
    // Leading blanks go before the copy, so they use up none of the capacity. " JP " ends as "JP".
    while (is_blank(*text))
        text++;
    safe_copy(destination, capacity, text);
    size_t length = strlen(destination);
    // The length test stops the loop on an empty text, where there is no last character to read.
    while (length > 0 && is_blank(destination[length - 1]))
        destination[--length] = '\0';
}

/* "<folder><name>.msu1<extension>" beside the image. */
bool msu1_output_path(const char *image, char out[MSU1_PATH_BYTES])
{
    // name points into image, so name - image below is the length of the folder part, separator
    // included.
    const char *name = lm_file_name(image);
    // Searching from the name on keeps a dot in a folder from being taken for the extension.
    const char *dot = strrchr(name, '.');
    const char *extension = dot ? dot : "";
    int stem = (int)((dot ? dot : name + strlen(name)) - name);
    // "roms/game.sfc" gives "roms/game.msu1.sfc", and "roms/game" gives "roms/game.msu1".
    int length = snprintf(out, MSU1_PATH_BYTES, "%.*s%.*s.msu1%s", (int)(name - image), image, stem, name, extension);
    // snprintf returns the length it needed, so 600 or more means the path was cut; it is refused
    // rather than used as the name of some other file.
    return length > 0 && length < MSU1_PATH_BYTES;
}

} // namespace

/* ---- Transfer paks ------------------------------------------------------ */

void launcher_model_set_tpak_rom(LauncherModel *model, int32_t pak, const char *path)
{
    if (!tpak_in_range(model, pak))
        return;
    safe_copy(model->settings.tpak_rom_path[pak], sizeof model->settings.tpak_rom_path[pak], path);
    // Choosing a ROM switches the pak on even if the player had it off; an empty path leaves the
    // switch as it was.
    if (model->settings.tpak_rom_path[pak][0])
        model->settings.tpak_enabled[pak] = 1;
    // The inspection gets just the model and the index, so the path has to be stored first.
    lm_inspect_tpak(model, pak);
}

void launcher_model_set_tpak_save(LauncherModel *model, int32_t pak, const char *path)
{
    if (!tpak_in_range(model, pak))
        return;
    safe_copy(model->settings.tpak_save_path[pak], sizeof model->settings.tpak_save_path[pak], path);
    lm_inspect_tpak(model, pak);
}

void launcher_model_clear_tpak(LauncherModel *model, int32_t pak)
{
    if (!tpak_in_range(model, pak))
        return;
    model->settings.tpak_rom_path[pak][0] = '\0';
    model->settings.tpak_save_path[pak][0] = '\0';
    // 0 is the undecided state, which reads as off now that the ROM path is empty.
    model->settings.tpak_enabled[pak] = 0;
    lm_inspect_tpak(model, pak);
}

// The state has three values: above 0 is on, below 0 is off, and 0 follows the ROM path, so an
// undecided pak with a ROM counts as on.
bool launcher_model_tpak_enabled(const LauncherModel *model, int32_t pak)
{
    if (!tpak_in_range(model, pak))
        return false;
    int32_t state = model->settings.tpak_enabled[pak];
    return state > 0 || (state == 0 && model->settings.tpak_rom_path[pak][0]);
}

void launcher_model_toggle_tpak(LauncherModel *model, int32_t pak)
{
    if (!tpak_in_range(model, pak))
        return;
    int32_t &state = model->settings.tpak_enabled[pak];
    // Flips what launcher_model_tpak_enabled reports: an undecided pak with a ROM reads as on and
    // becomes -1, one without becomes 1. A toggle never goes back to 0.
    if (state == 0)
        state = model->settings.tpak_rom_path[pak][0] ? -1 : 1;
    else
        state = state > 0 ? -1 : 1;
}

/* ---- MSU-1 --------------------------------------------------------------- */

void launcher_model_toggle_msu1(LauncherModel *model)
{
    if (model && model->msu1_offered)
        model->settings.msu1_enabled = model->settings.msu1_enabled ? 0 : 1;
}

void launcher_model_set_msu1_dir(LauncherModel *model, const char *folder)
{
    if (model)
        safe_copy(model->settings.msu1_folder, sizeof model->settings.msu1_folder, folder);
}

// Reads the image and the patch, writes the patched copy beside the image, then makes that copy
// the current image. A failure on the way leaves the current image in place and the offer
// standing.
void launcher_model_apply_msu1_patch(LauncherModel *model)
{
    if (!model || !model->msu1_patch_offered || !model->image_set || lm_text_empty(model->msu1_patch_path))
        return;
    // All three start as null, so the frees below are valid whichever step of the chain fails
    // first.
    uint8_t *image = nullptr, *patch = nullptr, *patched = nullptr;
    size_t image_length = 0, patch_length = 0, patched_length = 0;
    // The chain stops at its first failure, so the patch is applied only when both files were
    // read.
    bool applied = lm_read_whole_file(model->image_path, &image, &image_length) &&
                   lm_read_whole_file(model->msu1_patch_path, &patch, &patch_length) &&
                   ips_apply(image, image_length, patch, patch_length, &patched, &patched_length);
    free(image);
    free(patch);
    if (!applied) {
        fprintf(stderr, "launcher: IPS patch failed (%s)\n", model->msu1_patch_path);
        return;
    }
    char out[MSU1_PATH_BYTES];
    SafeFileWriter writer;
    if (!msu1_output_path(model->image_path, out) || safe_file_begin(&writer, out, 0) != 0) {
        fprintf(stderr, "launcher: cannot write %s\n", out);
        free(patched);
        return;
    }
    safe_file_write(&writer, patched, patched_length);
    free(patched);
    // Only a commit that returns 0 counts as written; msu1_patch_done is still false if it fails,
    // so the player can try again.
    if (safe_file_commit(&writer) != 0) {
        fprintf(stderr, "launcher: short write to %s\n", out);
        return;
    }
    fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", out);
    // Set before launcher_model_set_rom, which works out the offer anew from this flag and could
    // otherwise offer the patch again for the patched image.
    model->msu1_patch_done = true;
    launcher_model_set_rom(model, out);
}

// Clearing the offer hides it now; the done flag keeps later calls of launcher_model_set_rom on
// this model from raising it again.
void launcher_model_skip_msu1_patch(LauncherModel *model)
{
    if (!model || !model->msu1_patch_offered)
        return;
    model->msu1_patch_offered = false;
    model->msu1_patch_done = true;
}

/* ---- Solar sensor -------------------------------------------------------- */

void launcher_model_set_solar_zip(LauncherModel *model, const char *zip)
{
    if (model && model->solar_offered)
        set_trimmed(model->settings.solar_zip, sizeof model->settings.solar_zip, zip);
}

void launcher_model_set_solar_country(LauncherModel *model, const char *country)
{
    if (model && model->solar_offered)
        set_trimmed(model->settings.solar_country, sizeof model->settings.solar_country, country);
}

void launcher_model_set_solar_source(LauncherModel *model, int32_t source)
{
    // Any source other than 0 is stored as 1.
    if (model && model->solar_offered)
        model->settings.solar_source = source ? 1 : 0;
}

void launcher_model_set_solar_manual_step(LauncherModel *model, int32_t step)
{
    // Out-of-range steps stop at the ends: -1 is stored as 0 and 12 as 8.
    if (model && model->solar_offered)
        model->settings.solar_manual_step = lm_clamp(step, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel *model, int32_t full_sun)
{
    // A value of 100 is stored as 300, and 5000 as 1200.
    if (model && model->solar_offered)
        model->settings.solar_full_sun = lm_clamp(full_sun, 300, 1200);
}

/* ---- Display and audio --------------------------------------------------- */

void launcher_model_toggle_integer_scale(LauncherModel *model)
{
    // Written as a choice of 0 or 1, so any other nonzero value in the record also turns to 0.
    if (model && model->integer_scale_offered)
        model->settings.integer_scale = model->settings.integer_scale ? 0 : 1;
}

void launcher_model_toggle_hdpack(LauncherModel *model)
{
    if (model && model->hdpack_offered)
        model->settings.hdpack_enabled = model->settings.hdpack_enabled ? 0 : 1;
}

void launcher_model_set_hdpack_dir(LauncherModel *model, const char *folder)
{
    if (model)
        safe_copy(model->settings.hdpack_folder, sizeof model->settings.hdpack_folder, folder);
}

void launcher_model_set_audio_device(LauncherModel *model, const char *name)
{
    if (model)
        safe_copy(model->settings.audio_device, sizeof model->settings.audio_device, name);
}

const char *launcher_model_audio_device_label(const LauncherModel *model)
{
    if (!model)
        return "";
    // An empty name stands for the system's own device. Otherwise the text is the model's own
    // array, so it changes with the next launcher_model_set_audio_device.
    return model->settings.audio_device[0] ? model->settings.audio_device : "(system default)";
}

/* ---- Light gun ------------------------------------------------------------ */

/* Both flags go to the NES binds file, which the runner reads at start. */
void launcher_model_toggle_zapper_mouse(LauncherModel *model)
{
    if (!model || !model->zapper_offered)
        return;
    model->light_gun_mouse = !model->light_gun_mouse;
    // A named object declared ahead of the write, so that its lifetime spans the call below.
    BindsWriteReport report(model);
    launcher_binds_set_zapper(model->light_gun_mouse, model->light_gun_crosshair);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel *model)
{
    if (!model || !model->zapper_offered)
        return;
    model->light_gun_crosshair = !model->light_gun_crosshair;
    BindsWriteReport report(model);
    // The call takes both flags together, so the unchanged mouse flag is passed along with the new
    // crosshair flag.
    launcher_binds_set_zapper(model->light_gun_mouse, model->light_gun_crosshair);
}
