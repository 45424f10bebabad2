/* pad_binds_internal.h: the store record shared by the pad profile store
** and its file reader and writer. */
#ifndef KORVANE_LAUNCHER_PAD_BINDS_INTERNAL_H
#define KORVANE_LAUNCHER_PAD_BINDS_INTERNAL_H

#include "launcher/pad_binds.h"

#include <string>

#define PAD_SOURCE_BYTES 48 /* sources keep at most 47 characters */
#define PAD_GUID_BYTES 40
#define PAD_NAME_BYTES 64
#define PAD_PATH_BYTES 1024

struct PadProfile {
    char guid[PAD_GUID_BYTES];
    char name[PAD_NAME_BYTES];
    int name_custom;
    int deadzone; /* percent 0..100 */
    char map[PAD_BINDS_MAX_INPUTS][PAD_SOURCE_BYTES];
    int in_use;
};

struct PadBindsStore {
    const PadLayout *layout; /* null while free */
    char default_map[PAD_BINDS_MAX_INPUTS][PAD_SOURCE_BYTES];
    PadProfile profiles[PAD_BINDS_MAX_PROFILES];
    int initialised;
    char path[PAD_PATH_BYTES];
    bool read_failed; /* the file exists but could not be read: never replaced */
};

/* Inputs of the description the store uses (count cut to 0..24). */
int pad_input_count(const PadLayout *layout);
/* The in-use profile of `guid`, else a new one in the first free slot
** (seeded from the defaults and then [mapping]); null when all are in use. */
PadProfile *pad_profile_obtain(PadBindsStore *store, const char *guid);

/* Loads `text` into the store (defaults first). */
void pad_binds_parse(PadBindsStore *store, const std::string &text);
/* The whole file: the foreign text of `existing` (or the header) and the
** store's blocks. */
std::string pad_binds_render(const PadBindsStore *store, const std::string &existing);

#endif
