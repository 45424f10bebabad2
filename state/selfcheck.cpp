/* selfcheck.cpp: the determinism self-check (PSX_RB_SELFCHECK). Every few
** hundred frames a window snapshots the machine at a safe point, records a
** span of frames (pad input and state digests), then reloads the snapshot
** and replays the same input several times, comparing the digests frame by
** frame, and prints a verdict. Reloads resume the guest by a long jump into
** the HLE scheduler, so nothing here keeps an object with a destructor in a
** frame a reload leaves.
**
** Phases: 0 off, 1 armed, 2 waiting for a snapshot, 3 recording, 4 waiting
** to reload, 5 replaying. Emulation thread only.
*/
#include "state/selfcheck.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/cycles.h"
#include "core/exceptions.h"
#include "core/interrupts.h"
#include "core/lockstep.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "debug/hooks.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/exception_dispatch_state.h"
#include "dispatch/fntrace.h"
#include "dispatch/kernel_bless.h"
#include "dispatch/overlay_cache.h"
#include "dispatch/overlay_control.h"
#include "dispatch/overlay_library.h"
#include "frontend/audio_pump.h"
#include "frontend/savestate_front.h"
#include "gpu/gpu.h"
#include "gpu/gte.h"
#include "state/boot_state.h"
#include "state/hooks.h"
#include "state/input_diag_hooks.h"
#include "state/safe_point_hooks.h"
#include "state/savestate.h"
#include "state/savestate_internal.h"
#include "state/selfcheck_internal.h"

// Runs a phase machine driven from outside: psx_selfcheck_finish_frame moves it once per frame,
// psx_selfcheck_poll takes the snapshot at a safe point, and psx_selfcheck_flush_load reloads it.
// The recording goes to s_rec, and each counted replay is compared with the run before it: the
// first with the recording, the second with the first, the third with the second. Uncounted
// priming replays may come before them. The phase queries compare with >=, so the order of these
// values matters. psx_selfcheck_init has to arm the machine before anything happens.
enum { PHASE_OFF, PHASE_ARMED, PHASE_SNAP, PHASE_RECORD, PHASE_RELOAD, PHASE_REPLAY };

// Frames before the first window; later windows are spaced by the interval setting, counted from
// the end of the previous one.
static const uint32_t k_first_window = 900;
// How long a window may wait for its snapshot or its reload. Opened at boundary 900, the deadline
// is 910 and the window is aborted at 911.
static const uint32_t k_arm_frames = 10;

// interval and span are in frames, prime is the number of uncounted replays, and rate and seed
// feed the generated pad input that mash turns on.
typedef struct SelfcheckSettings {
    uint32_t interval, span, prime, rate, seed;
    int fault, mash;
} SelfcheckSettings;

/* What one replay left at an index, for the next replay to compare against. */
typedef struct SelfcheckIndexState {
    uint32_t gpr[32];
    uint32_t pc;
    uint32_t cycles_since_vblank;
    uint64_t cycles;
} SelfcheckIndexState;

static int s_phase;
static SelfcheckSettings s_set;
static CPUState *s_cpu;
static uint32_t s_bios_checksum, s_entry_pc;

static uint32_t s_boundary; /* frames seen while on */
// The next window and the deadline are both values of s_boundary, not host frame numbers, since
// s_frame_count is set back by each reload.
static uint32_t s_next_window;
static uint32_t s_window;
static uint32_t s_deadline;

/* Where the guest stood at the last safe point: the frame step runs between
** safe points, where the transfer PC is not kept. */
static uint32_t s_stood_pc;

// Heap buffer owned by this code: filled by take_snapshot and freed by drop_snapshot when the
// window ends, is aborted or is replaced.
static uint8_t *s_snap;
static size_t s_snap_len;
/* The pads' host-side input at the snapshot: no savestate section holds it
** (the host writes it every frame), and the guest may read its pad before
** the first replayed frame step feeds the recording. */
static SelfcheckPad s_snap_pads[SELFCHECK_PAD_SLOTS];
/* The audio pump's clock at the snapshot: the SPU moves only when the pump
** renders, at guest cycles the pump counts from its own last render. */
static uint64_t s_snap_audio_last, s_snap_audio_leftover;
// reload puts the cycles since vblank and the host frame number back by hand after the snapshot is
// loaded.
static uint32_t s_snap_frame, s_snap_csv;
static uint64_t s_snap_host_frame;
static int s_reload_after_present;

