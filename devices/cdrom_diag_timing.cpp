/* cdrom_diag_timing.cpp: when sectors really arrived, in guest cycles and in
** host frames.
** Owns: the per-sector timing records with their statistics text, the probe
** sums of command delays, the read bursts and the warm-route statistics text.
** Leaves to others: the sector clock itself (cdrom_stream.cpp), which calls
** the cdrom_diag_timing_* hooks at each step of a sector's life.
**
** A timing record's life:
**   sector falls due   -> open (scheduled = the deadline, actual = now)
**   delivered at once  -> DATA|FLAGGED (+flag cycle)      INT1 or INT4
**   read under DMA     -> DATA|DMA_REFILL
**   pended             -> DATA|PENDED; later FLAGGED, or LOST when replaced
**   first raise of INT1 -> EXPOSED (+exposure cycle) on the flagged record
** A record is touched only while it is still in the ring.
*/
#include "devices/cdrom.h"
#include "devices/cdrom_diag.h"
#include "devices/cdrom_internal.h"

#include "debug/hooks.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

// Measures how far each sector's arrival strays from its deadline, and groups arrivals into bursts
// by host frame. The sector hooks stamp records in a ring addressed by a growing sequence number;
// three remembered sequence numbers (opened, pended, flagged) tell a later hook which record to
// complete, so a sector must be opened before its delivery is reported. Record statistics are
// rebuilt by walking the ring on request, while probe sums and stream starts add up as they
// happen. A reset only moves the point where counting begins; shutdown wipes both rings.
#define BURST_GAP_FRAMES 30u

// Slots are found by masking with the size minus one, which equals the remainder only for a power
// of two.
static_assert((CDROM_TIMING_ENTRIES & (CDROM_TIMING_ENTRIES - 1)) == 0, "timing ring is a power of two");
static_assert((CDROM_BURST_ENTRIES & (CDROM_BURST_ENTRIES - 1)) == 0, "burst ring is a power of two");

typedef struct ProbeSum {
    uint64_t count, cycles;
} ProbeSum;

static CdromTimingRecord s_cd_timing[CDROM_TIMING_ENTRIES];
static uint64_t s_cd_timing_total;
// The remembered sequence numbers use -1 for "no record", because 0 is the first real one.
static int64_t s_cd_timing_pending_seq = -1;
static int64_t s_cd_timing_irq_seq = -1;
static int64_t s_cd_timing_open_seq = -1;
// 0 stands for "no deadline given"; a record opened then takes its own arrival as the schedule.
static uint64_t s_cd_timing_next_due;
static uint64_t s_cd_timing_reset_seq;
static uint64_t s_cd_timing_reset_cycle;
static uint64_t s_cd_timing_stream_starts;
static ProbeSum s_probes[CDROM_PROBE_COUNT];

static CdromBurst s_bursts[CDROM_BURST_ENTRIES];
// Counts each burst started since shutdown, including those the ring has overwritten; the newest
// sits at count minus one, masked.
static uint32_t s_burst_count;

/* ---- timing records ------------------------------------------------------------- */

static CdromTimingRecord *live_record(int64_t seq)
{
    if (seq < 0 || (uint64_t)seq >= s_cd_timing_total || s_cd_timing_total - (uint64_t)seq > CDROM_TIMING_ENTRIES)
        return NULL;
    CdromTimingRecord *r = &s_cd_timing[(uint64_t)seq & (CDROM_TIMING_ENTRIES - 1)];
    return r->seq == (uint64_t)seq ? r : NULL;
}

void cdrom_timing_set_next_due(uint64_t due_cycle)
{
    s_cd_timing_next_due = due_cycle;
}

uint64_t cdrom_timing_get_next_due(void)
{
    return s_cd_timing_next_due;
}

void cdrom_diag_timing_stream_start(void)
{
    s_cd_timing_stream_starts += 1;
}

