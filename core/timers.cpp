/* timers.cpp: the three 16-bit root counters at 0x1F801100/10/20.
** Owns: value, mode, target, toggle phase and divided-clock fraction of each
** counter, and the interrupts 4, 5, 6 they raise.
** Leaves to others: when time advances (core/cycles.cpp), latching the
** interrupt (core/interrupts.cpp).
**
** Advancing costs one loop iteration per target or wrap crossed, never one
** per tick; the device service relies on timers_cycles_to_irq being exact so
** it can stop on the very cycle a counter fires.
**
** The counters run lazily from a stamp: s_lag_cycles guest cycles have been
** advanced since their fields were last brought up to date (catch_up).
** Invariants:
**  (1) s_lag_cycles < s_first_fire_cycles after every call here: advancing
**      to a fire catches up at once, so fires happen in the very advance
**      that reaches them, as an eager counter's would;
**  (2) s_fire_cycles[n] is counter n's distance to its next fire from its
**      fields (PSX_NO_EVENT when it fires on nothing), s_first_fire_cycles
**      their minimum; both are recomputed whenever the fields change.
** So a distance is the fields' distance less the lag, and every read, write
** and snapshot catches up first; a catch-up short of a fire only moves
** values, fractions and the reached flags, which is what advancing the same
** cycles in pieces does.
*/
#include "core/timers.h"
#include "core/interrupts.h"
#include "core/cycles.h"
#include "debug/scheduler_trace_hooks.h"

#include <string.h>

#define TIMERS_BASE 0x1F801100u
#define TIMERS_END  0x1F801130u

typedef struct RootCounter {
    uint16_t value;
    uint16_t target;
    uint32_t mode;
    uint32_t toggle;
} RootCounter;

static RootCounter timers[PSX_TIMER_COUNT];
static uint32_t timer_frac[PSX_TIMER_COUNT];
static const int timer_irq[PSX_TIMER_COUNT] = {4, 5, 6};
uint64_t g_timer_irq_fired[PSX_TIMER_COUNT];

static uint64_t s_lag_cycles;                       /* keeps (1) */
static uint64_t s_fire_cycles[PSX_TIMER_COUNT] = {PSX_NO_EVENT, PSX_NO_EVENT, PSX_NO_EVENT}; /* keeps (2) */
static uint64_t s_first_fire_cycles = PSX_NO_EVENT;

static void note_fields_changed(void);
static void catch_up(void);

void timers_init(void)
{
    memset(timers, 0, sizeof timers);
    memset(timer_frac, 0, sizeof timer_frac);
    memset(g_timer_irq_fired, 0, sizeof g_timer_irq_fired);
    s_lag_cycles = 0;
    note_fields_changed();
    psx_devices_quiet_forget();
}

/* Guest cycles per tick of counter n in a mode; 1 = guest clock. */
static uint32_t divisor_in_mode(int n, uint32_t mode)
{
    switch (n) {
    case 0: return (mode & PSX_TMODE_CLOCK_8) ? 5u : 1u;      /* dot clock */
    case 1: return (mode & PSX_TMODE_CLOCK_8) ? 2146u : 1u;   /* horizontal blank */
    default: return (mode & PSX_TMODE_CLOCK_9) ? 8u : 1u;     /* system clock / 8 */
    }
}

static uint32_t clock_divisor(int n)
{
    return divisor_in_mode(n, timers[n].mode);
}

static int decode(uint32_t address, int *n, uint32_t *reg)
{
    if (address < TIMERS_BASE || address >= TIMERS_END)
        return 0;
    *n = (int)((address - TIMERS_BASE) >> 4);
    *reg = address & 0xFu;
    return 1;
}

uint32_t timers_read(uint32_t address)
{
    int n;
    uint32_t reg;
    if (!decode(address, &n, &reg))
        return 0;
    catch_up();
    switch (reg) {
    case 0: return timers[n].value;
    case 4: {
        uint32_t m = timers[n].mode;
        timers[n].mode &= ~(PSX_TMODE_HIT_TARGET | PSX_TMODE_HIT_WRAP); /* reported once */
        return m;
    }
    case 8: return timers[n].target;
    default: return 0;
    }
}

void timers_write(uint32_t address, uint32_t value)
{
    int n;
    uint32_t reg;
    if (!decode(address, &n, &reg))
        return;
    catch_up();
    switch (reg) {
    case 0:
        timers[n].value = (uint16_t)value;
        break;
    case 4:
        timers[n].mode = (value & 0x3FFu) | PSX_TMODE_IRQ_N;
        timers[n].value = 0;
        timers[n].toggle = 0;
        timer_frac[n] = 0;
        event_ring_record_aux(9, 24u + (uint32_t)n, timers[n].target);
        break;
    case 8:
        timers[n].target = (uint16_t)value;
        break;
    default:
        return;
    }
    note_fields_changed();
    /* The counter's next interrupt may now come before the service point. */
    psx_devices_event_changed();
}