// Pads noted since the last frame step; the step moves them into the recording and clears them.
static SelfcheckPad s_staged[SELFCHECK_PAD_SLOTS];
static SelfcheckFrame s_rec[SELFCHECK_MAX_SPAN];
// The previous counted replay, not always the first: compare_cold replaces each entry with the
// second replay's, so the third is compared with the second. s_prev is kept in step with it.
static SelfcheckFrame s_r1[SELFCHECK_MAX_SPAN];
static SelfcheckIndexState s_prev[SELFCHECK_MAX_SPAN];
static uint32_t s_idx;
// Number of the counted replay under way, 1 to 3; 0 before the first one and during priming.
static uint32_t s_pass;
static uint32_t s_warm_left;
static int s_warming;

/* Replay #1 right after its load: what later loads are compared with. */
static int s_have_ref;
// Meaningful only while s_have_ref is set.
static SelfcheckFrame s_ref;
static SelfcheckIndexState s_ref_state;
static uint64_t s_ref_host_frame;

// Each pair holds the number of differing frames and the first differing index: drift is replay 1
// against the recording, cold is 1 against 2, warm is 2 against 3. They are cleared when replay 1
// begins and add up until the verdict.
static uint32_t s_drift, s_drift_first;
static char s_drift_parts[SELFCHECK_PARTS_TEXT];
static uint32_t s_cold, s_cold_first;
static uint32_t s_warm, s_warm_first;
// Totals over the whole run; an aborted window counts in neither.
static uint32_t s_windows_passed, s_windows_failed;

static SelfcheckMash s_mash;

/* ---- settings ----------------------------------------------------------- */

/* An unsigned decimal variable; fallback when unset or without digits. */
static unsigned long long env_number(const char *name, unsigned long long fallback)
{
    const char *v = getenv(name);
    // Only the first character is tested: "75x" reads as 75, while "-5" and " 5" give the
    // fallback.
    if (!v || v[0] < '0' || v[0] > '9')
        return fallback;
    return strtoull(v, nullptr, 10); /* an overflow reads as the largest value */
}

// Limits the value before narrowing it, so 4294967297 becomes hi instead of wrapping to 1.
static uint32_t clamp_u32(unsigned long long v, uint32_t lo, uint32_t hi)
{
    return v < lo ? lo : v > hi ? hi : (uint32_t)v;
}

static SelfcheckSettings read_settings(void)
{
    SelfcheckSettings s;
    s.interval = clamp_u32(env_number("PSX_RB_SELFCHECK_INTERVAL", 600), 120, 1000000);
    // The upper limit is the length of the recording and replay arrays, which are indexed by frame
    // up to the span.
    s.span = clamp_u32(env_number("PSX_RB_SELFCHECK_SPAN", 32), 4, SELFCHECK_MAX_SPAN);
    s.fault = env_number("PSX_RB_SELFCHECK_FAULT", 0) != 0;
    // With 0 there are no priming replays and the first reload already counts.
    s.prime = clamp_u32(env_number("PSX_RB_SELFCHECK_PRIME", 1), 0, 4);
    s.mash = env_number("PSX_RB_SELFCHECK_MASH", 0) != 0;
    s.rate = clamp_u32(env_number("PSX_RB_SELFCHECK_MASH_RATE", 75), 1, 100);
    // The lower limit keeps a seed of 0 from the input generator.
    s.seed = clamp_u32(env_number("PSX_RB_SELFCHECK_MASH_SEED", 12648430), 1, 0xFFFFFFFFu);
    return s;
}

/* ---- phase queries ------------------------------------------------------ */

int psx_selfcheck_enabled(void)
{
    return s_phase != PHASE_OFF;
}

int psx_selfcheck_resim_active(void)
{
    // Covers recording, waiting to reload and replaying, through the order of the phase values.
    return s_phase >= PHASE_RECORD;
}

int psx_selfcheck_input_locked(void)
{
    return s_phase >= PHASE_RECORD;
}

int psx_selfcheck_replay_input(void)
{
    // Already true while waiting to reload, before the first recorded input is fed.
    return s_phase >= PHASE_RELOAD;
}

int psx_selfcheck_defer_present(void)
{
    return s_phase >= PHASE_SNAP;
}

/* ---- windows ------------------------------------------------------------ */

static void drop_snapshot(void)
{
    // Freeing null is harmless, so this can be called when no snapshot is held.
    free(s_snap);
    s_snap = nullptr;
    s_snap_len = 0;
}

static void schedule_next_window(void)
{
    s_phase = PHASE_ARMED;
    // Counted from the end of this window: one that ends at boundary 1100 with an interval of 600
    // lets the next open from 1700.
    s_next_window = s_boundary + s_set.interval;
}

