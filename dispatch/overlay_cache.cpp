/* overlay_cache.cpp: the native overlay cache index and the lazy manifest
** index.
** Owns: the loader's settings (root, game id, hash, tier folders), its last
** message, the load freeze and loader generation, the cache index (files
** found, in discovery order, never cleared), the lazy manifest index with its
** entry buckets, bundles and page links, and the exact-entry bitmap.
** Leaves to others: manifest parsing (overlay_manifest.cpp), opening and
** registering libraries (overlay_library.cpp), choosing a library for a guest
** region (overlay_lazy_load.cpp).
**
** Scan order (scan_cache_dir):
**   gcc folder: enumerate -> ABI preflight;  tcc folder: the same;
**   resident flags -> clear lazy index -> parse every manifest and index its
**   functions -> bits of registered candidates -> tag-mismatch hint ->
**   optional inventory.
** A tier folder is read only when it and every folder above it up to the
** cache root belong to the player and are closed to others (overlay_trust).
*/
#include "dispatch/overlay_cache.h"

#include "core/game_id.h"
#include "core/safe_file.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/interp_overlay_hooks.h"
#include "dispatch/overlay_library.h"
#include "dispatch/overlay_trust.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// This code finds compiled overlay libraries on disk and builds the tables that lead from a guest
// address or RAM page to the functions those libraries hold. overlay_cache_configure fixes the
// tier folders, scan_cache_dir fills the file table and rebuilds the lazy index from the
// manifests, and the lookups then follow chains of table indices that end in -1. Files are kept
// from scan to scan, while the lazy index is made anew each time. An indexed function is only a
// candidate: lazy_man_matches decides whether RAM holds its bytes at the moment. Refusals are
// reported through the one last message.
#define PHYS_MASK 0x1FFFFFFFu
#define RAM_BYTES 0x200000u
// One bit for each aligned word of RAM: 0x200000 / 4 / 32 = 16384 words of bits.
#define EXACT_WORDS (RAM_BYTES / 4u / 32u)
#define RESIDENT_TEXT "korvane bios resident shard v1"
#define RESIDENT_MARKER_MAX_BYTES 4096u

// A manifest can lie on several pages, so the page chains need links of their own. Both fields are
// indices, lazy into the manifest table and next into the link pool.
typedef struct LazyLink {
    int32_t lazy;
    int32_t next;
} LazyLink;

/* Tables allocated at the first scan and kept for the process. */
static struct {
    OverlayCacheFile *files;          /* [OVERLAY_CACHE_INDEX_CAP] */
    OverlayLazyManifest *lazy;        /* [OVERLAY_LAZY_MANIFEST_CAP] */
    LazyLink *links;                  /* [OVERLAY_LAZY_LINK_CAP] */
    int32_t *entry_head;              /* [OVERLAY_ENTRY_BUCKETS] */
    int32_t *bundle_head;             /* [OVERLAY_CACHE_INDEX_CAP] */
    int32_t page_head[OVERLAY_RAM_PAGES];
    uint32_t exact[EXACT_WORDS];
} s_tab;

static struct {
    char root[512];
    char game_id[PSX_GAME_ID_PATH_CHARS + 1];
    uint32_t config_hash;
    char tier_dir[2][OVERLAY_PATH_MAX_CHARS + 1]; /* [0] gcc, [1] tcc */
    char last_msg[OVERLAY_LAST_MSG_CHARS];
    int frozen;
    int active;
    uint32_t generation;
    int file_count;
    int lazy_count;
    int lazy_overflow;
    int link_count;
    uint32_t abi_kept, abi_rejected;
} s_cache;

/* ---- Settings and messages --------------------------------------------- */

void overlay_loader_note(const char *format, ...)
{
    // Each call overwrites the message before it, so after a scan only the latest remark can be
    // read.
    va_list ap;
    va_start(ap, format);
    vsnprintf(s_cache.last_msg, sizeof s_cache.last_msg, format, ap);
    va_end(ap);
}

const char *overlay_loader_last_msg(void)
{
    return s_cache.last_msg;
}

