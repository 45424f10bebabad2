/* lockstep_drivers.cpp: function and block lockstep, the two comparison
** drivers over the access trace, and their divergence reports.
** Owns: the frame windows, record-only switches, start states, counters and
** the one divergence each driver keeps per run.
** Leaves to others: the trace and its hooks (lockstep.cpp); the interpreter
** step that replays (dispatch/interpreter.h).
**
** A recording is opened only by the block-leader hook:
**
**   function lockstep: ls_func_enter (candidate, active) -> ls_at_leader
**       (start state copied, record) -> translated code runs -> ls_func_exit
**       -> replay the interpreter on the start state, compare the end state
**   block lockstep: ls_at_leader closes the open block (replay up to this
**       leader, compare accesses) and opens the next
**
** Only the first divergence of each driver is kept; nothing clears it.
*/
#include "core/lockstep_internal.h"
#include "core/exceptions.h"
#include "core/json_report.h"
#include "debug/hooks.h"
#include "dispatch/interpreter.h"

#include <stdio.h>
#include <string.h>

// Both drivers copy the CPU state at a block leader, record the translated code's accesses, then
// let replay_run step the interpreter on a copy of that state against the trace. Function lockstep
// also compares the registers at the end; block lockstep judges just the accesses and the path.
// They share one trace and g_ls_mode with the shadow service, so the mode has to be off again
// before a replay sets it. A divergence stops its own driver and stays in its record for the JSON
// report. An upper frame limit of 0 keeps a driver off.
#define CODE_LO 0x10000u
#define CODE_HI 0x1FFFFFu

/* Function lockstep divergence kinds. */
enum {
    // The value indexes k_func_kind_names, so a new kind needs its string at the same position,
    // before LSF_KIND_COUNT.
    LSF_NONE, LSF_GPR, LSF_HI, LSF_LO, LSF_PC, LSF_WRITE_VAL, LSF_READ_ADDR, LSF_WRITE_ADDR,
    LSF_TRACE_EXHAUSTED, LSF_TRACE_LEFTOVER, LSF_PATH_CAP, LSF_UNSUPPORTED, LSF_KIND_COUNT
};
/* Block lockstep divergence kinds. */
enum {
    // Indexes k_block_kind_names in the same way. ls_replay_and_compare yields the access, trace
    // and cap kinds, not the register ones.
    LSB_NONE, LSB_REG, LSB_HI, LSB_LO, LSB_WRITE_VAL, LSB_READ_ADDR, LSB_WRITE_ADDR, LSB_TRACE_EXHAUSTED,
    LSB_COMPILED_EXTRA_OPS, LSB_PATH_CAP, LSB_KIND_COUNT
};

static const char *const k_func_kind_names[LSF_KIND_COUNT] = {
    "none", "gpr", "hi", "lo", "pc", "write-val", "read-addr", "write-addr",
    "trace-exhausted", "trace-leftover", "path-cap", "unsupported"};
static const char *const k_block_kind_names[LSB_KIND_COUNT] = {
    "none", "reg", "hi", "lo", "write-val", "read-addr", "write-addr",
    "trace-exhausted", "compiled-extra-ops", "path-cap"};

typedef struct LsDivergence {
    // The two values change meaning with kind: register contents, stored values or addresses; for
    // a function's leftover trace the cursor and the trace length; for an unsupported instruction
    // its word. frame and entry are filled in by the caller of diverge.
    uint32_t found, kind, frame, entry, pc, addr, interp_value, compiled_value, reg;
    PsxLsTraceEntry trace[PSX_LS_DIV_TRACE_ENTRIES];
    uint32_t trace_n;
    uint32_t idx; /* cursor at the divergence */
} LsDivergence;

/* Function lockstep. */
static uint32_t s_lsf_frame_lo, s_lsf_frame_hi;
// active spans ls_func_enter to ls_func_exit; recording is set only once a leader has been reached
// in between.
static int s_lsf_record_only, s_lsf_active, s_lsf_recording, s_lsf_saw_irq;
// The dispatch entry keeps the target that ls_func_exit must match, while s_lsf_entry moves to the
// leader where the replay starts.
static uint32_t s_lsf_dispatch_entry, s_lsf_entry, s_lsf_frame;
static CPUState s_lsf_R0;
static LsDivergence s_lsf_div;
static uint64_t s_lsf_checked, s_lsf_skip_irq, s_lsf_skip_overflow, s_lsf_skip_unhandled, s_lsf_skip_conflict,
    s_lsf_skip_window;