// Gives back what an open window holds, the snapshot and the overlay load freeze, and waits a full
// interval before the next try. Neither the pass nor the fail total changes.
static void abort_window(const char *reason)
{
    fprintf(stderr, "korvane: selfcheck win#%u aborted (%s)\n", s_window, reason);
    drop_snapshot();
    overlay_loader_set_load_freeze(0);
    s_reload_after_present = 0;
    s_warming = 0;
    schedule_next_window();
}

static void begin_reload_wait(void)
{
    // The reload is left to psx_selfcheck_flush_load, because the flag set here keeps the
    // safe-point poll from doing it first.
    s_phase = PHASE_RELOAD;
    s_reload_after_present = 1;
    s_deadline = s_boundary + k_arm_frames;
}

static void keep_index_state(SelfcheckIndexState *out, const CPUState *cpu)
{
    memcpy(out->gpr, cpu->gpr, sizeof out->gpr);
    // Takes the remembered safe-point PC rather than cpu->pc, as this is called from the frame
    // step.
    out->pc = s_stood_pc;
    out->cycles = psx_cycle_count;
    out->cycles_since_vblank = interrupts_get_cycles_since_vblank();
}

/* A window passes only when every replay matched: the warm pair, and the
** first replay against the recording (a restore that drifts is no pass). */
static void print_verdict(void)
{
    char drift[SELFCHECK_PARTS_TEXT + 64];
    if (s_drift)
        snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", s_drift, s_set.span,
                 s_drift_first, s_drift_parts);
    else
        snprintf(drift, sizeof drift, "restore-drift 0/%u", s_set.span);
    // Only the warm and drift counts decide; cold mismatches are printed for information in either
    // case.
    if (s_warm == 0 && s_drift == 0) {
        s_windows_passed++;
        fprintf(stderr,
                "korvane: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s "
                "(pass=%u fail=%u)",
                s_window, s_set.span - s_warm, s_set.span, s_cold, s_set.span, drift, s_windows_passed,
                s_windows_failed);
    } else {
        s_windows_failed++;
        fprintf(stderr,
                "korvane: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; cold(#1vs#2) "
                "mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)",
                s_window, s_warm, s_set.span, s_warm_first, s_cold, s_set.span, s_cold_first, drift,
                s_windows_passed, s_windows_failed);
    }
    // The newline is written apart so that the edge count can join the verdict's line.
    if (s_set.mash)
        fprintf(stderr, " mash_edges=%u", s_mash.edges);
    fputc('\n', stderr);
}

static void feed_recorded_input(const SelfcheckFrame *rec)
{
    for (int slot = 0; slot < SELFCHECK_PAD_SLOTS; slot++) {
        const SelfcheckPad *p = &rec->pad[slot];
        // A slot that reported nothing in this frame of the recording is left as it is.
        if (!p->valid)
            continue;
        if (sio_pad_on_multitap(slot))
            sio_set_pad_config_capable(slot, 0);
        sio_set_pad_state_slot(slot, p->buttons);
        sio_set_pad_sticks(slot, p->axis[0], p->axis[1], p->axis[2], p->axis[3]);
        sio_request_pad_type(slot, p->analog);
    }
}

static void compare_cold(uint32_t idx, const SelfcheckFrame *now)
{
    char parts[SELFCHECK_PARTS_TEXT];
    // The counter moves only when the digests differ, and only the first difference of a window is
    // printed.
    if (selfcheck_differing_parts(s_r1[idx].digest, now->digest, parts) && s_cold++ == 0) {
        s_cold_first = idx;
        fprintf(stderr, "korvane: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", s_window, idx, parts,
                s_prev[idx].pc, s_stood_pc);
        char tag[64];
        snprintf(tag, sizeof tag, "win#%u cold idx=%u", s_window, idx);
        selfcheck_print_gpr_diff(tag, s_prev[idx].gpr, s_cpu);
        interrupts_log_last_vblank_irqctx(tag);
    }
    // Has to follow the comparison and the printing above, which still need replay 1's values.
    // From here on the entry belongs to replay 2.
    s_r1[idx] = *now;
    keep_index_state(&s_prev[idx], s_cpu);
}

