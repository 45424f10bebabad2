/* xprobe.cpp: the mixed-depth probe of crossings between interpreted and
** translated code.
** Owns: the watched target list, the per-frame crossing counters, the
** 512-record summary ring, the 16,384-record detail ring, the trip that
** stops a run whose frame crosses the boundary too often, and its JSON.
** Leaves to others: noting the crossings (the native overlays' guest-call
** service), the nesting count g_mixed_depth (interp_calls.cpp), the stop
** itself (core/fatal_halt.cpp).
**
** A crossing counts only when its target is watched. Frames are host frames
** (low half of s_frame_count); a crossing in a new frame closes the previous
** frame into the summary ring first. The probe only reads g_mixed_depth: the
** nesting count belongs to the calls that raise and lower it, so a new frame
** restarts the frame's maximum, never the count itself.
*/
#include "dispatch/xprobe.h"

#include "core/cycles.h"
#include "core/fatal_halt.h"
#include "core/interrupts.h"
#include "debug/hooks.h"
#include "dispatch/crash_report_hooks.h"
#include "dispatch/interp_calls.h"
#include "dispatch/xprobe_text.h"

#include <stdlib.h>
#include <string.h>

#define PHYS(a) ((a) & 0x1FFFFFFFu)
#define DETAIL_CONTEXT 24u   /* records shown before the current frame's first */
#define RECORD_ROOM 240u     /* a detail record always fits in this */
#define SUMMARY_ROOM 160u

static const char *const k_op_names[] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};

static struct {
    /* setup */
    uint32_t watch[XPROBE_WATCH_MAX];
    int watch_count;
    int watch_set;      /* the list was read from the environment or replaced */
    int env_read;       /* thresholds read from the environment */
    int32_t frame_trip, stk_kb_trip, warmup;
    /* run */
    int tripped;
    uint32_t frame_now; /* XPROBE_NO_FRAME before the first crossing */
    uint32_t crossings, site_crossings, depth_max;
    uint64_t frame_start_cycle;
    uint64_t frame_first_seq; /* detail sequence of the frame's first record */
    uint32_t first_depth_frame;
    uint64_t first_depth_cycle;
    uint64_t detail_seq, summary_seq;
    XprobeDetail detail[XPROBE_DETAIL_RECORDS];
    XprobeSummary summary[XPROBE_SUMMARY_RECORDS];
} s_xp;
static int s_ready; /* the "no frame" marks are set */

void dirty_ram_xprobe_reset(void)
{
    memset(&s_xp, 0, sizeof s_xp);
    s_xp.frame_now = XPROBE_NO_FRAME;
    s_xp.first_depth_frame = XPROBE_NO_FRAME;
    s_ready = 1;
}

static void init_once(void)
{
    if (!s_ready)
        dirty_ram_xprobe_reset();
}

/* ---- Watch list ------------------------------------------------------- */

static int is_separator(char c)
{
    return c == ' ' || c == '\t' || c == ',' || c == ';';
}

/* Numbers with a base prefix, separated by blanks, tabs, commas or
** semicolons; the first item that is not a whole number ends the list. */
static void parse_watch(const char *text)
{
    s_xp.watch_count = 0;
    const char *p = text;
    while (p && *p && s_xp.watch_count < (int)XPROBE_WATCH_MAX) {
        while (is_separator(*p))
            p++;
        if (*p < '0' || *p > '9')
            break;
        char *end = NULL;
        unsigned long long v = strtoull(p, &end, 0);
        if (end == p || (*end && !is_separator(*end)))
            break;
        s_xp.watch[s_xp.watch_count++] = PHYS((uint32_t)v);
        p = end;
    }
}

void dirty_ram_xprobe_watch_set(const char *text)
{
    init_once();
    s_xp.watch_set = 1;
    parse_watch(text);
}

int dirty_ram_xprobe_watch_count(void)
{
    return s_xp.watch_count;
}

int dirty_ram_xprobe_watch_get(int index, uint32_t *out)
{
    if (index < 0 || index >= s_xp.watch_count || !out)
        return 0;
    *out = s_xp.watch[index];
    return 1;
}

static int is_watched(uint32_t phys)
{
    for (int i = 0; i < s_xp.watch_count; i++)
        if (s_xp.watch[i] == phys)
            return 1;
    return 0;
}

void dirty_ram_xprobe_arm(int32_t frame_trip, int32_t stk_kb, int32_t warmup)
{
    init_once();
    s_xp.frame_trip = frame_trip;
    s_xp.stk_kb_trip = stk_kb;
    s_xp.warmup = warmup;
    s_xp.tripped = 0;
}

int dirty_ram_xprobe_tripped(void)
{
    return s_xp.tripped;
}

/* A variable that is set replaces the armed value. */
static void env_threshold(const char *name, int32_t *value)
{
    const char *v = getenv(name);
    if (v && *v)
        *value = (int32_t)strtol(v, NULL, 10);
}

