/* overlay_trust.cpp: ownership and permission checks for the native overlay
** cache. Uses lstat, so a symbolic link is judged as itself and never
** followed. Folders are checked from the cache root down: once every folder
** on the way is the player's and closed to others, nobody else can swap a
** file between the check and the load. */
#include "dispatch/overlay_trust.h"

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