static void compare_warm(uint32_t idx, const SelfcheckFrame *now)
{
    char parts[SELFCHECK_PARTS_TEXT];
    const SelfcheckFrame *was = &s_r1[idx];
    const SelfcheckIndexState *st = &s_prev[idx];
    if (!selfcheck_differing_parts(was->digest, now->digest, parts))
        return;
    // Unlike the cold comparison, each differing frame gets its own line; the longer register
    // report below is kept for the first.
    if (s_warm++ == 0)
        s_warm_first = idx;
    const uint32_t *a = was->digest, *b = now->digest;
    // d_cyc is an unsigned difference shown as signed, so a replay at cycle 100 against 130
    // earlier prints -30.
    fprintf(stderr,
            "korvane: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x "
            "clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu d_cyc=%lld csv=%u/%u "
            "host_f=%llu raw_pc=%08x/%08x\n",
            s_window, idx, parts, a[SELFCHECK_D_CORE], b[SELFCHECK_D_CORE], a[SELFCHECK_D_RAM], b[SELFCHECK_D_RAM],
            a[SELFCHECK_D_CPU], b[SELFCHECK_D_CPU], a[SELFCHECK_D_CLK], b[SELFCHECK_D_CLK], a[SELFCHECK_D_AV],
            b[SELFCHECK_D_AV], a[SELFCHECK_D_CD], b[SELFCHECK_D_CD], a[SELFCHECK_D_SIO_T], b[SELFCHECK_D_SIO_T],
            (unsigned long long)st->cycles, (unsigned long long)psx_cycle_count,
            (long long)(psx_cycle_count - st->cycles), st->cycles_since_vblank, interrupts_get_cycles_since_vblank(),
            (unsigned long long)s_frame_count, st->pc, s_stood_pc);
    if (s_warm == 1) {
        char tag[64];
        snprintf(tag, sizeof tag, "win#%u idx=%u", s_window, idx);
        selfcheck_print_gpr_diff(tag, st->gpr, s_cpu);
        interrupts_log_last_vblank_irqctx(tag);
    }
}

/* One replayed frame: feed its recorded input, digest, compare by pass. */
static void replay_frame(void)
{
    // A pending user savestate request ends the window here, which drops the snapshot, lifts the
    // load freeze and unlocks the input.
    if (savestate_pending()) {
        abort_window("user savestate during replay");
        return;
    }
    if (s_idx >= s_set.span) {
        schedule_next_window();
        return;
    }
    const uint32_t idx = s_idx;
    // Fed before the digest is taken, as in the recording, where the pads staged before a frame
    // step are stored with that step's digest.
    feed_recorded_input(&s_rec[idx]);
    SelfcheckFrame now;
    memcpy(now.pad, s_rec[idx].pad, sizeof now.pad);
    selfcheck_take_digests(s_cpu, now.digest);

    // Priming replays run the same frames and take the same digests, but nothing is compared or
    // kept.
    if (!s_warming) {
        if (s_pass == 1) {
            char parts[SELFCHECK_PARTS_TEXT];
            if (selfcheck_differing_parts(s_rec[idx].digest, now.digest, parts) && s_drift++ == 0) {
                s_drift_first = idx;
                memcpy(s_drift_parts, parts, sizeof parts);
            }
            // Replay 1 becomes the baseline even where it differs from the recording, so drift in
            // the restore does not by itself show up as a cold mismatch.
            s_r1[idx] = now;
            keep_index_state(&s_prev[idx], s_cpu);
        } else if (s_pass == 2) {
            compare_cold(idx, &now);
        } else {
            compare_warm(idx, &now);
        }
    }

    s_idx++;
    if (s_idx < s_set.span)
        return;
    if (s_warming) {
        // With prime set to 2, the first pass leaves 1 and reloads, the second leaves 0 and ends
        // priming, and the next reload becomes replay 1. A complete window thus reloads prime + 3
        // times.
        if (--s_warm_left > 0) {
            fprintf(stderr, "korvane: selfcheck win#%u ambient-prime pass done (%u left)\n", s_window, s_warm_left);
        } else {
            fprintf(stderr, "korvane: selfcheck win#%u ambient-prime done — starting counted resims\n", s_window);
            s_warming = 0;
            s_pass = 0;
        }
        begin_reload_wait();
        return;
    }
    // A self-test of the comparison: flips one bit of a stored RAM digest, at index 16 for a span
    // of 32, so that replay 2 differs there even when it is exact.
    if (s_pass == 1 && s_set.fault) {
        const uint32_t at = s_set.span / 2;
        s_r1[at].digest[SELFCHECK_D_RAM] ^= 1u;
        fprintf(stderr, "korvane: selfcheck win#%u fault injected idx=%u\n", s_window, at);
    }
    // The third replay completes both comparisons, so the verdict is printed and the window's
    // resources are released. Replays 1 and 2 go on to another reload instead.
    if (s_pass >= 3) {
        print_verdict();
        overlay_loader_set_load_freeze(0);
        drop_snapshot();
        schedule_next_window();
        return;
    }
    begin_reload_wait();
}

