/* overlay_trust.cpp: ownership and permission checks for the native overlay
** cache. A symbolic link is judged as itself and never followed. The path
** checks (lstat) decide what the cache scan indexes; a library that is
** loaded is opened by a walk of descriptors from the cache root down, each
** folder and then the file checked on the descriptor that was opened, and
** loaded through that descriptor: what was checked is what runs, whatever
** happens to the names meanwhile. */
#include "dispatch/overlay_trust.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int refuse(char *why, size_t capacity, const char *text)
{
    if (why && capacity > 0)
        snprintf(why, capacity, "%s", text);
    return 0;
}

int overlay_entry_is_private(const char *path, int want_dir, char *why, size_t why_capacity)
{
    struct stat st;
    if (!path || lstat(path, &st) != 0)
        return refuse(why, why_capacity, "missing");
    if (S_ISLNK(st.st_mode))
        return refuse(why, why_capacity, "is a symbolic link");
    if (want_dir ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return refuse(why, why_capacity, want_dir ? "is not a folder" : "is not a regular file");
    if (st.st_uid != geteuid())
        return refuse(why, why_capacity, "is not owned by this user");
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return refuse(why, why_capacity, "is writable by group or others");
    return 1;
}

int overlay_folder_chain_is_private(const char *root, const char *folder, char *why, size_t why_capacity)
{
    if (!root || !folder || !*root)
        return refuse(why, why_capacity, "missing");
    size_t root_len = strlen(root);
    while (root_len > 1 && root[root_len - 1] == '/')
        root_len--;
    if (strncmp(folder, root, root_len) != 0 || (folder[root_len] != '\0' && folder[root_len] != '/'))
        return refuse(why, why_capacity, "lies outside the cache root");
    char path[4096];
    size_t n = strlen(folder);
    if (n >= sizeof path)
        return refuse(why, why_capacity, "path too long");
    memcpy(path, folder, n + 1);
    /* Each prefix that ends a component, from the root down to the folder. */
    for (size_t i = root_len; i <= n; i++) {
        if (i < n && path[i] != '/')
            continue;
        char saved = path[i];
        path[i] = '\0';
        int ok = overlay_entry_is_private(path, 1, why, why_capacity);
        path[i] = saved;
        if (!ok)
            return 0;
        while (i + 1 <= n && path[i + 1] == '/')
            i++;
    }
    return 1;
}

/* ---- Descriptor walk ---------------------------------------------------- */

static int refuse_fd(char *why, size_t capacity, const char *text)
{
    refuse(why, capacity, text);
    return -1;
}

static int stat_is_private(const struct stat *st, int want_dir, char *why, size_t why_capacity)
{
    if (want_dir ? !S_ISDIR(st->st_mode) : !S_ISREG(st->st_mode))
        return refuse(why, why_capacity, want_dir ? "is not a folder" : "is not a regular file");
    if (st->st_uid != geteuid())
        return refuse(why, why_capacity, "is not owned by this user");
    if (st->st_mode & (S_IWGRP | S_IWOTH))
        return refuse(why, why_capacity, "is writable by group or others");
    return 1;
}

/* Opens name in dir_fd (AT_FDCWD for a path) without following a link at
** its last component and checks it on the descriptor: a private folder
** (want_dir) or a private regular file. A file is opened non-blocking, so a
** FIFO planted there cannot hang the open. Returns the descriptor or -1. */
static int open_private_at(int dir_fd, const char *name, int want_dir, char *why, size_t why_capacity)
{
    int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (want_dir ? O_DIRECTORY : O_NONBLOCK);
    int fd = openat(dir_fd, name, flags);
    struct stat st;
    if (fd < 0) {
        /* Say why as the path checks would. */
        if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return refuse_fd(why, why_capacity, errno == ENOENT ? "missing" : "cannot be opened");
        if (S_ISLNK(st.st_mode))
            return refuse_fd(why, why_capacity, "is a symbolic link");
        if (!stat_is_private(&st, want_dir, why, why_capacity))
            return -1;
        return refuse_fd(why, why_capacity, "cannot be opened");
    }
    if (fstat(fd, &st) != 0) {
        close(fd);
        return refuse_fd(why, why_capacity, "cannot be examined");
    }
    if (!stat_is_private(&st, want_dir, why, why_capacity)) {
        close(fd);
        return -1;
    }
    return fd;
}

int overlay_open_private_file(const char *root, const char *path, char *why, size_t why_capacity)
{
    if (!path || !*path)
        return refuse_fd(why, why_capacity, "missing");
    size_t root_len = root ? strlen(root) : 0;
    while (root_len > 1 && root[root_len - 1] == '/')
        root_len--;
    char first[4096];
    const char *rest;
    if (root_len > 0 && strncmp(path, root, root_len) == 0 && path[root_len] == '/') {
        /* Below the cache root: the root itself starts the walk. */
        if (root_len >= sizeof first)
            return refuse_fd(why, why_capacity, "path too long");
        memcpy(first, root, root_len);
        first[root_len] = '\0';
        rest = path + root_len + 1;
    } else {
        /* Elsewhere: its own folder starts it. */
        const char *slash = strrchr(path, '/');
        size_t n = slash ? (size_t)(slash - path) : 0;
        if (n >= sizeof first)
            return refuse_fd(why, why_capacity, "path too long");
        if (slash && n == 0)
            snprintf(first, sizeof first, "/");
        else if (!slash)
            snprintf(first, sizeof first, ".");
        else {
            memcpy(first, path, n);
            first[n] = '\0';
        }
        rest = slash ? slash + 1 : path;
    }
    int dir_fd = open_private_at(AT_FDCWD, first, 1, why, why_capacity);
    while (dir_fd >= 0) {
        while (*rest == '/')
            rest++;
        size_t len = strcspn(rest, "/");
        char name[256];
        if (len == 0 || len >= sizeof name) {
            refuse(why, why_capacity, len ? "path too long" : "names no file");
            break;
        }
        memcpy(name, rest, len);
        name[len] = '\0';
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
            refuse(why, why_capacity, "names . or ..");
            break;
        }
        rest += len;
        while (*rest == '/')
            rest++;
        int last = *rest == '\0';
        int fd = open_private_at(dir_fd, name, !last, why, why_capacity);
        close(dir_fd);
        if (last || fd < 0)
            return fd;
        dir_fd = fd;
    }
    if (dir_fd >= 0)
        close(dir_fd);
    return -1;
}
