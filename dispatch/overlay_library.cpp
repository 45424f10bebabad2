/* overlay_library.cpp: loading native overlay libraries and registering their
** functions as native candidates.
** Owns: the candidate table with its entry index and range page index, the
** loaded pairs, the loaded library paths and each library's cycle flush.
** Leaves to others: the service table and its callbacks
** (overlay_service_table.cpp), choosing a library (overlay_lazy_load.cpp),
** running candidates (the overlay dispatch).
**
** Refusal sequence of load_one_dll, each step a message and a return of 0:
**   table of paths full -> manifest -> candidate room (cache index entries are
**   suppressed for good) -> file trust and open (one descriptor walk from the
**   cache root, loaded through that descriptor) -> overlay_abi -> pair id ->
**   overlay_init present -> every func_ export -> overlay_flush_cycles ->
**   (duplicate pair: -1) -> owner table and room -> overlay_init result.
** Refusals close the library and leave the path unrecorded, so a later rescan
** may try again; files are never deleted. Nothing is ever unloaded.
*/
#include "dispatch/overlay_library.h"

#include "core/safe_file.h"

#include "dispatch/dirty_ram.h"
#include "dispatch/overlay_control.h" /* overlay_loader_range_link_count */
#include "dispatch/overlay_cache.h"
#include "dispatch/overlay_dispatch_internal.h"
#include "dispatch/overlay_trust.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// Keeps the low 29 bits, so the mirrors of one guest address compare equal: 0x80012340 and
// 0xA0012340 both become 0x00012340.
#define PHYS_MASK 0x1FFFFFFFu
#define RAM_BYTES 0x200000u
// A masked entry is at most 0x1FFFFFFF, so this mark cannot collide with a real key.
#define INDEX_EMPTY 0xFFFFFFFFu

// One slot of an open-addressing hash table. first heads a chain of candidates with the same
// entry, linked through their next fields in order of falling tier.
typedef struct CandidateSlot {
    uint32_t key; /* physical entry, INDEX_EMPTY when unused */
    int32_t first;
} CandidateSlot;

// Node of a per-page list; next is an index into the links array, -1 at the end. Nodes are handed
// out in sequence and given back only all together, by the reset.
typedef struct RangeLink {
    int32_t cand;
    int32_t next;
} RangeLink;

// What a loaded library registered, kept so that a second copy can be recognised. fns is an owned
// heap copy, released by overlay_library_reset.
typedef struct OverlayLoadedPair {
    uint64_t pair_id;
    OverlayManifestFunction *fns;
    uint32_t count;
    uint32_t tier;
    int32_t provenance;
} OverlayLoadedPair;

static struct {
    OverlayCandidate *cand;             /* [OVERLAY_CANDIDATE_CAP] */
    CandidateSlot *index;               /* [OVERLAY_CANDIDATE_INDEX_SLOTS] */
    RangeLink *links;                   /* [OVERLAY_RANGE_LINK_CAP] */
    char (*paths)[OVERLAY_PATH_MAX_CHARS + 1]; /* [OVERLAY_LOADED_DLL_CAP] */
    // Index of the newest link for each 4096-byte RAM page, -1 when no range touches the page.
    int32_t page_head[OVERLAY_RAM_PAGES];
    OverlayLoadedPair pairs[OVERLAY_LOADED_PAIR_CAP];
    // Indexed by the library number stored in a candidate's dll field, not by the position of its
    // path in paths.
    OverlayFlushFn flush[OVERLAY_LOADED_DLL_CAP];
} s_tab;

// The counters stand apart from the tables so that the reset can clear them in one go and keep the
// allocations in s_tab.
static struct {
    int cand_count;
    int valid_count;
    uint64_t overflow;
    int link_count;
    int range_overflow;
    // Changes with every registration and skips 0 when it wraps.
    uint32_t range_gen;
    int pair_count;
    uint32_t pair_aliases;
    // Also counts duplicates of loaded pairs, which get no library number, so it can be greater
    // than dll_count.
    int path_count;
    int dll_count; /* libraries with at least one candidate */
} s_lib;