static uint32_t s_lsf_trace_ops, s_lsf_replay_ops, s_lsf_steps;

/* Block lockstep. */
static uint32_t s_ls_frame_lo, s_ls_frame_hi;
// prev_valid is 1 while a block's recording is open; s_ls_block and s_ls_R0 then hold its start
// address and start state.
static int s_ls_record_only, s_ls_prev_valid;
static uint32_t s_ls_block;
static CPUState s_ls_R0;
static LsDivergence s_ls_div;
static uint64_t s_ls_blocks_checked;

static int in_code(uint32_t pc)
{
    // Dropping the top three bits makes the segment mirrors equal: 0x80012340 and 0xA0012340 both
    // become 0x12340 and pass, while 0x8000F000 becomes 0xF000 and fails.
    uint32_t p = pc & 0x1FFFFFFFu;
    return p >= CODE_LO && p <= CODE_HI;
}

static int in_window(uint32_t frame, uint32_t lo, uint32_t hi)
{
    // Both limits are inclusive, so lo = hi = 100 selects the single frame 100.
    return frame >= lo && frame <= hi;
}

int ls_drivers_busy(void)
{
    // A function candidate counts as busy even before its recording starts, as the next leader may
    // claim the trace.
    return s_lsf_active || s_ls_prev_valid;
}

void ls_drivers_note_exception(void)
{
    // Only noted here; ls_func_exit discards the recording.
    if (s_lsf_active)
        s_lsf_saw_irq = 1;
}

void ls_drivers_reset(void)
{
    s_lsf_frame_lo = s_lsf_frame_hi = 0;
    s_lsf_record_only = s_lsf_active = s_lsf_recording = s_lsf_saw_irq = 0;
    s_lsf_dispatch_entry = s_lsf_entry = s_lsf_frame = 0;
    memset(&s_lsf_R0, 0, sizeof s_lsf_R0);
    // Clearing the record also lowers found, which lets function lockstep run again once a window
    // is set.
    memset(&s_lsf_div, 0, sizeof s_lsf_div);
    s_lsf_checked = s_lsf_skip_irq = s_lsf_skip_overflow = s_lsf_skip_unhandled = s_lsf_skip_conflict =
        s_lsf_skip_window = 0;
    s_lsf_trace_ops = s_lsf_replay_ops = s_lsf_steps = 0;
    s_ls_frame_lo = s_ls_frame_hi = 0;
    s_ls_record_only = s_ls_prev_valid = 0;
    s_ls_block = 0;
    memset(&s_ls_R0, 0, sizeof s_ls_R0);
    memset(&s_ls_div, 0, sizeof s_ls_div);
    s_ls_blocks_checked = 0;
}

void ls_set_window(uint32_t lo, uint32_t hi) { s_ls_frame_lo = lo; s_ls_frame_hi = hi; }
void ls_set_record_only(int flag) { s_ls_record_only = flag != 0; }
void ls_func_set_window(uint32_t lo, uint32_t hi) { s_lsf_frame_lo = lo; s_lsf_frame_hi = hi; }
void ls_func_set_record_only(int flag) { s_lsf_record_only = flag != 0; }

/* ---- Replay ------------------------------------------------------------- */

typedef enum { RUN_ARRIVED, RUN_MISMATCH, RUN_EXHAUSTED, RUN_LEFTOVER, RUN_UNSUPPORTED, RUN_CAP } RunEnd;

typedef struct ReplayRun {
    RunEnd end;
    uint32_t steps;
    // On a refused, mismatching or exhausted access this is the instruction that stopped the
    // replay, as pc advances only after those checks.
    uint32_t pc;             /* where the replay stood */
    uint32_t unsupported;    /* the refused instruction word */
} ReplayRun;

