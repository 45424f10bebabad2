/* savestate_slots.cpp: where slots live and how their files are read and
** replaced.
** Owns: the configuration (root, BIOS token, slot folder, checksum, entry PC,
** disc token), slot and thumbnail names, container files and the
** accessors. Leaves to others: the legacy migration (savestate_migrate.cpp),
** thumbnails (savestate_thumb.cpp), requests and the poll
** (savestate_requests.cpp).
** A folder that does not fit in 511 characters is refused whole: cutting it,
** or falling back to the bare root, would put both BIOSes' slots in one
** folder, where each would overwrite the other's.
*/
#include "state/savestate_internal.h"

#include "state/boot_state.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Turns slot numbers into file names under one BIOS's folder, then reads, checks and replaces
// those files whole. savestate_configure fills a single static record, and slot_file_path builds
// each name from it, so the file functions fail until a configuration is accepted. The disc token
// is set on its own and read whenever a name is built, so changing it switches at once to another
// set of files. Readers hand out a heap buffer, while the writer goes through one shared
// SafeFileWriter, so only one slot write can be under way.
#define TOKEN_MAX_CHARS 31u
// Exactly enough for the largest int: five characters of "_disc", ten digits and the terminator
// make 16.
#define DISC_TOKEN_BYTES 16u

// An empty dir with configured set is valid and means names relative to the current folder. root
// and token are filled only when both were given; with a root alone, only dir is set.
static struct {
    int configured;
    char root[SAVESTATE_PATH_MAX_CHARS + 1];
    char token[TOKEN_MAX_CHARS + 1];
    char dir[SAVESTATE_PATH_MAX_CHARS + 1];
    uint32_t bios_checksum, entry_pc, openbios_wordsum;
    char disc_token[DISC_TOKEN_BYTES];
} s_cfg;

int savestate_is_configured(void)
{
    return s_cfg.configured;
}

void savestate_set_disc_scope(int disc)
{
    if (disc > 0)
        snprintf(s_cfg.disc_token, sizeof s_cfg.disc_token, "_disc%d", disc);
    else
        s_cfg.disc_token[0] = '\0';
}

static int is_separator(char c)
{
    return c == '/' || c == '\\';
}

/* Trailing separators go; the first character always stays. */
static void strip_trailing_separators(char *path)
{
    // The n > 1 test keeps a lone "/" from becoming an empty path, which would mean the current
    // folder instead.
    size_t n = strlen(path);
    while (n > 1 && is_separator(path[n - 1]))
        path[--n] = '\0';
}

// Makes each parent in turn: "/a/b" makes "/a", then "/a/b". The mkdir results are ignored because
// an existing folder also reports an error; a real failure shows when a file in the folder is
// opened. An empty or overlong path does nothing.
void savestate_make_dirs(const char *path)
{
    char buf[SAVESTATE_PATH_MAX_CHARS + 1];
    if (!path || !path[0] || strlen(path) > SAVESTATE_PATH_MAX_CHARS)
        return;
    memcpy(buf, path, strlen(path) + 1);
    strip_trailing_separators(buf);
    // Starts at the second character so that a leading "/" is not cut down to an empty name.
    for (char *p = buf + 1; *p; p++) {
        if (*p != '/')
            continue;
        *p = '\0';
        mkdir(buf, 0755);
        *p = '/';
    }
    mkdir(buf, 0755);
}

// Builds dir/state_PC_disc_slot.extension: dir "saves/a", entry PC 0x80010000, disc 1 and slot 3
// give "saves/a/state_80010000_disc1_slot03.pst". Returns 0 when not configured or when the slot
// is outside 0 to 11.
static int slot_file_path(int slot, const char *extension, char *buffer, size_t capacity)
{
    if (!s_cfg.configured || !buffer || capacity == 0 || slot < 0 || slot >= SAVESTATE_SLOT_COUNT)
        return 0;
    int n = snprintf(buffer, capacity, "%s%sstate_%08X%s_slot%02d.%s", s_cfg.dir, s_cfg.dir[0] ? "/" : "",
                     s_cfg.entry_pc, s_cfg.disc_token, slot, extension);
    // A cut name could point at some other file, so it is refused and the buffer emptied.
    if (n < 0 || (size_t)n >= capacity) {
        buffer[0] = '\0';
        return 0;
    }
    return 1;
}

int savestate_slot_path(int slot, char *buffer, size_t capacity)
{
    return slot_file_path(slot, "pst", buffer, capacity);
}

int savestate_thumb_path(int slot, char *buffer, size_t capacity)
{
    return slot_file_path(slot, "thumb", buffer, capacity);
}

static void refuse_long_folder(size_t length_chars)
{
    printf("savestate: slot folder of %zu characters is longer than %u; savestates are off\n", length_chars,
           SAVESTATE_PATH_MAX_CHARS);
    fflush(stdout);
}

