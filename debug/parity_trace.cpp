/* parity_trace.cpp: the parity trace's state, its two recorders and its
** readers.
** Owns: the configuration, the armed and frozen flags, the last store to
** each watched word, the event ring and the read ring (26 MB each, static).
** Leaves to others: arming at start (frontend/startup_machine.cpp), the
** commands (debug/trace_commands.cpp).
** Record s lives in slot s modulo 131,072. The store hook runs on every RAM
** store: while disarmed it is one flag test.
*/
#include "debug/parity_trace.h"

#include <string.h>

#include "core/cycles.h"
#include "core/store_path.h"
#include "debug/hooks.h"

// Keeps two rings of records and a table of the latest store to each watched word. After
// configuration and arming, stores update the table, reads of watched words go to their own ring,
// and each recorded event copies the table beside the words' current values. Events also refresh
// the current TCB that the store and read hooks stamp on their entries. An event that reaches the
// trigger target stops all recording until a reset.
static_assert((PARITY_TRACE_RECORDS & (PARITY_TRACE_RECORDS - 1u)) == 0, "ring size is a power of two");
static_assert(sizeof(ParityRecord) == 200, "one record is 200 bytes");

// Drops the top three bits, so 0x80012340 and 0xA0012340 both compare as 0x00012340.
#define PARITY_ADDRESS_MASK 0x1FFFFFFFu /* watched words compare as physical addresses */
#define KERNEL_CURRENT_PROCESS 0x108u  /* the kernel's pointer to the current-process record */

// Parallel arrays indexed by watch slot: entry i belongs to config.watch[i]. A new watch list
// makes old entries meaningless, so parity_trace_config zeroes them.
typedef struct ParityLastWrite {
    uint32_t pc[PARITY_TRACE_WATCH_MAX];
    uint64_t cycle[PARITY_TRACE_WATCH_MAX];
    uint32_t frame[PARITY_TRACE_WATCH_MAX];
    uint32_t tcb[PARITY_TRACE_WATCH_MAX];
} ParityLastWrite;

static struct {
    struct {
        uint32_t watched_tcb, trigger, epc_offset, state_offset;
        uint32_t watch[PARITY_TRACE_WATCH_MAX];
        int watch_count;
    } config;
    // Set by the trigger event and cleared only by parity_trace_reset; arming again does not lift
    // it.
    int frozen;
    uint64_t seq;
    uint32_t cur_tcb; /* current TCB at the last recorded event */
    ParityLastWrite last;
    ParityRecord ring[PARITY_TRACE_RECORDS];
    uint64_t read_seq;
    ParityRecord reads[PARITY_TRACE_RECORDS];
} s_parity;

int g_parity_trace_armed;

void parity_trace_config(uint32_t watched_tcb, uint32_t trigger, uint32_t epc_offset, uint32_t state_offset,
                         const uint32_t *watch, int watch_count)
{
    if (!watch || watch_count < 0)
        watch_count = 0;
    if (watch_count > PARITY_TRACE_WATCH_MAX)
        watch_count = PARITY_TRACE_WATCH_MAX;
    s_parity.config.watched_tcb = watched_tcb;
    s_parity.config.trigger = trigger;
    s_parity.config.epc_offset = epc_offset;
    s_parity.config.state_offset = state_offset;
    for (int i = 0; i < PARITY_TRACE_WATCH_MAX; i++)
        s_parity.config.watch[i] = i < watch_count ? watch[i] : 0;
    s_parity.config.watch_count = watch_count;
    memset(&s_parity.last, 0, sizeof s_parity.last);
    s_parity.read_seq = 0;
}

void parity_trace_arm(int on)
{
    g_parity_trace_armed = on != 0;
    psx_store_watchers_changed();
}

int parity_trace_is_armed(void)
{
    return g_parity_trace_armed;
}

int parity_trace_is_frozen(void)
{
    return s_parity.frozen;
}

uint64_t parity_trace_total(void)
{
    return s_parity.seq;
}

/* Zeroes the slots a ring has used (the others are zero already). */
static void clear_ring(ParityRecord *ring, uint64_t seq)
{
    // Until a ring wraps, only its first seq slots have been written: 500 records clear 500 slots,
    // 200,000 clear all 131,072.
    const uint64_t used = seq < PARITY_TRACE_RECORDS ? seq : PARITY_TRACE_RECORDS;
    memset(ring, 0, (size_t)used * sizeof(ParityRecord));
}

void parity_trace_reset(void)
{
    // The rings are cleared before the counters, because the counters tell clear_ring how many
    // slots were used. The configuration and the armed flag are kept.
    clear_ring(s_parity.ring, s_parity.seq);
    clear_ring(s_parity.reads, s_parity.read_seq);
    s_parity.seq = 0;
    s_parity.read_seq = 0;
    s_parity.frozen = 0;
    s_parity.cur_tcb = 0;
    memset(&s_parity.last, 0, sizeof s_parity.last);
}

