/* bail_ledger.cpp: the ledger of wild jump targets that the dispatcher and
** the interpreter report when a guest call leaves its frame.
** Owns: 1,024 open-addressed slots keyed by (call-site R31, target PC) and
** the latch of the first bail of the process.
** A key probes its home slot and the next 15; when all 16 hold other keys the
** home slot's count absorbs the hit, so the ledger never grows or evicts.
*/
#include "core/traps.h"
#include "core/exceptions.h"
#include "debug/hooks.h"

#include <string.h>

#define PROBE_SLOTS 16u

typedef struct BailSlot {
    uint32_t site_ra;
    uint32_t wild_pc;
    uint32_t site_sp;
    uint32_t guest_sp;
    uint64_t count;
    uint32_t first_frame;
    uint8_t in_use;
} BailSlot;

static BailSlot s_bail_ledger[PSX_BAIL_LEDGER_SLOTS];
uint32_t s_bail_unique;
uint32_t g_bail_first_site_ra, g_bail_first_wild_pc, g_bail_first_site_sp, g_bail_first_guest_sp;
uint32_t g_bail_first_frame, g_bail_first_in_exc;
static int s_first_latched;

void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp)
{
    uint32_t frame = (uint32_t)s_frame_count;
    if (!s_first_latched) {
        s_first_latched = 1;
        g_bail_first_site_ra = site_ra;
        g_bail_first_wild_pc = wild_pc;
        g_bail_first_site_sp = site_sp;
        g_bail_first_guest_sp = guest_sp;
        g_bail_first_frame = frame;
        g_bail_first_in_exc = (uint32_t)psx_get_in_exception();
    }
    uint32_t home = ((site_ra * 0x9E3779B1u) ^ (wild_pc * 0x9E37u)) & (PSX_BAIL_LEDGER_SLOTS - 1);
    for (uint32_t i = 0; i < PROBE_SLOTS; i++) {
        BailSlot *s = &s_bail_ledger[(home + i) & (PSX_BAIL_LEDGER_SLOTS - 1)];
        if (s->in_use && s->site_ra == site_ra && s->wild_pc == wild_pc) {
            s->count++;
            return;
        }
        if (!s->in_use) {
            s->site_ra = site_ra;
            s->wild_pc = wild_pc;
            s->site_sp = site_sp;
            s->guest_sp = guest_sp;
            s->count = 1;
            s->first_frame = frame;
            s->in_use = 1;
            s_bail_unique++;
            return;
        }
    }
    s_bail_ledger[home].count++;
}

int psx_bail_ledger_top(uint32_t *site_ra, uint32_t *wild_pc, uint32_t *site_sp, uint32_t *guest_sp,
                        uint64_t *count, uint32_t *unique)
{
    const BailSlot *best = NULL;
    for (uint32_t i = 0; i < PSX_BAIL_LEDGER_SLOTS; i++) {
        const BailSlot *s = &s_bail_ledger[i];
        if (s->in_use && (!best || s->count > best->count))
            best = s;
    }
    if (unique) *unique = s_bail_unique;
    if (!best)
        return 0;
    if (site_ra) *site_ra = best->site_ra;
    if (wild_pc) *wild_pc = best->wild_pc;
    if (site_sp) *site_sp = best->site_sp;
    if (guest_sp) *guest_sp = best->guest_sp;
    if (count) *count = best->count;
    return 1;
}

void psx_bail_ledger_reset(void)
{
    memset(s_bail_ledger, 0, sizeof s_bail_ledger);
    s_bail_unique = 0;
    g_bail_first_site_ra = g_bail_first_wild_pc = g_bail_first_site_sp = g_bail_first_guest_sp = 0;
    g_bail_first_frame = g_bail_first_in_exc = 0;
    s_first_latched = 0;
}
