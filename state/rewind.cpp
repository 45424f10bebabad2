/* rewind.cpp: the rewind history: settings, the snapshot ring with its
** thumbnails, frame counting, and the safe-point poll that captures and
** loads.
** Owns: everything in RewindState but the strip's navigation and image
** (rewind_overlay.cpp).
** A snapshot is an uncompressed container (RAM, VRAM and SPU RAM alone are
** 3.5 MiB), trimmed to its length once stored, so a deep history costs
** what it holds and not the writer's spare capacity. A load is tested whole
** on the staged CPU section before it is applied; a snapshot that would
** resume at an unusable PC is dropped and the game goes on untouched.
*/
#include "state/rewind_internal.h"

#include "core/env_switch.h"
#include "devices/cdrom.h"
#include "devices/mdec_activity.h"
#include "gpu/gpu.h"
#include "state/boot_state.h"
#include "state/savestate_internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

RewindState g_rewind = {};

/* Kept off the stack: the poll can run on a guest fiber's small stack. */
static CPUState s_capture_cpu;

/* ---- settings ----------------------------------------------------------- */

static const char *env_value(const char *name)
{
    const char *v = getenv(name);
    return v && v[0] ? v : NULL;
}

/* Decimal, read as unsigned: "-1" is huge, so it clamps to the top. */
static unsigned long long env_unsigned(const char *text)
{
    return strtoull(text, NULL, 10);
}

/* The nearest of the choices (ascending); a tie goes to the lower one. */
static uint32_t snap(uint32_t value, const uint32_t *choices, int count)
{
    uint32_t best = choices[0];
    for (int i = 1; i < count; i++) {
        const uint32_t best_gap = value > best ? value - best : best - value;
        const uint32_t gap = value > choices[i] ? value - choices[i] : choices[i] - value;
        if (gap < best_gap)
            best = choices[i];
    }
    return best;
}

static uint32_t snap_interval(unsigned long long value)
{
    static const uint32_t k_choices[] = {1, 4, 8, 12, 15};
    if (value == 0)
        value = 1;
    if (value > 60)
        value = 60;
    return snap((uint32_t)value, k_choices, 5);
}

static uint32_t snap_depth(unsigned long long value)
{
    static const uint32_t k_choices[] = {50, 100, 150, 200};
    if (value < 4)
        value = 4;
    if (value > 200)
        value = 200;
    return snap((uint32_t)value, k_choices, 4);
}

static void resolve_settings(void)
{
    if (g_rewind.resolved)
        return;
    g_rewind.resolved = 1;
    g_rewind.enabled = env_value("PSX_REWIND") ? env_switch_on("PSX_REWIND") : g_rewind.pref_enabled;
    const char *v = env_value("PSX_REWIND_INTERVAL");
    g_rewind.interval = v ? snap_interval(env_unsigned(v)) : g_rewind.pref_interval ? g_rewind.pref_interval : 15;
    v = env_value("PSX_REWIND_FMV_INTERVAL");
    if (v) {
        unsigned long long fmv = env_unsigned(v);
        g_rewind.fmv_interval = fmv == 0 ? 1 : fmv > 16 ? 16 : (uint32_t)fmv;
    } else {
        g_rewind.fmv_interval = 4;
    }
    v = env_value("PSX_REWIND_DEPTH");
    g_rewind.depth = v ? snap_depth(env_unsigned(v)) : g_rewind.pref_depth ? g_rewind.pref_depth : 50;
}

void psx_rewind_set_enabled(int on)
{
    g_rewind.pref_enabled = on ? 1 : 0;
    if (g_rewind.resolved && !env_value("PSX_REWIND"))
        g_rewind.enabled = g_rewind.pref_enabled;
}

/* A depth set after configuration takes effect at the next configuration:
** the records already allocated bound the history (capacity). */
void psx_rewind_set_depth(int depth)
{
    g_rewind.pref_depth = depth > 0 ? snap_depth((unsigned)depth) : 0;
    if (g_rewind.resolved && g_rewind.pref_depth)
        g_rewind.depth = g_rewind.pref_depth;
}

void psx_rewind_set_interval(int interval)
{
    g_rewind.pref_interval = interval >= 0 ? snap_interval((unsigned)interval) : 0;
    if (g_rewind.resolved && g_rewind.pref_interval)
        g_rewind.interval = g_rewind.pref_interval;
}

/* ---- lifecycle ---------------------------------------------------------- */