void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                         ParityReadWord read_word, CPUState *cpu)
{
    if (!g_parity_trace_armed || s_parity.frozen || !read_word)
        return;
    // The word at 0x108 points to the process record, whose first word is the current TCB. A null
    // pointer gives TCB 0 instead of a read at address 0.
    const uint32_t process = read_word(cpu, KERNEL_CURRENT_PROCESS);
    const uint32_t cur = process ? read_word(cpu, process) : 0;
    // Stored before the filter below, so stores and reads are stamped with the TCB seen last even
    // when its events are not recorded.
    s_parity.cur_tcb = cur;
    const uint32_t watched = s_parity.config.watched_tcb;
    if (watched && watched != cur)
        return;

    // The mask wraps the index, so event 131,074 overwrites slot 2.
    ParityRecord *r = &s_parity.ring[s_parity.seq & (PARITY_TRACE_RECORDS - 1u)];
    r->seq = s_parity.seq;
    r->frame = (uint32_t)s_frame_count;
    r->kind = kind;
    r->cycle = psx_get_cycle_count();
    r->cur_tcb = cur;
    r->pc = pc;
    r->ra = ra;
    r->sp = sp;
    r->target = target;
    // Past the filter a nonzero watched equals cur, so these are the running TCB's fields; without
    // a filter both are 0.
    r->epc = watched ? read_word(cpu, watched + s_parity.config.epc_offset) : 0;
    r->state = watched ? read_word(cpu, watched + s_parity.config.state_offset) : 0;
    for (int i = 0; i < PARITY_TRACE_WATCH_MAX; i++) {
        const uint32_t address = s_parity.config.watch[i];
        const int live = i < s_parity.config.watch_count && address != 0;
        r->w[i] = live ? read_word(cpu, address) : 0;
        r->wwpc[i] = live ? s_parity.last.pc[i] : 0;
        r->wwcy[i] = live ? s_parity.last.cycle[i] : 0;
        r->wwf[i] = live ? s_parity.last.frame[i] : 0;
        r->wwt[i] = live ? s_parity.last.tcb[i] : 0;
    }
    s_parity.seq++;
    // The trigger event is already stored and counted when the freeze begins, so it is the last
    // record in the ring. A trigger of 0 disables the test.
    if (s_parity.config.trigger && target == s_parity.config.trigger) {
        s_parity.frozen = 1;
        r->kind = PARITY_KIND_TRIGGER;
    }
}

/* The watch slot whose word [W, W + 4) overlaps [lo, lo + width), from
** slot `from` on; -1 when none. */
static int next_overlap(uint32_t lo, uint32_t width_bytes, int from)
{
    for (int i = from; i < s_parity.config.watch_count; i++) {
        const uint32_t w = s_parity.config.watch[i] & PARITY_ADDRESS_MASK;
        // Both ranges exclude their end. For a word at 0x1000, a halfword store at 0x1002 overlaps
        // and a byte store at 0x1004 does not.
        if (s_parity.config.watch[i] != 0 && lo < w + 4u && w < lo + width_bytes)
            return i;
    }
    return -1;
}

void parity_trace_note_write(uint32_t address, uint32_t width_bytes, uint32_t store_pc)
{
    if (!g_parity_trace_armed || s_parity.frozen || s_parity.config.watch_count == 0)
        return;
    const uint32_t lo = address & PARITY_ADDRESS_MASK;
    // A width of 0 counts as one byte; otherwise a store at the very start of a watched word would
    // not overlap it.
    const uint32_t width = width_bytes ? width_bytes : 1u;
    // One store can touch several watched slots, so the search resumes at i + 1 until none is
    // left.
    for (int i = next_overlap(lo, width, 0); i >= 0; i = next_overlap(lo, width, i + 1)) {
        s_parity.last.pc[i] = store_pc;
        s_parity.last.cycle[i] = psx_get_cycle_count();
        s_parity.last.frame[i] = (uint32_t)s_frame_count;
        s_parity.last.tcb[i] = s_parity.cur_tcb;
    }
}

void parity_trace_note_read(uint32_t address, uint32_t value, uint32_t pc)
{
    if (!g_parity_trace_armed || s_parity.frozen || s_parity.config.watch_count == 0)
        return;
    // A read counts as four bytes and is recorded for the first overlapping slot only.
    const int slot = next_overlap(address & PARITY_ADDRESS_MASK, 4u, 0);
    if (slot < 0)
        return;
    ParityRecord *r = &s_parity.reads[s_parity.read_seq & (PARITY_TRACE_RECORDS - 1u)];
    // The slot may hold an older record and only some fields are set below, so the rest must be
    // zeroed.
    memset(r, 0, sizeof *r);
    r->seq = s_parity.read_seq++;
    r->frame = (uint32_t)s_frame_count;
    r->cycle = psx_get_cycle_count();
    r->cur_tcb = s_parity.cur_tcb;
    r->pc = pc;
    r->target = address;
    r->w[slot] = value;
}

// Copies the newest records, oldest of them first. With seq 131,080 and count 3 it takes records
// 131,077 to 131,079 from slots 5, 6 and 7. The result tells how many entries of out were filled,
// which is fewer than count when the ring holds fewer.
static uint32_t copy_newest(const ParityRecord *ring, uint64_t seq, ParityRecord *out, uint32_t count)
{
    if (!out)
        return 0;
    const uint64_t held = seq < PARITY_TRACE_RECORDS ? seq : PARITY_TRACE_RECORDS;
    const uint32_t n = (uint64_t)count < held ? count : (uint32_t)held;
    for (uint32_t i = 0; i < n; i++)
        out[i] = ring[(seq - n + i) & (PARITY_TRACE_RECORDS - 1u)];
    return n;
}

uint32_t parity_trace_get(ParityRecord *out, uint32_t count)
{
    return copy_newest(s_parity.ring, s_parity.seq, out, count);
}

uint64_t parity_trace_reads_total(void)
{
    return s_parity.read_seq;
}

uint32_t parity_trace_reads_get(ParityRecord *out, uint32_t count)
{
    return copy_newest(s_parity.reads, s_parity.read_seq, out, count);
}

const char *parity_kind_str(uint32_t kind)
{
    static const char *const k_names[] = {"dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"};
    return kind < sizeof k_names / sizeof k_names[0] ? k_names[kind] : "?";
}