static int window_may_open(int hold_off)
{
    // When a condition fails, s_next_window is not moved, so the window is tried again at each
    // following frame step until all of them hold.
    return s_boundary >= s_next_window && !hold_off && fntrace_is_game_started() && !gpu_display_is_depth24() &&
           !savestate_pending();
}

// Called once per frame; hold_off only delays the opening of a window and does not stop one
// already open.
void psx_selfcheck_finish_frame(int hold_off)
{
    if (s_phase == PHASE_OFF)
        return;
    // Netplay switches the check off rather than aborting one window, so it stays off after the
    // session until psx_selfcheck_init arms it again.
    if (savestate_services()->netplay_active()) {
        fprintf(stderr, "korvane: selfcheck off (netplay active)\n");
        drop_snapshot();
        overlay_loader_set_load_freeze(0);
        s_phase = PHASE_OFF;
        return;
    }
    if (s_phase == PHASE_REPLAY)
        psx_scheduler_top_level_resume_clear();
    // this_frame is the count before this step and s_boundary the count after it; the recording
    // index relies on the difference.
    const uint32_t this_frame = s_boundary++;

    switch (s_phase) {
    case PHASE_ARMED:
        if (window_may_open(hold_off)) {
            s_window++;
            memset(s_staged, 0, sizeof s_staged);
            // The freeze stays on through the snapshot, the recording and the replays. The
            // verdict, abort_window and the netplay exit lift it.
            overlay_loader_set_load_freeze(1);
            s_phase = PHASE_SNAP;
            s_deadline = s_boundary + k_arm_frames;
        }
        break;
    case PHASE_SNAP:
        // Clearing at each step while waiting means that, when the snapshot is taken, only pads
        // noted since the last step remain. Those belong to the first recorded frame.
        memset(s_staged, 0, sizeof s_staged);
        if (s_boundary > s_deadline)
            abort_window("no BB-edge save opportunity");
        break;
    case PHASE_RECORD: {
        if (savestate_pending()) {
            abort_window("user savestate during record");
            break;
        }
        // A snapshot taken at boundary 905 makes the next step's this_frame 905 and its index 0.
        // With a span of 32, the step that brings s_boundary to 937 stores index 31 and ends the
        // recording.
        const uint32_t idx = this_frame - s_snap_frame;
        if (idx < s_set.span) {
            memcpy(s_rec[idx].pad, s_staged, sizeof s_staged);
            selfcheck_take_digests(s_cpu, s_rec[idx].digest);
        }
        memset(s_staged, 0, sizeof s_staged);
        if (s_boundary - s_snap_frame >= s_set.span) {
            s_pass = 0;
            s_warm_left = s_set.prime;
            // Without priming, s_pass at 0 makes the next reload count as replay 1.
            s_warming = s_set.prime > 0;
            begin_reload_wait();
        }
        break;
    }
    case PHASE_RELOAD:
        if (s_boundary > s_deadline)
            abort_window("no BB-edge load opportunity");
        break;
    case PHASE_REPLAY:
        replay_frame();
        break;
    }
}

void psx_selfcheck_note_pad(int slot, int32_t word, uint8_t left_x, uint8_t left_y, uint8_t right_x,
                            uint8_t right_y, int analog)
{
    // The snapshot wait is included because the pads of the first recorded frame may be noted
    // before the snapshot is taken within that frame.
    if ((s_phase != PHASE_SNAP && s_phase != PHASE_RECORD) || slot < 0 || slot >= SELFCHECK_PAD_SLOTS)
        return;
    SelfcheckPad *p = &s_staged[slot];
    // Keeps the low 16 bits. A second call for the same slot before the frame step replaces the
    // first.
    p->buttons = (uint16_t)word;
    p->axis[0] = left_x;
    p->axis[1] = left_y;
    p->axis[2] = right_x;
    p->axis[3] = right_y;
    p->analog = (uint8_t)(analog != 0);
    p->valid = 1;
}

int psx_selfcheck_mash_override(int32_t *word)
{
    // Generated input stops once recording ends, as the replays must use what was recorded.
    if (!s_set.mash || s_phase < PHASE_ARMED || s_phase > PHASE_RECORD)
        return 0;
    uint16_t w = selfcheck_mash_word(&s_mash, s_boundary);
    if (word)
        *word = w;
    return 1;
}

/* ---- snapshot and reload ------------------------------------------------- */