/* Steps the interpreter on *copy from entry in replay mode until the next PC
** is `until` (physical) with the whole trace consumed, or it stops. */
static ReplayRun replay_run(CPUState *copy, uint32_t entry, uint32_t until, uint32_t cap)
{
    // RUN_CAP stands unless a break below sets another end, so leaving the loop by its condition
    // means the cap was reached.
    ReplayRun run = {RUN_CAP, 0, entry, 0};
    // The interpreter writes its diagnostics to globals that the real run uses too; they are saved
    // here and put back at the end so that a replay leaves no mark on them.
    int saved_seen = g_unsupported_seen;
    uint32_t saved_upc = g_unsupported_pc, saved_insn = g_unsupported_insn;
    const char *saved_reason = g_unsupported_reason;
    uint32_t saved_store_pc = g_debug_last_store_pc;
    uint32_t saved_func = g_debug_current_func_addr;

    s_ls.idx = 0;
    ls_mismatch_clear();
    g_ls_mode = PSX_LS_MODE_REPLAY;
    g_ls_replay_active = 1;
    uint32_t pc = entry;
    while (run.steps < cap) {
        // At least one step is required first, since a block that branches to itself has until
        // equal to entry and would otherwise end before doing anything. The first arrival ends the
        // run, even with entries left.
        if ((pc & 0x1FFFFFFFu) == (until & 0x1FFFFFFFu) && run.steps > 0) {
            run.end = s_ls.idx == s_ls.n ? RUN_ARRIVED : RUN_LEFTOVER;
            break;
        }
        uint32_t insn = fetch_word(pc & 0x1FFFFFFFu);
        uint32_t next = pc + 4;
        s_ls.cur_pc = pc;
        // Lowered before each step so that the test below sees this instruction's refusal and not
        // an older one.
        g_unsupported_seen = 0;
        int transferred = exec_one_fetched(copy, pc, insn, &next);
        run.steps++;
        if (g_unsupported_seen) {
            run.end = RUN_UNSUPPORTED;
            run.unsupported = insn;
            break;
        }
        // Tested before the exhausted flag: if one instruction causes both, the mismatch is the
        // more exact report.
        if (s_ls.mismatch) {
            run.end = RUN_MISMATCH;
            break;
        }
        if (s_ls.replay_done) {
            run.end = RUN_EXHAUSTED;
            break;
        }
        // A transfer leaves its target in copy->pc. It is taken over and zeroed, so an old target
        // cannot be mistaken for a new one later.
        if (transferred) {
            next = copy->pc;
            copy->pc = 0;
        }
        pc = next;
        if (pc == 0) {
            // A zero PC has no instruction to fetch, so the loop must end here. It is an arrival
            // only if the translated code also ended at 0 with the trace used up; otherwise it is
            // reported as exhausted, even with entries left.
            run.end = s_ls.idx == s_ls.n && until == 0 ? RUN_ARRIVED : RUN_EXHAUSTED;
            break;
        }
    }
    run.pc = pc;
    // Done on the copy before the callers read its registers, and while replay mode is still on.
    dirty_ram_ld_delay_flush(copy);
    g_ls_mode = PSX_LS_MODE_OFF;
    g_ls_replay_active = 0;
    g_unsupported_seen = saved_seen;
    g_unsupported_pc = saved_upc;
    g_unsupported_insn = saved_insn;
    g_unsupported_reason = saved_reason;
    g_debug_last_store_pc = saved_store_pc;
    g_debug_current_func_addr = saved_func;
    return run;
}

static void keep_trace(LsDivergence *d, uint32_t first)
{
    // Keeps at most 48 entries from first on, but the full cursor: with first 0, 60 entries and a
    // stop at 55, entries 0 to 47 are kept and idx is 55.
    d->trace_n = 0;
    for (uint32_t i = first; i < s_ls.n && d->trace_n < PSX_LS_DIV_TRACE_ENTRIES; i++)
        d->trace[d->trace_n++] = s_ls.entries[i];
    d->idx = s_ls.idx;
}

static void diverge(LsDivergence *d, uint32_t kind, uint32_t pc, uint32_t addr, uint32_t interp, uint32_t compiled,
                    uint32_t reg)
{
    d->found = 1;
    d->kind = kind;
    d->pc = pc;
    d->addr = addr;
    d->interp_value = interp;
    d->compiled_value = compiled;
    d->reg = reg;
}

static uint32_t func_kind_for_mismatch(void)
{
    switch (s_ls.m_kind) {
    case PSX_LS_MISMATCH_READ: return LSF_READ_ADDR;
    case PSX_LS_MISMATCH_WRITE: return LSF_WRITE_ADDR;
    case PSX_LS_MISMATCH_VALUE: return LSF_WRITE_VAL;
    default: return LSF_TRACE_EXHAUSTED;
    }
}

static uint32_t block_kind_for_mismatch(void)
{
    switch (s_ls.m_kind) {
    case PSX_LS_MISMATCH_READ: return LSB_READ_ADDR;
    case PSX_LS_MISMATCH_WRITE: return LSB_WRITE_ADDR;
    case PSX_LS_MISMATCH_VALUE: return LSB_WRITE_VAL;
    default: return LSB_TRACE_EXHAUSTED;
    }
}

