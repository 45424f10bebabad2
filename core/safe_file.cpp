/* safe_file.cpp: regular-file-only reads, in-place writes that never follow
** a link, and temp + fsync + rename writes.
** Owns: the open checks, the temporary names, the flush order and the
** clean-up of a failed or killed write.
** The rename is the commit point: before it the old file is intact, after it
** the new one is complete on disk (its data was fsynced before the rename).
*/
#include "core/safe_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define MAX_LINKS 40 /* the kernel's own limit for one path lookup */

static void set_reason(char *reason, size_t reason_bytes, const char *text)
{
    if (reason && reason_bytes)
        snprintf(reason, reason_bytes, "%s", text);
}

/* ---- Reading ------------------------------------------------------------- */

static int refuse_type(const struct stat *st, char *reason, size_t reason_bytes)
{
    set_reason(reason, reason_bytes, S_ISDIR(st->st_mode) ? "it is a folder" : "not a regular file");
    return SAFE_FILE_ERR_NOT_REGULAR;
}

static int refuse_size(uint64_t size, uint64_t max_bytes, char *reason, size_t reason_bytes)
{
    if (reason && reason_bytes)
        snprintf(reason, reason_bytes, "larger than %llu bytes (%llu)", (unsigned long long)max_bytes,
                 (unsigned long long)size);
    return SAFE_FILE_ERR_TOO_LARGE;
}

int safe_file_open_read(const char *path, uint64_t max_bytes, unsigned flags, uint64_t *size_bytes,
                        char *reason, size_t reason_bytes)
{
    if (!path || !path[0]) {
        set_reason(reason, reason_bytes, "no file name");
        return SAFE_FILE_ERR_ARG;
    }
    /* Checked before the open, so a FIFO or a device is never opened; then
    ** again on the descriptor, in case the name was swapped in between.
    ** O_NONBLOCK keeps a FIFO swapped in meanwhile from blocking the open. */
    struct stat st;
    int rc = (flags & SAFE_FILE_NO_FOLLOW) ? lstat(path, &st) : stat(path, &st);
    if (rc != 0) {
        int err = errno;
        set_reason(reason, reason_bytes, strerror(err));
        errno = err;
        return (err == ENOENT || err == ENOTDIR) ? SAFE_FILE_ERR_MISSING : SAFE_FILE_ERR_IO;
    }
    if (S_ISLNK(st.st_mode)) {
        set_reason(reason, reason_bytes, "a symbolic link");
        return SAFE_FILE_ERR_NOT_REGULAR;
    }
    if (!S_ISREG(st.st_mode))
        return refuse_type(&st, reason, reason_bytes);
    if ((uint64_t)st.st_size > max_bytes)
        return refuse_size((uint64_t)st.st_size, max_bytes, reason, reason_bytes);

    int open_flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (flags & SAFE_FILE_NO_FOLLOW)
        open_flags |= O_NOFOLLOW;
    int fd = open(path, open_flags);
    if (fd < 0) {
        int err = errno;
        set_reason(reason, reason_bytes, err == ELOOP ? "a symbolic link" : strerror(err));
        errno = err;
        if (err == ELOOP)
            return SAFE_FILE_ERR_NOT_REGULAR;
        return (err == ENOENT || err == ENOTDIR) ? SAFE_FILE_ERR_MISSING : SAFE_FILE_ERR_IO;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        set_reason(reason, reason_bytes, "not a regular file");
        return SAFE_FILE_ERR_NOT_REGULAR;
    }
    if ((uint64_t)st.st_size > max_bytes) {
        close(fd);
        return refuse_size((uint64_t)st.st_size, max_bytes, reason, reason_bytes);
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0)
        (void)fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    if (size_bytes)
        *size_bytes = (uint64_t)st.st_size;
    return fd;
}