// Allocates the four tables at the first load, all or none. A non-null cand stands for all of
// them, which is why a partial failure frees and nulls every pointer, leaving the next call to
// start over.
static int tables_ready(void)
{
    if (s_tab.cand)
        return 1;
    s_tab.cand = (OverlayCandidate *)calloc(OVERLAY_CANDIDATE_CAP, sizeof *s_tab.cand);
    s_tab.index = (CandidateSlot *)malloc(OVERLAY_CANDIDATE_INDEX_SLOTS * sizeof *s_tab.index);
    s_tab.links = (RangeLink *)calloc(OVERLAY_RANGE_LINK_CAP, sizeof *s_tab.links);
    s_tab.paths = (char(*)[OVERLAY_PATH_MAX_CHARS + 1])calloc(OVERLAY_LOADED_DLL_CAP, sizeof *s_tab.paths);
    if (!s_tab.cand || !s_tab.index || !s_tab.links || !s_tab.paths) {
        free(s_tab.cand);
        free(s_tab.index);
        free(s_tab.links);
        free(s_tab.paths);
        s_tab.cand = nullptr;
        s_tab.index = nullptr;
        s_tab.links = nullptr;
        s_tab.paths = nullptr;
        return 0;
    }
    // Zeroed slots would not do: key 0 is a possible entry and first 0 would name candidate 0.
    for (uint32_t i = 0; i < OVERLAY_CANDIDATE_INDEX_SLOTS; i++)
        s_tab.index[i] = {INDEX_EMPTY, -1};
    // Bytes of 0xFF make every int32_t head -1, the end-of-list mark.
    memset(s_tab.page_head, 0xFF, sizeof s_tab.page_head);
    if (s_lib.range_gen == 0)
        s_lib.range_gen = 1;
    return 1;
}

/* ---- Platform loader --------------------------------------------------- */

void *psx_overlay_posix_library_open(const char *path, char *error, size_t error_capacity)
{
    // Discards an older error, so that the text read after a failure belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes an unresolved function fail here instead of at its first call in the middle
    // of guest code. RTLD_LOCAL keeps one library's func_ names from satisfying references in
    // another.
    void *lib = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!lib && error && error_capacity > 0) {
        const char *e = dlerror();
        snprintf(error, error_capacity, "%s", e ? e : "unknown dlopen error");
    }
    return lib;
}

void *psx_overlay_posix_library_symbol(void *library, const char *name)
{
    return library && name ? dlsym(library, name) : nullptr;
}

void *psx_overlay_posix_library_entry(void *library, uint32_t entry)
{
    // The name takes 14 bytes with its terminator. The entry goes in unmasked, as the manifest
    // gives it: 0x80012340 looks up func_80012340.
    char name[24];
    snprintf(name, sizeof name, "func_%08X", entry);
    return psx_overlay_posix_library_symbol(library, name);
}

// Accepts null, which lets load_one_dll use one refusal path whether or not the library was opened
// yet.
void psx_overlay_posix_library_close(void *library)
{
    if (library)
        dlclose(library);
}

/* Is the file on fd a 64-bit little-endian x86-64 shared object whose every
** load segment lies inside the file? The platform loader maps a segment that
** runs past the end of a truncated file and then faults touching it, which
** would end the process; such a file is refused here. */
static int elf_fits_file(int fd, char *why, size_t why_capacity)
{
    struct stat st;
    Elf64_Ehdr eh;
    if (fstat(fd, &st) != 0 || !safe_file_read_exact(fd, &eh, sizeof eh, 0) ||
        memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_type != ET_DYN || eh.e_machine != EM_X86_64 ||
        eh.e_phentsize != sizeof(Elf64_Phdr)) {
        snprintf(why, why_capacity, "not an x86-64 ELF shared object");
        return 0;
    }
    const uint64_t file_bytes = (uint64_t)st.st_size;
    // Subtracting after the first test avoids a sum that could wrap. With 1000 file bytes and
    // headers at 64, 936 bytes remain: 16 headers of 56 bytes (896) fit, 17 (952) do not.
    if (eh.e_phoff > file_bytes || (uint64_t)eh.e_phnum * sizeof(Elf64_Phdr) > file_bytes - eh.e_phoff) {
        snprintf(why, why_capacity, "truncated: its program headers end past the file (%llu bytes)",
                 (unsigned long long)file_bytes);
        return 0;
    }
    for (uint32_t i = 0; i < eh.e_phnum; i++) {
        Elf64_Phdr ph;
        if (!safe_file_read_exact(fd, &ph, sizeof ph, eh.e_phoff + (uint64_t)i * sizeof ph)) {
            snprintf(why, why_capacity, "its program headers cannot be read");
            return 0;
        }
        // Only p_filesz has to lie in the file; memory a segment asks for beyond that is
        // zero-filled by the loader. The comparison is split in two for the same wrap reason as
        // above.
        if (ph.p_type == PT_LOAD && (ph.p_offset > file_bytes || ph.p_filesz > file_bytes - ph.p_offset)) {
            snprintf(why, why_capacity, "truncated: a load segment ends past the file (%llu bytes)",
                     (unsigned long long)file_bytes);
            return 0;
        }
    }
    return 1;
}

