/* overlay_fp_log.h: the native overlay fingerprint log — register snapshots
** around native overlay calls and the interpreted runs that stood in for
** them, for comparing the two paths afterwards. */
#ifndef KORVANE_DISPATCH_OVERLAY_FP_LOG_H
#define KORVANE_DISPATCH_OVERLAY_FP_LOG_H

#include "dispatch/guest_interface.h"

#define OVERLAY_FP_LOG_RECORDS 65536u
#define OVERLAY_FP_REGS 34u /* GPR 0-31, HI, LO */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OverlayFpRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t address;  /* physical */
    uint32_t crc_in;   /* overlay_regs_crc of regs_in */
    uint32_t crc_out;
    int32_t native;    /* 1 native code ran, 0 the interpreter ran instead */
    uint32_t regs_in[OVERLAY_FP_REGS];
    uint32_t regs_out[OVERLAY_FP_REGS];
} OverlayFpRecord;

/* PSX_OVERLAY_FP_LOG set, not empty and not starting with "0" (read once). */
int overlay_fp_enabled(void);
void overlay_regs_snap(uint32_t regs[OVERLAY_FP_REGS], const CPUState *cpu);
/* CRC-32 of GPR 1-31, HI and LO (132 bytes, little-endian words). */
uint32_t overlay_regs_crc(const uint32_t regs[OVERLAY_FP_REGS]);
/* Appends a record with the current cycle count; the oldest record goes once
** the ring is full. */
void overlay_fp_log(uint32_t address, const uint32_t regs_before[OVERLAY_FP_REGS], const CPUState *after,
                    int native);

/* Records appended so far (the next sequence number). */
uint64_t overlay_fp_log_count(void);
/* The record with this sequence number, or null when it was never written or
** has been overwritten. */
const OverlayFpRecord *overlay_fp_log_record(uint64_t seq);
/* Empty the log and forget the switch reading (tests). */
void overlay_fp_log_reset(void);

#ifdef __cplusplus
}
#endif

#endif
