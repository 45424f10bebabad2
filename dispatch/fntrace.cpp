/* fntrace.cpp: the hook every dispatched guest address passes first.
** Owns: the dispatch tail, the stack-domain ring, the function-trace ring
** with its armed targets, and the game-started flag.
** Leaves to others: what the mod runtime, text translation and parity trace
** do with each dispatch; what the game-start actions do.
**
** The hook runs on every dispatch, so apart from the calls out it writes one
** tail record; the function-trace ring costs one test while nothing is armed.
*/
#include "dispatch/fntrace.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/dispatch_peer_hooks.h"
#include "dispatch/bios_registry.h"
#include "dispatch/interpreter_hooks.h"
#include "core/cycles.h"
#include "core/env_switch.h"
#include "core/memory.h"
#include "debug/hooks.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Records what the dispatch loop is about to run and detects the moment the game starts. run_one
// calls fntrace_record before it chooses a path and then reads the started flag, so a start
// detected on a dispatch already steers that same dispatch. The rings share one scheme: a sequence
// number counts the records and its low bits pick the slot, so the oldest record is overwritten
// and ring sizes must be powers of two. Start detection stays off until fntrace_set_game_range
// supplies a nonzero entry.
FntraceRecord *g_fntrace_ring;
uint64_t g_fntrace_seq;
DispTailRecord g_disp_tail[DISP_TAIL_RECORDS];
uint64_t g_disp_tail_seq;
SpdomRecord g_spdom_ring[SPDOM_RING_RECORDS];
uint64_t g_spdom_seq;
int g_insn_log_frozen;
uint32_t g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count;

static struct {
    int game_started;
    uint32_t game_entry;      /* physical; 0 = not set */
    // 0 means no stack pointer has been noted yet, so the first one seen produces no ring record.
    uint32_t prev_sp;
    uint64_t last_bail_flattened;
    uint32_t armed[FNTRACE_MAX_ARMED];
    uint32_t armed_count;
    int record_all;
    int record_everything;    /* -1 until read from PSX_FNTRACE_ALL */
} s_ft = {0, 0, 0, 0, {0}, 0, 0, -1};

static uint32_t frame_number(void)
{
    return (uint32_t)s_frame_count;
}

// Compares all 32 bits: a target armed as 0x80010000 does not match a dispatch to 0xA0010000 or
// 0x00010000.
static int is_armed(uint32_t pc)
{
    for (uint32_t i = 0; i < s_ft.armed_count; i++)
        if (s_ft.armed[i] == pc)
            return 1;
    return 0;
}

static void store_trace_record(CPUState *cpu, uint32_t pc)
{
    // Allocated on the first record, so the pointer stays null until then and readers must allow
    // for that. After a failed allocation the sequence does not move and the next record tries
    // again.
    if (!g_fntrace_ring) {
        g_fntrace_ring = (FntraceRecord *)calloc(FNTRACE_RING_RECORDS, sizeof(FntraceRecord));
        if (!g_fntrace_ring)
            return; /* a diagnostic ring is not worth stopping the guest for */
    }
    FntraceRecord *r = &g_fntrace_ring[g_fntrace_seq & (FNTRACE_RING_RECORDS - 1u)];
    const uint32_t *g = cpu->gpr;
    r->frame = frame_number();
    r->pc = pc;
    r->ra = g[31];
    r->a0 = g[4];
    r->a1 = g[5];
    r->a2 = g[6];
    r->a3 = g[7];
    r->s3 = g[19];
    r->sp = g[29];
    g_fntrace_seq++;
}

// Has no guard of its own: a direct call repeats all the start actions, while
// fntrace_maybe_mark_game_started skips them once the flag is set.
void fntrace_mark_game_started(CPUState *cpu)
{
    s_ft.game_started = 1;
    dirty_ram_clear_image_baseline();
    memory_clear_low_boot_scratch();
    cdrom_notify_game_started();
    sio_notify_game_started();
    widescreen_engage();
    boot_state_trigger_capture(cpu);
}

