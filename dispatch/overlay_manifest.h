/* overlay_manifest.h: the native overlay cache's files as the runtime reads
** them: the build stamp and tier folder names, library file names, the
** ".ranges" manifest with its validation, and the check that a manifest
** function still matches guest RAM.
**
** A library is a shared object compiled outside the runtime from one captured
** region of guest RAM code; its manifest lists each guest function it
** implements and the guest byte ranges that function was compiled from.
*/
#ifndef KORVANE_DISPATCH_OVERLAY_MANIFEST_H
#define KORVANE_DISPATCH_OVERLAY_MANIFEST_H

#include <stddef.h>
#include <stdint.h>

/* Build stamp: a library is loadable only by the runtime it was built for. */
#define OVERLAY_CODEGEN_VERSION 10
#define OVERLAY_CODEGEN_HASH 0xE4839529u
#define OVERLAY_ABI_VERSION 22u
#define OVERLAY_FLAVOUR 0u
#define OVERLAY_ARCH_TAG "linux-x64"

#define OVERLAY_MANIFEST_MAX_RANGES 16
#define OVERLAY_PATH_MAX_CHARS 767 /* longer paths are skipped */
/* Far above any manifest a library can use: 32,768 functions (the candidate
** table) of 16 ranges each, written in canonical lines, take about 11 MiB. */
#define OVERLAY_MANIFEST_MAX_BYTES (16u << 20)

#define OVERLAY_PROVENANCE_NONE 0
#define OVERLAY_PROVENANCE_HOSTED 1
#define OVERLAY_PROVENANCE_ORPHAN 2
#define OVERLAY_PROVENANCE_BAD (-1)

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OverlayManifestFunction {
    uint32_t entry; /* KSEG0 form: physical | 0x80000000 */
    uint32_t crc;   /* CRC-32 of all ranges in record order, one stream */
    int32_t valid;  /* 1 for every parsed record */
    uint32_t range_start[OVERLAY_MANIFEST_MAX_RANGES]; /* as written */
    uint32_t range_length[OVERLAY_MANIFEST_MAX_RANGES]; /* bytes */
    int32_t range_count;
} OverlayManifestFunction;

/* The records in file order (caller frees with free()), or null when the file
** is missing or rejected. Every out-parameter but the count may be null; all
** are zeroed first. The file is read through the safe open: a regular file
** only (never a link, FIFO or device) of at most OVERLAY_MANIFEST_MAX_BYTES;
** reading stops at the first bad byte or over-long line, which rejects it. */
OverlayManifestFunction *parse_manifest(const char *path, int *count, uint64_t *pair_id, int *has_pair_id,
                                        int *provenance);

/* The manifest beside a library: its path with a final ".so" replaced by
** ".ranges" (a path not ending in ".so" is used as is). 0 when that does not
** fit in capacity (out is then empty). */
int overlay_manifest_path_of(const char *library, char *out, size_t capacity);

/* 1 when the record may be registered or matched: 1..16 word-aligned,
** non-overlapping KSEG0 RAM ranges and a word-aligned KSEG0 RAM entry inside
** one of them. */
int man_structurally_valid(const OverlayManifestFunction *fn);

/* 1 when every branch and jump in the ranges (live RAM) has its delay slot
** inside one of the ranges and no branch sits in a delay slot; any
** coprocessor branch or unknown REGIMM/branch-likely opcode fails. */
int ranges_delay_slots_hashed(const uint32_t *range_start, const uint32_t *range_length, int range_count);

/* CRC-32 of the function's ranges in RAM, ranges taken in record order from
** their physical starts. The ranges must lie inside RAM. */
uint32_t overlay_manifest_ram_crc(const OverlayManifestFunction *fn);

/* The full match check: structure, CRC and delay-slot coverage. */
int overlay_manifest_matches_ram(const OverlayManifestFunction *fn);

/* 1 when name is RRRRRRRR_CCCCCCCC.so or RRRRRRRR_CCCCCCCC_XXXXXXXX.so (hex,
** either case); region and checksum may be null. */
int psx_overlay_cache_name_parse(const char *name, uint32_t *region, uint32_t *checksum);

/* Absolute canonical form of path into out; 0 when absent, empty, out absent,
** capacity <= 1, unresolvable or too long. */
int overlay_path_canonicalize(const char *path, char *out, size_t capacity);

const char *overlay_loader_arch_abi(void);

/* "<root>/<game id>/<gcc|tcc>/linux-x64/cg10_e4839529_gc<hash>_f0" with the
** game id sanitised; 0 when it does not fit. */
int overlay_tier_folder(char *out, size_t capacity, const char *cache_root, const char *game_id, const char *tier,
                        uint32_t config_hash);

#ifdef __cplusplus
}
#endif

#endif
