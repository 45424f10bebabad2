/* overlay_fp_log.cpp: the native overlay fingerprint log.
** Owns: the PSX_OVERLAY_FP_LOG switch and a ring of 65,536 records, each the
** registers before and after one native overlay call (or the interpreted run
** that replaced a refused one) with their CRCs.
** Leaves to others: deciding when to log (the execution path and the
** interpreter's native calls), writing the log out (diagnostics).
**
** The ring is allocated at the first record, so a run without the switch
** costs nothing but the switch test.
*/
#include "dispatch/overlay_fp_log.h"
#include "core/checksum.h"
#include "core/cycles.h"

#include <stdlib.h>
#include <string.h>

static struct {
    int enabled;           /* -1 until read */
    OverlayFpRecord *ring; /* null until the first record */
    uint64_t seq;          /* next sequence number */
} s_fp = {-1, NULL, 0};

int overlay_fp_enabled(void)
{
    if (s_fp.enabled < 0) {
        const char *v = getenv("PSX_OVERLAY_FP_LOG");
        s_fp.enabled = v && v[0] && v[0] != '0';
    }
    return s_fp.enabled;
}

void overlay_regs_snap(uint32_t regs[OVERLAY_FP_REGS], const CPUState *cpu)
{
    memcpy(regs, cpu->gpr, 32 * sizeof(uint32_t));
    regs[32] = cpu->hi;
    regs[33] = cpu->lo;
}

uint32_t overlay_regs_crc(const uint32_t regs[OVERLAY_FP_REGS])
{
    uint8_t bytes[(OVERLAY_FP_REGS - 1u) * 4u];
    for (uint32_t i = 1; i < OVERLAY_FP_REGS; i++) {
        uint32_t w = regs[i];
        uint8_t *b = &bytes[(i - 1u) * 4u];
        b[0] = (uint8_t)w;
        b[1] = (uint8_t)(w >> 8);
        b[2] = (uint8_t)(w >> 16);
        b[3] = (uint8_t)(w >> 24);
    }
    return crc32_compute(bytes, sizeof bytes);
}

void overlay_fp_log(uint32_t address, const uint32_t regs_before[OVERLAY_FP_REGS], const CPUState *after,
                    int native)
{
    if (!s_fp.ring) {
        s_fp.ring = (OverlayFpRecord *)calloc(OVERLAY_FP_LOG_RECORDS, sizeof(OverlayFpRecord));
        if (!s_fp.ring)
            return;
    }
    OverlayFpRecord *r = &s_fp.ring[s_fp.seq & (OVERLAY_FP_LOG_RECORDS - 1u)];
    r->seq = s_fp.seq++;
    r->cycle = psx_get_cycle_count();
    r->address = address & 0x1FFFFFFFu;
    r->native = native;
    memcpy(r->regs_in, regs_before, sizeof r->regs_in);
    overlay_regs_snap(r->regs_out, after);
    r->crc_in = overlay_regs_crc(r->regs_in);
    r->crc_out = overlay_regs_crc(r->regs_out);
}

uint64_t overlay_fp_log_count(void)
{
    return s_fp.seq;
}

const OverlayFpRecord *overlay_fp_log_record(uint64_t seq)
{
    if (!s_fp.ring || seq >= s_fp.seq || s_fp.seq - seq > OVERLAY_FP_LOG_RECORDS)
        return NULL;
    return &s_fp.ring[seq & (OVERLAY_FP_LOG_RECORDS - 1u)];
}

void overlay_fp_log_reset(void)
{
    free(s_fp.ring);
    s_fp.ring = NULL;
    s_fp.seq = 0;
    s_fp.enabled = -1;
}