void fntrace_maybe_mark_game_started(CPUState *cpu, uint32_t pc)
{
    if (s_ft.game_started || s_ft.game_entry == 0)
        return;
    uint32_t p = pc & 0x1FFFFFFFu;
    // The second condition catches a game that is first seen somewhere other than its entry,
    // provided a text image is registered and the address passes the native check.
    if (p == s_ft.game_entry ||
        (dirty_ram_text_image_registered() && psx_game_address_in_text(pc) && psx_game_text_native_ok(pc)))
        fntrace_mark_game_started(cpu);
}

void fntrace_record(CPUState *cpu, uint32_t pc)
{
    mod_runtime_on_dispatch(pc);

    DispTailRecord *t = &g_disp_tail[g_disp_tail_seq & (DISP_TAIL_RECORDS - 1u)];
    t->cycle = psx_cycle_count;
    t->pc = pc;
    t->ra = cpu->gpr[31];
    t->sp = cpu->gpr[29];
    g_disp_tail_seq++;

    uint32_t sp = cpu->gpr[29];
    // True when the upper 16 bits differ. 0x801FFFF0 to 0x801FFF00 is ignored, but 0x80100000 to
    // 0x800FFFF0 counts although the distance is 16 bytes.
    if ((s_ft.prev_sp ^ sp) > 0xFFFFu) {
        if (s_ft.prev_sp != 0) {
            uint32_t tcb_ptr = psx_read_word(0x108u);
            SpdomRecord *s = &g_spdom_ring[g_spdom_seq & (SPDOM_RING_RECORDS - 1u)];
            s->seq = g_spdom_seq;
            s->cycle = psx_cycle_count;
            // prev_sp changes only when the upper half does, so this is the pointer first seen in
            // the old 64 KiB block, not the last one used there.
            s->old_sp = s_ft.prev_sp;
            s->new_sp = sp;
            s->pc = pc;
            s->ra = cpu->gpr[31];
            // The pointer is followed only when nonzero; otherwise the thread is recorded as 0.
            s->current_thread = tcb_ptr ? psx_read_word(tcb_ptr) : 0;
            s->frame = frame_number();
            g_spdom_seq++;
        }
        s_ft.prev_sp = sp;
    }

    text_xlate_on_dispatch(cpu, pc);

    if (parity_trace_is_armed())
        parity_trace_record(0, pc, cpu->gpr[31], cpu->gpr[29], pc, parity_rw_cb, cpu);

    // The outermost loop absorbs a bail and dispatches again, so the change shows up here with pc
    // already at the address where execution goes on. Several bails since the last dispatch give
    // one record.
    if (g_psx_bail_flattened != s_ft.last_bail_flattened) {
        s_ft.last_bail_flattened = g_psx_bail_flattened;
        psx_bail_record(g_debug_current_func_addr, cpu->gpr[29], pc, cpu->gpr[31]);
    }

    fntrace_maybe_mark_game_started(cpu, pc);

    // Keeping the old state lets the dispatch that causes the freeze still be stored. Physical
    // addresses 0 to 0x3F freeze the trace in any segment; 0x80000080 does not.
    int was_frozen = g_insn_log_frozen;
    if ((pc & 0x1FFFFFC0u) == 0)
        g_insn_log_frozen = 1;

    if (s_ft.record_everything < 0)
        s_ft.record_everything = env_switch_on("PSX_FNTRACE_ALL");
    if (!was_frozen && (s_ft.record_everything || s_ft.record_all || (s_ft.armed_count && is_armed(pc))))
        store_trace_record(cpu, pc);
}

void fntrace_set_game_range(uint32_t entry, uint32_t range)
{
    (void)range;
    // Clearing the flag lets the start actions run again for the new entry. An entry of 0 turns
    // detection off.
    s_ft.game_started = 0;
    s_ft.game_entry = entry & 0x1FFFFFFFu;
}

int fntrace_is_game_started(void)
{
    return s_ft.game_started;
}