// Callback for dl_iterate_phdr: a nonzero return ends the walk and becomes its result, so the
// caller reads that result as "name in use".
static int name_is_loaded(struct dl_phdr_info *info, size_t size, void *name)
{
    (void)size;
    return info->dlpi_name && strcmp(info->dlpi_name, (const char *)name) == 0;
}

// Returns the handle or null with the reason in why. *trusted tells the two kinds of failure
// apart: 0 when overlay_open_private_file refused the path, 1 when a later step failed;
// load_one_dll picks its message by it.
void *overlay_library_open_checked(const char *path, int *trusted, char *why, size_t why_capacity)
{
    *trusted = 0;
    int fd = overlay_open_private_file(overlay_cache_root(), path, why, why_capacity);
    if (fd < 0)
        return nullptr;
    *trusted = 1;
    /* The platform loader takes a library already loaded under the same name
    ** for this one without opening anything, and a library loaded through a
    ** descriptor keeps that descriptor's name after it is closed: choose a
    ** descriptor number whose name no loaded library has. */
    char by_fd[32];
    // Each pass moves to a strictly higher descriptor number, so the search ends either at an
    // unused name or when no number is left.
    for (;;) {
        snprintf(by_fd, sizeof by_fd, "/proc/self/fd/%d", fd);
        if (!dl_iterate_phdr(name_is_loaded, by_fd))
            break;
        // Duplicates before closing, so the same open file is carried along and the path is not
        // looked up again. If "/proc/self/fd/7" is taken, the next number tried is the lowest free
        // one from 8 up.
        int higher = fcntl(fd, F_DUPFD_CLOEXEC, fd + 1);
        close(fd);
        if (higher < 0) {
            snprintf(why, why_capacity, "no descriptor to load it through");
            return nullptr;
        }
        fd = higher;
    }
    // The ELF check and dlopen both go through this one descriptor, so they see the same file even
    // if another is renamed onto the path in between.
    void *lib = elf_fits_file(fd, why, why_capacity) ? psx_overlay_posix_library_open(by_fd, why, why_capacity)
                                                      : nullptr;
    close(fd); /* the loaded library keeps its own mapping */
    return lib;
}

/* ---- Queries ----------------------------------------------------------- */

int path_component_eq(const char *path, const char *name)
{
    if (!path || !name)
        return 0;
    // Compares whole components without regard to case: for "gcc", "cache/GCC/a.so" matches and
    // "cache/gcc-x/a.so" does not, because the lengths differ. The last component, the file name,
    // is tested too.
    size_t n = strlen(name);
    const char *p = path;
    for (;;) {
        size_t len = strcspn(p, "/\\");
        if (len == n && strncasecmp(p, name, n) == 0)
            return 1;
        if (!p[len])
            return 0;
        p += len + 1;
    }
}

// Compares the path text exactly, so a different spelling of the same file is not recognised.
// Paths of duplicate pairs are recorded as well and also answer 1.
int overlay_library_is_loaded(const char *path)
{
    if (!path || !s_tab.paths)
        return 0;
    for (int i = 0; i < s_lib.path_count; i++)
        if (strcmp(s_tab.paths[i], path) == 0)
            return 1;
    return 0;
}

int overlay_candidate_count(void)
{
    return s_lib.cand_count;
}

// The table is allocated once at full capacity and never moves, so a pointer stays usable while
// more candidates are registered. It stops describing a candidate after a reset.
OverlayCandidate *overlay_candidate(int index)
{
    return index >= 0 && index < s_lib.cand_count ? &s_tab.cand[index] : nullptr;
}

// The mask needs a slot count that is a power of two. As the multiplier is odd, entries that
// differ in the bits under the mask start at different slots.
static uint32_t slot_of(uint32_t entry)
{
    return (entry * 0x9E3779B1u) & (OVERLAY_CANDIDATE_INDEX_SLOTS - 1u);
}

