/* lockstep.cpp: the lockstep access trace, its record and replay hooks, the
** shadow record/replay service and the suppression counter.
** Owns: the 65,536-entry trace, the cursor, the first-mismatch record, the
** shadow owner.
** Leaves to others: when a session records or replays (the native-overlay
** shadow comparison, and the drivers in lockstep_drivers.cpp); the bus
** decides when a hook is called (core/memory_init.cpp).
**
** Recording appends every guest access; replaying answers reads from the
** trace and checks writes against it, so a replayed stretch never changes
** real guest state. Only the first mismatch is kept: later ones are
** consequences of it.
*/
#include "core/lockstep_internal.h"

#include <string.h>

// Both hooks branch on g_ls_mode: recording appends at s_ls.n, replaying walks s_ls.idx over the
// same entries, so a recording has to end before its replay and is lost at the next
// ls_trace_clear. A shadow session runs record begin, record end, replay begin, replay end, and
// both begins refuse while the mode or the owner is taken. The comparison drivers use the same
// trace and mode directly, which is why ls_shadow_record_begin also asks ls_drivers_busy.
int g_ls_mode;
int g_ls_replay_active;
uint32_t g_ls_suppress_record;
int g_ls_dirty_observe;

LsTrace s_ls;

// record_end and replay_end return 0 unless the owner is in their own half, so a stray end cannot
// switch off a mode that a driver has set.
enum { SHADOW_FREE = 0, SHADOW_RECORDING = 1, SHADOW_REPLAYING = 2 };
static int s_ls_shadow_owner;
static int s_ls_shadow_saw_exception;

void ls_trace_clear(void)
{
    s_ls.n = 0;
    s_ls.idx = 0;
    s_ls.overflow = 0;
}

void ls_mismatch_clear(void)
{
    // replay_done goes with the mismatch because both are verdicts on one replay; the entries and
    // the cursor stay.
    s_ls.mismatch = 0;
    s_ls.m_kind = s_ls.m_pc = s_ls.m_addr = s_ls.m_exp = s_ls.m_act = 0;
    s_ls.replay_done = 0;
}

uint32_t ls_trace_length(void)
{
    return s_ls.n;
}

const PsxLsTraceEntry *ls_trace_entry(uint32_t index)
{
    // The pointer leads into the live trace, so the next recording overwrites what it shows.
    return index < s_ls.n ? &s_ls.entries[index] : NULL;
}

void ls_reset(void)
{
    ls_trace_clear();
    ls_mismatch_clear();
    s_ls.cur_pc = 0;
    s_ls_shadow_owner = SHADOW_FREE;
    s_ls_shadow_saw_exception = 0;
    g_ls_mode = PSX_LS_MODE_OFF;
    g_ls_replay_active = 0;
    g_ls_suppress_record = 0;
    g_ls_dirty_observe = 0;
    ls_drivers_reset();
}

/* ---- Hooks -------------------------------------------------------------- */

static void note_mismatch(uint32_t kind, uint32_t address, uint32_t expected, uint32_t actual)
{
    if (s_ls.mismatch)
        return;
    s_ls.mismatch = 1;
    s_ls.m_kind = kind;
    s_ls.m_pc = s_ls.cur_pc;
    s_ls.m_addr = address;
    // Expected is the replay's side, actual the recorded one. When an access differs only in kind
    // or width, both hold the same address.
    s_ls.m_exp = expected;
    s_ls.m_act = actual;
}

static void append(uint8_t kind, uint32_t address, uint32_t size, uint32_t value)
{
    // n stops at 65,536; the next access only sets overflow, and ls_shadow_replay_begin then
    // refuses the incomplete trace.
    if (s_ls.n >= PSX_LS_TRACE_ENTRIES) {
        s_ls.overflow = 1; /* the access is dropped */
        return;
    }
    PsxLsTraceEntry *e = &s_ls.entries[s_ls.n++];
    e->kind = kind;
    e->size_bytes = (uint8_t)size;
    e->address = address;
    e->value = value;
}

uint32_t ls_read_hook(uint32_t address, uint32_t size, uint32_t value)
{
    if (g_ls_mode == PSX_LS_MODE_REPLAY) {
        // Running past the end has its own flag and is no mismatch; the 0 keeps the real bus value
        // out of the replay.
        if (s_ls.idx >= s_ls.n) {
            s_ls.replay_done = 1;
            return 0;
        }
        const PsxLsTraceEntry *e = &s_ls.entries[s_ls.idx];
        if (e->kind == 0 && e->size_bytes == size && e->address == address) {
            s_ls.idx++;
            return e->value;
        }
        // The cursor stays, so later accesses are held against the same entry.
        note_mismatch(PSX_LS_MISMATCH_READ, address, address, e->address);
        return 0;
    }
    if (g_ls_mode == PSX_LS_MODE_RECORD)
        append(0, address, size, value);
    return value;
}

