/* memcard_file.cpp: atomic whole-file writes for the card images.
** Owns: the temporary name, the flush order and the clean-up of a failed
** write. The rename (or, for a new file, the hard link) is the commit point:
** before it the old file is intact, after it the new one is complete on disk
** because its data was fsynced first. Plain C calls only: this runs on the
** emulation thread in the middle of a guest card write.
*/
#include "devices/memcard_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define FILE_PATH_BYTES 4096

static int write_all(int fd, const uint8_t *p, size_t left)
{
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        p += n;
        left -= (size_t)n;
    }
    return 0;
}

/* The file a write should replace: a symbolic link the player made keeps
** pointing at the new file. */
static int replace_target(const char *path, char *out, size_t out_bytes)
{
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        char link[FILE_PATH_BYTES];
        ssize_t n = readlink(path, link, sizeof link - 1);
        if (n > 0) {
            link[n] = '\0';
            if (link[0] == '/') {
                if ((size_t)n >= out_bytes)
                    return ENAMETOOLONG;
                memcpy(out, link, (size_t)n + 1);
                return 0;
            }
            const char *slash = strrchr(path, '/');
            int dir_len = slash ? (int)(slash - path) : 0;
            int w = slash ? snprintf(out, out_bytes, "%.*s/%s", dir_len, path, link) : snprintf(out, out_bytes, "%s", link);
            return (w < 0 || (size_t)w >= out_bytes) ? ENAMETOOLONG : 0;
        }
    }
    size_t len = strlen(path);
    if (len >= out_bytes)
        return ENAMETOOLONG;
    memcpy(out, path, len + 1);
    return 0;
}

static void split_dir(const char *target, char *dir, size_t dir_bytes, const char **base)
{
    const char *slash = strrchr(target, '/');
    if (!slash) {
        snprintf(dir, dir_bytes, ".");
        *base = target;
    } else if (slash == target) {
        snprintf(dir, dir_bytes, "/");
        *base = slash + 1;
    } else {
        snprintf(dir, dir_bytes, "%.*s", (int)(slash - target), target);
        *base = slash + 1;
    }
}

/* Creates the temporary file with a fresh name. Created with mode 0666 so
** the kernel applies the process umask itself (changing the umask to read
** it would race with threads that create files). */
static int create_temp(const char *dir, const char *base, char *tmp, size_t tmp_bytes)
{
    static const char k_chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static uint32_t s_counter;
    for (int attempt = 0; attempt < 100; attempt++) {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        uint32_t r = (uint32_t)getpid() * 2654435761u ^ (uint32_t)ts.tv_nsec ^ (++s_counter * 40503u);
        char suffix[7];
        for (int i = 0; i < 6; i++) {
            suffix[i] = k_chars[r % 62u];
            r = r / 62u + (uint32_t)(i + 1) * 7919u * s_counter;
        }
        suffix[6] = '\0';
        int w = snprintf(tmp, tmp_bytes, "%s/.%s.tmp.%s", dir, base, suffix);
        if (w < 0 || (size_t)w >= tmp_bytes) {
            errno = ENAMETOOLONG;
            return -1;
        }
        int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

static void sync_dir(const char *dir)
{
    int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)fsync(dfd); /* the replacement is done; a failure here cannot undo it */
        close(dfd);
    }
}

/* Moves the finished temporary file into place without replacing anything. */
static int publish_new(const char *tmp, const char *target)
{
    if (link(tmp, target) == 0) {
        unlink(tmp);
        return 0;
    }
    int err = errno;
    if (err == EEXIST)
        return EEXIST;
    /* A file system without hard links: check, then rename. */
    struct stat st;
    if (lstat(target, &st) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return rename(tmp, target) == 0 ? 0 : errno;
}

int memcard_file_write_atomic(const char *path, const uint8_t *bytes, size_t length_bytes, int create_only)
{
    if (!path || !path[0] || (!bytes && length_bytes))
        return EINVAL;
    char target[FILE_PATH_BYTES];
    int err = replace_target(path, target, sizeof target);
    if (err)
        return err;
    char dir[FILE_PATH_BYTES];
    const char *base = NULL;
    split_dir(target, dir, sizeof dir, &base);
    if (!base[0])
        return EISDIR;

    struct stat old_st;
    int had_file = stat(target, &old_st) == 0;
    if (create_only && had_file)
        return EEXIST;
    char tmp[FILE_PATH_BYTES];
    int fd = create_temp(dir, base, tmp, sizeof tmp);
    if (fd < 0)
        return errno;

    err = 0;
    if (had_file) {
        /* The replacement keeps the player's permissions, and the owner where allowed. */
        if (old_st.st_uid != geteuid() || old_st.st_gid != getegid())
            (void)!fchown(fd, old_st.st_uid, old_st.st_gid);
        if (fchmod(fd, old_st.st_mode & 07777) != 0)
            err = errno;
    }
    if (!err)
        err = write_all(fd, bytes, length_bytes);
    if (!err && fsync(fd) != 0)
        err = errno;
    if (close(fd) != 0 && !err)
        err = errno;
    if (!err) {
        if (create_only)
            err = publish_new(tmp, target);
        else if (rename(tmp, target) != 0)
            err = errno;
    }
    if (err) {
        unlink(tmp);
        return err;
    }
    sync_dir(dir);
    return 0;
}

void memcard_file_ensure_dir(const char *folder)
{
    if (!folder || !folder[0])
        return;
    char p[FILE_PATH_BYTES];
    size_t len = strlen(folder);
    if (len >= sizeof p)
        return;
    memcpy(p, folder, len + 1);
    while (len > 1 && (p[len - 1] == '/' || p[len - 1] == '\\'))
        p[--len] = '\0';
    for (size_t i = 1; i < len; i++) {
        if (p[i] == '/' || p[i] == '\\') {
            p[i] = '\0';
            mkdir(p, 0755);
            p[i] = '/';
        }
    }
    mkdir(p, 0755);
}

void memcard_file_remove_stale_temps(const char *path)
{
    if (!path || !path[0])
        return;
    char target[FILE_PATH_BYTES];
    if (replace_target(path, target, sizeof target) != 0)
        return;
    char dir[FILE_PATH_BYTES];
    const char *base = NULL;
    split_dir(target, dir, sizeof dir, &base);
    char prefix[FILE_PATH_BYTES];
    int w = snprintf(prefix, sizeof prefix, ".%s.tmp.", base);
    if (w < 0 || (size_t)w >= sizeof prefix)
        return;
    DIR *d = opendir(dir);
    if (!d)
        return;
    struct dirent *e;
    while ((e = readdir(d)) != NULL) {
        /* Exactly the names create_temp gives: the prefix and six characters. */
        if (strncmp(e->d_name, prefix, (size_t)w) != 0 || strlen(e->d_name) != (size_t)w + 6)
            continue;
        char victim[FILE_PATH_BYTES];
        int n = snprintf(victim, sizeof victim, "%s/%s", dir, e->d_name);
        if (n > 0 && (size_t)n < sizeof victim)
            unlink(victim);
    }
    closedir(d);
}