/* The recorded translated run of one function against the interpreter. */
static void lsf_replay_and_compare(const CPUState *translated)
{
    // The replay works on a copy, so neither the start state nor the live CPU state is altered.
    CPUState copy = s_lsf_R0;
    // The PC where the translated code left off is the replay's goal; 0 is a valid goal and is
    // handled by replay_run's zero-PC case.
    uint32_t exit_pc = translated->pc;
    ReplayRun run = replay_run(&copy, s_lsf_entry, exit_pc, PSX_LS_FUNC_STEP_CAP);
    s_lsf_checked++;
    s_lsf_trace_ops = s_ls.n;
    s_lsf_replay_ops = s_ls.idx;
    s_lsf_steps = run.steps;

    LsDivergence *d = &s_lsf_div;
    switch (run.end) {
    case RUN_MISMATCH:
        diverge(d, func_kind_for_mismatch(), s_ls.m_pc, s_ls.m_addr, s_ls.m_exp, s_ls.m_act, 0);
        break;
    case RUN_EXHAUSTED:
        diverge(d, LSF_TRACE_EXHAUSTED, run.pc, 0, 0, 0, 0);
        break;
    case RUN_LEFTOVER:
        // Here the values are counts: entries the interpreter consumed against entries the
        // translated code recorded.
        diverge(d, LSF_TRACE_LEFTOVER, run.pc, 0, s_ls.idx, s_ls.n, 0);
        break;
    case RUN_UNSUPPORTED:
        diverge(d, LSF_UNSUPPORTED, run.pc, 0, run.unsupported, 0, 0);
        break;
    case RUN_CAP:
        diverge(d, LSF_PATH_CAP, run.pc, 0, 0, 0, 0);
        break;
    case RUN_ARRIVED:
        if ((run.pc & 0x1FFFFFFFu) != (exit_pc & 0x1FFFFFFFu)) {
            diverge(d, LSF_PC, run.pc, 0, run.pc, exit_pc, 0);
            break;
        }
        // Registers are compared only after an arrival, since before it the two states stand at
        // different points. The lowest differing register is kept, and HI and LO are looked at
        // only if all 32 agree.
        for (uint32_t r = 0; r < 32; r++) {
            if (copy.gpr[r] != translated->gpr[r]) {
                diverge(d, LSF_GPR, exit_pc, 0, copy.gpr[r], translated->gpr[r], r);
                break;
            }
        }
        if (!d->found && copy.hi != translated->hi)
            diverge(d, LSF_HI, exit_pc, 0, copy.hi, translated->hi, 0);
        if (!d->found && copy.lo != translated->lo)
            diverge(d, LSF_LO, exit_pc, 0, copy.lo, translated->lo, 0);
        break;
    }
    // found was 0 on the way in, because ls_func_enter opens no candidate after a divergence; so
    // it being set belongs to this run.
    if (d->found) {
        d->frame = s_lsf_frame;
        d->entry = s_lsf_entry;
        keep_trace(d, 0);
    }
}

/* The open block's recording replayed up to the next leader; only access
** mismatches count. 1 when a divergence was found. */
static int ls_replay_and_compare(uint32_t next_leader, uint32_t frame)
{
    CPUState copy = s_ls_R0;
    ReplayRun run = replay_run(&copy, s_ls_block, next_leader, PSX_LS_BLOCK_STEP_CAP);
    s_ls_blocks_checked++;
    uint32_t kind = LSB_NONE;
    switch (run.end) {
    case RUN_MISMATCH: kind = block_kind_for_mismatch(); break;
    case RUN_EXHAUSTED: kind = LSB_TRACE_EXHAUSTED; break;
    case RUN_LEFTOVER: kind = LSB_COMPILED_EXTRA_OPS; break;
    case RUN_CAP: kind = LSB_PATH_CAP; break;
    // RUN_UNSUPPORTED lands here together with RUN_ARRIVED: a block the interpreter refuses counts
    // as checked, without a divergence.
    default: break;
    }
    if (kind == LSB_NONE)
        return 0;
    LsDivergence *d = &s_ls_div;
    if (run.end == RUN_MISMATCH)
        diverge(d, kind, s_ls.m_pc, s_ls.m_addr, s_ls.m_exp, s_ls.m_act, 0);
    else
        diverge(d, kind, run.pc, 0, 0, 0, 0);
    // This is the frame of the leader that closed the block, which may be later than the one it
    // was opened in.
    d->frame = frame;
    d->entry = s_ls_block;
    keep_trace(d, 0);
    return 1;
}