// Claims the next slot, discarding the record that was CDROM_TIMING_ENTRIES older. Without a DATA
// flag the record stays out of the statistics until a delivery is reported.
void cdrom_diag_timing_open(int32_t lba)
{
    CdromTimingRecord *r = &s_cd_timing[s_cd_timing_total & (CDROM_TIMING_ENTRIES - 1)];
    uint64_t now = cdrom_now();
    memset(r, 0, sizeof *r);
    r->seq = s_cd_timing_total;
    r->scheduled_cycle = s_cd_timing_next_due ? s_cd_timing_next_due : now;
    r->actual_cycle = now;
    r->frame = (uint32_t)s_frame_count;
    r->lba = lba;
    s_cd_timing_open_seq = (int64_t)s_cd_timing_total;
    s_cd_timing_total += 1;
}

// Completes the most recently opened record. FLAGGED and PENDED also remember its number, so that
// the raise of INT1, or the fate of the pended interrupt, finds it later.
void cdrom_diag_timing_delivered(int how)
{
    CdromTimingRecord *r = live_record(s_cd_timing_open_seq);
    if (!r)
        return;
    switch (how) {
    case CDROM_TIMING_HOW_FLAGGED:
        r->flags |= CDROM_TIMING_DATA | CDROM_TIMING_FLAGGED;
        r->flag_cycle = cdrom_now();
        s_cd_timing_irq_seq = s_cd_timing_open_seq;
        break;
    case CDROM_TIMING_HOW_DMA:
        r->flags |= CDROM_TIMING_DATA | CDROM_TIMING_DMA_REFILL;
        break;
    case CDROM_TIMING_HOW_PENDED:
        r->flags |= CDROM_TIMING_DATA | CDROM_TIMING_PENDED;
        s_cd_timing_pending_seq = s_cd_timing_open_seq;
        break;
    default: break;
    }
}

// Must run before the replacing sector is reported as PENDED, since that report overwrites the
// remembered number and the wrong record would be marked lost.
void cdrom_diag_timing_pended_lost(void)
{
    CdromTimingRecord *r = live_record(s_cd_timing_pending_seq);
    if (r)
        r->flags |= CDROM_TIMING_LOST;
    s_cd_timing_pending_seq = -1;
}

void cdrom_diag_timing_pended_flagged(void)
{
    CdromTimingRecord *r = live_record(s_cd_timing_pending_seq);
    if (r) {
        // actual_cycle keeps the arrival time, so the arm delay of this record includes the whole
        // wait behind the earlier interrupt.
        r->flags |= CDROM_TIMING_FLAGGED;
        r->flag_cycle = cdrom_now();
        s_cd_timing_irq_seq = s_cd_timing_pending_seq;
    }
    s_cd_timing_pending_seq = -1;
}

void cdrom_diag_timing_int1_raised(void)
{
    CdromTimingRecord *r = live_record(s_cd_timing_irq_seq);
    // Only the first raise counts: a repeated raise of the same interrupt would otherwise move
    // exposure_cycle and inflate the delay.
    if (!r || (r->flags & CDROM_TIMING_EXPOSED))
        return;
    r->flags |= CDROM_TIMING_EXPOSED;
    r->exposure_cycle = cdrom_now();
}

void cdrom_diag_probe(int probe, int64_t delay_cycles)
{
    if (probe < 0 || probe >= CDROM_PROBE_COUNT)
        return;
    s_probes[probe].count += 1;
    // A negative delay still counts as a probe but adds nothing; cast straight to unsigned it
    // would add a huge number.
    s_probes[probe].cycles += delay_cycles > 0 ? (uint64_t)delay_cycles : 0;
}

// Leaves the records and the remembered sequence numbers in place, so a sector in flight can still
// be completed; it just falls before the new starting number and out of the statistics.
void cdrom_timing_reset(void)
{
    s_cd_timing_reset_seq = s_cd_timing_total;
    s_cd_timing_reset_cycle = cdrom_now();
    s_cd_timing_stream_starts = 0;
    memset(s_probes, 0, sizeof s_probes);
}

uint64_t cdrom_timing_total(void)
{
    return s_cd_timing_total;
}

int cdrom_timing_record(uint64_t seq, CdromTimingRecord *out)
{
    // The range check comes before the cast, which could not hold larger numbers in a signed
    // value. On any failure *out is left untouched.
    if (!out || seq == UINT64_MAX || seq > INT64_MAX)
        return 0;
    const CdromTimingRecord *r = live_record((int64_t)seq);
    if (!r)
        return 0;
    *out = *r;
    return 1;
}