static void timer_fire_irq(int n)
{
    RootCounter *t = &timers[n];
    g_timer_irq_fired[n]++;
    if (!(t->mode & PSX_TMODE_TOGGLE)) {
        t->mode &= ~PSX_TMODE_IRQ_N;
        psx_irq_raise(timer_irq[n], n);
        t->mode |= PSX_TMODE_IRQ_N;
    } else {
        t->toggle ^= 1u;
        if (t->toggle) {
            t->mode &= ~PSX_TMODE_IRQ_N;
            psx_irq_raise(timer_irq[n], n);
        } else {
            t->mode |= PSX_TMODE_IRQ_N;
        }
    }
    if (!(t->mode & PSX_TMODE_REPEAT))
        t->mode &= ~(PSX_TMODE_IRQ_TARGET | PSX_TMODE_IRQ_WRAP); /* one-shot */
    event_ring_record_aux(10, 24u + (uint32_t)n, t->value);
}

/* Ticks to the target, 0x10000 when the value already equals it. */
static uint32_t ticks_to_target(const RootCounter *t)
{
    uint32_t d = (uint32_t)(uint16_t)(t->target - t->value);
    return d == 0 ? 0x10000u : d;
}

static void timer_advance_counts(int n, uint64_t k)
{
    RootCounter *t = &timers[n];
    while (k > 0) {
        uint32_t v = t->value;
        uint32_t to_wrap = 0x10000u - v;
        uint32_t to_target = ticks_to_target(t);
        uint64_t step = k;
        if (step > to_target)
            step = to_target;
        if (step > to_wrap)
            step = to_wrap;
        t->value = (uint16_t)(v + step);
        k -= step;
        if (step == to_target) {
            t->mode |= PSX_TMODE_HIT_TARGET;
            if (t->mode & PSX_TMODE_IRQ_TARGET)
                timer_fire_irq(n);
            if (t->mode & PSX_TMODE_RESET_AT_TARGET)
                t->value = 0;
        }
        if (v + step > 0xFFFFu) {
            t->mode |= PSX_TMODE_HIT_WRAP;
            if (t->mode & PSX_TMODE_IRQ_WRAP)
                timer_fire_irq(n);
        }
    }
}

/* The lag's cycles into the fields, counter by counter as one advance. */
static void catch_up(void)
{
    if (s_lag_cycles == 0)
        return;
    const uint64_t cycles = s_lag_cycles;
    s_lag_cycles = 0;
    for (int n = 0; n < PSX_TIMER_COUNT; n++) {
        uint32_t div = clock_divisor(n);
        if (div == 1) {
            timer_advance_counts(n, cycles);
            continue;
        }
        uint64_t t = cycles + timer_frac[n];
        timer_frac[n] = (uint32_t)(t % div);
        if (t >= div)
            timer_advance_counts(n, t / div);
    }
    note_fields_changed();
}

void timers_advance(uint32_t cycles)
{
    s_lag_cycles += cycles;
    if (s_lag_cycles >= s_first_fire_cycles)
        catch_up(); /* keeps (1) */
}

/* Counter n's distance in guest cycles from its fields to its next fire,
** PSX_NO_EVENT when it fires on nothing. */
static uint64_t fire_distance(int n)
{
    const RootCounter *t = &timers[n];
    if (!(t->mode & (PSX_TMODE_IRQ_TARGET | PSX_TMODE_IRQ_WRAP)))
        return PSX_NO_EVENT;
    uint32_t to_wrap = 0x10000u - t->value;
    uint64_t ticks;
    if (t->mode & PSX_TMODE_IRQ_TARGET) {
        ticks = ticks_to_target(t);
        if ((t->mode & PSX_TMODE_IRQ_WRAP) && to_wrap <= ticks)
            ticks = to_wrap;
    } else {
        ticks = to_wrap;
    }
    uint64_t cycles = ticks * clock_divisor(n);
    cycles = cycles > timer_frac[n] ? cycles - timer_frac[n] : 0;
    return cycles > 0xFFFFFFFFull ? PSX_NO_EVENT : cycles; /* one that does not fit is no distance */
}

static void note_fields_changed(void)
{
    s_first_fire_cycles = PSX_NO_EVENT;
    for (int n = 0; n < PSX_TIMER_COUNT; n++) {
        s_fire_cycles[n] = fire_distance(n);
        if (s_fire_cycles[n] < s_first_fire_cycles)
            s_first_fire_cycles = s_fire_cycles[n];
    }
}

uint32_t timers_cycles_to_irq(uint32_t irq_mask)
{
    if ((irq_mask & 0x70u) == 0x70u) /* every counter: the device service's question */
        return s_first_fire_cycles == PSX_NO_EVENT ? PSX_NO_EVENT : (uint32_t)(s_first_fire_cycles - s_lag_cycles);
    uint64_t best = PSX_NO_EVENT;
    for (int n = 0; n < PSX_TIMER_COUNT; n++) {
        if (!(irq_mask & (1u << timer_irq[n])) || s_fire_cycles[n] == PSX_NO_EVENT)
            continue;
        uint64_t cycles = s_fire_cycles[n] - s_lag_cycles; /* above the lag by (1) */
        if (cycles < best)
            best = cycles;
    }
    return (uint32_t)best;
}

