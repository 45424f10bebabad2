/* overlay_library.h: native overlay libraries: opening one, proving it belongs
** to this runtime and to its manifest, registering its functions as native
** candidates, and the service table every library receives.
**
** Library exports (looked up by name):
**   uint32_t overlay_abi(void)                 must return OVERLAY_ABI_VERSION
**   uint64_t overlay_pair_id(void)             optional; must equal the manifest's P record
**   int overlay_init(const OverlayServiceTable *)   0 = ready; any other value
**                                              refuses the library
**   void overlay_flush_cycles(void)            adds locally counted cycles
**   void func_XXXXXXXX(CPUState *)             one per manifest entry (KSEG0 form)
*/
#ifndef KORVANE_DISPATCH_OVERLAY_LIBRARY_H
#define KORVANE_DISPATCH_OVERLAY_LIBRARY_H

#include "dispatch/guest_interface.h"
#include "dispatch/overlay_manifest.h"

#define OVERLAY_SERVICE_SLOTS 44
#define OVERLAY_CANDIDATE_CAP 32768
#define OVERLAY_CANDIDATE_INDEX_SLOTS 65536u
#define OVERLAY_RANGE_LINK_CAP 262144
#define OVERLAY_LOADED_DLL_CAP 4096
#define OVERLAY_LOADED_PAIR_CAP 4096

#define OVERLAY_CANDIDATE_VALID 0
#define OVERLAY_CANDIDATE_STALE 1
#define OVERLAY_CANDIDATE_BLACKLISTED 2

#ifdef __cplusplus
extern "C" {
#endif

/* 44 pointer-sized slots in a fixed order; filled once, never changed. */
typedef struct OverlayServiceTable {
    void *slot[OVERLAY_SERVICE_SLOTS];
} OverlayServiceTable;

typedef void (*OverlayNativeFn)(CPUState *cpu);
typedef void (*OverlayFlushFn)(void);

typedef struct OverlayCandidate {
    uint32_t addr; /* physical entry */
    OverlayNativeFn fn;
    uint32_t range_start[OVERLAY_MANIFEST_MAX_RANGES]; /* physical */
    uint32_t range_length[OVERLAY_MANIFEST_MAX_RANGES];
    int32_t nranges;
    uint32_t crc;
    int32_t val_gen;
    int32_t state; /* OVERLAY_CANDIDATE_* */
    int32_t dll;
    uint8_t tier;
    int32_t next; /* same entry, lower or equal tier, older; -1 */
    uint32_t diff_passes;
    uint32_t device_touch;
} OverlayCandidate;

/* ---- Platform loader --------------------------------------------------- */

void *psx_overlay_posix_library_open(const char *path, char *error, size_t error_capacity);
void *psx_overlay_posix_library_symbol(void *library, const char *name);
void *psx_overlay_posix_library_entry(void *library, uint32_t entry);
void psx_overlay_posix_library_close(void *library);
/* The library at path opened for use: reached by the descriptor walk from
** the cache root (overlay_open_private_file), its ELF headers checked to lie
** inside the file (a truncated library is refused, not mapped), and loaded
** through that descriptor (/proc/self/fd), so the file checked is the file
** that runs.
** NULL when refused; *trusted then says whether the walk passed (0: why
** holds the refusal, 1: the loader failed and why holds its error). */
void *overlay_library_open_checked(const char *path, int *trusted, char *why, size_t why_capacity);

/* ---- Loading ----------------------------------------------------------- */

/* Functions registered (> 0), 0 refused, -1 a duplicate of a loaded pair. */
int load_one_dll(const char *path, void *opened_library);
void load_bios_resident_shards(void);
int loaded_pair_find(uint32_t tier, int provenance, uint64_t pair_id, const OverlayManifestFunction *fns,
                     uint32_t count);
int path_component_eq(const char *path, const char *name);
int overlay_library_is_loaded(const char *path);

/* ---- Candidates -------------------------------------------------------- */

int overlay_candidate_count(void);
OverlayCandidate *overlay_candidate(int index);
/* Head of the chain of candidates for a physical entry, -1 none. */
int overlay_candidate_find(uint32_t physical_entry);
/* Walk the candidates whose ranges touch a RAM page (cursor as for the lazy
** page index). */
int overlay_candidate_page_next(uint32_t page, int *cursor);
int overlay_candidate_range_overflow(void);
uint32_t overlay_candidate_range_generation(void);
OverlayFlushFn overlay_library_flush_fn(int dll);
int overlay_loader_libraries_with_candidates(void);
int overlay_loader_registered_count(void);
uint64_t overlay_loader_candidate_overflow(void);
uint32_t overlay_loader_pair_aliases(void);
int overlay_loaded_path_count(void);

/* ---- Service table ----------------------------------------------------- */

void overlay_service_table_fill(void);
const OverlayServiceTable *overlay_service_table(void);

void overlay_dispatch_call_probed(CPUState *cpu, uint32_t target, uint32_t return_pc);
void overlay_ci_wrapper(CPUState *cpu);
void overlay_ci_at_wrapper(CPUState *cpu, uint32_t resume_pc);
void psx_native_bad_entry(CPUState *cpu, uint32_t owner, uint32_t pc);

/* Interrupt-check policy of the two wrappers. */
typedef struct OverlayIrqPolicy {
    int unit_depth;    /* native code running as a unit under the interpreter */
    int shadow_active; /* a shadow comparison is running */
    int suppress;
    uint32_t rate_limit;
    uint32_t call_count;
    uint32_t budget_cycles; /* 0 = none */
    int64_t last_pass_cycle; /* -1 = none yet */
    int cdrom_only_suppress;
    int cdrom_defer;
    uint32_t innermost_entry; /* physical entry of the innermost native function, 0 none */
    uint64_t skip_unit, skip_suppressed, skip_nothing_pending, skip_status, skip_not_needed, entered;
} OverlayIrqPolicy;

OverlayIrqPolicy *overlay_irq_policy(void);

/* The last bad-entry report. */
void overlay_loader_bad_entry_stats(uint32_t *owner, uint32_t *pc, uint64_t *count);
int overlay_loader_take_bad_entry_flag(void);

/* Policy and bad-entry report back to their start values (tests). */
void overlay_service_reset(void);

/* Forget candidates, pairs, paths and counters; closes nothing (a loaded
** library stays mapped until the process ends). Tests. */
void overlay_library_reset(void);

#ifdef __cplusplus
}
#endif

#endif