// Two values are commands: 0 disarms everything and 0xFFFFFFFF records every address. Duplicates,
// and targets beyond the list's capacity, are dropped silently.
void fntrace_arm(uint32_t pc)
{
    if (pc == 0) {
        fntrace_arm_clear();
        return;
    }
    if (pc == 0xFFFFFFFFu) {
        s_ft.record_all = 1;
        return;
    }
    if (is_armed(pc) || s_ft.armed_count >= FNTRACE_MAX_ARMED)
        return;
    s_ft.armed[s_ft.armed_count++] = pc;
}

// Leaves record_everything alone, so recording switched on by PSX_FNTRACE_ALL continues.
void fntrace_arm_clear(void)
{
    memset(s_ft.armed, 0, sizeof s_ft.armed);
    s_ft.armed_count = 0;
    s_ft.record_all = 0;
}

// Counts listed targets only, so it can be 0 while record_all is on.
uint32_t fntrace_arm_count(void)
{
    return s_ft.armed_count;
}

uint32_t fntrace_arm_get(uint32_t i)
{
    return i < s_ft.armed_count ? s_ft.armed[i] : 0;
}

void fntrace_clear(void)
{
    // Only the count goes back; old records stay in memory, so readers must use the sequence
    // number to tell which are valid.
    g_fntrace_seq = 0;
}

void fntrace_reset_switches(void)
{
    s_ft.record_everything = -1;
}

// Frees the ring, so pointers into it become invalid, and forgets the game entry, which has to be
// set again.
void fntrace_reset(void)
{
    free(g_fntrace_ring);
    g_fntrace_ring = NULL;
    g_fntrace_seq = 0;
    memset(g_disp_tail, 0, sizeof g_disp_tail);
    g_disp_tail_seq = 0;
    memset(g_spdom_ring, 0, sizeof g_spdom_ring);
    g_spdom_seq = 0;
    g_insn_log_frozen = 0;
    g_insn_freeze_addr = g_insn_freeze_nth = g_insn_freeze_count = 0;
    memset(&s_ft, 0, sizeof s_ft);
    // The memset left 0, which would mean the switch had been read as off; -1 makes the next
    // dispatch read it again.
    s_ft.record_everything = -1;
}

static int is_separator(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';';
}

// Targets are applied in order, and a 0 in the list clears those before it:
// "0x80010000,0,0x80020000" leaves only the last one armed.
void fntrace_arm_from_env(const char *name)
{
    const char *v = name ? getenv(name) : NULL;
    if (!v)
        return;
    const char *p = v;
    while (*p) {
        if (is_separator(*p)) {
            p++;
            continue;
        }
        // The tests stop at the first mismatch, so they never read past the terminator. A longer
        // word such as "allx" falls through and is skipped as a non-number.
        if (tolower((unsigned char)p[0]) == 'a' && tolower((unsigned char)p[1]) == 'l' &&
            tolower((unsigned char)p[2]) == 'l' && (p[3] == 0 || is_separator(p[3]))) {
            s_ft.record_all = 1;
            p += 3;
            continue;
        }
        char *end = NULL;
        errno = 0;
        // Base 0 takes 0x as hexadecimal and a leading 0 as octal, so "010" arms address 8.
        unsigned long long n = strtoull(p, &end, 0);
        if (end == p || (*end && !is_separator(*end))) {
            while (*p && !is_separator(*p))
                p++; /* not a number: skip to the next separator */
            continue;
        }
        /* Truncated, a wider number could become 0 (disarms everything) or
        ** all ones (records everything); a signed one wraps the same way. */
        if (errno == ERANGE || n > 0xFFFFFFFFull || *p == '-') {
            fprintf(stderr, "fntrace: %s target %.*s is wider than 32 bits, skipped\n", name, (int)(end - p), p);
            p = end;
            continue;
        }
        fntrace_arm((uint32_t)n);
        p = end;
    }
}

// Passed to parity_trace_record so that it can read guest words through the CPU's own read
// function.
uint32_t parity_rw_cb(CPUState *cpu, uint32_t address)
{
    return cpu->read32(address);
}

uint32_t parity_host_frame(void)
{
    return frame_number();
}

uint64_t parity_host_cycle(void)
{
    return psx_get_cycle_count();
}