void ls_write_hook(uint32_t address, uint32_t size, uint32_t value)
{
    if (g_ls_mode == PSX_LS_MODE_REPLAY) {
        if (s_ls.idx >= s_ls.n) {
            s_ls.replay_done = 1;
            return;
        }
        const PsxLsTraceEntry *e = &s_ls.entries[s_ls.idx];
        if (e->kind == 1 && e->size_bytes == size && e->address == address) {
            // A wrong value still consumes the entry, since the access itself matched.
            if (e->value != value)
                note_mismatch(PSX_LS_MISMATCH_VALUE, address, value, e->value);
            s_ls.idx++;
        } else {
            note_mismatch(PSX_LS_MISMATCH_WRITE, address, address, e->address);
        }
        return;
    }
    if (g_ls_mode == PSX_LS_MODE_RECORD)
        append(1, address, size, value);
}

/* ---- Suppression and exceptions ----------------------------------------- */

void ls_suppress_begin(void)
{
    g_ls_suppress_record++;
}

void ls_suppress_end(void)
{
    // Pairs nest, so the count reaches 0 at the outermost end. A surplus end must not wrap the
    // unsigned count, which would suppress recording from then on.
    if (g_ls_suppress_record > 0)
        g_ls_suppress_record--;
}

void ls_note_exception_entry(void)
{
    ls_drivers_note_exception();
    if (s_ls_shadow_owner == SHADOW_RECORDING)
        s_ls_shadow_saw_exception = 1;
}

/* ---- Shadow service ----------------------------------------------------- */

int ls_shadow_record_begin(void)
{
    if (s_ls_shadow_owner != SHADOW_FREE || g_ls_mode || g_ls_replay_active || ls_drivers_busy())
        return 0;
    ls_trace_clear();
    ls_mismatch_clear();
    s_ls_shadow_saw_exception = 0;
    s_ls_shadow_owner = SHADOW_RECORDING;
    g_ls_mode = PSX_LS_MODE_RECORD;
    return 1;
}

int ls_shadow_record_end(uint32_t *length, int *exception_seen)
{
    if (s_ls_shadow_owner != SHADOW_RECORDING)
        return 0;
    g_ls_mode = PSX_LS_MODE_OFF;
    s_ls_shadow_owner = SHADOW_FREE;
    if (length)
        *length = s_ls.n;
    if (exception_seen)
        *exception_seen = s_ls_shadow_saw_exception;
    return !s_ls.overflow;
}

int ls_shadow_replay_begin(void)
{
    if (s_ls_shadow_owner != SHADOW_FREE || g_ls_mode || g_ls_replay_active || s_ls.overflow)
        return 0;
    // Only the cursor is rewound: the entries left by the last recording are the input.
    s_ls.idx = 0;
    ls_mismatch_clear();
    s_ls_shadow_owner = SHADOW_REPLAYING;
    g_ls_replay_active = 1;
    g_ls_mode = PSX_LS_MODE_REPLAY;
    return 1;
}

int ls_shadow_replay_end(uint32_t *cursor, uint32_t *kind, uint32_t *pc, uint32_t *address, uint32_t *expected,
                         uint32_t *actual)
{
    if (s_ls_shadow_owner != SHADOW_REPLAYING)
        return 0;
    // Stopping early fails too: with 5 entries recorded and 4 replayed, idx 4 differs from n 5 and
    // the result is 0 although kind is NONE; the cursor shows why.
    int ok = !s_ls.mismatch && !s_ls.replay_done && s_ls.idx == s_ls.n;
    g_ls_mode = PSX_LS_MODE_OFF;
    g_ls_replay_active = 0;
    s_ls_shadow_owner = SHADOW_FREE;
    if (cursor)
        *cursor = s_ls.idx;
    if (kind)
        *kind = s_ls.mismatch ? s_ls.m_kind : (uint32_t)PSX_LS_MISMATCH_NONE;
    if (pc)
        *pc = s_ls.m_pc;
    if (address)
        *address = s_ls.m_addr;
    if (expected)
        *expected = s_ls.m_exp;
    if (actual)
        *actual = s_ls.m_act;
    return ok;
}

void ls_shadow_abort(void)
{
    // Ends either half without asking the owner; the trace entries stay.
    g_ls_mode = PSX_LS_MODE_OFF;
    g_ls_replay_active = 0;
    s_ls_shadow_owner = SHADOW_FREE;
    s_ls_shadow_saw_exception = 0;
}