static int snapshot_pc_acceptable(uint32_t pc)
{
    // Refuses PCs that are misaligned or cannot be dispatched, and the MIPS exception vectors,
    // where the guest would resume in the middle of exception entry.
    if (!psx_is_dispatchable(pc) || (pc & 3u) || pc == 0x80000000u || pc == 0x80000080u || pc == 0xBFC00180u)
        return 0;
    // Dropping the segment bits lets one range serve each RAM mirror: 0x80010000 becomes 0x10000
    // and is accepted, 0x80000F00 becomes 0xF00 and is refused. The upper limit is the end of the
    // 2 MiB of main RAM; the BIOS range is compared unmasked.
    const uint32_t phys = pc & 0x1FFFFFFFu;
    return (pc >= 0xBFC00000u && pc <= 0xBFCFFFFFu) || (phys >= 0x1000u && phys <= 0x1FFFFFu);
}

/* Where the guest stands at this safe point, as a slot save would take it;
** 0 when it stands nowhere a snapshot may resume. */
static uint32_t standing_pc(const CPUState *cpu, uint32_t hint)
{
    SavestateResumeCandidates c;
    savestate_resume_candidates(cpu, hint, &c);
    return savestate_standing_pc(&c);
}

static void take_snapshot(CPUState *cpu, uint32_t hint)
{
    const uint32_t pc = standing_pc(cpu, hint);
    // Returning without a phase change lets the next safe point try again, until the deadline
    // aborts the window.
    if (!snapshot_pc_acceptable(pc))
        return;
    // The chosen PC goes into a copy, so the running CPU state is not altered by taking the
    // snapshot.
    CPUState copy = *cpu;
    copy.pc = pc;
    drop_snapshot();
    for (int slot = 0; slot < SELFCHECK_PAD_SLOTS; slot++) {
        SelfcheckPad *p = &s_snap_pads[slot];
        const int32_t buttons = sio_get_pad_buttons_slot(slot);
        // A negative button word marks a slot with nothing to restore, and reload then skips it.
        p->valid = buttons >= 0;
        p->buttons = (uint16_t)buttons;
        sio_get_pad_sticks(slot, p->axis);
    }
    if (!boot_state_save_buffer_raw(&copy, s_bios_checksum, s_entry_pc, &s_snap, &s_snap_len)) {
        abort_window("snap save failed");
        return;
    }
    /* A load leaves the GTE registers in their canonical forms (no value the
    ** guest reads changes); the recording starts from them too, so the
    ** replays' digests can equal it. */
    gte_canonicalize_cpu_state(cpu);
    /* Read once the save brought the devices to now (a render may be among them). */
    sdl_audio_pump_clock(&s_snap_audio_last, &s_snap_audio_leftover);
    s_stood_pc = pc;
    s_snap_frame = s_boundary;
    // Read after the save, which may have advanced the devices, so that it matches the saved
    // state.
    s_snap_csv = interrupts_get_cycles_since_vblank();
    s_snap_host_frame = s_frame_count;
    s_phase = PHASE_RECORD;
    fprintf(stderr, "korvane: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s\n",
            s_window, s_snap_frame, pc, s_snap_len, s_set.span, s_snap_csv, (unsigned long long)s_snap_host_frame,
            pc != hint ? " (picked)" : "");
}

static void print_ambient(const char *via)
{
    const SavestateServices *sv = savestate_services();
    uint64_t bless[6];
    psx_kernel_bless_stats(bless);
    fprintf(stderr,
            "korvane: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x irq_resume=%08x "
            "irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u stores=%llu irqctx=%llu "
            "ls_sup=%d ls_mode=%d idle_skip=%d ovl=%d txt_div=%u kb_clean=%llu kb_mism=%llu\n",
            s_window, s_warming ? 0 : (int)s_pass + 1, via, g_dirty_safe_resume_pc, sv->compiled_resume_pc(),
            sv->last_check_pc(), (unsigned long long)psx_last_irq_check_cycle(),
            (unsigned long long)psx_interrupt_total_checks(), (unsigned)psx_interrupt_fast_maintenance(),
            g_dirty_ram_code_gen, (unsigned long long)g_guest_store_count, (unsigned long long)g_irqctx_seq,
            (int)g_ls_suppress_record, g_ls_mode, g_idle_skip_enabled, overlay_loader_registered_count(),
            dirty_ram_text_diverged_pages(), (unsigned long long)bless[1], (unsigned long long)bless[2]);
}

