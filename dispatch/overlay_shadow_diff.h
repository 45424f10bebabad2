/* overlay_shadow_diff.h: results of the native-versus-interpreter comparison
** for diagnostics: divergence records and the first divergence's registers. */
#ifndef KORVANE_DISPATCH_OVERLAY_SHADOW_DIFF_H
#define KORVANE_DISPATCH_OVERLAY_SHADOW_DIFF_H

#include <stddef.h>
#include <stdint.h>

#define OVERLAY_SHADOW_RECORD_CAP 512
#define OVERLAY_SHADOW_RECORDS_PER_ADDRESS 16

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OverlayShadowRecord {
    uint64_t seq; /* the comparison count */
    uint32_t address;
    int32_t kind, index;
    int64_t native_cycles, interp_cycles;
    uint32_t trace_ops, replay_ops;
    int32_t trace_kind;
    uint32_t trace_pc, trace_address, trace_expected, trace_actual;
    int32_t reg; /* the index for kind 2, else -1 */
    uint32_t reg_native, reg_interp;
    int32_t hi, lo;
    int64_t ram_offset; /* always -1 */
    uint32_t ram_native, ram_interp;
} OverlayShadowRecord;

/* GPR 0-31, HI and LO of both runs of the first divergence. */
typedef struct OverlayShadowDetail {
    uint32_t address;
    uint32_t native[34];
    uint32_t interp[34];
} OverlayShadowDetail;

int overlay_shadow_record_count(void);
const OverlayShadowRecord *overlay_shadow_record(int index);
uint64_t overlay_shadow_skipped(void);
int overlay_loader_dump_shadow(char *buf, size_t size);
int overlay_loader_dump_shadow_detail(char *buf, size_t size);
void overlay_shadow_reset(void);

#ifdef __cplusplus
}
#endif

#endif
