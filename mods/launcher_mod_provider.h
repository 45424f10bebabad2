/* launcher_mod_provider.h: the launcher's whole view of the mod framework.
** The launcher never sees the framework's class types: it calls the 30
** slots of TelvarLauncherCModProvider, which fill the fixed-size records
** below into storage the launcher owns. Records carry no pointers, so they
** may be copied freely; texts are cut to the field's capacity minus one and
** always terminated, and a provider clears a record before it fills it.
**
** Ids and versions read from these records are handed back to the provider
** (select, remove, enable, options), so those fields hold the longest text
** the manifest reader accepts: 96 bytes for an id, 64 for a version. Display
** texts may be cut.
**
** Every callback takes the user pointer of slot 0 first. Counts and 1/0
** results are 32-bit; a null text, a null record or a negative index gives 0
** and leaves the record untouched. Compiles as C11 and C++20. */
#ifndef KORVANE_MODS_LAUNCHER_MOD_PROVIDER_H
#define KORVANE_MODS_LAUNCHER_MOD_PROVIDER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TELVAR_LAUNCHER_MOD_ID_BYTES 97      /* 96 + terminator */
#define TELVAR_LAUNCHER_MOD_VERSION_BYTES 65 /* 64 + terminator */
#define TELVAR_LAUNCHER_MOD_AUTHOR_LINKS 8

typedef struct TelvarLauncherCModAuthorLink {
    char name[64];
    char url[256];
} TelvarLauncherCModAuthorLink;

/* One package, as its selected version. */
typedef struct TelvarLauncherCModPackage {
    char id[TELVAR_LAUNCHER_MOD_ID_BYTES];
    char version[TELVAR_LAUNCHER_MOD_VERSION_BYTES];
    char name[128];
    char author[96];
    TelvarLauncherCModAuthorLink author_links[TELVAR_LAUNCHER_MOD_AUTHOR_LINKS];
    int32_t author_link_count; /* the first eight links, in manifest order */
    char description[512];
    char license[64];
    char source_name[128];
    char source_url[256];
    char warning[256]; /* never set by this provider */
    int32_t enabled;   /* any feature enabled */
    int32_t option_count;
    int32_t removable; /* not enabled, and installed by the player */
    int32_t has_warning; /* never set by this provider */
} TelvarLauncherCModPackage;

/* One version of a package in the catalogue. */
typedef struct TelvarLauncherCModVersion {
    char version[TELVAR_LAUNCHER_MOD_VERSION_BYTES];
    int32_t selected;
    int32_t removable; /* installed, and not the selected version while it has a feature enabled */
} TelvarLauncherCModVersion;

typedef enum TelvarLauncherCModOptionKind {
    TELVAR_LAUNCHER_MOD_OPTION_BOOLEAN = 0,
    TELVAR_LAUNCHER_MOD_OPTION_CHOICE = 1,
    TELVAR_LAUNCHER_MOD_OPTION_INTEGER = 2,
    TELVAR_LAUNCHER_MOD_OPTION_TEXT = 3 /* understood by the launcher; never produced here */
} TelvarLauncherCModOptionKind;

typedef struct TelvarLauncherCModOption {
    char id[TELVAR_LAUNCHER_MOD_ID_BYTES];
    char label[128];
    char description[512];
    char group[96];
    char value[128];
    char default_value[128];
    int32_t kind; /* TelvarLauncherCModOptionKind */
    int64_t min;
    int64_t max;
    int64_t step;
    int32_t choice_count;
    int32_t disabled; /* switched off by the option its disabled_by names */
} TelvarLauncherCModOption;

typedef struct TelvarLauncherCModChoice {
    char value[128]; /* the text to store */
    char label[128]; /* the text to show */
} TelvarLauncherCModChoice;

/* One feature with its package's identity. */
typedef struct TelvarLauncherCModFeature {
    char id[TELVAR_LAUNCHER_MOD_ID_BYTES];
    char package_id[TELVAR_LAUNCHER_MOD_ID_BYTES];
    char package_version[TELVAR_LAUNCHER_MOD_VERSION_BYTES];
    char package_name[128];
    char name[128];
    char author[96]; /* the feature's, else the package's */
    TelvarLauncherCModAuthorLink author_links[TELVAR_LAUNCHER_MOD_AUTHOR_LINKS];
    int32_t author_link_count;
    char description[512];
    char source_name[128];
    char source_url[256];
    char group[96];
    char diagnostic[256]; /* the first diagnostic of the latest resolution that concerns it */
    int32_t enabled;
    int32_t option_count;
    int32_t has_diagnostic;
    int32_t has_camera_controls; /* never set by this provider */
    int32_t hidden;
    int32_t channel; /* 0 stable, 1 experimental, 2 developer */
} TelvarLauncherCModFeature;