typedef struct TimingStats {
    uint64_t counted, exact, early, late, late_sum, late_max;
    uint64_t bins[5];
    uint64_t armed, arm_sum, arm_max;
    uint64_t exposed, exposure_sum, exposure_max, exposure_over;
    uint64_t pended, lost, refills;
    uint64_t first_scheduled, last_actual;
} TimingStats;

// Adds one record to the running figures. The first counted record seeds first_scheduled and
// last_actual, which is why both tests look at counted before it is incremented.
static void add_record(TimingStats *t, const CdromTimingRecord *r)
{
    if (!(r->flags & CDROM_TIMING_DATA))
        return;
    if (!t->counted || r->scheduled_cycle < t->first_scheduled)
        t->first_scheduled = r->scheduled_cycle;
    if (!t->counted || r->actual_cycle > t->last_actual)
        t->last_actual = r->actual_cycle;
    t->counted += 1;
    // Tested first because the unsigned subtraction below would wrap for an early sector. Early
    // sectors enter neither the bins nor the late sum.
    if (r->actual_cycle < r->scheduled_cycle) {
        t->early += 1;
    } else {
        uint64_t late = r->actual_cycle - r->scheduled_cycle;
        t->late_sum += late;
        if (late > t->late_max)
            t->late_max = late;
        if (late == 0)
            t->exact += 1;
        else
            t->late += 1;
        // Bins hold 0, 1 to 64, 65 to 1,024, 1,025 to 5,000 and above 5,000 cycles. Due at 1,000
        // and arriving at 1,100 is 100 late, so bin 2.
        int bin = late == 0 ? 0 : late <= 64 ? 1 : late <= 1024 ? 2 : late <= 5000 ? 3 : 4;
        t->bins[bin] += 1;
    }
    if (r->flags & CDROM_TIMING_FLAGGED) {
        uint64_t d = r->flag_cycle >= r->actual_cycle ? r->flag_cycle - r->actual_cycle : 0;
        t->armed += 1;
        t->arm_sum += d;
        if (d > t->arm_max)
            t->arm_max = d;
    }
    if (r->flags & CDROM_TIMING_EXPOSED) {
        uint64_t d = r->exposure_cycle >= r->actual_cycle ? r->exposure_cycle - r->actual_cycle : 0;
        t->exposed += 1;
        t->exposure_sum += d;
        if (d > t->exposure_max)
            t->exposure_max = d;
        // Counts exposures that took longer than one single-speed sector; exactly 451,584 cycles
        // is not over.
        if (d > CDROM_SECTOR_CYCLES_1X)
            t->exposure_over += 1;
    }
    if (r->flags & CDROM_TIMING_PENDED)
        t->pended += 1;
    if (r->flags & CDROM_TIMING_LOST)
        t->lost += 1;
    if (r->flags & CDROM_TIMING_DMA_REFILL)
        t->refills += 1;
}

static unsigned long long avg(uint64_t sum, uint64_t n)
{
    return n ? (unsigned long long)(sum / n) : 0ull;
}

