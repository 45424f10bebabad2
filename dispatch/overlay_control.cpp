/* overlay_control.cpp: starting the native overlay loader and steering it.
** Owns: overlay_loader_init with its environment switches, native execution
** on/off, the native block list, interrupt-check suppression, rescans and
** the counters read by the host and the debug server. Leaves to others: the
** dispatch decisions (overlay_dispatch.cpp), the cache scan and loading
** (overlay_cache.cpp, overlay_library.cpp, overlay_lazy_load.cpp).
** Every refusal only replaces the loader's last message.
*/
#include "dispatch/overlay_control.h"
#include "dispatch/overlay_services.h"

#include "core/datashard.h"
#include "dispatch/crash_report_hooks.h"
#include "dispatch/interp_overlay_hooks.h"
#include "dispatch/overlay_cache.h"
#include "dispatch/overlay_dispatch_internal.h"
#include "dispatch/overlay_library.h"
#include "dispatch/overlay_stats.h"
#include "state/netplay_report_hooks.h"

#include <stdlib.h>
#include <string.h>

// Turns environment switches and host calls into fields of two shared records, the dispatch
// settings and the interrupt policy, and copies counters from those records and the dispatch
// statistics back out. Start-up points the cache at its folder, scans it, applies the switches and
// marks the loader active last. The setters write the same fields the switches seeded, so a later
// call overrides the environment. Guest addresses are cut to 29 bits before they are stored, which
// lets the cached and uncached views of one location compare equal.
#define PHYS_MASK 0x1FFFFFFFu

// Judges by the first character alone: "1", "yes" and "off" all count as set, while an unset
// variable, an empty one, "0" and "01" do not.
static int flag_set(const char *name)
{
    const char *v = getenv(name);
    return v && v[0] != '\0' && v[0] != '0';
}

// An empty variable is treated like an unset one, so a non-null result has at least one character.
// Unlike flag_set, "0" comes back as a value. The text belongs to the environment and must not be
// freed.
static const char *value_of(const char *name)
{
    const char *v = getenv(name);
    return v && v[0] ? v : nullptr;
}

static uint32_t number_of(const char *text)
{
    // Base 0 lets the prefix choose: "0x10" gives 16, "010" gives 8 and "10" gives 10. Text that
    // does not start with a number gives 0.
    return (uint32_t)strtoul(text, nullptr, 0);
}

/* ---- Native block list ------------------------------------------------- */

int overlay_loader_native_block_add(uint32_t address)
{
    OverlayDispatchSettings *s = overlay_dispatch_settings();
    uint32_t p = address & PHYS_MASK;
    // The duplicate search runs before the capacity test, so an address already listed succeeds
    // even when the list is full. It compares masked addresses: adding 0x80012340 and then
    // 0xA0012340 leaves the single entry 0x00012340 and returns the unchanged count.
    for (int i = 0; i < s->block_count; i++)
        if (s->block[i] == p)
            return s->block_count;
    // A full list answers -1 and stays as it was; otherwise the result is the number of entries
    // after the call.
    if (s->block_count >= (int)OVERLAY_NATIVE_BLOCK_MAX)
        return -1;
    s->block[s->block_count++] = p;
    return s->block_count;
}

uint32_t overlay_loader_native_block_count(void)
{
    return (uint32_t)overlay_dispatch_settings()->block_count;
}

void overlay_loader_native_block_clear(void)
{
    OverlayDispatchSettings *s = overlay_dispatch_settings();
    // Old addresses stay in the array, but block_count bounds the reads here, so they no longer
    // count. The refusal counter restarts too, so hits are not carried over from the previous
    // list.
    s->block_count = 0;
    s->block_refusals = 0;
}

int overlay_loader_native_block_list(uint32_t *out, int capacity)
{
    const OverlayDispatchSettings *s = overlay_dispatch_settings();
    // Returns the full count even when fewer entries fit: with 5 entries and a capacity of 3,
    // three are written and 5 is returned. A null out therefore just asks for the size.
    for (int i = 0; out && i < s->block_count && i < capacity; i++)
        out[i] = s->block[i];
    return s->block_count;
}