static void read_env_once(void)
{
    init_once();
    if (!s_xp.watch_set) {
        const char *w = getenv("PSX_XPROBE_WATCH");
        if (w && *w)
            parse_watch(w);
        s_xp.watch_set = 1;
    }
    if (!s_xp.env_read) {
        s_xp.env_read = 1;
        env_threshold("PSX_XPROBE_FRAME_TRIP", &s_xp.frame_trip);
        env_threshold("PSX_XPROBE_STK_KB", &s_xp.stk_kb_trip);
        env_threshold("PSX_XPROBE_WARMUP", &s_xp.warmup);
    }
}

/* ---- Rings ------------------------------------------------------------ */

static void close_frame(uint64_t cycle_now)
{
    XprobeSummary *s = &s_xp.summary[s_xp.summary_seq % XPROBE_SUMMARY_RECORDS];
    s->frame = s_xp.frame_now;
    s->crossings = s_xp.crossings;
    s->site_crossings = s_xp.site_crossings;
    s->depth_max = s_xp.depth_max;
    s->host_stack_kb = 0;
    s->cycles = cycle_now - s_xp.frame_start_cycle;
    s_xp.summary_seq++;
}

uint64_t dirty_ram_xprobe_detail_total(void)
{
    return s_xp.detail_seq;
}

int dirty_ram_xprobe_detail_get(uint64_t seq, XprobeDetail *out)
{
    if (seq >= s_xp.detail_seq || s_xp.detail_seq - seq > XPROBE_DETAIL_RECORDS || !out)
        return 0;
    *out = s_xp.detail[seq % XPROBE_DETAIL_RECORDS];
    return 1;
}

uint64_t dirty_ram_xprobe_summary_total(void)
{
    return s_xp.summary_seq;
}

int dirty_ram_xprobe_summary_get(uint64_t seq, XprobeSummary *out)
{
    if (seq >= s_xp.summary_seq || s_xp.summary_seq - seq > XPROBE_SUMMARY_RECORDS || !out)
        return 0;
    *out = s_xp.summary[seq % XPROBE_SUMMARY_RECORDS];
    return 1;
}

void dirty_ram_xprobe_call_note(CPUState *cpu, uint32_t target, uint32_t return_pc, uint32_t site)
{
    read_env_once();
    if (!is_watched(PHYS(target)))
        return;
    uint32_t frame = (uint32_t)s_frame_count;
    uint64_t cycle = psx_get_cycle_count();
    int at_site = PHYS(target) == PHYS(XPROBE_SITE_A954);
    uint32_t depth = 0;
    if (frame == s_xp.frame_now) {
        s_xp.crossings++;
        s_xp.site_crossings += at_site;
        depth = g_mixed_depth > 0 ? (uint32_t)g_mixed_depth : 0;
        if (depth > s_xp.depth_max)
            s_xp.depth_max = depth;
        if (depth && s_xp.first_depth_frame == XPROBE_NO_FRAME) {
            s_xp.first_depth_frame = frame;
            s_xp.first_depth_cycle = cycle;
        }
    } else {
        if (s_xp.frame_now != XPROBE_NO_FRAME)
            close_frame(cycle);
        s_xp.frame_now = frame;
        s_xp.crossings = 1;
        s_xp.site_crossings = (uint32_t)at_site;
        s_xp.depth_max = 0;
        s_xp.frame_start_cycle = cycle;
        s_xp.frame_first_seq = s_xp.detail_seq;
    }

    XprobeDetail *d = &s_xp.detail[s_xp.detail_seq % XPROBE_DETAIL_RECORDS];
    memset(d, 0, sizeof *d);
    d->frame = frame;
    d->cycle = cycle;
    d->return_pc = return_pc;
    d->target = target;
    d->value = (site & 0xFFu) ? cpu->gpr[2] : cpu->gpr[4];
    d->sp = cpu->gpr[29];
    d->ra = cpu->gpr[31];
    d->istat = i_stat;
    d->imask = i_mask;
    d->depth = (uint16_t)(depth > 0xFFFFu ? 0xFFFFu : depth);
    d->op = XPROBE_OP_RES;
    d->site = (uint8_t)(site + 20u);
    s_xp.detail_seq++;

    if (s_xp.tripped || (int64_t)frame < (int64_t)s_xp.warmup)
        return;
    if (s_xp.frame_trip > 0 && s_xp.crossings > (uint32_t)s_xp.frame_trip) {
        s_xp.tripped = 1;
        psx_fatal_halt("xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over "
                       "armed threshold \xE2\x80\x94 see xprobe rings)");
    }
}

/* ---- JSON ------------------------------------------------------------- */