/* The slot holding entry, or the empty slot where it would go; -1 when every
** slot holds another entry. */
static int find_slot(uint32_t entry)
{
    uint32_t s = slot_of(entry);
    for (uint32_t probe = 0; probe < OVERLAY_CANDIDATE_INDEX_SLOTS; probe++) {
        uint32_t i = (s + probe) & (OVERLAY_CANDIDATE_INDEX_SLOTS - 1u);
        // Stopping at the first empty slot is sound only because keys are never removed one by
        // one. Deleting a single key would cut off entries that had probed past it.
        if (s_tab.index[i].key == entry || s_tab.index[i].key == INDEX_EMPTY)
            return (int)i;
    }
    return -1;
}

// Returns the head of the chain for this entry, a candidate of the highest tier; the others follow
// through next. -1 when there is none.
int overlay_candidate_find(uint32_t physical_entry)
{
    if (!s_tab.index)
        return -1;
    int slot = find_slot(physical_entry & PHYS_MASK);
    // find_slot also returns the empty slot where the entry would go, so the key has to be
    // compared again.
    return slot >= 0 && s_tab.index[slot].key == (physical_entry & PHYS_MASK) ? s_tab.index[slot].first : -1;
}

// Start with *cursor negative and call until the result is -1. The cursor is then negative again,
// so one more call would begin the list anew. A candidate comes up at most once per page.
int overlay_candidate_page_next(uint32_t page, int *cursor)
{
    if (!s_tab.links || page >= OVERLAY_RAM_PAGES)
        return -1;
    int link = *cursor < 0 ? s_tab.page_head[page] : s_tab.links[*cursor].next;
    *cursor = link;
    return link < 0 ? -1 : s_tab.links[link].cand;
}

// 1 once the link table has run out: from then on, finding no candidate in a page list does not
// prove that none covers the page.
int overlay_candidate_range_overflow(void)
{
    return s_lib.range_overflow;
}

uint32_t overlay_candidate_range_generation(void)
{
    return s_lib.range_gen;
}

OverlayFlushFn overlay_library_flush_fn(int dll)
{
    return dll >= 0 && dll < OVERLAY_LOADED_DLL_CAP ? s_tab.flush[dll] : nullptr;
}

int overlay_loader_libraries_with_candidates(void)
{
    return s_lib.dll_count;
}

// Counts the candidates in the valid state, not all that were registered; stale ones are left out.
// overlay_candidate_count gives the total.
int overlay_loader_registered_count(void)
{
    return s_lib.valid_count;
}

int overlay_loader_range_link_count(void)
{
    return s_lib.link_count;
}

void overlay_valid_count_drop(void)
{
    if (s_lib.valid_count > 0)
        s_lib.valid_count--;
}

void overlay_valid_count_raise(void)
{
    s_lib.valid_count++;
}

uint64_t overlay_loader_candidate_overflow(void)
{
    return s_lib.overflow;
}

uint32_t overlay_loader_pair_aliases(void)
{
    return s_lib.pair_aliases;
}

int overlay_loaded_path_count(void)
{
    return s_lib.path_count;
}

/* ---- Pairs ------------------------------------------------------------- */

static int same_function(const OverlayManifestFunction *a, const OverlayManifestFunction *b)
{
    // Range starts are compared by physical address but entries as written, so 0x80010000 and
    // 0x00010000 are equal as a start and different as an entry.
    if (a->entry != b->entry || a->crc != b->crc || a->valid != b->valid || a->range_count != b->range_count)
        return 0;
    for (int r = 0; r < a->range_count && r < OVERLAY_MANIFEST_MAX_RANGES; r++)
        if ((a->range_start[r] & PHYS_MASK) != (b->range_start[r] & PHYS_MASK) ||
            a->range_length[r] != b->range_length[r])
            return 0;
    return 1;
}

// An equal pair id alone is not enough: tier, provenance, count and every function must agree too.
// Functions are compared position by position, so the same set in another order is a different
// pair.
int loaded_pair_find(uint32_t tier, int provenance, uint64_t pair_id, const OverlayManifestFunction *fns,
                     uint32_t count)
{
    for (int i = 0; i < s_lib.pair_count; i++) {
        const OverlayLoadedPair *p = &s_tab.pairs[i];
        if (p->tier != tier || p->provenance != provenance || p->pair_id != pair_id || p->count != count)
            continue;
        uint32_t f = 0;
        while (f < count && same_function(&p->fns[f], &fns[f]))
            f++;
        if (f == count)
            return i;
    }
    return -1;
}