/* Slot files without the disc token predate per-disc naming; they stay, unlisted. */
static void warn_undiscd_files(void)
{
    const char *dir = s_cfg.dir[0] ? s_cfg.dir : ".";
    DIR *d = opendir(dir);
    if (!d)
        return;
    int count = 0;
    while (const struct dirent *e = readdir(d)) {
        const char *name = e->d_name;
        size_t n = strlen(name);
        // Ten is the six characters of "state_" plus the four of ".pst". The entry PC is not
        // compared, so files of other programs in the folder are counted too.
        if (strncmp(name, "state_", 6) == 0 && n >= 10 && strcmp(name + n - 4, ".pst") == 0 &&
            !strstr(name, "_disc"))
            count++;
    }
    closedir(d);
    if (count > 0) {
        printf("korvane: %d savestate(s) in %s predate per-disc naming and are not listed; nothing in them says "
               "which disc they were taken on, so rename with the disc token to use one.\n",
               count, dir);
        fflush(stdout);
    }
}

/* A save killed between its temporary and its rename leaves the temporary. */
static void remove_killed_save_temps(void)
{
    // The 64 spare bytes cover the longest name: a separator, "state_", 8 hex digits, a
    // 15-character disc token, "_slot", two digits and ".thumb" take 43, plus the terminator.
    char path[SAVESTATE_PATH_MAX_CHARS + 64];
    for (int slot = 0; slot < SAVESTATE_SLOT_COUNT; slot++) {
        if (savestate_slot_path(slot, path, sizeof path))
            safe_file_remove_stale_temps(path);
        if (savestate_thumb_path(slot, path, sizeof path))
            safe_file_remove_stale_temps(path);
    }
}

// Works on local copies until the lengths are checked. A refused call leaves savestates
// unconfigured with empty paths, while the checksum, entry PC and disc token keep their earlier
// values.
void savestate_configure(const char *root, uint32_t bios_checksum, uint32_t entry_pc, const char *bios_token,
                         uint32_t openbios_wordsum)
{
    s_cfg.configured = 0;
    s_cfg.root[0] = s_cfg.token[0] = s_cfg.dir[0] = '\0';
    const size_t root_chars = root ? strlen(root) : 0;
    const char *token = bios_token ? bios_token : "";
    const size_t token_chars = strlen(token);
    if (root_chars > SAVESTATE_PATH_MAX_CHARS) {
        refuse_long_folder(root_chars);
        return;
    }
    if (token_chars > TOKEN_MAX_CHARS) {
        refuse_long_folder(root_chars + 1 + token_chars);
        return;
    }
    char stripped[SAVESTATE_PATH_MAX_CHARS + 1] = "";
    if (root_chars) {
        memcpy(stripped, root, root_chars + 1);
        strip_trailing_separators(stripped);
    }
    // The joined length counts the separator: a stripped root of 480 and a token of 30 make 511
    // and fit, one character more is refused.
    if (stripped[0] && token_chars && strlen(stripped) + 1 + token_chars > SAVESTATE_PATH_MAX_CHARS) {
        refuse_long_folder(strlen(stripped) + 1 + token_chars);
        return;
    }

    s_cfg.bios_checksum = bios_checksum;
    s_cfg.entry_pc = entry_pc;
    s_cfg.openbios_wordsum = openbios_wordsum;
    // Must be set before remove_killed_save_temps, whose names are refused while it is 0.
    s_cfg.configured = 1;
    if (stripped[0] && !token_chars) {
        memcpy(s_cfg.dir, stripped, strlen(stripped) + 1);
        savestate_make_dirs(s_cfg.dir);
    } else if (stripped[0]) {
        memcpy(s_cfg.root, stripped, strlen(stripped) + 1);
        memcpy(s_cfg.token, token, token_chars + 1);
        // dir is still empty during the migration, so a slot name built at this point would be
        // relative to the current folder.
        savestate_migrate_legacy(s_cfg.root, openbios_wordsum);
        const size_t root_len = strlen(s_cfg.root); /* the join fits: checked above */
        memcpy(s_cfg.dir, s_cfg.root, root_len);
        s_cfg.dir[root_len] = '/';
        memcpy(s_cfg.dir + root_len + 1, s_cfg.token, token_chars + 1);
        savestate_make_dirs(s_cfg.dir);
    }
    remove_killed_save_temps();
    // Without a disc token, names lacking one are the normal form and need no warning. The token
    // therefore has to be set before this call for the warning to appear.
    if (s_cfg.disc_token[0])
        warn_undiscd_files();
}

/* ---- files -------------------------------------------------------------- */