static void free_history(void)
{
    rbe_snap_ring_destroy(g_rewind.ring);
    free(g_rewind.thumbs);
    free(g_rewind.ticks);
    g_rewind.ring = NULL;
    g_rewind.thumbs = NULL;
    g_rewind.ticks = NULL;
    g_rewind.capacity = g_rewind.count = 0;
    g_rewind.sel = 0;
}

static void reset_strip(void)
{
    g_rewind.open = 0;
    g_rewind.slide = 0.0f;
    g_rewind.anim_dir = 0;
    g_rewind.anim_start_ms = 0;
    g_rewind.load_pending = 0;
    g_rewind.load_tick = 0;
    g_rewind.prev_left = g_rewind.prev_right = g_rewind.prev_accept = g_rewind.prev_cancel = 0;
    g_rewind.repeat_dir = 0;
    g_rewind.next_repeat_ms = 0;
    g_rewind.panel_dirty = 1;
}

void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc)
{
    resolve_settings();
    if (!g_rewind.enabled)
        return;
    free_history();
    g_rewind.configured = 0;
    const uint32_t depth = g_rewind.depth;
    g_rewind.ring = rbe_snap_ring_create(depth);
    g_rewind.thumbs = (RewindThumb *)calloc(depth, sizeof *g_rewind.thumbs);
    g_rewind.ticks = (uint32_t *)calloc(depth, sizeof *g_rewind.ticks);
    if (!g_rewind.ring || !g_rewind.thumbs || !g_rewind.ticks) {
        free_history();
        g_rewind.enabled = 0;
        printf("korvane: rewind alloc failed — disabled\n");
        fflush(stdout);
        return;
    }
    g_rewind.capacity = depth;
    g_rewind.bios_checksum = bios_checksum;
    g_rewind.entry_pc = entry_pc;
    g_rewind.frame = 0;
    g_rewind.last_capture_frame = -1;
    g_rewind.capture_due = 0;
    reset_strip();
    g_rewind.configured = 1;
    printf("korvane: rewind on (interval=%u fmv=%u depth=%u ~%.1fs) — F8 / View / L3\n", g_rewind.interval,
           g_rewind.fmv_interval, depth, (double)g_rewind.interval * depth / 60.0);
    fflush(stdout);
}

void psx_rewind_shutdown(void)
{
    free_history();
    memset(&g_rewind, 0, sizeof g_rewind);
}

int psx_rewind_enabled(void)
{
    resolve_settings();
    return g_rewind.enabled && g_rewind.configured && g_rewind.ring;
}

/* ---- frames ------------------------------------------------------------- */

static int movie_playing(void)
{
    return gpu_display_is_depth24() || mdec_recently_active(8) || cdrom_xa_stream_active();
}

void psx_rewind_note_frame(void)
{
    if (!psx_rewind_enabled() || g_rewind.open || savestate_services()->netplay_active())
        return;
    g_rewind.frame++;
    uint32_t every = g_rewind.interval;
    if (movie_playing() && g_rewind.fmv_interval < every)
        every = g_rewind.fmv_interval;
    if (g_rewind.last_capture_frame < 0 || (int64_t)g_rewind.frame - g_rewind.last_capture_frame >= (int64_t)every)
        g_rewind.capture_due = 1;
}

/* ---- capture ------------------------------------------------------------ */

static void drop_oldest_record(void)
{
    memmove(&g_rewind.thumbs[0], &g_rewind.thumbs[1], (g_rewind.count - 1) * sizeof *g_rewind.thumbs);
    memmove(&g_rewind.ticks[0], &g_rewind.ticks[1], (g_rewind.count - 1) * sizeof *g_rewind.ticks);
    g_rewind.count--;
}

/* The record the capture's thumbnail goes to: the one of the same tick, or
** a new one at the end (the oldest dropped first when the list is full). */
static RewindThumb *thumb_record_for(uint32_t tick)
{
    for (uint32_t i = 0; i < g_rewind.count; i++)
        if (g_rewind.ticks[i] == tick)
            return &g_rewind.thumbs[i];
    if (g_rewind.count == g_rewind.capacity)
        drop_oldest_record();
    const uint32_t at = g_rewind.count++;
    g_rewind.ticks[at] = tick;
    g_rewind.thumbs[at].tick = tick;
    g_rewind.sel = (int)at;
    return &g_rewind.thumbs[at];
}