// Best effort: with a full table or no memory the pair goes unrecorded, and a later copy is then
// loaded as a library of its own.
static void record_pair(uint32_t tier, int provenance, uint64_t pair_id, const OverlayManifestFunction *fns,
                        uint32_t count)
{
    if (s_lib.pair_count >= OVERLAY_LOADED_PAIR_CAP || loaded_pair_find(tier, provenance, pair_id, fns, count) >= 0)
        return;
    // The list needs its own copy because load_one_dll frees the parsed manifest before it
    // returns.
    OverlayManifestFunction *copy = (OverlayManifestFunction *)malloc((size_t)count * sizeof *copy);
    if (!copy)
        return;
    memcpy(copy, fns, (size_t)count * sizeof *copy);
    s_tab.pairs[s_lib.pair_count++] = {pair_id, copy, count, tier, provenance};
}

/* ---- Registration ------------------------------------------------------ */

static uint32_t ranges_pagegen_sum(const OverlayCandidate *c)
{
    uint32_t sum = 0;
    for (int r = 0; r < c->nranges; r++)
        sum += overlay_watch_pagegen_sum(c->range_start[r], c->range_length[r]);
    return sum;
}

// Puts the candidate into its entry's chain, highest tier first and, within a tier, newest first.
static void insert_into_index(int ci)
{
    OverlayCandidate *c = &s_tab.cand[ci];
    int slot = find_slot(c->addr);
    if (slot < 0)
        return; /* index full: still reachable through the range pages */
    CandidateSlot *s = &s_tab.index[slot];
    // Covers an unused slot, whose first is -1 and so ends the new chain, and a tier at least
    // equal to the head's.
    if (s->key == INDEX_EMPTY || s->first < 0 || c->tier >= s_tab.cand[s->first].tier) {
        s->key = c->addr;
        c->next = s->first;
        s->first = ci;
        return;
    }
    int prev = s->first;
    // Walks past strictly higher tiers only. Adding tier 1 to a chain of tiers 2, 1, 0 stops at
    // the 2 and gives 2, new 1, old 1, 0.
    while (s_tab.cand[prev].next >= 0 && s_tab.cand[s_tab.cand[prev].next].tier > c->tier)
        prev = s_tab.cand[prev].next;
    c->next = s_tab.cand[prev].next;
    s_tab.cand[prev].next = ci;
}

// Enters the candidate in the list of every RAM page its ranges touch, so that an address inside a
// function can be found as well as its entry. Ranges starting outside RAM are skipped.
static void link_range_pages(int ci)
{
    const OverlayCandidate *c = &s_tab.cand[ci];
    for (int r = 0; r < c->nranges; r++) {
        uint32_t start = c->range_start[r];
        if (start >= RAM_BYTES)
            continue;
        // Inclusive end: start 0x10F00 with length 0x200 ends at 0x110FF and touches pages 0x10
        // and 0x11.
        uint32_t last = start + c->range_length[r] - 1u;
        uint32_t last_page = last >> 12;
        // A range that leaves RAM, or whose end wraps past 32 bits, is cut at the last page, which
        // keeps the page_head index in bounds.
        if (last_page >= OVERLAY_RAM_PAGES || last < start)
            last_page = OVERLAY_RAM_PAGES - 1u;
        for (uint32_t p = start >> 12; p <= last_page; p++) {
            int head = s_tab.page_head[p];
            // All links of one candidate are made in this one call, so if the page already has it,
            // it is at the head. This keeps two ranges on the same page from linking it twice.
            if (head >= 0 && s_tab.links[head].cand == ci)
                continue;
            if (s_lib.link_count >= OVERLAY_RANGE_LINK_CAP) {
                // Links made so far stay in place; the flag tells readers that the page lists are
                // no longer complete.
                s_lib.range_overflow = 1;
                return;
            }
            s_tab.links[s_lib.link_count] = {ci, head};
            s_tab.page_head[p] = s_lib.link_count++;
        }
    }
}