/* src cut to what dst holds, always terminated (a cut is intended). */
static void copy_cut(char *dst, size_t capacity, const char *src)
{
    if (capacity == 0)
        return;
    const size_t n = src ? strnlen(src, capacity - 1) : 0;
    if (n)
        memcpy(dst, src, n);
    dst[n] = '\0';
}

int overlay_cache_configure(const char *cache_root, const char *game_id, uint32_t config_hash)
{
    copy_cut(s_cache.root, sizeof s_cache.root, cache_root);
    psx_game_id_path_component(game_id, s_cache.game_id);
    s_cache.config_hash = config_hash;
    s_cache.tier_dir[0][0] = s_cache.tier_dir[1][0] = '\0';
    // An empty root leaves both tier folders empty, and enumerate_tier then skips them.
    if (!s_cache.root[0])
        return 0;
    if (!overlay_tier_folder(s_cache.tier_dir[0], sizeof s_cache.tier_dir[0], s_cache.root, s_cache.game_id, "gcc",
                             config_hash) ||
        !overlay_tier_folder(s_cache.tier_dir[1], sizeof s_cache.tier_dir[1], s_cache.root, s_cache.game_id, "tcc",
                             config_hash)) {
        // Both folders are dropped when either path does not fit, so a scan never reads one tier
        // alone for this reason.
        s_cache.tier_dir[0][0] = s_cache.tier_dir[1][0] = '\0';
        overlay_loader_note("overlay cache root %s is too long -- overlays run interpreted", s_cache.root);
        return 0;
    }
    char why[64];
    struct stat st;
    // A root that does not exist yet is accepted. When an existing one is refused the tier folders
    // stay set, but enumerate_tier tests the whole chain again before it reads them.
    if (lstat(s_cache.root, &st) == 0 && !overlay_entry_is_private(s_cache.root, 1, why, sizeof why)) {
        overlay_loader_note("overlay cache folder %s refused: %s -- overlays run interpreted", s_cache.root, why);
        return 0;
    }
    return 1;
}

const char *overlay_cache_tier_dir(int tier_rank)
{
    return s_cache.tier_dir[tier_rank == OVERLAY_TIER_RANK_GCC ? 0 : 1];
}

const char *overlay_cache_root(void)
{
    return s_cache.root;
}

const char *overlay_cache_game_id(void)
{
    return s_cache.game_id;
}

void overlay_loader_mark_active(void)
{
    s_cache.active = 1;
}

int overlay_loader_is_active(void)
{
    return s_cache.active;
}

void overlay_loader_set_load_freeze(int frozen)
{
    s_cache.frozen = frozen != 0;
}

int overlay_loader_load_frozen(void)
{
    return s_cache.frozen;
}

uint32_t overlay_loader_generation(void)
{
    return s_cache.generation;
}

// Skips 0 when the counter wraps, so 0 occurs only before the first bump or after a reset.
void overlay_loader_bump_generation(void)
{
    if (++s_cache.generation == 0)
        s_cache.generation = 1;
}

/* ---- Tables ------------------------------------------------------------ */

static int tables_ready(void)
{
    // files alone can stand for all the tables, because a failed allocation below frees every one
    // and zeroes the struct. The next scan then tries again.
    if (s_tab.files)
        return 1;
    s_tab.files = (OverlayCacheFile *)calloc(OVERLAY_CACHE_INDEX_CAP, sizeof *s_tab.files);
    s_tab.lazy = (OverlayLazyManifest *)calloc(OVERLAY_LAZY_MANIFEST_CAP, sizeof *s_tab.lazy);
    s_tab.links = (LazyLink *)calloc(OVERLAY_LAZY_LINK_CAP, sizeof *s_tab.links);
    s_tab.entry_head = (int32_t *)malloc(OVERLAY_ENTRY_BUCKETS * sizeof *s_tab.entry_head);
    s_tab.bundle_head = (int32_t *)malloc(OVERLAY_CACHE_INDEX_CAP * sizeof *s_tab.bundle_head);
    if (!s_tab.files || !s_tab.lazy || !s_tab.links || !s_tab.entry_head || !s_tab.bundle_head) {
        free(s_tab.files);
        free(s_tab.lazy);
        free(s_tab.links);
        free(s_tab.entry_head);
        free(s_tab.bundle_head);
        memset(&s_tab, 0, sizeof s_tab);
        return 0;
    }
    // Filling with 0xFF bytes makes every int32_t head -1, the mark for an empty chain.
    memset(s_tab.entry_head, 0xFF, OVERLAY_ENTRY_BUCKETS * sizeof *s_tab.entry_head);
    memset(s_tab.bundle_head, 0xFF, OVERLAY_CACHE_INDEX_CAP * sizeof *s_tab.bundle_head);
    memset(s_tab.page_head, 0xFF, sizeof s_tab.page_head);
    return 1;
}

