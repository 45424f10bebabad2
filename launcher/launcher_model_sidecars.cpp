/* launcher_model_sidecars.cpp: the one-line path files rom.cfg, disc.cfg and
** bios.cfg that remember the chosen image, disc set and BIOS for the next
** start, and the host's persistence callbacks.
** Owns: their values, the three folders they go to (the working folder, the
** running executable's, a relaunch target's) and their removal.
** Leaves to others: reading them back (frontend/runtime_paths).
** Each file is replaced whole through the atomic writer, so a reader never
** sees half a path; the model refuses paths with line breaks, so a value's
** lines are always its paths. I/O errors are ignored: the other folders are
** still written. */
#include "launcher/launcher_model_internal.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "core/safe_file.h"
#include "launcher/model_files.h"

#define SIDECAR_PATH_LIMIT 1100
#define FOLDER_LIMIT 1023
#define DISC_LIST_LIMIT 4159

namespace {

const char *const kSidecarNames[] = {"rom.cfg", "disc.cfg", "bios.cfg"};

const char *s_exe_folder_override; /* tests: where "the executable's folder" is */

/* The running executable's folder, "" when it cannot be read. */
void exe_folder(char folder[FOLDER_LIMIT + 1])
{
    folder[0] = '\0';
    if (s_exe_folder_override) {
        safe_copy(folder, FOLDER_LIMIT + 1, s_exe_folder_override);
        return;
    }
    ssize_t length = readlink("/proc/self/exe", folder, FOLDER_LIMIT);
    if (length <= 0)
        return;
    folder[length] = '\0';
    char *slash = strrchr(folder, '/');
    if (slash)
        *slash = '\0';
    else
        folder[0] = '\0';
}

/* The folder of a relaunch target; false for a bare name, a path whose only
** separator is its first character, or a folder that is too long. */
bool target_folder(const char *target, char folder[FOLDER_LIMIT + 1])
{
    const char *slash = strrchr(target, '/');
    const char *backslash = strrchr(target, '\\');
    const char *cut = slash > backslash ? slash : backslash;
    if (!cut || cut == target || (size_t)(cut - target) > FOLDER_LIMIT)
        return false;
    memcpy(folder, target, (size_t)(cut - target));
    folder[cut - target] = '\0';
    return true;
}

void write_all_in(const char *folder, const char *const values[3])
{
    for (int i = 0; i < 3; i++)
        lm_write_sidecar_in_dir(folder, kSidecarNames[i], values[i]);
}

/* Step 2: the set's paths one per line, or false when the list is dropped. */
bool disc_list(const LauncherModel *model, char list[DISC_LIST_LIMIT + 1])
{
    size_t used = 0;
    list[0] = '\0';
    for (int32_t disc = 0; disc < model->disc_count; disc++) {
        const char *entry = launcher_model_disc_path(model, disc);
        size_t entry_length = strlen(entry);
        if (used + entry_length + 2 > DISC_LIST_LIMIT)
            return false;
        if (disc > 0)
            list[used++] = '\n';
        memcpy(list + used, entry, entry_length);
        used += entry_length;
        list[used] = '\0';
    }
    return launcher_model_discs_ready_count(model) > 0;
}

void tell_host(const LauncherModel *model, const char *image, const char *bios)
{
    if (model->disc_count > 1 && model->persist_disc_paths) {
        const char *paths[TELVAR_LAUNCHER_MAX_DISCS];
        int32_t count = model->disc_count < TELVAR_LAUNCHER_MAX_DISCS ? model->disc_count : TELVAR_LAUNCHER_MAX_DISCS;
        for (int32_t disc = 0; disc < count; disc++)
            paths[disc] = launcher_model_disc_path(model, disc);
        model->persist_disc_paths(model->user_data, paths, count, bios ? bios : "");
    } else if (model->persist_paths) {
        model->persist_paths(model->user_data, image ? image : "", bios ? bios : "");
    }
}

} // namespace

void lm_write_sidecar_in_dir(const char *folder, const char *name, const char *value)
{
    if (lm_text_empty(name))
        return;
    char path[SIDECAR_PATH_LIMIT + 64];
    int length;
    if (lm_text_empty(folder)) {
        length = snprintf(path, sizeof path, "%s", name);
    } else {
        char last = folder[strlen(folder) - 1];
        length = snprintf(path, sizeof path, "%s%s%s", folder, last == '/' || last == '\\' ? "" : "/", name);
    }
    if (length < 0 || length >= SIDECAR_PATH_LIMIT)
        return;
    if (lm_text_empty(value)) {
        (void)unlink(path);
        return;
    }
    size_t value_length = strlen(value);
    char line[DISC_LIST_LIMIT + 2];
    if (value_length + 1 >= sizeof line)
        return;
    memcpy(line, value, value_length);
    line[value_length] = '\n';
    (void)safe_file_write_atomic(path, line, value_length + 1, 0);
}

void lm_persist_setup_sidecars(LauncherModel *model)
{
    char exe[FOLDER_LIMIT + 1];
    exe_folder(exe);
    if (!model) {
        const char *none[3] = {nullptr, nullptr, nullptr};
        write_all_in("", none);
        write_all_in(exe, none);
        return;
    }
    const char *image = model->image_path[0] ? model->image_path : nullptr;
    const char *bios = model->bios_selectable && model->settings.bios_path[0] ? model->settings.bios_path : nullptr;
    char list[DISC_LIST_LIMIT + 1];
    const char *disc = image;
    if (model->disc_count > 1 && disc_list(model, list))
        disc = list;
    const char *values[3] = {image, disc, bios};

    write_all_in("", values);
    if (exe[0])
        write_all_in(exe, values);
    char target[FOLDER_LIMIT + 1];
    if (model->relaunch_path[0] && target_folder(model->relaunch_path, target))
        write_all_in(target, values);
    tell_host(model, image, bios);
}

void lm_sidecar_exe_folder_override(const char *folder)
{
    s_exe_folder_override = folder;
}