/* ---- Function lockstep -------------------------------------------------- */

void ls_func_enter(uint32_t target, CPUState *cpu)
{
    // These exits are not counted, so the skip counters cover only calls made while the driver is
    // looking.
    if (s_lsf_frame_hi == 0 || s_lsf_div.found || !cpu)
        return;
    // One candidate at a time: a nested call is counted as a conflict and leaves the outer
    // candidate as it was. An open block recording also sets the mode and blocks the candidate.
    if (g_ls_replay_active || g_ls_mode || s_lsf_active) {
        s_lsf_skip_conflict++;
        return;
    }
    if (psx_get_in_exception()) {
        s_lsf_skip_irq++;
        return;
    }
    uint32_t frame = (uint32_t)s_frame_count;
    if (!in_window(frame, s_lsf_frame_lo, s_lsf_frame_hi)) {
        s_lsf_skip_window++;
        return;
    }
    if (!in_code(target))
        return;
    s_lsf_dispatch_entry = target;
    s_lsf_entry = target;
    s_lsf_frame = frame;
    s_lsf_saw_irq = 0;
    s_lsf_active = 1;
    s_lsf_recording = 0;
}

void ls_func_exit(uint32_t target, CPUState *cpu, int ran)
{
    if (!s_lsf_active)
        return;
    int was_recording = s_lsf_recording;
    // Recording stops before any of the exits below, so none of them can leave the hooks
    // appending.
    g_ls_mode = PSX_LS_MODE_OFF;
    s_lsf_active = 0;
    s_lsf_recording = 0;
    // An exit for another target abandons the candidate: enter 0x80020000 followed by exit
    // 0x80030000 adds one conflict and compares nothing.
    if (target != s_lsf_dispatch_entry) {
        s_lsf_skip_conflict++;
        return;
    }
    // Without a leader between enter and exit there is no start state to replay from.
    if (!was_recording || ran == 0 || !cpu) {
        s_lsf_skip_unhandled++;
        return;
    }
    if (s_lsf_saw_irq) {
        s_lsf_skip_irq++;
        return;
    }
    // Dropped accesses would make the replay run out of entries and look like a divergence.
    if (s_ls.overflow) {
        s_lsf_skip_overflow++;
        return;
    }
    // Counted as checked although no interpreter ran; the trace stays for inspection.
    if (s_lsf_record_only) {
        s_lsf_checked++;
        return;
    }
    lsf_replay_and_compare(cpu);
}

/* ---- Block leaders ------------------------------------------------------ */

void ls_at_leader(uint32_t block_pc, CPUState *cpu, uint32_t frame)
{
    // A waiting function candidate takes the first leader and returns, so no block is opened on
    // the same trace. cpu must not be null here.
    if (s_lsf_active && !s_lsf_recording && !s_lsf_div.found && !g_ls_mode) {
        s_lsf_R0 = *cpu;
        ls_trace_clear();
        ls_mismatch_clear();
        // The replay starts at this leader, not at the call target; 0x00020010 becomes 0x80020010.
        s_lsf_entry = block_pc | 0x80000000u;
        s_lsf_recording = 1;
        g_ls_mode = PSX_LS_MODE_RECORD;
        return;
    }
    if (s_ls_frame_hi == 0 || s_ls_div.found)
        return;
    // Leaving the window drops an open block uncompared and uncounted.
    if (!in_window(frame, s_ls_frame_lo, s_ls_frame_hi)) {
        if (s_ls_prev_valid) {
            s_ls_prev_valid = 0;
            g_ls_mode = PSX_LS_MODE_OFF;
        }
        return;
    }
    // The open block is closed before the window's next one starts, because the replay needs the
    // trace that ls_trace_clear is about to empty.
    if (s_ls_prev_valid) {
        s_ls_prev_valid = 0;
        g_ls_mode = PSX_LS_MODE_OFF;
        if (s_ls_record_only)
            s_ls_blocks_checked++;
        else if (ls_replay_and_compare(block_pc, frame))
            return; /* block lockstep ends at its divergence */
    }
    // Tested after the closing step, so a block already open is still compared; only a new one is
    // refused.
    if (g_ls_dirty_observe || !in_code(block_pc))
        return;
    // State first, mode last: the copy must be the state before the block's first recorded access.
    s_ls_R0 = *cpu;
    ls_trace_clear();
    ls_mismatch_clear();
    s_ls_block = block_pc;
    s_ls_prev_valid = 1;
    g_ls_mode = PSX_LS_MODE_RECORD;
}