/* A full history gives up its oldest snapshot for the new one, and its
** memory with it: a snapshot written into pages already in use costs a
** copy, into fresh pages a page fault per 4 KiB as well. Keeps (1). */
static bs_sink take_oldest_for_reuse(void)
{
    bs_sink sink = {NULL, NULL, 0, 0, 1};
    rbe_snap_ring *ring = g_rewind.ring;
    uint64_t len = 0;
    if (rbe_snap_ring_count(ring) < rbe_snap_ring_depth(ring) || rbe_snap_ring_has(ring, g_rewind.frame) ||
        !rbe_snap_ring_take(ring, rbe_snap_ring_oldest_tick(ring), &sink.data, &len))
        return sink;
    sink.capacity_bytes = (size_t)len;
    if (g_rewind.count > 0)
        drop_oldest_record();
    return sink;
}

static void capture(CPUState *cpu, uint32_t hint)
{
    SavestateResumeCandidates c;
    savestate_resume_candidates(cpu, hint, &c);
    const uint32_t pc = savestate_standing_pc(&c);
    if (!pc)
        return; /* still due at the next safe point */
    s_capture_cpu = *cpu;
    s_capture_cpu.pc = pc;
    bs_sink sink = take_oldest_for_reuse();
    if (sink.data) {
        if (!boot_state_save_to(&sink, &s_capture_cpu, g_rewind.bios_checksum, g_rewind.entry_pc)) {
            free(sink.data);
            return;
        }
    } else if (!boot_state_save_buffer_raw(&s_capture_cpu, g_rewind.bios_checksum, g_rewind.entry_pc, &sink.data,
                                           &sink.used_bytes)) {
        return;
    }
    if (uint8_t *trimmed = (uint8_t *)realloc(sink.data, sink.used_bytes))
        sink.data = trimmed;
    if (!rbe_snap_ring_store(g_rewind.ring, g_rewind.frame, sink.data, sink.used_bytes))
        return;
    savestate_sample_display(thumb_record_for(g_rewind.frame)->pixels, 0);
    g_rewind.panel_dirty = 1;
    g_rewind.capture_due = 0;
    g_rewind.last_capture_frame = g_rewind.frame;
}

/* ---- load --------------------------------------------------------------- */

/* The history after a load of tick: nothing newer is kept. */
static void cut_history_after(uint32_t tick)
{
    rbe_snap_ring_drop_after(g_rewind.ring, tick);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < g_rewind.count; i++) {
        if (g_rewind.ticks[i] > tick)
            continue;
        if (kept != i) {
            g_rewind.thumbs[kept] = g_rewind.thumbs[i];
            g_rewind.ticks[kept] = g_rewind.ticks[i];
        }
        kept++;
    }
    g_rewind.count = kept;
    if (g_rewind.sel >= (int)kept)
        g_rewind.sel = kept ? (int)kept - 1 : 0;
    g_rewind.frame = tick;
    g_rewind.last_capture_frame = tick;
    g_rewind.panel_dirty = 1;
}

static void load(CPUState *cpu, uint32_t tick)
{
    const SavestateServices *sv = savestate_services();
    if (!cpu)
        return;
    if (!sv->hle_scheduler_enabled()) {
        printf("korvane: rewind load needs HLE scheduler\n");
        fflush(stdout);
        return;
    }
    uint64_t len = 0;
    const uint8_t *data = rbe_snap_ring_peek(g_rewind.ring, tick, &len);
    if (!data || !boot_state_prepare_buffer(data, (size_t)len, g_rewind.bios_checksum, g_rewind.entry_pc))
        return;
    if (!savestate_resume_pc_usable(boot_state_staged_pc())) {
        boot_state_discard();
        return;
    }
    if (!boot_state_commit(cpu))
        return;
    cut_history_after(tick);
    savestate_resync_after_load(cpu);
    sv->frontend_loaded();
    sv->osd_push("Rewind loaded", 1200);
    sv->resume_at(cpu->pc);
}

void psx_rewind_poll(CPUState *cpu, uint32_t hint)
{
    if (!psx_rewind_enabled())
        return;
    if (g_rewind.load_pending) {
        g_rewind.load_pending = 0;
        rewind_overlay_close();
        load(cpu, g_rewind.load_tick);
        return;
    }
    if (cpu && g_rewind.capture_due && !g_rewind.open && !savestate_services()->netplay_active())
        capture(cpu, hint);
}

/* ---- inspection --------------------------------------------------------- */

uint32_t psx_rewind_record_count(void)
{
    return g_rewind.count;
}

int psx_rewind_selection(void)
{
    return g_rewind.sel;
}

uint32_t psx_rewind_record_tick(uint32_t index)
{
    return index < g_rewind.count ? g_rewind.ticks[index] : 0;
}

uint32_t psx_rewind_frame(void)
{
    return g_rewind.frame;
}

int psx_rewind_capture_due(void)
{
    return g_rewind.capture_due;
}
