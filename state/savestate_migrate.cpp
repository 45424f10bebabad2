/* savestate_migrate.cpp: slot files from before the per-BIOS folders.
** Such files sit in the saves root as state_<1..8 hex>_slot<NN>.pst. Each is
** moved, under its own name, into "openbios" when its header names the
** OpenBIOS image this build provides, else into "scph1001"; a name already
** taken there is never overwritten. A marker file in the root records the
** run, so it happens once per root.
*/
#include "state/savestate_internal.h"

#include "state/boot_state.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define MARKER_NAME ".pst_bios_isolated"

/* "state_", 1..8 hex digits, "_slot", 2 decimal digits, ".pst", nothing else. */
static int is_legacy_name(const char *name)
{
    if (strncmp(name, "state_", 6) != 0)
        return 0;
    const char *p = name + 6;
    int hex = 0;
    while (isxdigit((unsigned char)p[hex]))
        hex++;
    if (hex < 1 || hex > 8)
        return 0;
    p += hex;
    if (strncmp(p, "_slot", 5) != 0)
        return 0;
    p += 5;
    if (!isdigit((unsigned char)p[0]) || !isdigit((unsigned char)p[1]))
        return 0;
    return strcmp(p + 2, ".pst") == 0;
}

static uint32_t get_u32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* An unreadable file counts as the retail BIOS's. */
static const char *owner_token(const char *path, uint32_t openbios_wordsum)
{
    int fd = safe_file_open_read(path, SAFE_FILE_NO_CAP, SAFE_FILE_NO_FOLLOW, NULL, NULL, 0);
    if (fd < 0)
        return "scph1001";
    uint8_t head[12];
    int whole = safe_file_read_exact(fd, head, sizeof head, 0);
    close(fd);
    if (whole && openbios_wordsum != 0 && get_u32(head) == BOOT_STATE_MAGIC &&
        get_u32(head + 4) == BOOT_STATE_VERSION && get_u32(head + 8) == openbios_wordsum)
        return "openbios";
    return "scph1001";
}

/* 0 when moved; never replaces a file of the same name. */
static int move_no_replace(const char *from, const char *to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    /* A file system without the no-replace form: link fails on a taken name. */
    if (link(from, to) != 0)
        return -1;
    unlink(from);
    return 0;
}

void savestate_migrate_legacy(const char *root, uint32_t openbios_wordsum)
{
    char marker[SAVESTATE_PATH_MAX_CHARS + 64];
    struct stat st;
    if (!root || !root[0])
        return;
    snprintf(marker, sizeof marker, "%s/" MARKER_NAME, root);
    if (lstat(marker, &st) == 0)
        return;
    savestate_make_dirs(root);

    int moved = 0, skipped = 0;
    DIR *d = opendir(root);
    if (d) {
        while (const struct dirent *e = readdir(d)) {
            if (!is_legacy_name(e->d_name))
                continue;
            char from[SAVESTATE_PATH_MAX_CHARS + 300], to[SAVESTATE_PATH_MAX_CHARS + 300];
            snprintf(from, sizeof from, "%s/%s", root, e->d_name);
            if (lstat(from, &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            const char *token = owner_token(from, openbios_wordsum);
            snprintf(to, sizeof to, "%s/%s", root, token);
            mkdir(to, 0755);
            snprintf(to, sizeof to, "%s/%s/%s", root, token, e->d_name);
            if (move_no_replace(from, to) == 0)
                moved++;
            else
                skipped++;
        }
        closedir(d);
    }

    char text[96];
    int n = snprintf(text, sizeof text, "korvane-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved, skipped);
    safe_file_write_atomic(marker, text, (size_t)n, 0);
    if (moved || skipped) {
        printf("korvane: savestate BIOS isolate — migrated %d legacy .pst (skipped %d) under %s\n", moved, skipped,
               root);
        fflush(stdout);
    }
}
