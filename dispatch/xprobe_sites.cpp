/* xprobe_sites.cpp: call-rate histories of the game's diagnostic sites.
** Owns: three histories — translated-code entries from the interpreter at
** the diagnostic site 0x8001A954, and execution-path entries at 0x8001A954
** and 0x80046264 — each the count per host frame for the last 32 closed
** frames and the highest count, and their text for the crash report.
** Leaves to others: noting the entries (interp_calls.cpp,
** dirty_ram_dispatch.cpp).
**
** A frame is closed by the first entry of a later frame, so the current
** frame's count is never in the slots until then.
*/
#include "dispatch/xprobe.h"

#include "core/cycles.h"
#include "debug/hooks.h"
#include "dispatch/crash_report_hooks.h"
#include "dispatch/xprobe_text.h"

#include <string.h>

#define ENTRY_ROOM 96u

static SiteHistory s_sites[SITE_HISTORY_COUNT];
static int s_ready; /* frame_now set to none */
static const char *const k_site_names[SITE_HISTORY_COUNT] = {
    "reentry_interp_8001A954", "dispatch_8001A954", "dispatch_80046264"};

void dirty_ram_site_reset(void)
{
    memset(s_sites, 0, sizeof s_sites);
    s_ready = 1;
    for (int i = 0; i < SITE_HISTORY_COUNT; i++)
        s_sites[i].frame_now = XPROBE_NO_FRAME;
}

/* Zeroed state would read as frame 0 being current: start from none. */
static void init_once(void)
{
    if (!s_ready)
        dirty_ram_site_reset();
}

static void note(SiteHistory *h)
{
    uint32_t frame = (uint32_t)s_frame_count;
    if (frame == h->frame_now) {
        h->count_now++;
        return;
    }
    if (h->frame_now != XPROBE_NO_FRAME) {
        SiteHistorySlot *s = &h->slots[h->closed_frames % SITE_HISTORY_SLOTS];
        s->frame = h->frame_now;
        s->count = h->count_now;
        s->cycle = psx_get_cycle_count();
        h->closed_frames++;
        if (h->count_now > h->max_per_frame)
            h->max_per_frame = h->count_now;
    }
    h->frame_now = frame;
    h->count_now = 1;
}

void dirty_ram_site_note_reentry(uint32_t target)
{
    if (target != XPROBE_SITE_A954)
        return;
    init_once();
    note(&s_sites[SITE_REENTRY_INTERP_A954]);
}

void dirty_ram_site_note_dispatch(uint32_t pc)
{
    if (pc != XPROBE_SITE_A954 && pc != XPROBE_SITE_46264)
        return;
    init_once();
    note(&s_sites[pc == XPROBE_SITE_A954 ? SITE_DISPATCH_A954 : SITE_DISPATCH_46264]);
}

const SiteHistory *dirty_ram_site_history(int which)
{
    if (which < 0 || which >= SITE_HISTORY_COUNT)
        return NULL;
    init_once();
    return &s_sites[which];
}

int dirty_ram_re954_json(char *buf, size_t size)
{
    if (!buf || size == 0)
        return 0;
    init_once();
    XprobeText t;
    xt_init(&t, buf, size);
    for (int i = 0; i < SITE_HISTORY_COUNT; i++) {
        const SiteHistory *h = &s_sites[i];
        xt_str(&t, "  \"");
        xt_str(&t, k_site_names[i]);
        xt_str(&t, "\": {\"max_per_frame\":");
        xt_u64(&t, h->max_per_frame);
        xt_str(&t, ",\"cur_frame\":");
        xt_u64(&t, h->frame_now);
        xt_str(&t, ",\"cur_count\":");
        xt_u64(&t, h->count_now);
        xt_str(&t, ",\"history\":[");
        uint64_t held = h->closed_frames < SITE_HISTORY_SLOTS ? h->closed_frames : SITE_HISTORY_SLOTS;
        for (uint64_t seq = h->closed_frames - held; seq < h->closed_frames; seq++) {
            if (xt_room(&t) < ENTRY_ROOM)
                break;
            const SiteHistorySlot *s = &h->slots[seq % SITE_HISTORY_SLOTS];
            xt_str(&t, seq != h->closed_frames - held ? ",{\"f\":" : "{\"f\":");
            xt_u64(&t, s->frame);
            xt_str(&t, ",\"n\":");
            xt_u64(&t, s->count);
            xt_str(&t, ",\"cyc\":");
            xt_u64(&t, s->cycle);
            xt_str(&t, "}");
        }
        xt_str(&t, "]},\n");
    }
    return t.cut ? 0 : (int)t.len;
}
