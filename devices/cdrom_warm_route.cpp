/* cdrom_warm_route.cpp: warm CD routes, known sequences of Setloc targets
** that the game reads at a configured rate.
** Owns: the registered routes and the tracker that Setloc drives. The rate
** itself is applied by cdrom_stream.cpp while a route is active.
**
** Tracker states, driven by each Setloc target N:
**   idle   --N = a route's arm LBA-->                 armed
**   armed  --N = first listed LBA of an armed route--> active (next 1)
**   armed  --anything else-->                          idle, one mismatch
**   active --N = the next listed LBA, or the last one--> active
**   active --anything else-->                          idle, one mismatch
** An arm LBA re-arms from any state.
*/
#include "devices/cdrom.h"
#include "devices/cdrom_internal.h"

void cdrom_warm_route_clear_tracker(void)
{
    g_cdrom.warm_route_armed = 0;
    g_cdrom.warm_route_active = 0;
    g_cdrom.warm_route_armed_lba = -1;
    g_cdrom.warm_route_active_index = -1;
    g_cdrom.warm_route_last_lba = -1;
    g_cdrom.warm_route_next = 0;
}

int cdrom_warm_route_index_valid(void)
{
    return g_cdrom.warm_route_active_index >= 0 && g_cdrom.warm_route_active_index < g_cdrom.warm_routes_count;
}

void cdrom_register_warm_route(int32_t arm_lba, const int32_t *lbas, int32_t count, int32_t sectors_per_frame)
{
    if (count < 1 || count > CDROM_WARM_ROUTE_LBAS_MAX || !lbas || arm_lba < 0 ||
        g_cdrom.warm_routes_count >= CDROM_WARM_ROUTES_MAX)
        return;
    CdromWarmRoute *r = &g_cdrom.warm_routes[g_cdrom.warm_routes_count++];
    r->arm_lba = arm_lba;
    for (int32_t i = 0; i < count; i++)
        r->lbas[i] = lbas[i];
    r->lba_count = count;
    if (sectors_per_frame < 1)
        sectors_per_frame = 1;
    if (sectors_per_frame > 4096)
        sectors_per_frame = 4096;
    r->sectors_per_frame = sectors_per_frame;
    g_cdrom.warm_route_configured = 1;
    g_cdrom.warm_route_enabled = 1;
    cdrom_warm_route_clear_tracker();
}

void cdrom_warm_route_set_enabled(int enabled)
{
    g_cdrom.warm_route_enabled = enabled != 0;
    if (!enabled)
        cdrom_warm_route_clear_tracker();
}

static void mismatch(void)
{
    g_cdrom.warm_route_mismatches += 1;
    cdrom_warm_route_clear_tracker();
}

void cdrom_warm_route_on_setloc(int32_t lba)
{
    if (!g_cdrom.warm_route_configured || !g_cdrom.warm_route_enabled)
        return;
    if (g_cdrom.warm_routes_count == 0) {
        if (g_cdrom.warm_route_active && lba != g_cdrom.warm_route_last_lba)
            mismatch();
        else if (g_cdrom.warm_route_armed && !g_cdrom.warm_route_active)
            mismatch();
        return;
    }
    for (int32_t i = 0; i < g_cdrom.warm_routes_count; i++) {
        if (g_cdrom.warm_routes[i].arm_lba == lba) {
            g_cdrom.warm_route_armed = 1;
            g_cdrom.warm_route_armed_lba = lba;
            g_cdrom.warm_route_active = 0;
            g_cdrom.warm_route_active_index = -1;
            g_cdrom.warm_route_next = 0;
            g_cdrom.warm_route_last_lba = lba;
            return;
        }
    }
    if (g_cdrom.warm_route_active) {
        if (lba == g_cdrom.warm_route_last_lba)
            return;
        if (cdrom_warm_route_index_valid()) {
            const CdromWarmRoute *r = &g_cdrom.warm_routes[g_cdrom.warm_route_active_index];
            if (g_cdrom.warm_route_next < r->lba_count && r->lbas[g_cdrom.warm_route_next] == lba) {
                g_cdrom.warm_route_last_lba = lba;
                g_cdrom.warm_route_next += 1;
                return;
            }
        }
        mismatch();
        return;
    }
    if (g_cdrom.warm_route_armed) {
        for (int32_t i = 0; i < g_cdrom.warm_routes_count; i++) {
            const CdromWarmRoute *r = &g_cdrom.warm_routes[i];
            if (r->arm_lba == g_cdrom.warm_route_armed_lba && r->lbas[0] == lba) {
                g_cdrom.warm_route_active_index = i;
                g_cdrom.warm_route_matches += 1;
                g_cdrom.warm_route_armed = 0;
                g_cdrom.warm_route_armed_lba = -1;
                g_cdrom.warm_route_active = 1;
                g_cdrom.warm_route_next = 1;
                g_cdrom.warm_route_last_lba = lba;
                return;
            }
        }
        mismatch();
    }
}
