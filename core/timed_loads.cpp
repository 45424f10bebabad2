/* timed_loads.cpp: timed guest loads outside the inline fast path.
** Owns: the per-region latency table and the three load switches
** (PSX_LOAD_DELAY, PSX_MMIO_WAIT, PSX_POLL_PROOF), each read once.
** Leaves to others: the read itself (the hooked accessors of core/memory),
** the charge (the inline helpers of dispatch/guest_interface.h).
** A load reads RAM straight from the array only when nothing observes the
** access: no lockstep, no DMA transfer running, no data-shard recording and
** no RAM read watch.
*/
#include "core/timed_loads.h"
#include "core/dma_bus_hooks.h"
#include "core/memory.h"
#include "debug/bus_trace_hooks.h"

#include <stdlib.h>

int g_psx_load_delay = -1;

static int s_mmio_wait = -1;     /* -1 until read */
int g_psx_poll_proof = -1;        /* extra cycles per slow RAM load; -1 until read */

enum LoadWidth { WIDTH_WORD, WIDTH_HALF, WIDTH_BYTE, WIDTH_LWC2 };

struct LatencyRow {
    uint32_t first, last; /* physical, inclusive */
    uint8_t cycles[4];    /* word, half, byte, LWC2 */
};

/* I/O wait states; consulted only for 0x1F801000-0x1F802FFF while on. */
static const LatencyRow k_io_rows[] = {
    {0x1F801C00u, 0x1F801FFFu, {38, 18, 18, 37}}, /* SPU */
    {0x1F801800u, 0x1F80180Fu, {26, 14, 8, 25}},  /* CD-ROM */
    {0x1F801810u, 0x1F801817u, {3, 3, 3, 2}},     /* GPU */
    {0x1F801820u, 0x1F801827u, {3, 3, 3, 2}},     /* MDEC */
    {0x1F801000u, 0x1F801023u, {3, 3, 3, 2}},     /* memory control */
    {0x1F801040u, 0x1F80105Fu, {3, 3, 3, 2}},     /* serial ports */
    {0x1F801070u, 0x1F801077u, {3, 3, 3, 2}},     /* interrupt registers */
    {0x1F801080u, 0x1F80113Fu, {3, 3, 3, 2}},     /* DMA, root counters */
};

static int env_starts_with_zero(const char *name)
{
    const char *v = getenv(name);
    return v && v[0] == '0';
}

int psx_load_delay_enabled(void)
{
    if (g_psx_load_delay < 0)
        g_psx_load_delay = env_starts_with_zero("PSX_LOAD_DELAY") ? 0 : 1;
    return g_psx_load_delay;
}

static int mmio_wait_on(void)
{
    if (s_mmio_wait < 0)
        s_mmio_wait = env_starts_with_zero("PSX_MMIO_WAIT") ? 0 : 1;
    return s_mmio_wait;
}

static uint32_t poll_proof_cycles(void)
{
    if (g_psx_poll_proof < 0) {
        const char *v = getenv("PSX_POLL_PROOF");
        long n = (v && *v) ? strtol(v, NULL, 10) : 0;
        g_psx_poll_proof = n > 0 ? (n > 0x7FFFFFFF ? 0x7FFFFFFF : (int)n) : 0;
    }
    return (uint32_t)g_psx_poll_proof;
}

uint32_t psx_timed_loads_poll_proof_cycles(void)
{
    return poll_proof_cycles();
}

void psx_timed_loads_reset_switches(void)
{
    g_psx_load_delay = -1;
    s_mmio_wait = -1;
    g_psx_poll_proof = -1;
}

static int is_scratchpad(uint32_t phys)
{
    return phys >= 0x1F800000u && phys <= 0x1F8003FFu;
}

static int is_ram_address(uint32_t address)
{
    return (address & 0x1F800000u) == 0;
}

/* Someone must see this RAM read go through the accessors. */
static int ram_read_is_observed(void)
{
    return g_ls_mode || g_ls_replay_active || g_dma_exec_depth > 0 || g_ds_recording || g_ram_read_watch_active;
}