/* ---- Reports ------------------------------------------------------------ */

/* Appends with snprintf semantics; pos keeps counting past the end. */
static void put(char *buf, size_t size, size_t *pos, const char *text)
{
    // With size 10, texts of 8 and 6 characters move pos to 8 and then 14; the second writes one
    // character and the terminator, and json_report_length turns 14 into 9. Size 0 writes nothing.
    if (*pos < size)
        snprintf(buf + *pos, size - *pos, "%s", text);
    *pos += strlen(text);
}

static void put_trace(char *buf, size_t size, size_t *pos, const LsDivergence *d)
{
    put(buf, size, pos, "\"trace\":[");
    for (uint32_t i = 0; i < d->trace_n; i++) {
        // An item takes at most 25 characters, so 48 leaves space for it, the closing text and the
        // terminator. A small buffer thus shortens the list instead of cutting an item.
        if (*pos + 48 > size)
            break; /* room for the closing "]}" */
        char item[40];
        snprintf(item, sizeof item, "%s\"%s%u:%08X=%08X\"", i ? "," : "", d->trace[i].kind ? "W" : "R",
                 (unsigned)d->trace[i].size_bytes, d->trace[i].address, d->trace[i].value);
        put(buf, size, pos, item);
    }
    put(buf, size, pos, "]}");
}

int ls_get_diverge_json(char *buf, size_t size)
{
    const LsDivergence *d = &s_ls_div;
    // Before a divergence the kind is 0 and the trace empty, so the report is complete with "none"
    // and "trace":[]. reg stays 0 in this report.
    const char *kind = d->kind < LSB_KIND_COUNT ? k_block_kind_names[d->kind] : "none";
    char head[512];
    snprintf(head, sizeof head,
             "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"block\":\"0x%08X\",\"pc\":\"0x%08X\","
             "\"addr\":\"0x%08X\",\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,"
             "\"blocks_checked\":%llu,\"window\":[%u,%u],\"div_idx\":%d,",
             (int)d->found, kind, d->frame, d->entry, d->pc, d->addr, d->interp_value, d->compiled_value,
             (int)d->reg, (unsigned long long)s_ls_blocks_checked, s_ls_frame_lo, s_ls_frame_hi, (int)d->idx);
    size_t pos = 0;
    put(buf, size, &pos, head);
    put_trace(buf, size, &pos, d);
    return json_report_length((long long)pos, size);
}

int ls_get_func_json(char *buf, size_t size)
{
    const LsDivergence *d = &s_lsf_div;
    const char *kind = d->kind < LSF_KIND_COUNT ? k_func_kind_names[d->kind] : "none";
    char head[768];
    // skipped_disabled carries the count of calls outside the frame window. reg is a register
    // number only for kind "gpr"; otherwise it is 0.
    snprintf(head, sizeof head,
             "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"entry\":\"0x%08X\",\"pc\":\"0x%08X\","
             "\"addr\":\"0x%08X\",\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,"
             "\"segments_checked\":%llu,\"skipped_irq\":%llu,\"skipped_overflow\":%llu,"
             "\"skipped_unhandled\":%llu,\"skipped_conflict\":%llu,\"skipped_disabled\":%llu,"
             "\"window\":[%u,%u],\"trace_ops\":%u,\"replay_ops\":%u,\"steps\":%u,\"div_idx\":%d,",
             (int)d->found, kind, d->frame, d->entry, d->pc, d->addr, d->interp_value, d->compiled_value,
             (int)d->reg, (unsigned long long)s_lsf_checked, (unsigned long long)s_lsf_skip_irq,
             (unsigned long long)s_lsf_skip_overflow, (unsigned long long)s_lsf_skip_unhandled,
             (unsigned long long)s_lsf_skip_conflict, (unsigned long long)s_lsf_skip_window, s_lsf_frame_lo,
             s_lsf_frame_hi, s_lsf_trace_ops, s_lsf_replay_ops, s_lsf_steps, (int)d->idx);
    size_t pos = 0;
    put(buf, size, &pos, head);
    put_trace(buf, size, &pos, d);
    return json_report_length((long long)pos, size);
}
