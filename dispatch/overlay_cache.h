/* overlay_cache.h: the native overlay loader's view of its cache: where the
** cache is, the index of library files found in its two tier folders, the
** lazy index of every manifest function (known and matchable against RAM but
** not loaded), and lazy loading of the library that fits a guest region.
*/
#ifndef KORVANE_DISPATCH_OVERLAY_CACHE_H
#define KORVANE_DISPATCH_OVERLAY_CACHE_H

#include "dispatch/overlay_manifest.h"

#include <stddef.h>
#include <stdint.h>

#define OVERLAY_CACHE_INDEX_CAP 4096
#define OVERLAY_LAZY_MANIFEST_CAP 65536
#define OVERLAY_LAZY_LINK_CAP 524288
#define OVERLAY_ENTRY_BUCKETS 65536u
#define OVERLAY_RAM_PAGES 512u
#define OVERLAY_CHECKED_REGION_CAP 256
#define OVERLAY_LAST_MSG_CHARS 256

#define OVERLAY_TIER_RANK_GCC 2
#define OVERLAY_TIER_RANK_TCC 1

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OverlayCacheFile {
    uint32_t region;   /* R of the name: physical start of the captured region */
    uint32_t checksum; /* C of the name */
    int64_t mtime;     /* library modification time, seconds */
    int32_t functions; /* records in its manifest, 0 until parsed */
    int32_t indexed;   /* of them entered in the lazy index */
    uint8_t tier;      /* 2 gcc, 1 tcc */
    uint8_t manifest_ok;
    uint8_t load_failed; /* never offered again */
    int32_t bios_resident;
    int32_t suppressed; /* refused for lack of candidate room */
    char path[OVERLAY_PATH_MAX_CHARS + 1];
} OverlayCacheFile;

typedef struct OverlayLazyManifest {
    int32_t file;
    OverlayManifestFunction function;
    int32_t generation_sum; /* page generations at the last match check */
    uint8_t verdict;        /* 255 unknown, 0 matched, 1 did not match */
    int32_t next_same_entry;
    int32_t next_same_file;
} OverlayLazyManifest;

#define OVERLAY_VERDICT_UNKNOWN 255u
#define OVERLAY_VERDICT_MATCH 0u
#define OVERLAY_VERDICT_MISMATCH 1u

/* One library file as the folder scan reports it. */
typedef struct OverlayScanRecord {
    char name[40];
    char path[OVERLAY_PATH_MAX_CHARS + 1];
    uint32_t region;
    uint32_t checksum;
    int64_t mtime;
} OverlayScanRecord;

typedef int (*OverlayScanCallback)(const OverlayScanRecord *record, void *data);

/* ---- Settings and messages --------------------------------------------- */

/* Cache root (the "cache" folder of the player's writable-state folder), game
** id (sanitised into a path component) and configuration hash. Returns 1 when
** the root is the player's private folder (created with mode 0700 when it
** does not exist); else 0 with a last message, and scans find nothing. */
int overlay_cache_configure(const char *cache_root, const char *game_id, uint32_t config_hash);
/* The gcc (tier 2) or tcc (tier 1) folder; "" before configuration. */
const char *overlay_cache_tier_dir(int tier_rank);
const char *overlay_cache_root(void);
const char *overlay_cache_game_id(void);

/* Replaces the 256-character last message. */
void overlay_loader_note(const char *format, ...) __attribute__((format(printf, 1, 2)));
const char *overlay_loader_last_msg(void);

/* Set once the loader has scanned its cache at start-up; never cleared. */
void overlay_loader_mark_active(void);
int overlay_loader_is_active(void);

/* Loading frozen (self-check) and the loader generation that invalidates the
** dispatch's negative cache. */
void overlay_loader_set_load_freeze(int frozen);
int overlay_loader_load_frozen(void);
uint32_t overlay_loader_generation(void);
void overlay_loader_bump_generation(void);

/* ---- Scan and lazy index ----------------------------------------------- */

void scan_cache_dir(void);
void abi_preflight_sweep(const char *tier_folder);
int lazy_man_matches(int lazy_index);

int psx_overlay_posix_scan_cache_dir(const char *folder, OverlayScanCallback callback, void *data);
int psx_overlay_posix_find_other_cache_tag(const char *tier_folder, const char *current_tag, char *out,
                                           size_t capacity);
int note_first_cache_file(const OverlayScanRecord *record, void *data);
int overlay_loader_has_cached_crc(uint32_t region, uint32_t checksum);

/* Read access for loading and diagnostics. */
int overlay_cache_file_count(void);
OverlayCacheFile *overlay_cache_file(int index);
int overlay_cache_file_find(const char *path);
int overlay_loader_lazy_manifest_count(void);
int overlay_loader_lazy_manifest_overflow(void);
const OverlayLazyManifest *overlay_lazy_manifest(int index);
/* First lazy manifest of the entry's bucket (-1 none); walk next_same_entry
** and compare entries, since a bucket holds every entry with the same low
** 16 address bits. */
int overlay_lazy_bucket_head(uint32_t address);
/* First lazy manifest of a cache file's bundle, -1 none. */
int overlay_lazy_bundle_head(int file);
/* Walk the lazy manifests linked to a RAM page: a cursor of -1 starts; each
** call returns the next manifest index or -1 at the end. */
int overlay_lazy_page_next(uint32_t page, int *cursor);
/* Exact-entry bitmap: one bit per RAM word. */
void overlay_exact_entry_set(uint32_t address);
int overlay_exact_entry_test(uint32_t address);

/* ---- Lazy loading by region -------------------------------------------- */

int try_load_region(uint32_t physical_address);
int lazy_is_loadable(int lazy_index, uint32_t region_start, uint32_t physical_address, int need_region);
/* The region start of step 2, without recording it. */
uint32_t overlay_recover_region(uint32_t physical_address);
int overlay_checked_region_count(void);
uint32_t overlay_checked_region(int index);
void overlay_checked_regions_clear(void);
int overlay_cache_file_found(void);

/* Forget every setting, index and message (tests). Loaded libraries stay
** mapped; see overlay_library_reset. */
void overlay_cache_reset(void);

#ifdef __cplusplus
}
#endif

#endif