uint64_t overlay_loader_native_block_hits(void)
{
    return overlay_dispatch_settings()->block_refusals;
}

/* Addresses separated by spaces, tabs or commas; empty fields and 0 skipped. */
static void seed_native_block(const char *value)
{
    const char *p = value;
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == ',')
            p++;
        if (!*p)
            break;
        char *end = nullptr;
        unsigned long address = strtoul(p, &end, 0);
        // Without this skip, p would stay on the same character and the loop would not end.
        if (end == p) { /* not a number: skip the field */
            while (*p && *p != ' ' && *p != '\t' && *p != ',')
                p++;
            continue;
        }
        if (address != 0)
            overlay_loader_native_block_add((uint32_t)address);
        // Parsing resumes where the number stopped, not at the next separator: "12zz" adds 12,
        // then "zz" is skipped as a field of its own.
        p = end;
    }
    // This is the length of the list, not the number of fields read: duplicates collapse, and
    // addresses beyond the capacity are not added.
    int n = overlay_dispatch_settings()->block_count;
    overlay_loader_note("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", n, n == 1 ? "y" : "ies", value);
}

/* ---- Start-up ---------------------------------------------------------- */

static void read_switches(void)
{
    // A switch that is absent leaves its field untouched, so whatever default the records already
    // hold stays in force.
    OverlayDispatchSettings *s = overlay_dispatch_settings();
    OverlayIrqPolicy *pol = overlay_irq_policy();
    const char *v;
    if ((v = value_of("PSX_NATIVE_BLOCK")))
        seed_native_block(v);
    if (flag_set("PSX_OVERLAY_NATIVE_OFF")) {
        s->native_exec = 0;
        overlay_loader_note("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
    }
    // Full suppression wins: when it is set, the rate limit variable is not even read. The budget
    // and CDROM switches below are independent of this choice.
    int suppress = flag_set("PSX_OVERLAY_IRQ_SUPPRESS");
    if (suppress) {
        overlay_loader_set_irq_suppress(1, 0);
        overlay_loader_note("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
    } else if ((v = value_of("PSX_OVERLAY_IRQ_RATELIMIT"))) {
        uint32_t n = number_of(v);
        // A rate of 0 is what full suppression passes above, so a zero or unreadable number is
        // raised to 1 to keep the two modes apart.
        if (n == 0)
            n = 1;
        overlay_loader_set_irq_suppress(1, n);
        overlay_loader_note("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)", n);
    }
    if ((v = value_of("PSX_OVERLAY_IRQ_BUDGET"))) {
        pol->budget_cycles = number_of(v);
        pol->last_pass_cycle = -1;
        overlay_loader_note("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)",
                            pol->budget_cycles);
    }
    if (flag_set("PSX_OVERLAY_IRQ_NO_CDROM")) {
        pol->cdrom_only_suppress = 1;
        overlay_loader_note("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
    }
    if (flag_set("PSX_OVERLAY_IRQ_DEFER_CDROM")) {
        pol->cdrom_defer = 1;
        overlay_loader_note("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
    }
    if (flag_set("PSX_OVERLAY_IRQ_POST_PUMP")) {
        s->post_pump = 1;
        pol->last_pass_cycle = -1;
        overlay_loader_note("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
    }
    if (flag_set("PSX_OVERLAY_DIFF")) {
        s->diff_mode = 1;
        overlay_loader_note("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
    }
    if ((v = value_of("PSX_OVERLAY_DIFF_ADDR"))) {
        // The masked address is stored while the note prints it as given: 0x80012340 is kept as
        // 0x00012340.
        s->diff_address = number_of(v) & PHYS_MASK;
        overlay_loader_note("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", number_of(v));
    }
}

void overlay_loader_init(const char *cache_dir, const char *game_id, uint32_t codegen_hash)
{
    overlay_dispatch_settings()->keep_hot = flag_set("PSX_RUNTIME_PERF_DIAG");
    // Must come before the scan, because scan_cache_dir() takes no arguments and relies on the
    // folder, game and hash set here.
    overlay_cache_configure(cache_dir, game_id, codegen_hash);
    ds_init(cache_dir, game_id);
    overlay_service_table_fill();
    scan_cache_dir();
    load_bios_resident_shards();
    read_switches();
    // Comes last because overlay_loader_rescan() returns early until the loader is active, so a
    // rescan cannot run on a half-finished set-up.
    overlay_loader_mark_active();
}

/* ---- Control ----------------------------------------------------------- */

void overlay_loader_set_native_exec(int on)
{
    overlay_dispatch_settings()->native_exec = on != 0;
}

int overlay_loader_get_native_exec(void)
{
    return overlay_dispatch_settings()->native_exec;
}

void overlay_loader_set_irq_suppress(int on, uint32_t rate_limit)
{
    OverlayIrqPolicy *pol = overlay_irq_policy();
    pol->suppress = on != 0;
    pol->rate_limit = rate_limit;
    // Each change of mode restarts both counts, so the suppressed total covers only the time since
    // the last call. The skip diagnostics report that same counter and restart with it.
    pol->call_count = 0;
    pol->skip_suppressed = 0;
}

void overlay_loader_get_irq_suppress(int *on, uint32_t *rate_limit, uint64_t *suppressed)
{
    const OverlayIrqPolicy *pol = overlay_irq_policy();
    if (on)
        *on = pol->suppress;
    if (rate_limit)
        *rate_limit = pol->rate_limit;
    if (suppressed)
        *suppressed = pol->skip_suppressed;
}

void overlay_loader_get_ci_skip_diag(uint64_t *unit, uint64_t *suppressed, uint64_t *nothing_pending,
                                     uint64_t *status, uint64_t *not_needed, uint64_t *entered)
{
    const OverlayIrqPolicy *pol = overlay_irq_policy();
    // The two arrays are paired by index, so a new counter must take the same position in both.
    // Null outputs are passed over.
    const uint64_t values[6] = {pol->skip_unit,   pol->skip_suppressed, pol->skip_nothing_pending,
                                pol->skip_status, pol->skip_not_needed, pol->entered};
    uint64_t *outs[6] = {unit, suppressed, nothing_pending, status, not_needed, entered};
    for (int i = 0; i < 6; i++)
        if (outs[i])
            *outs[i] = values[i];
}

int overlay_loader_call_unit_depth(void)
{
    return g_call_unit_depth;
}

void overlay_loader_rescan(void)
{
    // Nothing is rescanned before start-up is complete, while loading is frozen, or while netplay
    // is resimulating.
    if (!overlay_loader_is_active() || overlay_loader_load_frozen() || psx_netplay_is_resimulating())
        return;
    scan_cache_dir();
    load_bios_resident_shards();
    // Both steps follow the scan, so what was concluded about regions before it does not outlive
    // the newly found files. overlay_loader_clear_lazy_miss() does the same without touching the
    // disk.
    overlay_loader_bump_generation();
    overlay_checked_regions_clear();
}

void overlay_loader_clear_lazy_miss(void)
{
    overlay_loader_bump_generation();
    overlay_checked_regions_clear();
}

void overlay_loader_check_cache(uint32_t address, uint32_t length_bytes)
{
    (void)address;
    (void)length_bytes;
}

void overlay_loader_set_diff_mode(int on)
{
    overlay_dispatch_settings()->diff_mode = on != 0;
}

void overlay_loader_cps_probe_set(uint32_t address)
{
    OverlayDispatchSettings *s = overlay_dispatch_settings();
    s->probe_address = address & PHYS_MASK;
    // Results of the previous probe are wiped along with the address, so the getter does not mix
    // two probes. Setting the same address again also starts afresh.
    s->probe_seen = 0;
    s->probe_entry = 0;
    s->probe_candidate = -2;
    s->probe_ranges = -1;
    s->probe_matched = -1;
    s->probe_outcome = -1;
    s->probe_in_range = 0;
}

void overlay_loader_cps_probe_get(uint32_t *address, uint32_t *seen, uint32_t *entry, int *candidate,
                                  int *ranges, int *matched, int *outcome, int *in_range)
{
    const OverlayDispatchSettings *s = overlay_dispatch_settings();
    if (address)
        *address = s->probe_address;
    if (seen)
        *seen = s->probe_seen;
    if (entry)
        *entry = s->probe_entry;
    if (candidate)
        *candidate = s->probe_candidate;
    if (ranges)
        *ranges = s->probe_ranges;
    if (matched)
        *matched = s->probe_matched;
    if (outcome)
        *outcome = s->probe_outcome;
    if (in_range)
        *in_range = s->probe_in_range;
}

uint32_t overlay_loader_get_inprogress(void)
{
    return overlay_loader_native_inprogress();
}

/* ---- Counters ---------------------------------------------------------- */

template <typename T, typename V>
static void put(T *out, V value)
{
    // A caller passes null for each value it does not want. The cast narrows to the caller's type,
    // so a 64-bit counter read into 32 bits keeps only its low half.
    if (out)
        *out = (T)value;
}

void overlay_loader_get_counters(uint32_t *loads, uint32_t *invalidations, uint32_t *unregistered_dispatches,
                                 uint64_t *native_dispatches, uint64_t *interpreted_dispatches,
                                 uint64_t *stale_entries, uint32_t *last_write_pc, uint32_t *last_write_address,
                                 uint32_t *last_write_size, uint32_t *loads_again, uint32_t *revalidations)
{
    const OverlayDispatchStats *st = overlay_dispatch_stats();
    // Filled from the same call as loads_again, so the two outputs carry the same figure.
    put(loads, overlay_loader_libraries_with_candidates());
    put(invalidations, st->invalidations);
    put(unregistered_dispatches, 0);
    put(native_dispatches, st->native);
    put(interpreted_dispatches, st->interpreted);
    put(stale_entries, st->stale_met);
    put(last_write_pc, st->last_write_pc);
    put(last_write_address, st->last_write_address);
    put(last_write_size, st->last_write_size);
    put(loads_again, overlay_loader_libraries_with_candidates());
    put(revalidations, st->revalidations);
}

void overlay_loader_get_reload_debug(int *valid, uint32_t *selfmod, int *registered, int *libraries,
                                     uint32_t *last_crc, uint64_t *recomputes, uint64_t *misses,
                                     uint32_t *last_crc_again)
{
    const OverlayDispatchStats *st = overlay_dispatch_stats();
    // Receives a count, not a yes or no flag; the registered output below takes the candidate
    // count instead.
    put(valid, overlay_loader_registered_count());
    put(selfmod, st->selfmod_blacklists);
    put(registered, overlay_candidate_count());
    put(libraries, overlay_loader_libraries_with_candidates());
    put(last_crc, g_overlay_last_crc);
    put(recomputes, st->crc_recomputes);
    put(misses, st->crc_misses);
    put(last_crc_again, g_overlay_last_crc);
}

void overlay_loader_get_load_timing(uint64_t *total_us, uint64_t *max_us, uint64_t *last_us)
{
    put(total_us, 0);
    put(max_us, 0);
    put(last_us, 0);
}

void overlay_loader_take_hot_native(uint32_t *address, uint64_t *count)
{
    overlay_hot_take(address, count);
}

uint64_t overlay_loader_gen_fastpath(void)
{
    return overlay_dispatch_stats()->gen_fastpath;
}

void overlay_loader_crash_report_fill(PsxOverlayLoaderReport *out)
{
    if (!out)
        return;
    const OverlayDispatchStats *st = overlay_dispatch_stats();
    // Clearing first means a report field not assigned below reads as 0 and not as leftover
    // memory.
    memset(out, 0, sizeof *out);
    out->inprogress = overlay_loader_native_inprogress();
    out->load_freeze = overlay_loader_load_frozen();
    out->active = overlay_loader_is_active();
    // The counts come from the same calls as the reload debug getter, so both can be compared
    // directly.
    out->valid_count = (uint32_t)overlay_loader_registered_count();
    out->registered = (uint32_t)overlay_candidate_count();
    out->regions_checked = (uint32_t)overlay_checked_region_count();
    out->last_crc = g_overlay_last_crc;
    out->last_file_found = overlay_cache_file_found();
    out->loads = (uint64_t)overlay_loader_libraries_with_candidates();
    out->invalidations = st->invalidations;
    out->revalidations = st->revalidations;
    out->stale_blocked = st->stale_met;
    out->disp_native = st->native;
    out->disp_interp = st->interpreted;
}