// Writes the members without surrounding braces, which the caller has to supply. Returns what
// snprintf returns, the full length wanted, so a result of capacity or more means the text was
// cut. A null buffer gives 0, a capacity of zero or less gives 1.
int cdrom_timing_stats_json(char *buf, int32_t capacity)
{
    if (!buf)
        return 0;
    if (capacity <= 0)
        return 1;
    TimingStats t;
    memset(&t, 0, sizeof t);
    // Starts at the oldest record still held or at the reset point, whichever is later. With a
    // reset at 100 and a total of 107 + CDROM_TIMING_ENTRIES, the walk starts at 107 and dropped
    // comes out as 7.
    uint64_t first = s_cd_timing_total > CDROM_TIMING_ENTRIES ? s_cd_timing_total - CDROM_TIMING_ENTRIES : 0;
    if (s_cd_timing_reset_seq > first)
        first = s_cd_timing_reset_seq;
    for (uint64_t seq = first; seq < s_cd_timing_total; seq++) {
        const CdromTimingRecord *r = live_record((int64_t)seq);
        if (r)
            add_record(&t, r);
    }
    uint64_t records = s_cd_timing_total - s_cd_timing_reset_seq;
    uint64_t dropped = records > CDROM_TIMING_ENTRIES ? records - CDROM_TIMING_ENTRIES : 0;
    // Runs from the earliest deadline to the latest arrival; 0 when nothing was counted or nothing
    // arrived after that deadline.
    uint64_t span = t.counted && t.last_actual > t.first_scheduled ? t.last_actual - t.first_scheduled : 0;
    uint64_t now = cdrom_now();
    uint64_t window = now > s_cd_timing_reset_cycle ? now - s_cd_timing_reset_cycle : 0;
    const ProbeSum *p = s_probes;
    uint64_t upper = 0;
    for (int i = 0; i < CDROM_PROBE_COUNT; i++)
        upper += p[i].cycles;
    // uint64_t is not unsigned long long on every platform, so each value is cast to match %llu.
    typedef unsigned long long ull;
    return snprintf(
        buf, (size_t)capacity,
        "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,\"schedule_exact\":%llu,"
        "\"schedule_early\":%llu,\"schedule_late\":%llu,\"late_cycles_avg\":%llu,\"late_cycles_max\":%llu,"
        "\"late_bins\":[%llu,%llu,%llu,%llu,%llu],\"irq_armed\":%llu,\"arm_delay_avg\":%llu,"
        "\"arm_delay_max\":%llu,\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,"
        "\"exposure_over_1x_sector\":%llu,\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,"
        "\"data_span_cycles\":%llu,\"window_cycles\":%llu,\"read_start_count\":%llu,\"read_start_cycles\":%llu,"
        "\"pause_count\":%llu,\"pause_cycles\":%llu,\"seek_count\":%llu,\"seek_cycles\":%llu,"
        "\"motor_count\":%llu,\"motor_cycles\":%llu,\"stop_count\":%llu,\"stop_cycles\":%llu,"
        "\"latency_upper_cycles\":%llu",
        (ull)s_cd_timing_stream_starts, (ull)records, (ull)dropped, (ull)t.counted, (ull)t.exact, (ull)t.early,
        (ull)t.late, avg(t.late_sum, t.late), (ull)t.late_max, (ull)t.bins[0], (ull)t.bins[1], (ull)t.bins[2],
        (ull)t.bins[3], (ull)t.bins[4], (ull)t.armed, avg(t.arm_sum, t.armed), (ull)t.arm_max, (ull)t.exposed,
        avg(t.exposure_sum, t.exposed), (ull)t.exposure_max, (ull)t.exposure_over, (ull)t.pended, (ull)t.lost,
        (ull)t.refills, (ull)span, (ull)window, (ull)p[CDROM_PROBE_READ_START].count,
        (ull)p[CDROM_PROBE_READ_START].cycles, (ull)p[CDROM_PROBE_PAUSE].count, (ull)p[CDROM_PROBE_PAUSE].cycles,
        (ull)p[CDROM_PROBE_SEEK].count, (ull)p[CDROM_PROBE_SEEK].cycles, (ull)p[CDROM_PROBE_MOTOR].count,
        (ull)p[CDROM_PROBE_MOTOR].cycles, (ull)p[CDROM_PROBE_STOP].count, (ull)p[CDROM_PROBE_STOP].cycles,
        (ull)upper);
}

/* ---- warm routes -------------------------------------------------------------------- */

void cdrom_warm_route_stats_json(char *buf, int32_t capacity)
{
    if (!buf || capacity <= 0)
        return;
    int valid = g_cdrom.warm_route_active && cdrom_warm_route_index_valid();
    // With no valid active route the first configured one is described instead, while active_route
    // still says -1. With no routes at all the fields show -1 or 0.
    const CdromWarmRoute *r = valid ? &g_cdrom.warm_routes[g_cdrom.warm_route_active_index]
                              : g_cdrom.warm_routes_count > 0 ? &g_cdrom.warm_routes[0]
                                                              : NULL;
    typedef unsigned long long ull;
    snprintf(buf, (size_t)capacity,
             "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,\"active_route\":%d,"
             "\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,\"rate\":%d,\"matches\":%llu,"
             "\"mismatches\":%llu,\"sectors\":%llu,\"consumer_waits\":%llu,\"consumer_wait_cycles\":%llu",
             (int)g_cdrom.warm_route_configured, (int)g_cdrom.warm_route_enabled, (int)g_cdrom.warm_route_armed,
             (int)g_cdrom.warm_route_active, (int)g_cdrom.warm_routes_count,
             valid ? (int)g_cdrom.warm_route_active_index : -1, r ? (int)r->arm_lba : -1, r ? (int)r->lba_count : 0,
             (int)g_cdrom.warm_route_next, r ? (int)r->sectors_per_frame : 0, (ull)g_cdrom.warm_route_matches,
             (ull)g_cdrom.warm_route_mismatches, (ull)g_cdrom.warm_route_sectors,
             (ull)g_cdrom.warm_route_consumer_waits, (ull)g_cdrom.warm_route_consumer_wait_cycles);
}