static void put_record(XprobeText *t, const XprobeDetail *d, int with_irq)
{
    xt_str(t, "        {\"f\":");
    xt_u64(t, d->frame);
    xt_str(t, ",\"cyc\":");
    xt_u64(t, d->cycle);
    xt_str(t, ",\"op\":\"");
    xt_str(t, d->op < sizeof k_op_names / sizeof k_op_names[0] ? k_op_names[d->op] : "?");
    xt_str(t, "\",\"site\":");
    xt_u64(t, d->site);
    xt_str(t, ",\"src\":\"");
    xt_hex(t, d->return_pc, 8);
    xt_str(t, "\",\"tgt\":\"");
    xt_hex(t, d->target, 8);
    xt_str(t, "\",\"ds\":\"");
    xt_hex(t, d->value, 8);
    xt_str(t, "\",\"sp\":\"");
    xt_hex(t, d->sp, 8);
    xt_str(t, "\",\"ra\":\"");
    xt_hex(t, d->ra, 8);
    xt_str(t, "\",\"d\":");
    xt_u64(t, d->depth);
    xt_str(t, ",\"stk\":");
    xt_u64(t, d->host_stack_kb);
    if (with_irq) {
        xt_str(t, ",\"ist\":\"");
        xt_hex(t, d->istat, 0);
        xt_str(t, "\",\"imk\":\"");
        xt_hex(t, d->imask, 0);
        xt_str(t, "\"");
    }
    xt_str(t, "}");
}

/* Records [first, end) of the detail ring, stopping while room is short. */
static void put_details(XprobeText *t, uint64_t first, uint64_t end, int with_irq)
{
    for (uint64_t seq = first; seq < end; seq++) {
        if (xt_room(t) < RECORD_ROOM)
            break;
        if (seq != first)
            xt_str(t, ",\n");
        put_record(t, &s_xp.detail[seq % XPROBE_DETAIL_RECORDS], with_irq);
    }
}

int dirty_ram_xprobe_json(char *buf, size_t size)
{
    if (!buf || size == 0)
        return 0;
    init_once();
    if (s_xp.frame_now != XPROBE_NO_FRAME)
        close_frame(psx_get_cycle_count());

    XprobeText t;
    xt_init(&t, buf, size);
    xt_str(&t, "{\n    \"tripped\": ");
    xt_str(&t, s_xp.tripped ? "true" : "false");
    xt_str(&t, ",\n    \"trip_frame\": ");
    xt_u64(&t, s_xp.frame_now);
    xt_str(&t, ",\n    \"mixed_depth_now\": ");
    xt_i64(&t, g_mixed_depth);
    xt_str(&t, ",\n    \"first_depth_frame\": ");
    xt_u64(&t, s_xp.first_depth_frame);
    xt_str(&t, ",\n    \"first_depth_cycle\": ");
    xt_u64(&t, s_xp.first_depth_cycle);
    xt_str(&t, ",\n    \"frame_trip\": ");
    xt_i64(&t, s_xp.frame_trip);
    xt_str(&t, ",\n    \"stk_kb_trip\": ");
    xt_i64(&t, s_xp.stk_kb_trip);
    xt_str(&t, ",\n    \"warmup\": ");
    xt_i64(&t, s_xp.warmup);

    uint64_t end = s_xp.detail_seq;
    uint64_t held = end < XPROBE_DETAIL_RECORDS ? end : XPROBE_DETAIL_RECORDS;
    xt_str(&t, ",\n    \"watched\": [\n");
    put_details(&t, end - held, end, 0);
    xt_str(&t, "\n    ],\n    \"summary\": [\n");
    uint64_t sum_held = s_xp.summary_seq < XPROBE_SUMMARY_RECORDS ? s_xp.summary_seq : XPROBE_SUMMARY_RECORDS;
    for (uint64_t seq = s_xp.summary_seq - sum_held; seq < s_xp.summary_seq; seq++) {
        if (xt_room(&t) < SUMMARY_ROOM)
            break;
        const XprobeSummary *s = &s_xp.summary[seq % XPROBE_SUMMARY_RECORDS];
        xt_str(&t, seq != s_xp.summary_seq - sum_held ? ",\n        {\"f\":" : "        {\"f\":");
        xt_u64(&t, s->frame);
        xt_str(&t, ",\"cr\":");
        xt_u64(&t, s->crossings);
        xt_str(&t, ",\"a954\":");
        xt_u64(&t, s->site_crossings);
        xt_str(&t, ",\"dmax\":");
        xt_u64(&t, s->depth_max);
        xt_str(&t, ",\"stk\":");
        xt_u64(&t, s->host_stack_kb);
        xt_str(&t, ",\"cyc\":");
        xt_u64(&t, s->cycles);
        xt_str(&t, "}");
    }
    /* The current frame's records, with a little context before them; the
    ** newest few when none of the held records belongs to it. */
    uint64_t first = end - held;
    if (s_xp.frame_now != XPROBE_NO_FRAME && s_xp.frame_first_seq >= first && s_xp.frame_first_seq < end)
        first = s_xp.frame_first_seq >= first + DETAIL_CONTEXT ? s_xp.frame_first_seq - DETAIL_CONTEXT : first;
    else
        first = held > DETAIL_CONTEXT ? end - DETAIL_CONTEXT : end - held;
    xt_str(&t, "\n    ],\n    \"detail\": [\n");
    put_details(&t, first, end, 1);
    xt_str(&t, "\n    ]\n}");
    return t.cut ? 0 : (int)t.len; /* no broken text for a buffer too small */
}