void timers_get_snapshot(uint16_t values[3], uint32_t modes[3], uint16_t targets[3], uint32_t toggles[3],
                         uint32_t fractions[3])
{
    catch_up();
    for (int n = 0; n < PSX_TIMER_COUNT; n++) {
        values[n] = timers[n].value;
        modes[n] = timers[n].mode;
        targets[n] = timers[n].target;
        toggles[n] = timers[n].toggle;
        fractions[n] = timer_frac[n];
    }
}

void timers_set_snapshot(const uint16_t values[3], const uint32_t modes[3], const uint16_t targets[3],
                         const uint32_t toggles[3], const uint32_t fractions[3])
{
    for (int n = 0; n < PSX_TIMER_COUNT; n++) {
        timers[n].value = values[n];
        timers[n].mode = modes[n];
        timers[n].target = targets[n];
        timers[n].toggle = toggles[n];
        timer_frac[n] = fractions[n];
    }
    s_lag_cycles = 0; /* the snapshot is the state now */
    note_fields_changed();
    psx_devices_quiet_forget();
}

void timers_get_debug(int n, uint16_t *value, uint16_t *target, uint32_t *mode, uint64_t *fired)
{
    if (n < 0 || n >= PSX_TIMER_COUNT)
        return;
    catch_up();
    if (value) *value = timers[n].value;
    if (target) *target = timers[n].target;
    if (mode) *mode = timers[n].mode;
    if (fired) *fired = g_timer_irq_fired[n];
}

/* An older stepping routine kept for its callers' shape: 263 horizontal
** blanks for counter 1, then the cycles one by one. Nothing calls it. */
void timers_tick(int cycles)
{
    catch_up();
    if ((timers[1].mode & PSX_TMODE_CLOCK_8))
        timer_advance_counts(1, 263);
    for (int i = 0; i < cycles; i++)
        for (int n = 0; n < PSX_TIMER_COUNT; n++)
            if (clock_divisor(n) == 1)
                timer_advance_counts(n, 1);
    note_fields_changed();
}

int timers_save_section(PstWriter *w)
{
    catch_up();
    int ok = 1;
    for (int n = 0; n < PSX_TIMER_COUNT; n++) ok = ok && pst_w_u16(w, timers[n].value);
    for (int n = 0; n < PSX_TIMER_COUNT; n++) ok = ok && pst_w_u32(w, timers[n].mode);
    for (int n = 0; n < PSX_TIMER_COUNT; n++) ok = ok && pst_w_u16(w, timers[n].target);
    for (int n = 0; n < PSX_TIMER_COUNT; n++) ok = ok && pst_w_u32(w, timers[n].toggle);
    for (int n = 0; n < PSX_TIMER_COUNT; n++) ok = ok && pst_w_u32(w, timer_frac[n]);
    return ok;
}

typedef struct TimersSection {
    uint16_t values[PSX_TIMER_COUNT], targets[PSX_TIMER_COUNT];
    uint32_t modes[PSX_TIMER_COUNT], toggles[PSX_TIMER_COUNT], fractions[PSX_TIMER_COUNT];
} TimersSection;

/* The one validation of the section, shared by the check and the load. */
static int decode_section(const uint8_t *data, size_t size_bytes, TimersSection *s)
{
    if (!data || size_bytes != PSX_TIMERS_SECTION_BYTES)
        return 0;
    PstReader r = {data, data + size_bytes};
    int ok = 1;
    for (int n = 0; n < PSX_TIMER_COUNT; n++) ok = ok && pst_r_u16(&r, &s->values[n]);
    for (int n = 0; n < PSX_TIMER_COUNT; n++) ok = ok && pst_r_u32(&r, &s->modes[n]);
    for (int n = 0; n < PSX_TIMER_COUNT; n++) ok = ok && pst_r_u16(&r, &s->targets[n]);
    for (int n = 0; n < PSX_TIMER_COUNT; n++) ok = ok && pst_r_u32(&r, &s->toggles[n]);
    for (int n = 0; n < PSX_TIMER_COUNT; n++) ok = ok && pst_r_u32(&r, &s->fractions[n]);
    /* A fraction is always below its divisor; past it, one cycle would count
    ** as many ticks as the fraction holds. */
    for (int n = 0; n < PSX_TIMER_COUNT; n++) ok = ok && s->fractions[n] < divisor_in_mode(n, s->modes[n]);
    return ok;
}

int timers_check_section(const uint8_t *data, size_t size_bytes)
{
    TimersSection s;
    return decode_section(data, size_bytes, &s);
}

int timers_load_section(const uint8_t *data, size_t size_bytes)
{
    TimersSection s;
    if (!decode_section(data, size_bytes, &s))
        return 0;
    timers_set_snapshot(s.values, s.modes, s.targets, s.toggles, s.fractions);
    return 1;
}