// The mask works as a remainder only while OVERLAY_ENTRY_BUCKETS is a power of two. Different
// addresses can share a bucket, so whoever walks the chain must compare the entry itself.
static uint32_t bucket_of(uint32_t address)
{
    return (address * 0x9E3779B1u) & (OVERLAY_ENTRY_BUCKETS - 1u);
}

// Unaligned addresses and those beyond the first 2 MB are ignored. The top three address bits are
// not looked at, so 0x80010004 and 0x00010004 share a bit: word number 0x4001, which is bit 1 of
// exact[0x200].
void overlay_exact_entry_set(uint32_t address)
{
    if (address & 0x1FE00003u)
        return;
    uint32_t w = (address & (RAM_BYTES - 1u)) >> 2;
    s_tab.exact[w >> 5] |= 1u << (w & 31u);
}

int overlay_exact_entry_test(uint32_t address)
{
    if (address & 0x1FE00003u)
        return 0;
    uint32_t w = (address & (RAM_BYTES - 1u)) >> 2;
    return (s_tab.exact[w >> 5] >> (w & 31u)) & 1u;
}

int overlay_cache_file_count(void)
{
    return s_cache.file_count;
}

// An index is good only until the next scan, since remove_file_entry may put another file in the
// slot.
OverlayCacheFile *overlay_cache_file(int index)
{
    return index >= 0 && index < s_cache.file_count ? &s_tab.files[index] : nullptr;
}

int overlay_cache_file_find(const char *path)
{
    for (int i = 0; i < s_cache.file_count; i++)
        if (strcmp(s_tab.files[i].path, path) == 0)
            return i;
    return -1;
}

int overlay_loader_lazy_manifest_count(void)
{
    return s_cache.lazy_count;
}

int overlay_loader_lazy_manifest_overflow(void)
{
    return s_cache.lazy_overflow;
}

const OverlayLazyManifest *overlay_lazy_manifest(int index)
{
    return index >= 0 && index < s_cache.lazy_count ? &s_tab.lazy[index] : nullptr;
}

int overlay_lazy_bucket_head(uint32_t address)
{
    return s_tab.entry_head ? s_tab.entry_head[bucket_of(address)] : -1;
}

int overlay_lazy_bundle_head(int file)
{
    return s_tab.bundle_head && file >= 0 && file < OVERLAY_CACHE_INDEX_CAP ? s_tab.bundle_head[file] : -1;
}

// Start with a negative cursor and call until -1 comes back. The cursor is then -1 again, so one
// more call would restart the page.
int overlay_lazy_page_next(uint32_t page, int *cursor)
{
    // Before the first scan page_head holds zeros, not -1, so the missing link pool has to stop
    // the walk here.
    if (!s_tab.links || page >= OVERLAY_RAM_PAGES)
        return -1;
    int link = *cursor < 0 ? s_tab.page_head[page] : s_tab.links[*cursor].next;
    *cursor = link;
    return link < 0 ? -1 : s_tab.links[link].lazy;
}

/* ---- Folder enumeration ------------------------------------------------ */

