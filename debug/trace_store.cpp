/* trace_store.cpp: allocation of the debug server's record stores and the
** trace configuration installed when the server starts.
** Owns: the store pointers, their counters and the range, watchpoint,
** snapshot, PC-probe and filter tables.
** Leaves to others: recording into the stores and the commands that read
** them (the command families of debug/).
** The stores take about 600 MiB of address space together. They are anonymous
** mappings: zero-filled pages the kernel supplies on first touch, so a store
** costs memory only for the records written into it.
*/
#include "debug/trace_store.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include "debug/bus_trace_hooks.h"

// Counts the terminator too, so 511 characters of the address text are parsed. A number that
// straddles the cut is read from the digits that remain.
#define PC_PROBE_TEXT_BYTES 512u
#define PC_PROBE_DEFAULT_SAMPLES 48u

// Static storage starts zeroed, so before the first trace_store_allocate each store pointer is
// null and each count is 0. allocate() relies on that null to tell a missing store from a mapped
// one.
static DebugTraceStore s_store;

// The address is the same for the whole run, across trace_store_release too. The store pointers
// inside it change, so callers test those for null before use.
DebugTraceStore *debug_trace_store(void)
{
    return &s_store;
}

/* A zero-filled store of `count` records, or null. */
template <typename T> static void allocate(T **store, uint32_t count)
{
    // A store mapped by an earlier start is kept with its old records; the counters reset by the
    // caller make it read as empty.
    if (*store)
        return;
    // mmap reports failure as MAP_FAILED, which is not null, so the next line turns it into the
    // null that readers test for.
    void *p = mmap(NULL, sizeof(T) * (size_t)count, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *store = p == MAP_FAILED ? nullptr : static_cast<T *>(p);
}

// A failed mapping does not stop the rest: each store stands alone, and its counters are reset
// either way. Ranges, probes and the filter are not touched here. A store added here also needs
// its release() line with the same record count.
void trace_store_allocate(void)
{
    DebugTraceStore *s = &s_store;
    allocate(&s->frame_history, TRACE_FRAME_HISTORY_RECORDS);
    s->history_count = 0;
    allocate(&s->wtrace, TRACE_WTRACE_RECORDS);
    s->wtrace_total = 0;
    // The head returns to 0 together with the total, since trace_store_zero_written counts on
    // records filling a ring from slot 0.
    s->wtrace_head = 0;
    allocate(&s->wtrace_boot, TRACE_WTRACE_BOOT_RECORDS);
    s->wtrace_boot_total = 0;
    // The boot store fills once and does not wrap, so it keeps a stored count beside its total.
    s->wtrace_boot_stored = 0;
    allocate(&s->wtrace_all, TRACE_WTRACE_ALL_RECORDS);
    s->wtrace_all_total = 0;
    s->wtrace_all_head = 0;
    allocate(&s->wtrace_trans, TRACE_WTRACE_TRANS_RECORDS);
    s->wtrace_trans_total = 0;
    allocate(&s->fn_entry, TRACE_FN_ENTRY_RECORDS);
    allocate(&s->fn_exit, TRACE_FN_EXIT_RECORDS);
    s->fn_entry_total = s->fn_exit_total = 0;
    s->fn_stack_top = 0;
    s->fn_unmatched_returns = s->fn_stack_overflows = s->fn_tail_calls = 0;
    s->fn_direct_seen = s->fn_direct_no_cpu = s->fn_direct_filtered = 0;
    allocate(&s->call_focus, TRACE_CALL_FOCUS_RECORDS);
    s->call_focus_total = 0;
    allocate(&s->evcb, TRACE_EVCB_SNAPSHOTS);
    s->evcb_total = s->evcb_entry_count = s->evcb_exit_count = s->evcb_unwound_count = 0;
    s->evcb_pending_active = 0;
    allocate(&s->mmio_write, TRACE_MMIO_WRITE_RECORDS);
    s->mmio_write_total = 0;
    s->mmio_write_head = 0;
    allocate(&s->mmio_read, TRACE_MMIO_READ_RECORDS);
    s->mmio_read_total = 0;
    s->mmio_read_head = 0;
    allocate(&s->gp1, TRACE_GP1_RECORDS);
    s->gp1_total = 0;
    s->gp1_head = 0;
    bus_trace_recording_sync(); /* the bus's write and register hooks start recording */
}

// The mapping's length is not kept anywhere, so count must be the one given to allocate(). The
// pointer comes by value; the caller's field still holds the old address afterwards.
template <typename T> static void release(T *store, uint32_t count)
{
    if (store)
        munmap(store, sizeof(T) * (size_t)count);
}

// Configuration goes along with the records: ranges, watchpoints, probes and the filter are zeroed
// too, so a later start needs trace_store_install_defaults again as well as trace_store_allocate.
void trace_store_release(void)
{
    DebugTraceStore *s = &s_store;
    release(s->frame_history, TRACE_FRAME_HISTORY_RECORDS);
    release(s->wtrace, TRACE_WTRACE_RECORDS);
    release(s->wtrace_boot, TRACE_WTRACE_BOOT_RECORDS);
    release(s->wtrace_all, TRACE_WTRACE_ALL_RECORDS);
    release(s->wtrace_trans, TRACE_WTRACE_TRANS_RECORDS);
    release(s->fn_entry, TRACE_FN_ENTRY_RECORDS);
    release(s->fn_exit, TRACE_FN_EXIT_RECORDS);
    release(s->call_focus, TRACE_CALL_FOCUS_RECORDS);
    release(s->evcb, TRACE_EVCB_SNAPSHOTS);
    release(s->mmio_write, TRACE_MMIO_WRITE_RECORDS);
    release(s->mmio_read, TRACE_MMIO_READ_RECORDS);
    release(s->gp1, TRACE_GP1_RECORDS);
    // Until here the fields still hold unmapped addresses. They must be null before the sync
    // below, and no hook may run in between, which the emulation-thread-only rule ensures.
    memset(s, 0, sizeof *s);
    bus_trace_recording_sync();
}

/* Guest RAM words the game's own state lives in, as physical offsets; data
** of the game's configuration. */
static const TraceRange k_default_wtrace_ranges[] = {
    {0x79EB0, 0x79EC0},   {0x79DF0, 0x79E04},   {0xE044, 0xE054},   {0x66940, 0x66954}, {0x1B6810, 0x1B6830},
    {0x7514, 0x7518},     {0x7528, 0x7530},     {0x755A, 0x755C},   {0x7520, 0x7524},   {0x74A4, 0x74A8},
    {0x75C0, 0x75C8},     {0x74B8, 0x74C0},     {0x72F0, 0x72F4},   {0xB9D0, 0xB9F0},   {0x66BC0, 0x66BD0},
    {0x97420, 0x97430},   {0xB4E2C, 0xB4E40},   {0xB4E50, 0xB4E68}, {0xB4ECC, 0xB4ED4}, {0xE3880, 0xE3888},
    {0x13AF50, 0x13AF60}, {0x7260, 0x7270},
};
// Also keeps the memcpy in trace_store_install_defaults within the 64 slots of wtrace_ranges.
static_assert(sizeof k_default_wtrace_ranges / sizeof k_default_wtrace_ranges[0] == 22, "22 built-in ranges");

/* Interrupt status and mask; the four CD-ROM ports. */
static const TraceRange k_default_rtrace_ranges[] = {
    {0x1F801070, 0x1F801078},
    {0x1F801800, 0x1F801804},
};

// Overwrites the tables from slot 0 and sets the counts, so ranges added by command are dropped.
// Of the 64 write-trace slots 42 stay free for handle_wtrace_add, and of the 8 read-trace slots 6
// for handle_rtrace_arm.
void trace_store_install_defaults(void)
{
    DebugTraceStore *s = &s_store;
    const int n = (int)(sizeof k_default_wtrace_ranges / sizeof k_default_wtrace_ranges[0]);
    memcpy(s->wtrace_ranges, k_default_wtrace_ranges, sizeof k_default_wtrace_ranges);
    s->wtrace_range_count = n;
    // The boot and transition traces have only a count in the store, with no range table beside
    // it.
    s->wtrace_boot_range_count = 1;
    s->wtrace_trans_range_count = 1;
    memcpy(s->rtrace_ranges, k_default_rtrace_ranges, sizeof k_default_rtrace_ranges);
    // Written by hand: it must match the number of rows in k_default_rtrace_ranges.
    s->rtrace_range_count = 2;
    memset(s->watch, 0, sizeof s->watch);
    memset(s->snapshot_addrs, 0, sizeof s->snapshot_addrs);
    memset(s->snapshot_active, 0, sizeof s->snapshot_active);
}

/* ---- PC probe list ------------------------------------------------------ */

/* Preset lists of guest code addresses, chosen by PSX_ND_INTRO_PROBE; data
** of the game's configuration. */
static const uint32_t k_probe_2[] = {0x80044580, 0x800440A0, 0x80044120, 0x80044154,
                                     0x800441A8, 0x800441C0, 0x80044268, 0x80044DA4};
static const uint32_t k_probe_3[] = {0x8006A52C, 0x8006A564, 0x8006A57C, 0x8006A590,
                                     0x8006A5B4, 0x8006A610, 0x8006A69C, 0x8006A6B8};
static const uint32_t k_probe_4[] = {0x8006A608, 0x80023094, 0x80053E10, 0x800440A0, 0x80044580,
                                     0x800441A8, 0x80052F98, 0x800444EC, 0x80044DA4};
static const uint32_t k_probe_5[] = {0x8006AAF0, 0x8006AB58, 0x8006ACE0, 0x8006A52C,
                                     0x8006A608, 0x8006AE90, 0x8006AD20, 0x80044580};
static const uint32_t k_probe_other[] = {0x80044580, 0x80044C80, 0x80044CB0, 0x80044CDC, 0x80044D10,
                                         0x80044D18, 0x80044DA4, 0x80044E58, 0x80044EC8};

/* Adds one PC to a list being built (physical; 0, duplicates and a 17th
** are skipped). */
static void probe_add(uint32_t *pcs, int *count, uint32_t pc)
{
    // Masking comes before the tests, so 0x80044580 and 0xA0044580 both become 0x00044580 and
    // count as duplicates, while 0x80000000 becomes 0 and is skipped.
    pc &= 0x1FFFFFFFu;
    if (pc == 0 || *count >= TRACE_PC_PROBE_SLOTS)
        return;
    for (int i = 0; i < *count; i++)
        if (pcs[i] == pc)
            return;
    pcs[(*count)++] = pc;
}

// N is deduced from the array, so preset lists of different lengths need no count passed along.
template <size_t N> static void probe_add_all(uint32_t *pcs, int *count, const uint32_t (&list)[N])
{
    for (size_t i = 0; i < N; i++)
        probe_add(pcs, count, list[i]);
}

static int is_probe_separator(char c)
{
    return c == ',' || c == ' ' || c == '\t' || c == '\n';
}

// The preset goes in first and so has first claim on the 16 slots: preset 4 takes 9 and leaves 7
// for the text. Only pcs is written, and its entries past the returned count are left unset.
int trace_store_pc_probe_build(int preset, const char *text, uint32_t pcs[TRACE_PC_PROBE_SLOTS])
{
    int count = 0;
    switch (preset) {
    case 0: break;
    case 2: probe_add_all(pcs, &count, k_probe_2); break;
    case 3: probe_add_all(pcs, &count, k_probe_3); break;
    case 4: probe_add_all(pcs, &count, k_probe_4); break;
    case 5: probe_add_all(pcs, &count, k_probe_5); break;
    default: probe_add_all(pcs, &count, k_probe_other); break;
    }
    if (!text)
        return count;
    char cut[PC_PROBE_TEXT_BYTES];
    strncpy(cut, text, sizeof cut - 1);
    // strncpy adds no terminator when the text fills the buffer.
    cut[sizeof cut - 1] = '\0';
    for (const char *p = cut; *p;) {
        while (is_probe_separator(*p))
            p++;
        // Separators at the end of the text lead here.
        if (!*p)
            break;
        char *end = NULL;
        // Base 0 reads "0x10" as 16, "010" as 8 and "10" as ten.
        unsigned long v = strtoul(p, &end, 0);
        // A semicolon is no separator here: "0x100;0x200,0x300" gives 0x100 and 0x300, because
        // ";0x200" is skipped as one token.
        if (end == p) { /* not a number: skip the token */
            while (*p && !is_probe_separator(*p))
                p++;
            continue;
        }
        probe_add(pcs, &count, (uint32_t)v);
        p = end;
    }
    return count;
}

// The addresses are stored as given, so they must already be physical, as
// trace_store_pc_probe_build leaves them; sample_max is not clamped either.
void trace_store_pc_probe_set(const uint32_t *pcs, int count, uint32_t sample_max)
{
    DebugTraceStore *s = &s_store;
    // Hit counts and last values belong to the old addresses and must not carry over to new ones
    // in the same slots.
    memset(s->pc_probe, 0, sizeof s->pc_probe);
    memset(s->pc_probe_samples, 0, sizeof s->pc_probe_samples);
    s->pc_probe_sample_count = 0;
    s->pc_probe_sample_max = sample_max;
    // A count of -1 becomes 0 and 20 becomes 16, which bounds the copy below.
    s->pc_probe_count = count < 0 ? 0 : count > TRACE_PC_PROBE_SLOTS ? TRACE_PC_PROBE_SLOTS : count;
    for (int i = 0; i < s->pc_probe_count; i++)
        s->pc_probe[i].pc = pcs[i];
    s->pc_probe_armed = s->pc_probe_count > 0;
}

void trace_store_pc_probe_from_env(const char *nd_intro, const char *pc_list)
{
    // Only the first character decides, so "0x2" and "02" count as off just as "0" does.
    int use_preset = nd_intro && nd_intro[0] && nd_intro[0] != '0';
    int use_list = pc_list && pc_list[0];
    // With neither variable set, the current probe list stays as it is.
    if (!use_preset && !use_list)
        return;
    /* Any value but 2 to 5, text that is no number included, picks the default list. */
    const long preset = use_preset ? strtol(nd_intro, NULL, 0) : 0;
    uint32_t pcs[TRACE_PC_PROBE_SLOTS];
    // To the builder 0 means no preset, so a requested preset that parses to 0, such as "yes", is
    // passed as 1 and reaches its default case.
    const int n = trace_store_pc_probe_build(use_preset ? (preset == 0 ? 1 : (int)preset) : 0,
                                             use_list ? pc_list : NULL, pcs);
    // Runs even when n is 0: a list text of "," clears and disarms the probes without a message.
    trace_store_pc_probe_set(pcs, n, PC_PROBE_DEFAULT_SAMPLES);
    if (n > 0)
        printf("korvane: pc_probe armed (%d pcs)\n", n);
}

// Call it before the total is reset, since a total of 0 clears nothing. With capacity 262144, a
// total of 10 clears 10 records and a total of 300000 clears all 262144.
void trace_store_zero_written(void *ring, size_t record_bytes, uint64_t total, uint64_t capacity)
{
    if (ring)
        memset(ring, 0, record_bytes * (size_t)(total < capacity ? total : capacity));
}

/* ---- Function-trace filter ---------------------------------------------- */

static const char *skip_blanks(const char *p)
{
    while (*p == ' ' || *p == '\t')
        p++;
    return p;
}

void trace_store_fn_filter_from_env(const char *text)
{
    DebugTraceStore *s = &s_store;
    // The off state is set first, so each early return below leaves the filter off with the full
    // range.
    s->fn_filter_active = 0;
    s->fn_filter_lo = 0;
    s->fn_filter_hi = 0xFFFFFFFFu;
    if (!text)
        return;
    char *end = NULL;
    unsigned long lo = strtoul(text, &end, 0);
    if (end == text)
        return;
    const char *p = skip_blanks(end);
    // A blank alone does not separate the bounds: "0x100 0x200" leaves the filter off, while
    // "0x100 - 0x200" is accepted.
    if (*p != ':' && *p != ';' && *p != ',' && *p != '-')
        return;
    // Stepping over the separator keeps a '-' from being read as the sign of the second number.
    p = skip_blanks(p + 1);
    const char *second = p;
    unsigned long hi = strtoul(second, &end, 0);
    if (end == second)
        return;
    // Compared as the 32-bit values that get stored; equal or reversed bounds leave the filter
    // off. Unlike probe addresses, these are not masked to physical form.
    if ((uint32_t)lo < (uint32_t)hi) {
        s->fn_filter_lo = (uint32_t)lo;
        s->fn_filter_hi = (uint32_t)hi;
        s->fn_filter_active = 1;
    }
}