// Takes the next table slot without checking for room; the caller must have done so. Candidates
// are never removed singly, so their indices stay valid until a reset.
static void register_function(const OverlayManifestFunction *fn, OverlayNativeFn native, int dll, uint8_t tier)
{
    int ci = s_lib.cand_count++;
    OverlayCandidate *c = &s_tab.cand[ci];
    memset(c, 0, sizeof *c);
    c->addr = fn->entry & PHYS_MASK;
    c->fn = native;
    c->dll = dll;
    c->tier = tier;
    c->nranges = fn->range_count;
    c->crc = fn->crc;
    c->next = -1;
    for (int r = 0; r < fn->range_count; r++) {
        c->range_start[r] = fn->range_start[r] & PHYS_MASK;
        c->range_length[r] = fn->range_length[r];
        overlay_watch_set_range(c->range_start[r], c->range_length[r]);
    }
    // Taken once every range is watched, as a sum over all of them that may wrap. It is the
    // baseline belonging to the state decided next.
    c->val_gen = (int32_t)ranges_pagegen_sum(c);
    // Code that differs from RAM at this moment does not stop registration: the candidate is kept
    // as stale and left out of the valid count.
    c->state = overlay_manifest_matches_ram(fn) ? OVERLAY_CANDIDATE_VALID : OVERLAY_CANDIDATE_STALE;
    insert_into_index(ci);
    overlay_exact_entry_set(c->addr);
    link_range_pages(ci);
    if (++s_lib.range_gen == 0)
        s_lib.range_gen = 1;
    if (c->state == OVERLAY_CANDIDATE_VALID)
        s_lib.valid_count++;
}

/* ---- Loading ----------------------------------------------------------- */

static void record_path(const char *path)
{
    if (s_lib.path_count < OVERLAY_LOADED_DLL_CAP)
        snprintf(s_tab.paths[s_lib.path_count++], OVERLAY_PATH_MAX_CHARS + 1, "%s", path);
}

/* The checks that need the opened library (steps 6-10); 1 when it passes. */
static int exports_acceptable(void *lib, const char *path, const OverlayManifestFunction *fns, int count,
                              int has_pair, uint64_t pair_id)
{
    // The ABI comes first because the other checks call into the library or rely on its exports. A
    // missing overlay_abi is reported as 0 and refused whatever the version.
    uint32_t (*abi_fn)(void) = (uint32_t(*)(void))psx_overlay_posix_library_symbol(lib, "overlay_abi");
    uint32_t abi = abi_fn ? abi_fn() : 0;
    if (!abi_fn || abi != OVERLAY_ABI_VERSION) {
        overlay_loader_note("ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X \xE2\x80\x94 rejecting without "
                            "pathname deletion",
                            path, abi, OVERLAY_ABI_VERSION);
        return 0;
    }
    uint64_t (*pair_fn)(void) = (uint64_t(*)(void))psx_overlay_posix_library_symbol(lib, "overlay_pair_id");
    // Library and manifest must both carry a pair id, and the same one, or both carry none. An id
    // on one side only is a mismatch.
    if (pair_fn ? (!has_pair || pair_fn() != pair_id) : has_pair) {
        overlay_loader_note("DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in "
                            "progress)",
                            path);
        return 0;
    }
    if (!psx_overlay_posix_library_symbol(lib, "overlay_init")) {
        overlay_loader_note("no overlay_init in %s", path);
        return 0;
    }
    // Checks every manifest function, including those the registration loop would skip; a single
    // missing export refuses the whole library.
    for (int i = 0; i < count; i++) {
        if (!psx_overlay_posix_library_entry(lib, fns[i].entry)) {
            overlay_loader_note("manifest/export mismatch in %s: missing func_%08X -- rejecting whole DLL", path,
                                fns[i].entry);
            return 0;
        }
    }
    if (!psx_overlay_posix_library_symbol(lib, "overlay_flush_cycles")) {
        overlay_loader_note("no ABI-v11 cycle flush export in %s", path);
        return 0;
    }
    return 1;
}

/* Step 4: candidate room for a library of the cache index; 1 to go on. */
static int cache_entry_has_room(OverlayCacheFile *entry, const char *path, int count)
{
    // A suppressed entry was already reported, so it is turned down without another message.
    if (entry->suppressed)
        return 0;
    // All or nothing: with 25 slots free and 40 functions, none is registered and the overflow
    // grows by 40, not 15.
    int free_slots = OVERLAY_CANDIDATE_CAP - s_lib.cand_count;
    if (free_slots >= count)
        return 1;
    entry->suppressed = 1;
    if (free_slots > 0)
        s_lib.overflow += (uint64_t)count;
    else
        s_lib.overflow += (uint64_t)(entry->indexed > 0 ? entry->indexed : count > 0 ? count : 1);
    overlay_loader_note("*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots "
                        "remain); native coverage is falling back to the interpreter",
                        OVERLAY_CANDIDATE_CAP, entry->path, count, free_slots);
    return 0;
}