int savestate_slot_exists(int slot)
{
    char path[SAVESTATE_PATH_MAX_CHARS + 64];
    if (!savestate_slot_path(slot, path, sizeof path))
        return 0;
    uint64_t size_bytes = 0;
    int fd = safe_file_open_read(path, SAFE_FILE_NO_CAP, 0, &size_bytes, NULL, 0);
    if (fd < 0)
        return 0;
    close(fd);
    return size_bytes > 0;
}

// The time is zeroed first, so a missing, empty or non-regular file leaves 0 behind. out_time may
// be null when only the answer matters.
int savestate_slot_mtime(int slot, time_t *out_time)
{
    if (out_time)
        *out_time = 0;
    char path[SAVESTATE_PATH_MAX_CHARS + 64];
    struct stat st;
    if (!savestate_slot_path(slot, path, sizeof path) || stat(path, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size <= 0)
        return 0;
    if (out_time)
        *out_time = st.st_mtime;
    return 1;
}

// On success the caller owns the buffer and releases it with free. On failure both outputs are
// left as they were.
int savestate_read_slot(int slot, uint8_t **out_data, size_t *out_len)
{
    char path[SAVESTATE_PATH_MAX_CHARS + 64];
    if (!out_data || !out_len || !savestate_slot_path(slot, path, sizeof path))
        return 0;
    uint8_t *data = NULL;
    size_t len = 0;
    if (safe_file_read_all(path, SAVESTATE_SLOT_MAX_BYTES, 0, &data, &len, NULL, 0) != 0)
        return 0;
    // An empty file counts as no savestate, as in savestate_slot_exists.
    if (len == 0) {
        free(data);
        return 0;
    }
    *out_data = data;
    *out_len = len;
    return 1;
}

// Reads the whole file and checks it against the configured checksum and entry PC. A file that
// cannot be read, is empty or exceeds the size cap gives the reason "missing".
int savestate_slot_compatible(int slot, char *reason, size_t capacity)
{
    if (reason && capacity)
        reason[0] = '\0';
    if (!s_cfg.configured) {
        boot_state_append_reason(reason, capacity, "not_configured");
        return 0;
    }
    uint8_t *data = NULL;
    size_t len = 0;
    if (!savestate_read_slot(slot, &data, &len)) {
        boot_state_append_reason(reason, capacity, "missing");
        return 0;
    }
    int ok = boot_state_check_buffer(data, len, s_cfg.bios_checksum, s_cfg.entry_pc, reason, capacity);
    free(data);
    return ok;
}

/* Large (two 4 KiB paths): kept off the small stack of a guest fiber. */
static SafeFileWriter s_slot_writer;

int savestate_write_slot(int slot, const uint8_t *data, size_t len)
{
    char path[SAVESTATE_PATH_MAX_CHARS + 64];
    if (!data || len == 0 || !savestate_slot_path(slot, path, sizeof path)) {
        fprintf(stderr, "savestate: write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n", slot,
                s_cfg.dir, s_cfg.configured);
        return 0;
    }
    // Made again on each write, so a folder deleted since start-up comes back.
    savestate_make_dirs(s_cfg.dir);
    int err = safe_file_begin(&s_slot_writer, path, 0);
    if (err) {
        fprintf(stderr, "savestate: write_slot open('%s') failed: %s\n", path, safe_file_error_text(err));
        return 0;
    }
    safe_file_write(&s_slot_writer, data, len);
    // The writer keeps its failure in its error field, which is why the result of the write call
    // is not used.
    if (s_slot_writer.error) {
        fprintf(stderr, "savestate: write_slot fwrite('%s') %zu/%zu failed: %s\n", path, (size_t)0, len,
                safe_file_error_text(s_slot_writer.error));
        safe_file_abort(&s_slot_writer);
        return 0;
    }
    err = safe_file_commit(&s_slot_writer);
    if (err) {
        fprintf(stderr, "savestate: write_slot flush/close('%s') failed: %s\n", path, safe_file_error_text(err));
        return 0;
    }
    return 1;
}

/* ---- accessors ---------------------------------------------------------- */

const char *savestate_dir(void)
{
    return s_cfg.dir;
}

// Empty unless both a root and a BIOS token were configured, even when slots are being kept in a
// root without a token.
const char *savestate_root_dir(void)
{
    return s_cfg.root;
}

const char *savestate_bios_token(void)
{
    return s_cfg.token;
}

uint32_t savestate_openbios_wordsum(void)
{
    return s_cfg.openbios_wordsum;
}

void savestate_get_integrity(uint32_t *out_checksum, uint32_t *out_entry_pc)
{
    if (out_checksum)
        *out_checksum = s_cfg.bios_checksum;
    if (out_entry_pc)
        *out_entry_pc = s_cfg.entry_pc;
}

// Also clears the disc token, which savestate_configure leaves alone.
void savestate_slots_reset(void)
{
    memset(&s_cfg, 0, sizeof s_cfg);
}