/* ---- read bursts --------------------------------------------------------------------- */

static uint64_t monotonic_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before multiplying so the seconds cannot overflow: 2 s and 345,678,901 ns give
    // 2,345.
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

// Extends the newest burst or starts another after a pause in host frames. The rate and divisor
// are rewritten by each sector, so a burst shows the settings of its latest one.
void cdrom_diag_burst_sector(void)
{
    uint32_t frame = (uint32_t)s_frame_count;
    uint64_t ms = monotonic_ms();
    CdromBurst *b = s_burst_count ? &s_bursts[(s_burst_count - 1) & (CDROM_BURST_ENTRIES - 1)] : NULL;
    // After a sector in frame 100, one in frame 130 joins the burst and one in frame 131 starts a
    // new one. The 64-bit sum keeps the gap from wrapping near the top of the frame counter.
    if (!b || (uint64_t)b->last_frame + BURST_GAP_FRAMES < frame) {
        b = &s_bursts[s_burst_count & (CDROM_BURST_ENTRIES - 1)];
        memset(b, 0, sizeof *b);
        b->first_frame = frame;
        b->start_ms = ms;
        s_burst_count += 1;
    }
    int route = g_cdrom.warm_route_active && cdrom_warm_route_index_valid();
    b->sectors += 1;
    b->last_frame = frame;
    b->last_ms = ms;
    b->sectors_per_frame = route ? (uint32_t)g_cdrom.warm_routes[g_cdrom.warm_route_active_index].sectors_per_frame
                                 : (uint32_t)g_cdrom_setup.instant_max_per_frame;
    b->divisor = route ? 0u : (uint32_t)g_cdrom.disc_speed_divisor;
}

// Copies newest first: after three bursts, slots 2, 1 and 0. Returns the number copied, limited by
// the capacity and by what the ring holds.
int32_t cdrom_get_bursts(CdromBurst *out, int32_t capacity)
{
    if (!out || capacity <= 0)
        return 0;
    uint32_t n = s_burst_count < CDROM_BURST_ENTRIES ? s_burst_count : CDROM_BURST_ENTRIES;
    if ((uint32_t)capacity < n)
        n = (uint32_t)capacity;
    for (uint32_t i = 0; i < n; i++)
        out[i] = s_bursts[(s_burst_count - 1 - i) & (CDROM_BURST_ENTRIES - 1)];
    return (int32_t)n;
}

uint32_t cdrom_get_burst_total(void)
{
    return s_burst_count;
}

// Writes *out_frame only when it returns 1, so the caller must test the result before using the
// frame.
int cdrom_diag_newest_burst_last_frame(uint32_t *out_frame)
{
    if (!s_burst_count)
        return 0;
    *out_frame = s_bursts[(s_burst_count - 1) & (CDROM_BURST_ENTRIES - 1)].last_frame;
    return 1;
}

void cdrom_diag_timing_shutdown(void)
{
    memset(s_cd_timing, 0, sizeof s_cd_timing);
    s_cd_timing_total = 0;
    // Zero would not do here: the next record opened gets number 0, and a leftover 0 would let a
    // stray event mark it.
    s_cd_timing_pending_seq = s_cd_timing_irq_seq = s_cd_timing_open_seq = -1;
    s_cd_timing_next_due = 0;
    s_cd_timing_reset_seq = s_cd_timing_reset_cycle = s_cd_timing_stream_starts = 0;
    memset(s_probes, 0, sizeof s_probes);
    memset(s_bursts, 0, sizeof s_bursts);
    s_burst_count = 0;
}