// Shared by new libraries and duplicates. Recording the path makes overlay_library_is_loaded
// answer 1, which stops lazy loading from choosing the file again.
static void finish_load(const char *path)
{
    overlay_loader_bump_generation();
    record_path(path);
}

// Returns the number of candidates registered, -1 for a duplicate pair, 0 on refusal. It takes
// over opened_library and closes it in each case except a successful registration. try_load_region
// counts only a positive result as a load.
int load_one_dll(const char *path, void *opened_library)
{
    void *lib = opened_library;
    OverlayManifestFunction *fns = nullptr;
    int result = 0;
    if (!path || !tables_ready())
        goto refuse;
    if (s_lib.path_count >= OVERLAY_LOADED_DLL_CAP) {
        overlay_loader_note("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise "
                            "MAX_LOADED_DLLS.",
                            OVERLAY_LOADED_DLL_CAP, path);
        goto refuse;
    }
    {
        // The enclosing block ends before the refuse label because C++ forbids a goto that jumps
        // past an initialisation into its scope, as the two above would.
        int index = overlay_cache_file_find(path);
        OverlayCacheFile *entry = overlay_cache_file(index);
        // Without a cache entry the tier comes from the path: 2 for a gcc component, else 1 for
        // tcc, else 0. The cache index's own tier overrides this.
        uint8_t tier = path_component_eq(path, "gcc") ? 2 : path_component_eq(path, "tcc") ? 1 : 0;
        if (entry)
            tier = entry->tier;

        char manifest[OVERLAY_PATH_MAX_CHARS + 8];
        int count = 0, has_pair = 0, provenance = 0;
        uint64_t pair_id = 0;
        if (overlay_manifest_path_of(path, manifest, sizeof manifest))
            fns = parse_manifest(manifest, &count, &pair_id, &has_pair, &provenance);
        if (!fns || count <= 0) {
            overlay_loader_note("no/empty manifest %s \xE2\x80\x94 DLL left to interpreter", manifest);
            goto refuse;
        }
        // Looked up before opening because a duplicate needs no candidate slots and so must not be
        // suppressed for lack of room.
        int duplicate = has_pair && loaded_pair_find(tier, provenance, pair_id, fns, (uint32_t)count) >= 0;
        if (!duplicate && entry && !cache_entry_has_room(entry, path, count))
            goto refuse;

        if (!lib) {
            char why[256];
            int trusted = 0;
            lib = overlay_library_open_checked(path, &trusted, why, sizeof why);
            if (!lib) {
                if (trusted)
                    overlay_loader_note("dlopen(%s) failed: %s", path, why);
                else
                    overlay_loader_note("overlay library %s refused: %s -- its region stays interpreted", path, why);
                goto refuse;
            }
        }
        if (!exports_acceptable(lib, path, fns, count, has_pair, pair_id))
            goto refuse;

        // Looked up again now that the exports have passed: only then is the file accepted as a
        // copy. It is closed, and the candidates of the first library serve for both.
        if (has_pair && loaded_pair_find(tier, provenance, pair_id, fns, (uint32_t)count) >= 0) {
            psx_overlay_posix_library_close(lib);
            s_lib.pair_aliases++;
            overlay_loader_note("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path);
            free(fns);
            finish_load(path);
            return -1;
        }
        if (s_lib.dll_count >= OVERLAY_LOADED_DLL_CAP) {
            overlay_loader_note("overlay DLL owner table full for %s", path);
            goto refuse;
        }
        // Covers libraries outside the cache index, which did not go through cache_entry_has_room.
        if (OVERLAY_CANDIDATE_CAP - s_lib.cand_count < count) {
            overlay_loader_note("*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest "
                                "candidates); native coverage is falling back to the interpreter",
                                OVERLAY_CANDIDATE_CAP, path, count);
            goto refuse;
        }

        /* A library that says it cannot run in this process is not used. */
        int (*init_fn)(const OverlayServiceTable *) =
            (int (*)(const OverlayServiceTable *))psx_overlay_posix_library_symbol(lib, "overlay_init");
        // Called after all other refusal checks, so a refused library is never handed the service
        // table.
        int init_result = init_fn(overlay_service_table());
        if (init_result != 0) {
            overlay_loader_note("overlay_init failed in %s (result %d) -- DLL left to interpreter", path,
                                init_result);
            goto refuse;
        }
        // Provisional number: dll_count grows only once something is registered, so a library that
        // ends with no candidate leaves it to the next one.
        int dll = s_lib.dll_count;
        s_tab.flush[dll] = (OverlayFlushFn)psx_overlay_posix_library_symbol(lib, "overlay_flush_cycles");

        int registered = 0;
        uint64_t dropped = 0;
        for (int i = 0; i < count; i++) {
            const OverlayManifestFunction *fn = &fns[i];
            // Functions skipped here keep registered below count, which also keeps the pair from
            // being recorded.
            if (fn->entry == 0 || fn->range_count < 1 || !man_structurally_valid(fn))
                continue;
            OverlayNativeFn native = (OverlayNativeFn)psx_overlay_posix_library_entry(lib, fn->entry);
            if (!native)
                continue;
            if (s_lib.cand_count >= OVERLAY_CANDIDATE_CAP) {
                dropped++;
                continue;
            }
            register_function(fn, native, dll, tier);
            registered++;
        }
        s_lib.overflow += dropped;
        if (dropped)
            overlay_loader_note("*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native "
                                "coverage is falling back to the interpreter. Raise CAND_CAP.",
                                OVERLAY_CANDIDATE_CAP, path, registered, (unsigned long long)dropped);
        else
            overlay_loader_note("loaded %s -> %d manifest candidates", path, registered);
        // Only a complete bundle may stand in for later copies. If a partial one were recorded, a
        // duplicate would be closed although some of its functions have no candidate.
        if (registered == count && has_pair && provenance != OVERLAY_PROVENANCE_BAD)
            record_pair(tier, provenance, pair_id, fns, (uint32_t)count);
        free(fns);
        // No candidate points into the library, so it can be closed. Its path stays unrecorded.
        if (registered == 0) {
            s_tab.flush[dll] = nullptr;
            psx_overlay_posix_library_close(lib);
            return 0;
        }
        // From here on candidates hold function pointers into the library, so it must stay mapped.
        s_lib.dll_count++;
        finish_load(path);
        result = registered;
        return result;
    }
refuse:
    // Both pointers may still be null here; the close call and free accept that.
    psx_overlay_posix_library_close(lib);
    free(fns);
    return 0;
}

// Loads the files marked as BIOS resident up front, without comparing them with RAM first;
// register_function marks each function valid or stale.
void load_bios_resident_shards(void)
{
    int libraries = 0, functions = 0;
    for (int i = 0; i < overlay_cache_file_count(); i++) {
        const OverlayCacheFile *f = overlay_cache_file(i);
        // Takes only files with every function in the index; a partly indexed one is passed over.
        if (!f->bios_resident || f->functions <= 0 || f->functions != f->indexed || f->suppressed ||
            overlay_library_is_loaded(f->path))
            continue;
        char path[OVERLAY_PATH_MAX_CHARS + 1];
        snprintf(path, sizeof path, "%s", f->path);
        int n = load_one_dll(path, nullptr);
        // Duplicates (-1) and refusals (0) are left out of the summary.
        if (n > 0) {
            libraries++;
            functions += n;
        }
    }
    if (libraries > 0)
        overlay_loader_note("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", libraries,
                            functions);
}

// Forgets all candidates, pairs and paths but keeps the table memory and leaves the libraries
// mapped. Old candidate and link contents need no clearing: the zero counts hide them and
// registration overwrites them.
void overlay_library_reset(void)
{
    for (int i = 0; i < s_lib.pair_count; i++)
        free(s_tab.pairs[i].fns);
    memset(s_tab.pairs, 0, sizeof s_tab.pairs);
    memset(s_tab.flush, 0, sizeof s_tab.flush);
    memset(&s_lib, 0, sizeof s_lib);
    s_lib.range_gen = 1;
    // Before the first load there is no index to clear, and tables_ready sets up both index and
    // page heads itself.
    if (s_tab.index) {
        for (uint32_t i = 0; i < OVERLAY_CANDIDATE_INDEX_SLOTS; i++)
            s_tab.index[i] = {INDEX_EMPTY, -1};
        memset(s_tab.page_head, 0xFF, sizeof s_tab.page_head);
    }
}
