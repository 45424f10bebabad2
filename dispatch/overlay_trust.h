/* overlay_trust.h: may the runtime load native code from this place?
** A native overlay library runs with the player's rights, so the cache
** folders and the libraries in them must be the player's own: not a symbolic
** link, owned by the effective user, and writable by neither group nor
** others. Whoever could change such a file could already run code as the
** player. */
#ifndef KORVANE_DISPATCH_OVERLAY_TRUST_H
#define KORVANE_DISPATCH_OVERLAY_TRUST_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the entry at path (not followed) is a directory (want_dir) or a
** regular file owned by the effective user and not group- or
** world-writable. 0 otherwise, with a short reason in why (may be null). */
int overlay_entry_is_private(const char *path, int want_dir, char *why, size_t why_capacity);

/* 1 when root and every folder from root down to folder (folder must lie
** below root or equal it) is private in the sense above. A folder that does
** not exist answers 0 with why "missing". */
int overlay_folder_chain_is_private(const char *root, const char *folder, char *why, size_t why_capacity);

/* Opens the regular file at path for reading by a walk of descriptors: from
** root when path lies below it (root and every folder on the way), else from
** path's own folder. Each folder is opened without following a link and
** checked private on its descriptor, then the file is, so the descriptor
** names the file that was checked even if a name on the way is swapped
** meanwhile; ".." never appears in the walk. Returns the close-on-exec
** descriptor, or -1 with a short reason in why (may be null). */
int overlay_open_private_file(const char *root, const char *path, char *why, size_t why_capacity);

#ifdef __cplusplus
}
#endif

#endif