static uint32_t latency_for(uint32_t address, LoadWidth width)
{
    uint32_t phys = address & 0x1FFFFFFFu;
    if (is_ram_address(address))
        return width == WIDTH_LWC2 ? 4 : 5;
    if (phys >= 0x1F801000u && phys <= 0x1F802FFFu && mmio_wait_on()) {
        for (const LatencyRow &row : k_io_rows)
            if (phys >= row.first && phys <= row.last)
                return row.cycles[width];
    }
    return width == WIDTH_LWC2 ? 1 : 2;
}

/* The charge of a load: a scratchpad load is free; any other waits its
** region's latency (2 cycles more when `retired` is PSX_NO_REG: no load was
** in flight) and, for RAM, the poll-proof cycles. dest becomes the load in
** flight. */
static void charge_load(CPUState *cpu, uint32_t address, LoadWidth width, uint32_t retired, uint32_t dest)
{
    if (is_scratchpad(address & 0x1FFFFFFFu)) {
        cpu->pending_load_delay = 0;
        cpu->pending_load_reg = (uint8_t)dest;
        return;
    }
    uint32_t latency = latency_for(address, width);
    cpu->pending_load_delay = latency;
    psx_advance_cycles(retired == PSX_NO_REG ? latency + 2 : latency);
    cpu->pending_load_reg = (uint8_t)dest;
    if (is_ram_address(address) && !g_ls_replay_active) {
        uint32_t extra = poll_proof_cycles();
        if (extra)
            psx_advance_cycles(extra);
    }
}

/* Steps 2-6 of a timed load: issue, retire the load in flight, charge. */
static void load_timing(CPUState *cpu, uint32_t address, uint32_t dest, uint32_t mask, LoadWidth width)
{
    uint8_t s = cpu->stall_reg;
    psx_cyc_issue(cpu, mask);

    uint8_t p = cpu->pending_load_reg;
    uint8_t t, k;
    if (dest == p) {
        t = 0;
        k = s;
    } else {
        t = p;
        k = (uint8_t)(s | (p & 31u));
    }
    cpu->load_delay[t] = (uint8_t)cpu->pending_load_delay;
    cpu->prev_load_reg = t;
    cpu->pending_load_reg = (uint8_t)PSX_NO_REG;
    cpu->load_delay[k] = 0;
    cpu->stall_reg = 0;
    charge_load(cpu, address, width, t, dest);
}

uint32_t psx_cyc_load_word_slow(CPUState *cpu, uint32_t address, uint32_t dest, uint32_t mask)
{
    if (psx_load_delay_enabled())
        load_timing(cpu, address, dest, mask, WIDTH_WORD);
    return psx_read_word(address);
}

uint32_t psx_cyc_load_half_slow(CPUState *cpu, uint32_t address, uint32_t dest, uint32_t mask)
{
    if (psx_load_delay_enabled())
        load_timing(cpu, address, dest, mask, WIDTH_HALF);
    return psx_read_half(address) & 0xFFFFu;
}

uint32_t psx_cyc_load_byte(CPUState *cpu, uint32_t address, uint32_t dest, uint32_t mask)
{
    if (psx_load_delay_enabled())
        load_timing(cpu, address, dest, mask, WIDTH_BYTE);
    /* Byte loads have no inline fast path: read RAM directly when nothing
    ** needs to observe the access. */
    if (!ram_read_is_observed() && address <= 0xBFFFFFFFu && is_ram_address(address))
        return g_psx_ram[address & 0x1FFFFFu];
    return psx_read_byte(address) & 0xFFu;
}

void psx_cyc_load_word_timing_only(CPUState *cpu, uint32_t address, uint32_t dest, uint32_t mask)
{
    if (psx_load_delay_enabled())
        load_timing(cpu, address, dest, mask, WIDTH_WORD);
}

uint32_t psx_cyc_lwc2_read(CPUState *cpu, uint32_t address)
{
    cpu->load_delay[cpu->stall_reg] = 0;
    cpu->stall_reg = 0;
    charge_load(cpu, address, WIDTH_LWC2, cpu->prev_load_reg, PSX_NO_REG);
    if (ram_read_is_observed() || address > 0xBFFFFFFFu || !is_ram_address(address) ||
        (address & 0x1FFFFFu) > 0x1FFFFCu)
        return psx_read_word(address);
    return psx_ram_le32(address & 0x1FFFFFu);
}
