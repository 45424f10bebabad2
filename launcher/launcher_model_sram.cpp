/* launcher_model_sram.cpp: importing and clearing a cartridge game's
** battery save (SRAM).
** Owns: the backup that comes before either, and its naming.
** Leaves to others: the safe open and the atomic writer (core/safe_file).
** No save is ever lost: the save changes only after its backup was written
** whole under a name no file had ("<save>.bak", else ".bak.1" to ".bak.9")
** and read back with the same size and CRC-32. The import reaches the save
** through a temporary and a rename, so a failed one leaves it as it was. */
#include "launcher/launcher_model_internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/safe_file.h"
#include "launcher/checksums.h"
#include "launcher/model_files.h"

#define SRAM_PATH_BYTES 600 /* paths keep at most 599 characters */
#define SRAM_BACKUP_NAMES 10

namespace {

const char kBackupRefused[] = "Could not back up the battery save; nothing was changed.";

bool exists(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0;
}

/* The first of "<save>.bak", "<save>.bak.1" .. ".bak.9" that names nothing. */
bool free_backup_name(const char *save, char out[SRAM_PATH_BYTES])
{
    for (int i = 0; i < SRAM_BACKUP_NAMES; i++) {
        int length = i == 0 ? snprintf(out, SRAM_PATH_BYTES, "%s.bak", save)
                            : snprintf(out, SRAM_PATH_BYTES, "%s.bak.%d", save, i);
        if (length < 0 || length >= SRAM_PATH_BYTES)
            return false;
        if (!exists(out))
            return true;
    }
    return false;
}

bool same_file_contents(const char *path, size_t length, uint32_t crc)
{
    uint8_t *bytes = nullptr;
    size_t read_length = 0;
    if (!lm_read_whole_file(path, &bytes, &read_length))
        return false;
    bool same = read_length == length && telvarui_crc32_compute(bytes, read_length) == crc;
    free(bytes);
    return same;
}

/* True when there is no save to lose, or a verified backup of it exists. */
bool back_up_save(const char *save)
{
    if (!exists(save))
        return true;
    uint8_t *bytes = nullptr;
    size_t length = 0;
    if (!lm_read_whole_file(save, &bytes, &length))
        return false;
    uint32_t crc = telvarui_crc32_compute(bytes, length);
    char backup[SRAM_PATH_BYTES];
    bool written = free_backup_name(save, backup) &&
                   safe_file_write_atomic(backup, bytes, length, SAFE_FILE_CREATE_ONLY) == 0;
    free(bytes);
    return written && same_file_contents(backup, length, crc);
}

/* The save's path, or false when the host gives none or it is too long. */
bool save_path(const LauncherModel *model, char out[SRAM_PATH_BYTES])
{
    if (!model || lm_text_empty(model->save_path))
        return false;
    int length = snprintf(out, SRAM_PATH_BYTES, "%s", model->save_path);
    return length > 0 && length < SRAM_PATH_BYTES;
}

} // namespace

void launcher_model_import_sram(LauncherModel *model, const char *chosen_path)
{
    char save[SRAM_PATH_BYTES];
    if (!save_path(model, save) || lm_text_empty(chosen_path) || strlen(chosen_path) >= SRAM_PATH_BYTES)
        return;
    if (!back_up_save(save)) {
        safe_copy(model->status_message, sizeof model->status_message, kBackupRefused);
        return;
    }
    (void)lm_copy_file(chosen_path, save);
}

void launcher_model_clear_sram(LauncherModel *model)
{
    char save[SRAM_PATH_BYTES];
    if (!save_path(model, save) || !exists(save))
        return;
    if (!back_up_save(save)) {
        safe_copy(model->status_message, sizeof model->status_message, kBackupRefused);
        return;
    }
    (void)unlink(save);
}
