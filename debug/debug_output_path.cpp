/* debug_output_path.cpp: the confinement of client-chosen file names to the
** debug folder.
** Owns: the writable-state directory the folder lives in.
** Leaves to others: writing the file (core/safe_file.h, or the command's own
** checked stream).
** The name is checked as text first, so a refused name touches nothing.
** The folders are then walked one component at a time from the state
** directory, each opened without following a link (a link is refused, a
** missing folder made), and the file's own name is looked at without
** following it: a link there would be followed by the writer.
*/
#include "debug/debug_output_path.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/utf8.h"
#include "debug/debug_json.h"

#define DEBUG_FOLDER_NAME "debug"
#define ERROR_BYTES 256

static struct {
    char state_dir[DEBUG_OUTPUT_PATH_BYTES];
} s_output;

void debug_output_set_state_dir(const char *dir)
{
    s_output.state_dir[0] = '\0';
    if (!dir || !dir[0])
        return;
    const size_t n = strlen(dir);
    if (n >= sizeof s_output.state_dir)
        return; /* a cut directory would be another folder */
    memcpy(s_output.state_dir, dir, n + 1);
}

static void set_error(char *error, size_t error_bytes, const char *text)
{
    if (error && error_bytes)
        snprintf(error, error_bytes, "%s", text);
}

/* Relative, UTF-8, no empty, "." or ".." component, no control character. */
static int name_follows_rule(const char *name)
{
    if (!name || !name[0] || name[0] == '/')
        return 0;
    const size_t length = strlen(name);
    if (psx_utf8_invalid_offset((const unsigned char *)name, length) != length)
        return 0;
    for (const char *p = name;;) {
        const char *end = strchr(p, '/');
        const size_t len = end ? (size_t)(end - p) : strlen(p);
        if (len == 0 || (len == 1 && p[0] == '.') || (len == 2 && p[0] == '.' && p[1] == '.'))
            return 0;
        for (size_t i = 0; i < len; i++)
            if ((unsigned char)p[i] < 0x20 || p[i] == 0x7F)
                return 0;
        if (!end)
            return 1;
        p = end + 1;
    }
}

/* Opens folder `name` inside dfd, making it when missing; -1 with the
** reason in error (the rule for a link). */
static int open_folder(int dfd, const char *name, char *error, size_t error_bytes)
{
    for (int made = 0;; made = 1) {
        const int fd = openat(dfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        if (errno == ENOENT && !made) {
            if (mkdirat(dfd, name, 0755) != 0 && errno != EEXIST)
                break;
            continue;
        }
        break;
    }
    const int err = errno;
    struct stat st;
    if (fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        set_error(error, error_bytes, DEBUG_OUTPUT_PATH_RULE);
        return -1;
    }
    char text[ERROR_BYTES];
    snprintf(text, sizeof text, "folder %s: %s", name, strerror(err));
    set_error(error, error_bytes, text);
    return -1;
}

/* The name as a file (as_folder 0: its folders made, the file itself only
** looked at) or as a folder (every component made). */
static int resolve(const char *name, int as_folder, char *out, size_t out_bytes, char *error, size_t error_bytes)
{
    if (!out || out_bytes == 0)
        return 0;
    out[0] = '\0';
    if (!name_follows_rule(name)) {
        set_error(error, error_bytes, DEBUG_OUTPUT_PATH_RULE);
        return 0;
    }
    if (!s_output.state_dir[0]) {
        set_error(error, error_bytes, "no writable-state directory for debug files");
        return 0;
    }
    char full[DEBUG_OUTPUT_PATH_BYTES];
    const int n = snprintf(full, sizeof full, "%s/" DEBUG_FOLDER_NAME "/%s", s_output.state_dir, name);
    if (n < 0 || (size_t)n >= sizeof full || (size_t)n >= out_bytes) {
        set_error(error, error_bytes, "path too long");
        return 0;
    }

    int dfd = open(s_output.state_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
        char text[ERROR_BYTES];
        snprintf(text, sizeof text, "writable-state directory: %s", strerror(errno));
        set_error(error, error_bytes, text);
        return 0;
    }
    /* The debug folder, then every folder of the name; `rest` is what is
    ** left of the name (its last component at the end). */
    char component[DEBUG_OUTPUT_PATH_BYTES];
    const char *rest = name;
    int fd = open_folder(dfd, DEBUG_FOLDER_NAME, error, error_bytes);
    while (fd >= 0) {
        close(dfd);
        dfd = fd;
        const char *slash = strchr(rest, '/');
        if (!slash)
            break;
        memcpy(component, rest, (size_t)(slash - rest));
        component[slash - rest] = '\0';
        rest = slash + 1;
        fd = open_folder(dfd, component, error, error_bytes);
    }
    if (fd < 0) {
        close(dfd);
        return 0;
    }
    if (as_folder) {
        fd = open_folder(dfd, rest, error, error_bytes);
        close(dfd);
        if (fd < 0)
            return 0;
        close(fd);
    } else {
        struct stat st;
        const int exists = fstatat(dfd, rest, &st, AT_SYMLINK_NOFOLLOW) == 0;
        close(dfd);
        if (exists && S_ISLNK(st.st_mode)) {
            set_error(error, error_bytes, DEBUG_OUTPUT_PATH_RULE);
            return 0;
        }
        if (exists && S_ISDIR(st.st_mode)) {
            set_error(error, error_bytes, "path names a folder");
            return 0;
        }
    }
    memcpy(out, full, (size_t)n + 1);
    return 1;
}

int debug_output_resolve(const char *name, char *out, size_t out_bytes, char *error, size_t error_bytes)
{
    return resolve(name, 0, out, out_bytes, error, error_bytes);
}

int debug_output_resolve_folder(const char *name, char *out, size_t out_bytes, char *error, size_t error_bytes)
{
    return resolve(name, 1, out, out_bytes, error, error_bytes);
}

int debug_output_path_from_request(int id, const char *line, const char *key, const char *default_name,
                                   int key_capacity, char *out)
{
    if (key_capacity < 2 || key_capacity > DEBUG_OUTPUT_PATH_BYTES)
        key_capacity = DEBUG_OUTPUT_PATH_BYTES;
    /* One byte more than the key holds: a value that fills it is too long. */
    char name[DEBUG_OUTPUT_PATH_BYTES + 1];
    const char *chosen = json_get_str(line, key, name, key_capacity + 1) ? name : default_name;
    if (chosen == name && strlen(name) > (size_t)key_capacity - 1) {
        debug_reply_error(id, DEBUG_OUTPUT_PATH_RULE);
        return 0;
    }
    char error[ERROR_BYTES];
    if (!debug_output_resolve(chosen, out, DEBUG_OUTPUT_PATH_BYTES, error, sizeof error)) {
        debug_reply_error(id, error);
        return 0;
    }
    return 1;
}