/* The post-load digests of a counted pass beside replay #1's. */
static void report_post_load(void)
{
    SelfcheckFrame now;
    // Only the digests matter here; the pads are zeroed because the whole record is copied into
    // s_ref.
    memset(now.pad, 0, sizeof now.pad);
    selfcheck_take_digests(s_cpu, now.digest);
    const int ovl = overlay_loader_registered_count(), freeze = overlay_loader_load_frozen();
    // Replay 1 has nothing earlier to compare with, so it becomes the reference for the two that
    // follow.
    if (s_pass == 1) {
        s_have_ref = 1;
        s_ref = now;
        keep_index_state(&s_ref_state, s_cpu);
        s_ref_host_frame = s_frame_count;
        fprintf(stderr,
                "korvane: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x cpu=%08x "
                "clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
                s_window, s_cpu->pc, s_set.span, now.digest[SELFCHECK_D_CORE], now.digest[SELFCHECK_D_RAM],
                now.digest[SELFCHECK_D_CPU], now.digest[SELFCHECK_D_CLK], (unsigned long long)psx_cycle_count,
                (unsigned long long)s_frame_count, ovl, freeze);
        return;
    }
    if (!s_have_ref)
        return;
    char parts[SELFCHECK_PARTS_TEXT];
    const int differ = selfcheck_differing_parts(s_ref.digest, now.digest, parts);
    const uint32_t *a = s_ref.digest, *b = now.digest;
    fprintf(stderr,
            "korvane: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s core=%08x/%08x "
            "ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu ovl=%d freeze=%d\n",
            s_window, (int)s_pass, s_cpu->pc, s_set.span, differ ? "MISMATCH" : "MATCH", differ ? parts : "-",
            a[SELFCHECK_D_CORE], b[SELFCHECK_D_CORE], a[SELFCHECK_D_RAM], b[SELFCHECK_D_RAM], a[SELFCHECK_D_CPU],
            b[SELFCHECK_D_CPU], a[SELFCHECK_D_CLK], b[SELFCHECK_D_CLK], (unsigned long long)s_ref_state.cycles,
            (unsigned long long)psx_cycle_count, (unsigned long long)s_ref_host_frame,
            (unsigned long long)s_frame_count, ovl, freeze);
    char tag[64];
    if (differ) {
        snprintf(tag, sizeof tag, "win#%u post_load", s_window);
        selfcheck_print_gpr_diff(tag, s_ref_state.gpr, s_cpu);
    } else if (memcmp(s_ref_state.gpr, s_cpu->gpr, sizeof s_ref_state.gpr) != 0) {
        snprintf(tag, sizeof tag, "win#%u post_load_gpr", s_window);
        selfcheck_print_gpr_diff(tag, s_ref_state.gpr, s_cpu);
    }
    if (s_cpu->pc != s_ref_state.pc)
        fprintf(stderr, "korvane: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", s_window, s_cpu->pc,
                s_ref_state.pc);
}

// Loads the snapshot and then puts back the host-side values kept beside it. Each failure before
// the resume aborts the window.
static void reload(const char *via)
{
    if (!s_snap) {
        abort_window("no snap blob");
        return;
    }
    if (!s_cpu) {
        abort_window("load with null cpu");
        return;
    }
    s_reload_after_present = 0;
    print_ambient(via);
    /* Two-phase: a refused snapshot leaves the machine as it was. */
    if (!boot_state_load_buffer(s_snap, s_snap_len, s_bios_checksum, s_entry_pc, s_cpu)) {
        abort_window("snap load failed");
        return;
    }
    const SavestateServices *sv = savestate_services();
    // Both resyncs follow the load, since they work from the restored state, and come before the
    // vblank count is set by hand below.
    sv->cycles_resync(s_cpu);
    sv->interrupts_resync();
    for (int slot = 0; slot < SELFCHECK_PAD_SLOTS; slot++) {
        const SelfcheckPad *p = &s_snap_pads[slot];
        if (!p->valid)
            continue;
        // Restored before the guest runs, as it can read a pad ahead of the first replayed frame
        // step.
        sio_set_pad_state_slot(slot, p->buttons);
        sio_set_pad_sticks(slot, p->axis[0], p->axis[1], p->axis[2], p->axis[3]);
    }
    interrupts_set_cycles_since_vblank((int32_t)s_snap_csv);
    // Each replay starts from the same host frame number, so anything keyed to it sees the same
    // values.
    s_frame_count = s_snap_host_frame;
    overlay_loader_clear_lazy_miss();
    spu_cd_audio_reset();
    psx_frontend_on_rb_snap_loaded();
    sdl_audio_pump_set_clock(s_snap_audio_last, s_snap_audio_leftover);
    gpu_vblank_release_present_flush_guard();
    gpu_vblank_clear_deferred_present();
    // The first frame step after the resume feeds s_rec[0].
    s_idx = 0;
    s_phase = PHASE_REPLAY;
    s_stood_pc = s_cpu->pc;

    if (s_warming) {
        fprintf(stderr, "korvane: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", s_window,
                s_cpu->pc, s_set.span, via);
    } else {
        // The counters are cleared only at replay 1, because drift, cold and warm are filled by
        // different replays and read together in the verdict.
        if (++s_pass == 1) {
            s_drift = s_drift_first = s_cold = s_cold_first = s_warm = s_warm_first = 0;
            s_drift_parts[0] = '\0';
            s_have_ref = 0;
        }
        report_post_load();
    }
    // Must stay last: it leaves by a long jump into the scheduler, so code placed after it would
    // not run on a successful reload.
    sv->resume_at(s_cpu->pc);
}