/* One diagnostic as seen from one feature: the other party is whichever side
** of the collision the queried feature is not. */
typedef struct TelvarLauncherCModDiagnostic {
    int32_t severity; /* always 2 here */
    char summary[192]; /* the resource in conflict */
    char message[512];
    char other_package_id[TELVAR_LAUNCHER_MOD_ID_BYTES];
    char other_feature_id[TELVAR_LAUNCHER_MOD_ID_BYTES];
} TelvarLauncherCModDiagnostic;

/* One file or folder a feature asks for. */
typedef struct TelvarLauncherCModResource {
    char id[TELVAR_LAUNCHER_MOD_ID_BYTES];
    char label[128];
    char description[512];
    char path[1024];   /* the chosen path, empty when none */
    char status[256];  /* "Not selected", "Selected" or "Selected path is missing" */
    char file_patterns[128];
    char file_description[128];
    int32_t required;
    int32_t ready; /* the path names an existing folder or regular file, as `format` asks */
    char format[64];
} TelvarLauncherCModResource;

/* 30 pointer-sized slots, in this order. Slots 22 and 23 hold texts (null
** here: the launcher then uses ".psxmod" and "Korvane mod package
** (.psxmod)"); slots 0, 28 and 29 are null here. */
typedef struct TelvarLauncherCModProvider {
    void *user; /* 0 */
    int32_t (*package_count)(void *user); /* 1 */
    int32_t (*package_get)(void *user, int32_t index, TelvarLauncherCModPackage *out); /* 2 */
    int32_t (*option_get)(void *user, const char *package_id, int32_t index, TelvarLauncherCModOption *out); /* 3 */
    int32_t (*choice_get)(void *user, const char *package_id, const char *option_id, int32_t index,
                          TelvarLauncherCModChoice *out); /* 4 */
    int32_t (*version_count)(void *user, const char *package_id); /* 5 */
    int32_t (*version_get)(void *user, const char *package_id, int32_t index, TelvarLauncherCModVersion *out); /* 6 */
    int32_t (*install)(void *user, const char *archive_path); /* 7 */
    int32_t (*remove)(void *user, const char *package_id, const char *version); /* 8 */
    int32_t (*enable)(void *user, const char *package_id, int32_t enabled); /* 9 */
    int32_t (*select)(void *user, const char *package_id, const char *version); /* 10 */
    int32_t (*set_option)(void *user, const char *package_id, const char *option_id, const char *value); /* 11 */
    int32_t (*commit)(void *user, const char *disc_path); /* 12; the disc may be null */
    const char *(*error)(void *user); /* 13; never null */
    int32_t (*feature_count)(void *user); /* 14 */
    int32_t (*feature_get)(void *user, int32_t index, TelvarLauncherCModFeature *out); /* 15 */
    int32_t (*feature_option_get)(void *user, const char *package_id, const char *feature_id, int32_t index,
                                  TelvarLauncherCModOption *out); /* 16 */
    int32_t (*feature_choice_get)(void *user, const char *package_id, const char *feature_id,
                                  const char *option_id, int32_t index, TelvarLauncherCModChoice *out); /* 17 */
    int32_t (*feature_enable)(void *user, const char *package_id, const char *feature_id, int32_t enabled); /* 18 */
    int32_t (*feature_set_option)(void *user, const char *package_id, const char *feature_id,
                                  const char *option_id, const char *value); /* 19 */
    int32_t (*diagnostic_count)(void *user, const char *package_id, const char *feature_id); /* 20 */
    int32_t (*diagnostic_get)(void *user, const char *package_id, const char *feature_id, int32_t index,
                              TelvarLauncherCModDiagnostic *out); /* 21 */
    const char *package_extension;   /* 22 */
    const char *package_description; /* 23 */
    int32_t (*commit_netplay)(void *user, const char *ignored); /* 24 */
    int32_t (*feature_resource_count)(void *user, const char *package_id, const char *feature_id); /* 25 */
    int32_t (*feature_resource_get)(void *user, const char *package_id, const char *feature_id, int32_t index,
                                    TelvarLauncherCModResource *out); /* 26 */
    int32_t (*feature_resource_set_path)(void *user, const char *package_id, const char *feature_id,
                                         const char *resource_id, const char *path); /* 27 */
    void *failed_package_count; /* 28; nothing calls it */
    void *failed_package_get;   /* 29; nothing calls it */
} TelvarLauncherCModProvider;

/* The process-wide table; valid whether or not the mod runtime initialised. */
const TelvarLauncherCModProvider *mod_runtime_launcher_provider(void);

#ifdef __cplusplus
}

/* The host frontend asks the mod runtime by its C++ name. */
namespace KorvaneV4 {
using ::mod_runtime_launcher_provider;
}
#endif

#endif
