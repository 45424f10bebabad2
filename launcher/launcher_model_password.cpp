/* launcher_model_password.cpp: the game password of other consoles' games,
** kept as a 22-byte record inside the game's save or as a one-line text
** file, and the host's inspection of transfer-pak cartridges.
** Owns: the record's layout and check byte, and its safe rewrite.
** Leaves to others: what the host does with a transfer-pak record.
** The save is never patched in place: the whole new save goes to a copy in
** the same folder that is flushed and renamed over it, so a failed write
** leaves the player's save as it was. */
#include "launcher/launcher_model_internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/safe_file.h"
#include "launcher/model_files.h"

#define PASSWORD_DIGITS 12
#define RECORD_BYTES 22
#define RECORD_VERSION 1
#define DEFAULT_SAVE_BYTES 2048

namespace {

const uint8_t kLmQvrPassMagic[8] = {'Q', 'v', 'r', 'P', 'A', 'S', 'S', 0};

uint8_t check_byte(const uint8_t digits[PASSWORD_DIGITS])
{
    uint8_t h = 0x5A;
    for (int i = 0; i < PASSWORD_DIGITS; i++)
        h = (uint8_t)((uint8_t)(h * 33) ^ digits[i]);
    return h;
}

bool digit_ok(uint8_t digit)
{
    return digit >= 1 && digit <= 8;
}

void reload_from_record(LauncherModel *model)
{
    int fd = safe_file_open_read(model->password_record_path, SAFE_FILE_NO_CAP, 0, nullptr, nullptr, 0);
    if (fd < 0)
        return;
    uint8_t record[RECORD_BYTES];
    uint64_t offset = model->password_record_offset > 0 ? (uint64_t)model->password_record_offset : 0;
    bool whole = safe_file_read_exact(fd, record, sizeof record, offset) == 1;
    close(fd);
    if (!whole || memcmp(record, kLmQvrPassMagic, sizeof kLmQvrPassMagic) != 0 || record[8] != RECORD_VERSION)
        return;
    const uint8_t *digits = record + 9;
    for (int i = 0; i < PASSWORD_DIGITS; i++)
        if (!digit_ok(digits[i]))
            return;
    if (check_byte(digits) != record[21])
        return;
    snprintf(model->password_text, sizeof model->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", digits[0], digits[1],
             digits[2], digits[3], digits[4], digits[5], digits[6], digits[7], digits[8], digits[9], digits[10],
             digits[11]);
}

void reload_from_text(LauncherModel *model)
{
    uint8_t *bytes = nullptr;
    size_t length = 0;
    if (!lm_read_whole_file(model->password_text_path, &bytes, &length))
        return;
    size_t line = strcspn((const char *)bytes, "\n");
    if (line > sizeof model->password_text - 1)
        line = sizeof model->password_text - 1;
    while (line > 0 && (bytes[line - 1] == '\r' || bytes[line - 1] == '\n'))
        line--;
    memcpy(model->password_text, bytes, line);
    model->password_text[line] = '\0';
    free(bytes);
}

/* Twelve digits 1..8, optionally separated by '-', blanks, tabs, CR or LF. */
bool parse_password(const char *text, uint8_t digits[PASSWORD_DIGITS])
{
    int count = 0;
    for (const char *p = text ? text : ""; *p; p++) {
        if (strchr("- \t\r\n", *p))
            continue;
        if (*p < '1' || *p > '8' || count == PASSWORD_DIGITS)
            return false;
        digits[count++] = (uint8_t)(*p - '0');
    }
    return count == PASSWORD_DIGITS;
}

/* The save as it is (missing counts as empty), padded with zeros to the
** save size and to the record's end, with the record written at its offset. */
void write_record(LauncherModel *model, const uint8_t digits[PASSWORD_DIGITS])
{
    int64_t size = model->password_save_bytes > 0 ? model->password_save_bytes : DEFAULT_SAVE_BYTES;
    int64_t offset = model->password_record_offset > 0 ? model->password_record_offset : 0;
    if (offset + RECORD_BYTES - 1 >= size)
        size = offset + RECORD_BYTES;

    uint8_t *old_bytes = nullptr;
    size_t old_length = 0;
    int err = safe_file_read_all(model->password_record_path, SAFE_FILE_NO_CAP, 0, &old_bytes, &old_length, nullptr,
                                 0);
    if (err != 0 && err != SAFE_FILE_ERR_MISSING)
        return; /* unreadable: never replace what we could not copy */
    size_t new_length = old_length > (size_t)size ? old_length : (size_t)size;
    uint8_t *save = (uint8_t *)calloc(new_length, 1);
    if (save) {
        if (old_length)
            memcpy(save, old_bytes, old_length);
        uint8_t *record = save + offset;
        memcpy(record, kLmQvrPassMagic, sizeof kLmQvrPassMagic);
        record[8] = RECORD_VERSION;
        memcpy(record + 9, digits, PASSWORD_DIGITS);
        record[21] = check_byte(digits);
        safe_file_write_atomic(model->password_record_path, save, new_length, 0);
    }
    free(save);
    free(old_bytes);
}

} // namespace

void launcher_model_password_reload(LauncherModel *model)
{
    if (!model)
        return;
    model->password_text[0] = '\0';
    if (!lm_text_empty(model->password_record_path))
        reload_from_record(model);
    else if (!lm_text_empty(model->password_text_path))
        reload_from_text(model);
}

void launcher_model_password_commit(LauncherModel *model, const char *text)
{
    if (!model)
        return;
    if (!lm_text_empty(model->password_record_path)) {
        uint8_t digits[PASSWORD_DIGITS];
        if (!parse_password(text, digits))
            return; /* rejected: the files stay untouched */
        write_record(model, digits);
    } else if (!lm_text_empty(model->password_text_path)) {
        const char *line = text ? text : "";
        size_t length = strlen(line);
        char *bytes = (char *)malloc(length + 1);
        if (bytes) {
            memcpy(bytes, line, length);
            bytes[length] = '\n';
            safe_file_write_atomic(model->password_text_path, bytes, length + 1, 0);
            free(bytes);
        }
    }
    launcher_model_password_reload(model);
}

void lm_inspect_tpak(LauncherModel *model, int32_t pak)
{
    if (!model || pak < 0 || pak >= TELVAR_LAUNCHER_TPAK_SLOTS)
        return;
    memset(model->tpak_info[pak], 0, sizeof model->tpak_info[pak]);
    model->tpak_info_valid[pak] = false;
    const char *rom = model->settings.tpak_rom_path[pak];
    if (!model->tpak_inspect || !rom[0])
        return;
    const char *save = model->settings.tpak_save_path[pak];
    uint8_t record[TELVAR_LAUNCHER_TPAK_RECORD_BYTES] = {0};
    if (model->tpak_inspect(rom, save[0] ? save : nullptr, record)) {
        memcpy(model->tpak_info[pak], record, sizeof record);
        model->tpak_info_valid[pak] = true;
    }
}