void psx_selfcheck_flush_load(void)
{
    // Does nothing unless begin_reload_wait asked for a reload, so it may be called for any frame.
    if (s_phase == PHASE_RELOAD && s_reload_after_present)
        reload("present");
}

void psx_selfcheck_poll(CPUState *cpu, uint32_t hint)
{
    if ((s_phase == PHASE_RECORD || s_phase == PHASE_REPLAY) && cpu) {
        const uint32_t pc = standing_pc(cpu, hint);
        // When no standing PC is found, the last known one is kept for the index states and
        // reports.
        if (pc)
            s_stood_pc = pc;
    } else if (s_phase == PHASE_SNAP) {
        if (cpu && !savestate_services()->netplay_active())
            take_snapshot(cpu, hint);
    } else if (s_phase == PHASE_RELOAD && !s_reload_after_present) {
        reload("poll");
    }
}

/* ---- start-up ------------------------------------------------------------ */

void psx_selfcheck_init(CPUState *cpu, uint32_t bios_checksum, uint32_t entry_pc)
{
    const char *on = getenv("PSX_RB_SELFCHECK");
    // Any text that does not begin with "0" turns the check on, including "no".
    if (!on || !on[0] || on[0] == '0')
        return;
    if (!savestate_services()->hle_scheduler_enabled()) {
        fprintf(stderr, "korvane: selfcheck disabled — requires the HLE scheduler (rewind longjmp)\n");
        return;
    }
    s_cpu = cpu;
    s_bios_checksum = bios_checksum;
    s_entry_pc = entry_pc;
    s_set = read_settings();
    // Needs the settings read on the line above, as the generator starts from their seed and rate.
    selfcheck_mash_reset(&s_mash, s_set.seed, s_set.rate);
    if (psx_idle_skip_is_enabled()) {
        // Stays off after the windows end; nothing here turns it on again.
        g_idle_skip_enabled = 0;
        fprintf(stderr, "korvane: selfcheck — idle_skip forced off\n");
    }
    s_phase = PHASE_ARMED;
    s_next_window = k_first_window;
    fprintf(stderr, "korvane: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n",
            s_set.interval, s_set.span, s_set.fault, s_set.prime, s_set.mash, s_set.rate, s_set.seed);
}

// Lends the current snapshot without giving it away: the pointer is valid until the window ends,
// and is null with length 0 when none is held.
uint8_t *selfcheck_snapshot(size_t *len)
{
    *len = s_snap_len;
    return s_snap;
}

// Returns to the state before psx_selfcheck_init. The recording and replay arrays are left alone,
// since a window writes each entry before reading it, and s_ref is ignored once s_have_ref is 0.
void psx_selfcheck_reset(void)
{
    drop_snapshot();
    s_phase = PHASE_OFF;
    memset(&s_set, 0, sizeof s_set);
    s_cpu = nullptr;
    s_bios_checksum = s_entry_pc = 0;
    s_boundary = s_next_window = s_window = s_deadline = 0;
    s_stood_pc = 0;
    s_snap_frame = s_snap_csv = 0;
    s_snap_host_frame = 0;
    s_reload_after_present = 0;
    memset(s_staged, 0, sizeof s_staged);
    memset(s_snap_pads, 0, sizeof s_snap_pads);
    s_snap_audio_last = s_snap_audio_leftover = 0;
    s_idx = s_pass = s_warm_left = 0;
    s_warming = 0;
    s_have_ref = 0;
    s_drift = s_drift_first = s_cold = s_cold_first = s_warm = s_warm_first = 0;
    s_drift_parts[0] = '\0';
    s_windows_passed = s_windows_failed = 0;
    memset(&s_mash, 0, sizeof s_mash);
}