int safe_file_read_exact(int fd, void *out, size_t length_bytes, uint64_t offset_bytes)
{
    if (fd < 0 || offset_bytes > (uint64_t)INT64_MAX - length_bytes)
        return 0;
    unsigned char *dst = (unsigned char *)out;
    size_t done = 0;
    while (done < length_bytes) {
        ssize_t n = pread(fd, dst + done, length_bytes - done, (off_t)(offset_bytes + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        done += (size_t)n;
    }
    return 1;
}

int safe_file_read_all(const char *path, uint64_t max_bytes, unsigned flags, uint8_t **bytes, size_t *length_bytes,
                       char *reason, size_t reason_bytes)
{
    if (!bytes || !length_bytes) {
        set_reason(reason, reason_bytes, "no buffer");
        return SAFE_FILE_ERR_ARG;
    }
    uint64_t size = 0;
    int fd = safe_file_open_read(path, max_bytes, flags, &size, reason, reason_bytes);
    if (fd < 0)
        return fd;
    /* The size is a hint: a file may grow or shrink while it is read. */
    size_t cap = size < 4096 ? 4096 : (size_t)size + 1;
    if (max_bytes != SAFE_FILE_NO_CAP && cap > max_bytes + 1)
        cap = (size_t)max_bytes + 1;
    uint8_t *buf = (uint8_t *)malloc(cap + 1);
    size_t used = 0;
    int result = 0;
    for (;;) {
        if (!buf) {
            set_reason(reason, reason_bytes, "out of memory");
            result = SAFE_FILE_ERR_IO;
            break;
        }
        if (used == cap) {
            if (max_bytes != SAFE_FILE_NO_CAP && used > max_bytes) {
                result = refuse_size(used, max_bytes, reason, reason_bytes);
                break;
            }
            size_t grown = cap * 2;
            if (max_bytes != SAFE_FILE_NO_CAP && grown > max_bytes + 1)
                grown = (size_t)max_bytes + 1;
            uint8_t *more = (uint8_t *)realloc(buf, grown + 1);
            if (!more) {
                set_reason(reason, reason_bytes, "out of memory");
                result = SAFE_FILE_ERR_IO;
                break;
            }
            buf = more;
            cap = grown;
        }
        ssize_t n = read(fd, buf + used, cap - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            set_reason(reason, reason_bytes, strerror(errno));
            result = SAFE_FILE_ERR_IO;
            break;
        }
        if (n == 0)
            break;
        used += (size_t)n;
    }
    if (result == 0 && max_bytes != SAFE_FILE_NO_CAP && used > max_bytes)
        result = refuse_size(used, max_bytes, reason, reason_bytes);
    close(fd);
    if (result != 0) {
        free(buf);
        return result;
    }
    buf[used] = 0;
    *bytes = buf;
    *length_bytes = used;
    return 0;
}

/* ---- Writing in place ---------------------------------------------------- */

int safe_file_open_write(const char *path, unsigned flags, char *reason, size_t reason_bytes)
{
    if (!path || !path[0]) {
        set_reason(reason, reason_bytes, "no file name");
        return SAFE_FILE_ERR_ARG;
    }
    /* As for reading: checked before the open, so a FIFO or a device is never
    ** opened, and again on the descriptor. O_NOFOLLOW refuses a link swapped
    ** in meanwhile; O_NONBLOCK makes a FIFO swapped in fail (no reader) or
    ** open without waiting, and the descriptor check then refuses it. */
    struct stat st;
    if (lstat(path, &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            set_reason(reason, reason_bytes, "a symbolic link");
            return SAFE_FILE_ERR_NOT_REGULAR;
        }
        if (!S_ISREG(st.st_mode))
            return refuse_type(&st, reason, reason_bytes);
    }
    int open_flags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    open_flags |= (flags & SAFE_FILE_APPEND) ? O_RDWR | O_APPEND : O_WRONLY;
    int fd = open(path, open_flags, 0666);
    if (fd < 0) {
        int err = errno;
        if (err == ELOOP || err == ENXIO || err == EISDIR) {
            set_reason(reason, reason_bytes, err == ELOOP ? "a symbolic link" : "not a regular file");
            return SAFE_FILE_ERR_NOT_REGULAR;
        }
        if (reason)
            set_reason(reason, reason_bytes, strerror(err));
        errno = err;
        return (err == ENOENT || err == ENOTDIR) ? SAFE_FILE_ERR_MISSING : SAFE_FILE_ERR_IO;
    }
    /* A second name would be written through as a link would. */
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        close(fd);
        set_reason(reason, reason_bytes, "not a regular file");
        return SAFE_FILE_ERR_NOT_REGULAR;
    }
    if (!(flags & SAFE_FILE_APPEND) && ftruncate(fd, 0) != 0) {
        int err = errno;
        close(fd);
        if (reason)
            set_reason(reason, reason_bytes, strerror(err));
        errno = err;
        return SAFE_FILE_ERR_IO;
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0)
        (void)fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

/* ---- Atomic replacement -------------------------------------------------- */

/* The file a write should replace: symbolic links are followed to the end of
** their chain, each relative to the folder of the link that names it. */
static int replace_target(const char *path, char *out, size_t out_bytes)
{
    size_t len = strlen(path);
    if (len >= out_bytes)
        return ENAMETOOLONG;
    memcpy(out, path, len + 1);
    for (int links = 0;; links++) {
        struct stat st;
        if (lstat(out, &st) != 0 || !S_ISLNK(st.st_mode))
            return 0;
        if (links == MAX_LINKS)
            return ELOOP;
        char link[4096];
        ssize_t n = readlink(out, link, sizeof link - 1);
        if (n < 0)
            return errno;
        link[n] = '\0';
        if (link[0] == '/') {
            if ((size_t)n >= out_bytes)
                return ENAMETOOLONG;
            memcpy(out, link, (size_t)n + 1);
            continue;
        }
        const char *slash = strrchr(out, '/');
        if (!slash) {
            if ((size_t)n >= out_bytes)
                return ENAMETOOLONG;
            memcpy(out, link, (size_t)n + 1);
            continue;
        }
        char joined[4096];
        int w = snprintf(joined, sizeof joined, "%.*s/%s", (int)(slash - out), out, link);
        if (w < 0 || (size_t)w >= sizeof joined || (size_t)w >= out_bytes)
            return ENAMETOOLONG;
        memcpy(out, joined, (size_t)w + 1);
    }
}

/* Splits a target into its folder ("." for a bare name) and its last name. */
static int split_dir(const char *target, char *dir, size_t dir_bytes, const char **base)
{
    const char *slash = strrchr(target, '/');
    int w;
    if (!slash) {
        w = snprintf(dir, dir_bytes, ".");
        *base = target;
    } else if (slash == target) {
        w = snprintf(dir, dir_bytes, "/");
        *base = slash + 1;
    } else {
        w = snprintf(dir, dir_bytes, "%.*s", (int)(slash - target), target);
        *base = slash + 1;
    }
    return (w < 0 || (size_t)w >= dir_bytes) ? ENAMETOOLONG : 0;
}

/* Creates the temporary with a fresh name. Mode 0666, so the kernel applies
** the umask itself (reading the umask means changing it, which races with
** threads that create files). */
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
        int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

int safe_file_sync_dir(const char *dir)
{
    if (!dir || !dir[0])
        return EINVAL;
    int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return errno;
    int err = fsync(dfd) != 0 ? errno : 0;
    close(dfd);
    return err;
}

/* Moves the finished temporary into place without replacing anything. */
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

static void remove_stale_in(const char *dir, const char *base)
{
    char prefix[4096];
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
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            (void)unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

int safe_file_begin(SafeFileWriter *w, const char *path, unsigned flags)
{
    if (!w)
        return EINVAL;
    memset(w, 0, sizeof *w);
    w->fd = -1;
    w->flags = flags;
    if (!path || !path[0])
        return EINVAL;
    int err = 0;
    if (flags & SAFE_FILE_REPLACE_LINK) {
        if (strlen(path) >= sizeof w->target)
            return ENAMETOOLONG;
        strcpy(w->target, path);
    } else if ((err = replace_target(path, w->target, sizeof w->target)) != 0) {
        return err;
    }
    char dir[4096];
    const char *base = NULL;
    if ((err = split_dir(w->target, dir, sizeof dir, &base)) != 0)
        return err;
    if (!base[0])
        return EISDIR;

    struct stat old_st;
    int had_file = ((flags & SAFE_FILE_REPLACE_LINK) ? lstat(w->target, &old_st) : stat(w->target, &old_st)) == 0;
    if ((flags & SAFE_FILE_CREATE_ONLY) && had_file)
        return EEXIST;
    if (had_file && S_ISDIR(old_st.st_mode))
        return EISDIR;
    remove_stale_in(dir, base);
    int fd = create_temp(dir, base, w->temp, sizeof w->temp);
    if (fd < 0)
        return errno;
    w->fd = fd;
    if (had_file && S_ISREG(old_st.st_mode)) {
        /* Keep the owner when allowed (a run as root must not take the
        ** player's file away from them); an ordinary user cannot and need not. */
        if (old_st.st_uid != geteuid() || old_st.st_gid != getegid())
            (void)!fchown(fd, old_st.st_uid, old_st.st_gid);
        if (fchmod(fd, old_st.st_mode & 07777) != 0) {
            err = errno;
            safe_file_abort(w);
            return err;
        }
    }
    return 0;
}

void safe_file_write(SafeFileWriter *w, const void *bytes, size_t length_bytes)
{
    if (!w || w->fd < 0 || w->error)
        return;
    const uint8_t *p = (const uint8_t *)bytes;
    while (length_bytes > 0) {
        ssize_t n = write(w->fd, p, length_bytes);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            w->error = errno;
            return;
        }
        if (n == 0) {
            w->error = EIO;
            return;
        }
        p += n;
        length_bytes -= (size_t)n;
    }
}

void safe_file_abort(SafeFileWriter *w)
{
    if (!w)
        return;
    if (w->fd >= 0) {
        close(w->fd);
        w->fd = -1;
    }
    if (w->temp[0]) {
        unlink(w->temp);
        w->temp[0] = '\0';
    }
}

int safe_file_commit(SafeFileWriter *w)
{
    if (!w || w->fd < 0)
        return EBADF;
    int err = w->error;
    if (!err && fsync(w->fd) != 0)
        err = errno;
    if (close(w->fd) != 0 && !err)
        err = errno;
    w->fd = -1;
    if (!err) {
        if (w->flags & SAFE_FILE_CREATE_ONLY)
            err = publish_new(w->temp, w->target);
        else if (rename(w->temp, w->target) != 0)
            err = errno;
    }
    if (err) {
        safe_file_abort(w);
        return err;
    }
    w->temp[0] = '\0';
    char dir[4096];
    const char *base = NULL;
    if (split_dir(w->target, dir, sizeof dir, &base) == 0)
        (void)safe_file_sync_dir(dir); /* the replacement is done; a failure here cannot undo it */
    return 0;
}

int safe_file_write_atomic(const char *path, const void *bytes, size_t length_bytes, unsigned flags)
{
    if (!bytes && length_bytes)
        return EINVAL;
    SafeFileWriter w;
    int err = safe_file_begin(&w, path, flags);
    if (err)
        return err;
    safe_file_write(&w, bytes, length_bytes);
    return safe_file_commit(&w);
}

void safe_file_remove_stale_temps(const char *path)
{
    if (!path || !path[0])
        return;
    char target[4096];
    if (replace_target(path, target, sizeof target) != 0)
        return;
    char dir[4096];
    const char *base = NULL;
    if (split_dir(target, dir, sizeof dir, &base) != 0 || !base[0])
        return;
    remove_stale_in(dir, base);
}

const char *safe_file_error_text(int err)
{
    switch (err) {
    case SAFE_FILE_ERR_MISSING: return "no such file";
    case SAFE_FILE_ERR_NOT_REGULAR: return "not a regular file";
    case SAFE_FILE_ERR_TOO_LARGE: return "too large";
    case SAFE_FILE_ERR_IO: return "cannot be read";
    case SAFE_FILE_ERR_ARG: return "no file name";
    default: return err > 0 ? strerror(err) : "unknown error";
    }
}