int psx_overlay_posix_scan_cache_dir(const char *folder, OverlayScanCallback callback, void *data)
{
    DIR *dir = folder ? opendir(folder) : nullptr;
    if (!dir)
        return 0;
    int found = 0;
    struct dirent *de;
    // Entries arrive in the order readdir gives them, and nothing sorts them afterwards.
    while ((de = readdir(dir)) != nullptr) {
        OverlayScanRecord rec;
        if (!psx_overlay_cache_name_parse(de->d_name, &rec.region, &rec.checksum))
            continue;
        int n = snprintf(rec.path, sizeof rec.path, "%s/%s", folder, de->d_name);
        if (n < 0 || (size_t)n >= sizeof rec.path)
            continue; /* longer than 767 characters */
        struct stat st;
        // stat follows links, so a link is judged here by its target; append_file applies its own
        // check before a file is indexed.
        if (stat(rec.path, &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        copy_cut(rec.name, sizeof rec.name, de->d_name);
        rec.mtime = (int64_t)st.st_mtime;
        found++;
        // A non-zero answer from the callback ends the scan, and the file that caused it is
        // already in the count. Without a callback the function only counts.
        if (callback && callback(&rec, data))
            break;
    }
    closedir(dir);
    return found;
}

int note_first_cache_file(const OverlayScanRecord *record, void *data)
{
    if (data)
        *(int *)data = 1;
    return 1;
}

// Looks beside the tier folder for another folder whose name starts with "cg" and that holds at
// least one library file. The first one found is reported by name; a folder without libraries does
// not count.
int psx_overlay_posix_find_other_cache_tag(const char *tier_folder, const char *current_tag, char *out,
                                           size_t capacity)
{
    if (!tier_folder || !current_tag || !out || capacity == 0)
        return 0;
    char parent[OVERLAY_PATH_MAX_CHARS + 1];
    copy_cut(parent, sizeof parent, tier_folder);
    char *slash = strrchr(parent, '/');
    if (!slash)
        return 0;
    *slash = '\0';
    DIR *dir = opendir(parent);
    if (!dir)
        return 0;
    int found = 0;
    struct dirent *de;
    while (!found && (de = readdir(dir)) != nullptr) {
        if (strncmp(de->d_name, "cg", 2) != 0 || strcmp(de->d_name, current_tag) == 0)
            continue;
        char sub[OVERLAY_PATH_MAX_CHARS + 1];
        int n = snprintf(sub, sizeof sub, "%s/%s", parent, de->d_name);
        struct stat st;
        if (n < 0 || (size_t)n >= sizeof sub || stat(sub, &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        if (psx_overlay_posix_scan_cache_dir(sub, nullptr, nullptr) > 0) {
            copy_cut(out, capacity, de->d_name);
            found = 1;
        }
    }
    closedir(dir);
    return found;
}

/* ---- Cache index ------------------------------------------------------- */

/* Is the library's ".resident" marker there with its text in its first 255
** bytes? Only a regular file counts: a link, FIFO or device at the name, or
** a file larger than a marker could sensibly be, is no marker. */
static int resident_marker_present(const char *library)
{
    char marker[OVERLAY_PATH_MAX_CHARS + 16];
    size_t n = strlen(library);
    // The last three characters of the path give way to ".resident", so ab.so leads to
    // ab.resident. A shorter path would make the precision negative.
    if (n < 3)
        return 0;
    snprintf(marker, sizeof marker, "%.*s.resident", (int)(n - 3), library);
    uint8_t *text = nullptr;
    size_t length_bytes = 0;
    if (safe_file_read_all(marker, RESIDENT_MARKER_MAX_BYTES, SAFE_FILE_NO_FOLLOW, &text, &length_bytes, nullptr, 0) !=
        0)
        return 0;
    size_t got = length_bytes < 255 ? length_bytes : 255;
    int found = 0;
    // The bound keeps each comparison inside the bytes read. The text is 30 characters long, so
    // with 255 bytes the last start tried is 225.
    for (size_t i = 0; !found && i + sizeof RESIDENT_TEXT - 1 <= got; i++)
        found = memcmp(text + i, RESIDENT_TEXT, sizeof RESIDENT_TEXT - 1) == 0;
    free(text);
    return found;
}

typedef struct AppendContext {
    uint8_t tier;
    int stop;
} AppendContext;

static int append_file(const OverlayScanRecord *rec, void *data)
{
    AppendContext *ctx = (AppendContext *)data;
    char why[64];
    // The privacy check comes before the table is touched, so a refused file never gets an entry.
    // Returning 0 lets the scan go on with the next file.
    if (!overlay_entry_is_private(rec->path, 0, why, sizeof why)) {
        overlay_loader_note("overlay library %s refused: %s -- its region stays interpreted", rec->path, why);
        return 0;
    }
    // A file known from an earlier scan keeps its entry and is not added twice.
    if (overlay_cache_file_find(rec->path) >= 0)
        return 0;
    if (s_cache.file_count >= OVERLAY_CACHE_INDEX_CAP) {
        overlay_loader_note("*** CACHE INDEX FULL (%d): further DLLs near %s are being IGNORED \xE2\x80\x94 their "
                            "regions will run interpreted. Raise CACHE_IDX_CAP.",
                            OVERLAY_CACHE_INDEX_CAP, rec->path);
        ctx->stop = 1;
        return 1;
    }
    OverlayCacheFile *f = &s_tab.files[s_cache.file_count++];
    memset(f, 0, sizeof *f);
    f->region = rec->region;
    f->checksum = rec->checksum;
    f->mtime = rec->mtime;
    f->tier = ctx->tier;
    f->bios_resident = resident_marker_present(rec->path);
    copy_cut(f->path, sizeof f->path, rec->path);
    return 0;
}

// The last entry fills the gap, which changes that file's index. Lazy entries and bundle heads
// refer to files by index, so removal has to come before the lazy index is rebuilt, as in
// scan_cache_dir.
static void remove_file_entry(int index)
{
    s_cache.file_count--;
    if (index != s_cache.file_count)
        s_tab.files[index] = s_tab.files[s_cache.file_count];
}

typedef struct PreflightContext {
    int kept, rejected;
} PreflightContext;

// Opens the library just to ask for its ABI number, and takes it out of the file table when it
// cannot be loaded, has no overlay_abi or gives another number. It answers 0 throughout, so one
// bad library does not end the sweep.
static int preflight_one(const OverlayScanRecord *rec, void *data)
{
    PreflightContext *ctx = (PreflightContext *)data;
    char error[200];
    int trusted = 0;
    void *lib = overlay_library_open_checked(rec->path, &trusted, error, sizeof error);
    if (!trusted)
        return 0; /* never opened; append_file already refused it */
    uint32_t abi = 0;
    int ok = 0;
    if (!lib) {
        overlay_loader_note("ABI preflight rejecting unloadable %s: %s", rec->path, error);
    } else {
        uint32_t (*abi_fn)(void) = (uint32_t(*)(void))psx_overlay_posix_library_symbol(lib, "overlay_abi");
        abi = abi_fn ? abi_fn() : 0;
        ok = abi_fn && abi == OVERLAY_ABI_VERSION;
        if (!ok)
            overlay_loader_note("ABI preflight rejecting %s: dll=0x%X runtime=0x%X", rec->path, abi,
                                OVERLAY_ABI_VERSION);
        // The library may be closed only after abi_fn has run, since that code lies inside it.
        psx_overlay_posix_library_close(lib);
    }
    if (ok) {
        ctx->kept++;
        return 0;
    }
    int index = overlay_cache_file_find(rec->path);
    if (index >= 0)
        remove_file_entry(index);
    ctx->rejected++;
    return 0;
}

void abi_preflight_sweep(const char *tier_folder)
{
    char marker[OVERLAY_PATH_MAX_CHARS + 32];
    // The version is part of the marker's name, so a new ABI version finds no marker and sweeps
    // the folder again.
    snprintf(marker, sizeof marker, "%s/.abi_%08x.ok", tier_folder, OVERLAY_ABI_VERSION);
    struct stat st;
    if (lstat(marker, &st) == 0)
        return;
    PreflightContext ctx = {0, 0};
    psx_overlay_posix_scan_cache_dir(tier_folder, preflight_one, &ctx);
    s_cache.abi_kept = (uint32_t)ctx.kept;
    s_cache.abi_rejected = (uint32_t)ctx.rejected;
    if (ctx.rejected > 0) {
        overlay_loader_note("abi preflight: rejected %d stale DLL(s), kept %d in %s", ctx.rejected, ctx.kept,
                            tier_folder);
        // No marker is written after a rejection, so the folder is swept again at the next scan
        // for as long as a stale library lies there.
        return;
    }
    // With O_NOFOLLOW a link at the marker's name makes the open fail instead of creating a file
    // elsewhere. A failure costs only another sweep next time.
    int fd = open(marker, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
}

static void enumerate_tier(const char *folder, uint8_t tier)
{
    if (!folder[0])
        return;
    struct stat st;
    if (lstat(folder, &st) != 0)
        return; /* nothing compiled for this tier yet */
    char why[64];
    // A missing folder was passed over silently above, but one that exists and fails this check is
    // reported, since its libraries would otherwise go unused without a word.
    if (!overlay_folder_chain_is_private(s_cache.root, folder, why, sizeof why)) {
        overlay_loader_note("overlay cache folder %s refused: %s -- its libraries stay interpreted", folder, why);
        return;
    }
    AppendContext ctx = {tier, 0};
    psx_overlay_posix_scan_cache_dir(folder, append_file, &ctx);
    // The sweep must follow the enumeration, because it removes entries that append_file has just
    // made.
    abi_preflight_sweep(folder);
}

/* ---- Lazy index -------------------------------------------------------- */

static void clear_lazy_index(void)
{
    // The exact bits of registered candidates go too, so scan_cache_dir has to set them again
    // afterwards.
    memset(s_tab.exact, 0, sizeof s_tab.exact);
    memset(s_tab.entry_head, 0xFF, OVERLAY_ENTRY_BUCKETS * sizeof *s_tab.entry_head);
    memset(s_tab.bundle_head, 0xFF, OVERLAY_CACHE_INDEX_CAP * sizeof *s_tab.bundle_head);
    memset(s_tab.page_head, 0xFF, sizeof s_tab.page_head);
    s_cache.lazy_count = 0;
    s_cache.lazy_overflow = 0;
    s_cache.link_count = 0;
}

/* Links manifest li into every page its ranges touch, once per page. */
static int link_pages(int li)
{
    const OverlayManifestFunction *fn = &s_tab.lazy[li].function;
    for (int r = 0; r < fn->range_count; r++) {
        uint32_t start = fn->range_start[r] & PHYS_MASK;
        if (start >= RAM_BYTES)
            continue;
        // A range of length 0 counts as one byte. With start 0x1F800 and length 0x1000 the last
        // byte is 0x207FF, so pages 0x1F and 0x20 are linked.
        uint32_t last = start + (fn->range_length[r] ? fn->range_length[r] - 1u : 0u);
        uint32_t first_page = start >> 12, last_page = last >> 12;
        // A range that runs past the end of RAM, or whose end wraps around, is cut at the last
        // page, which keeps p inside page_head.
        if (last_page >= OVERLAY_RAM_PAGES || last < start)
            last_page = OVERLAY_RAM_PAGES - 1u;
        for (uint32_t p = first_page; p <= last_page; p++) {
            int head = s_tab.page_head[p];
            if (head >= 0 && s_tab.links[head].lazy == li)
                continue; /* newest first: an earlier range already linked it */
            if (s_cache.link_count >= OVERLAY_LAZY_LINK_CAP)
                return 0;
            LazyLink *l = &s_tab.links[s_cache.link_count];
            l->lazy = li;
            l->next = head;
            s_tab.page_head[p] = s_cache.link_count++;
        }
    }
    return 1;
}

/* Indexes the functions of cache file fi; 0 once the index is full. */
static int index_file(int fi)
{
    OverlayCacheFile *f = &s_tab.files[fi];
    // These are reset first, so a file whose manifest has gone or no longer parses does not keep
    // the results of an earlier scan.
    f->functions = 0;
    f->indexed = 0;
    f->manifest_ok = 0;
    char manifest[OVERLAY_PATH_MAX_CHARS + 8];
    if (!overlay_manifest_path_of(f->path, manifest, sizeof manifest))
        return 1;
    int count = 0;
    OverlayManifestFunction *fns = parse_manifest(manifest, &count, nullptr, nullptr, nullptr);
    // A manifest that cannot be read costs only its own file; returning 1 lets the scan carry on
    // with the next.
    if (!fns)
        return 1;
    f->manifest_ok = 1;
    f->functions = count;
    int room = 1;
    for (int i = 0; i < count; i++) {
        // A function without ranges still counts in functions but not in indexed. The two then
        // differ, and overlay_loader_has_cached_crc turns the file down.
        if (fns[i].range_count < 1)
            continue;
        if (s_cache.lazy_count >= OVERLAY_LAZY_MANIFEST_CAP) {
            s_cache.lazy_overflow = 1;
            room = 0;
            break;
        }
        int li = s_cache.lazy_count;
        OverlayLazyManifest *m = &s_tab.lazy[li];
        m->file = fi;
        m->function = fns[i];
        m->generation_sum = 0;
        // With the verdict unknown, the first lazy_man_matches call has to compute the checksum,
        // whatever the generation sum is.
        m->verdict = OVERLAY_VERDICT_UNKNOWN;
        /* Links already made point at li, so it is committed even when the
        ** pool runs out part way; indexing stops after it. */
        if (!link_pages(li)) {
            s_cache.lazy_overflow = 1;
            room = 0;
        }
        s_cache.lazy_count++;
        overlay_exact_entry_set(fns[i].entry);
        uint32_t b = bucket_of(fns[i].entry);
        // New entries go to the front of both chains, so a walk meets the manifest indexed last
        // first.
        m->next_same_entry = s_tab.entry_head[b];
        s_tab.entry_head[b] = li;
        m->next_same_file = s_tab.bundle_head[fi];
        s_tab.bundle_head[fi] = li;
        f->indexed++;
        // Watches the same masked ranges whose page generations lazy_man_matches adds up later.
        for (int r = 0; r < fns[i].range_count; r++)
            overlay_watch_set_range(fns[i].range_start[r] & PHYS_MASK, fns[i].range_length[r]);
        if (!room)
            break;
    }
    free(fns);
    return room;
}

// Tells whether RAM now holds the function's bytes. The checksum is costly, so the verdict is
// stored with the sum of the page generations it was made under and used again while that sum is
// the same.
int lazy_man_matches(int lazy_index)
{
    if (lazy_index < 0 || lazy_index >= s_cache.lazy_count)
        return 0;
    OverlayLazyManifest *m = &s_tab.lazy[lazy_index];
    const OverlayManifestFunction *fn = &m->function;
    if (!man_structurally_valid(fn))
        return 0;
    uint32_t sum = 0;
    for (int r = 0; r < fn->range_count; r++)
        sum += overlay_watch_pagegen_sum(fn->range_start[r] & PHYS_MASK, fn->range_length[r]);
    if (m->verdict != OVERLAY_VERDICT_UNKNOWN && (uint32_t)m->generation_sum == sum)
        return m->verdict == OVERLAY_VERDICT_MATCH;
    uint32_t crc = overlay_manifest_ram_crc(fn);
    // An equal checksum is not enough: the ranges must also pass the delay slot test, or the
    // verdict is a mismatch.
    int match = crc == fn->crc && ranges_delay_slots_hashed(fn->range_start, fn->range_length, fn->range_count);
    g_overlay_last_crc = crc;
    // The sum is stored signed and cast back for the comparison, so one above 0x7FFFFFFF still
    // compares equal.
    m->generation_sum = (int32_t)sum;
    m->verdict = match ? OVERLAY_VERDICT_MATCH : OVERLAY_VERDICT_MISMATCH;
    return match;
}

// Answers 1 only when some file for this region and checksum has all its functions indexed and
// every one matches RAM now. Files that share the pair, such as one from each tier, are tried in
// turn.
int overlay_loader_has_cached_crc(uint32_t region, uint32_t checksum)
{
    for (int fi = 0; fi < s_cache.file_count; fi++) {
        const OverlayCacheFile *f = &s_tab.files[fi];
        if (f->region != region || f->checksum != checksum || !f->manifest_ok || f->load_failed ||
            f->functions <= 0 || f->indexed != f->functions)
            continue;
        int all = 1;
        for (int li = s_tab.bundle_head[fi]; li >= 0 && all; li = s_tab.lazy[li].next_same_file)
            all = overlay_manifest_matches_ram(&s_tab.lazy[li].function);
        if (all)
            return 1;
    }
    return 0;
}

static void note_tag_mismatch(void)
{
    static const char *const tiers[2] = {"gcc", "tcc"};
    for (int t = 0; t < 2; t++) {
        const char *dir = s_cache.tier_dir[t];
        const char *tag = strrchr(dir, '/');
        // A tier folder that was never set is empty, has no slash and is passed over.
        if (!tag)
            continue;
        char other[256];
        if (psx_overlay_posix_find_other_cache_tag(dir, tag + 1, other, sizeof other))
            overlay_loader_note(
                "*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. The "
                "autocompile is writing to a DIFFERENT codegen/config hash than this runtime reads -> ALL overlays "
                "run INTERPRETED (slow). Fix overlay_autocompile_cmd's --recompiler/--runtime-include to match THIS "
                "build's framework.",
                tiers[t], tag + 1, tiers[t], other);
    }
}

static void print_inventory(void)
{
    const char *v = getenv("PSX_OVERLAY_CACHE_INVENTORY");
    // Unset, empty or any value that starts with 0 keeps the inventory off.
    if (!v || !*v || *v == '0')
        return;
    fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n", s_cache.file_count,
            OVERLAY_ARCH_TAG);
    for (int i = 0; i < s_cache.file_count; i++) {
        const OverlayCacheFile *f = &s_tab.files[i];
        const char *name = strrchr(f->path, '/');
        fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", i, name ? name + 1 : f->path, f->region,
                f->functions, f->bios_resident ? ", BIOS-resident" : "");
    }
    fflush(stderr);
}

void scan_cache_dir(void)
{
    if (!tables_ready()) {
        overlay_loader_note("overlay cache tables could not be allocated -- overlays run interpreted");
        return;
    }
    // The gcc folder is read first, so on a first scan its files stand before the tcc files in the
    // table.
    enumerate_tier(s_cache.tier_dir[0], OVERLAY_TIER_RANK_GCC);
    enumerate_tier(s_cache.tier_dir[1], OVERLAY_TIER_RANK_TCC);
    // append_file sets this flag only for new entries, so files kept from an earlier scan are
    // checked again here in case a marker has come or gone.
    for (int i = 0; i < s_cache.file_count; i++)
        s_tab.files[i].bios_resident = resident_marker_present(s_tab.files[i].path);
    // Clearing waits until both folders are done, because the preflight may still move files to
    // other indices.
    clear_lazy_index();
    for (int i = 0; i < s_cache.file_count; i++)
        if (!index_file(i))
            break;
    // Candidates already registered get their bits back even when indexing stopped early for lack
    // of room.
    for (int c = 0; c < overlay_candidate_count(); c++)
        overlay_exact_entry_set(overlay_candidate(c)->addr);
    if (s_cache.file_count == 0)
        note_tag_mismatch();
    print_inventory();
}

// The tables stay allocated, but a file count of 0 puts the old entries out of reach. The
// generation, freeze and active flag return to 0 as well.
void overlay_cache_reset(void)
{
    memset(&s_cache, 0, sizeof s_cache);
    g_overlay_last_crc = 0;
    // Without tables clear_lazy_index would write through null pointers.
    if (s_tab.files)
        clear_lazy_index();
    overlay_checked_regions_clear();
}
