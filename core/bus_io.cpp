/* bus_io.cpp: routing of the I/O register block (physical 0x1F801000-0x1F803FFF)
** to the devices, for every access width, and the I_STAT / I_MASK rules.
** Owns: the I_MASK trace ring and its bit-7 counters.
** Leaves to others: the registers' meaning (devices/, gpu/, core/dma, core/timers),
** I_STAT/I_MASK storage and CAUSE (core/interrupts).
**
** Protocol of one access: bring the devices up to the current cycle, count it,
** trace a store, run the block's handler, trace a read. A handler answers
** "no register" for open-bus addresses, which read 0 and are counted apart.
** Lane shift s: 8 * (p & 3) for bytes, 16 * ((p >> 1) & 1) for halfwords; a
** narrow read is the lane of the word, a narrow store merges into it.
*/
#include "core/cycles.h"
#include "core/dma.h"
#include "core/exceptions.h"
#include "core/interrupts.h"
#include "core/memory_game_config.h"
#include "core/memory_internal.h"
#include "core/timers.h"
#include "debug/bus_trace_hooks.h"
#include "debug/hooks.h"
#include "devices/cdrom.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "gpu/gpu.h"

#define IRQ_BITS 0x7FFu
#define IMASK_SIO_BIT (1u << 7)
#define GP0_PORT 0x1F801810u

static struct {
    ImaskTraceEntry trace[PSX_IMASK_TRACE_LEN];
    uint32_t trace_idx;
    uint32_t trace_count;
    uint32_t bit7_set_count;
    uint32_t bit7_clear_count;
} s_io;

/* Read handler: 1 and *out when a register answered, 0 for open bus. */
typedef int (*IoReadFn)(uint32_t p, uint32_t n, uint32_t *out);
/* Store handler: 1 when a register took the store, 0 for open bus. */
typedef int (*IoWriteFn)(uint32_t p, uint32_t n, uint32_t value);

struct IoBlock {
    uint32_t first, last; /* physical, inclusive */
    IoReadFn read;
    IoWriteFn write;
};

static uint32_t lane_shift(uint32_t p, uint32_t n)
{
    return n == 1 ? 8u * (p & 3u) : 16u * ((p >> 1) & 1u);
}

static uint32_t width_mask(uint32_t n)
{
    return n == 4 ? 0xFFFFFFFFu : (n == 2 ? 0xFFFFu : 0xFFu);
}

static uint32_t lane_of(uint32_t word, uint32_t p, uint32_t n)
{
    return n == 4 ? word : (word >> lane_shift(p, n)) & width_mask(n);
}

static uint32_t merge_into(uint32_t word, uint32_t p, uint32_t n, uint32_t value)
{
    uint32_t s = lane_shift(p, n);
    uint32_t m = width_mask(n);
    return (word & ~(m << s)) | ((value & m) << s);
}

/* ---- I_STAT / I_MASK ------------------------------------------------------ */

static void istat_acknowledge(uint32_t value, uint32_t mask)
{
    uint32_t before = i_stat;
    i_stat = i_stat & ~(~value & mask & IRQ_BITS);
    if ((before & 1u) && !(i_stat & 1u))
        g_vblank_ack_count++;
    psx_irq_refresh_cause_ip2();
}

void interrupt_write_mask_masked(uint32_t value, uint32_t lane_mask, uint32_t width_bits)
{
    uint32_t old = i_mask;
    uint32_t merged = (old & ~lane_mask) | (value & lane_mask);
    uint32_t next = merged & IRQ_BITS;
    int held = 0;
    if ((old & IMASK_SIO_BIT) && !(merged & IMASK_SIO_BIT) && sio_card_should_hold_imask_bit7()) {
        held = 1;
        next |= IMASK_SIO_BIT;
        i_stat |= IMASK_SIO_BIT;
    }
    i_mask = next;

    ImaskTraceEntry *e = &s_io.trace[s_io.trace_idx];
    e->old_mask = old;
    e->new_mask = next;
    e->func_addr = g_debug_current_func_addr;
    e->store_pc = g_debug_last_store_pc;
    e->width_bits = (uint8_t)width_bits;
    e->bit7_set = !(old & IMASK_SIO_BIT) && (merged & IMASK_SIO_BIT);
    e->bit7_cleared = (old & IMASK_SIO_BIT) && !(merged & IMASK_SIO_BIT) && !held;
    e->in_exception = psx_get_in_exception() ? 1 : 0;
    s_io.bit7_set_count += e->bit7_set;
    s_io.bit7_clear_count += e->bit7_cleared;
    s_io.trace_count++;
    s_io.trace_idx = (s_io.trace_idx + 1u) % PSX_IMASK_TRACE_LEN;

    sio_card_handoff_on_imask(old, i_mask);
    psx_irq_refresh_cause_ip2();
}

void memory_imask_trace_reset(void)
{
    memset(&s_io, 0, sizeof s_io);
}

uint32_t memory_get_imask_bit7_set_count(void)
{
    return s_io.bit7_set_count;
}

uint32_t memory_get_imask_bit7_clear_count(void)
{
    return s_io.bit7_clear_count;
}

const ImaskTraceEntry *memory_get_imask_trace(uint32_t *idx_out, uint32_t *count_out)
{
    if (idx_out)
        *idx_out = s_io.trace_idx;
    if (count_out)
        *count_out = s_io.trace_count;
    return s_io.trace;
}

void bus_io_reset(void)
{
    i_stat = 0;
    i_mask = 0;
}

/* ---- Block handlers -------------------------------------------------------- */

static int memctrl_read(uint32_t p, uint32_t n, uint32_t *out)
{
    if (n == 4 && p > 0x1F80103Cu)
        return 0;
    *out = lane_of(g_bus.mem_ctrl[(p - 0x1F801000u) >> 2], p, n);
    return 1;
}

static int memctrl_write(uint32_t p, uint32_t n, uint32_t value)
{
    uint32_t *reg = &g_bus.mem_ctrl[(p - 0x1F801000u) >> 2];
    if (n == 4) {
        if (p > 0x1F80103Cu)
            return 0;
        *reg = value;
    } else {
        *reg = merge_into(*reg, p, n, value);
    }
    return 1;
}

static int sio_block_read(uint32_t p, uint32_t n, uint32_t *out)
{
    if (n == 1) {
        if (p > 0x1F80104Fu)
            return 0;
        *out = sio_read(p & ~3u) & 0xFFu; /* the low byte, without a lane shift */
        return 1;
    }
    *out = sio_read(p) & width_mask(n);
    return 1;
}

static int sio_block_write(uint32_t p, uint32_t n, uint32_t value)
{
    sio_write(n == 1 ? (p & ~3u) : p, value);
    return 1;
}

/* 0x1F801060-0x1F80107F: which register an access of width n reaches. */
enum IrqBlockRegister { REG_NONE, REG_RAM_SIZE, REG_I_STAT, REG_I_MASK };

static IrqBlockRegister irq_block_register(uint32_t p, uint32_t n)
{
    if (p == 0x1F801060u || (n != 4 && p <= 0x1F801063u))
        return REG_RAM_SIZE;
    uint32_t stat_last = n == 4 ? 0x1F801070u : (n == 2 ? 0x1F801072u : 0x1F801073u);
    if (p >= 0x1F801070u && p <= stat_last)
        return REG_I_STAT;
    if (p >= 0x1F801074u && p <= stat_last + 4u)
        return REG_I_MASK;
    return REG_NONE;
}

static int irq_block_read(uint32_t p, uint32_t n, uint32_t *out)
{
    switch (irq_block_register(p, n)) {
    case REG_RAM_SIZE:
        *out = lane_of(g_bus.ram_size_reg, p, n);
        return 1;
    case REG_I_STAT:
        sio_tick(0); /* the serial port's countdown may raise its interrupt first */
        *out = lane_of(i_stat, p, n);
        return 1;
    case REG_I_MASK:
        *out = lane_of(i_mask, p, n);
        return 1;
    default:
        return 0;
    }
}

static int irq_block_write(uint32_t p, uint32_t n, uint32_t value)
{
    uint32_t s = n == 4 ? 0 : lane_shift(p, n);
    uint32_t m = width_mask(n);
    switch (irq_block_register(p, n)) {
    case REG_RAM_SIZE:
        g_bus.ram_size_reg = n == 4 ? value : merge_into(g_bus.ram_size_reg, p, n, value);
        return 1;
    case REG_I_STAT:
        istat_acknowledge((value & m) << s, m << s);
        return 1;
    case REG_I_MASK:
        interrupt_write_mask_masked((value & m) << s, m << s, 8u * n);
        return 1;
    default:
        return 0;
    }
}

static int dma_block_read(uint32_t p, uint32_t n, uint32_t *out)
{
    *out = n == 4 ? dma_read(p) : lane_of(dma_read(p & ~3u), p, n);
    return 1;
}

static int dma_block_write(uint32_t p, uint32_t n, uint32_t value)
{
    if (n == 4) {
        dma_write(p, value);
    } else {
        uint32_t s = lane_shift(p, n);
        uint32_t m = width_mask(n);
        dma_write_masked(p & ~3u, (value & m) << s, m << s);
    }
    return 1;
}

static int timers_block_read(uint32_t p, uint32_t n, uint32_t *out)
{
    if (n == 1)
        return 0;
    *out = timers_read(p) & width_mask(n);
    return 1;
}

static int timers_block_write(uint32_t p, uint32_t n, uint32_t value)
{
    if (n == 1) {
        uint32_t w = merge_into(timers_read(p & ~3u), p, 1, value);
        timers_write(p & ~3u, w);
    } else {
        timers_write(p, value);
    }
    return 1;
}

static int cdrom_block_read(uint32_t p, uint32_t n, uint32_t *out)
{
    if (n == 2)
        return 0;
    *out = cdrom_read(p) & width_mask(n);
    return 1;
}

static int cdrom_block_write(uint32_t p, uint32_t n, uint32_t value)
{
    if (n == 2)
        return 0;
    cdrom_write(p, value);
    return 1;
}

static int gpu_block_read(uint32_t p, uint32_t n, uint32_t *out)
{
    if (n != 4)
        return 0;
    if (p == GP0_PORT) {
        *out = gpu_read_gpuread();
        return 1;
    }
    if (p == 0x1F801814u) {
        *out = gpu_read_gpustat();
        return 1;
    }
    return 0;
}

/* The GPU learns which guest word a GP0 word came from: the port itself,
** except inside the BIOS loop that copies RAM words into GP0, where the
** source is the RAM word its pointer (general register 4) just passed. */
static uint32_t gp0_source(void)
{
    uint32_t copy_pc = memory_get_game_config()->bios_gp0_copy_store_pc;
    if (copy_pc != 0 && g_debug_last_store_pc == copy_pc && debug_cpu_ptr)
        return (debug_cpu_ptr->gpr[4] - 4u) & 0x1FFFFCu;
    return GP0_PORT;
}

static int gpu_block_write(uint32_t p, uint32_t n, uint32_t value)
{
    if (n != 4)
        return 0;
    if (p == GP0_PORT) {
        gpu_set_gp0_source(gp0_source());
        gpu_write_gp0(value);
        return 1;
    }
    if (p == 0x1F801814u) {
        gpu_write_gp1(value);
        return 1;
    }
    return 0;
}

static int mdec_block_read(uint32_t p, uint32_t n, uint32_t *out)
{
    if (n == 4) {
        if (p != 0x1F801820u && p != 0x1F801824u)
            return 0;
        *out = mdec_read(p);
        return 1;
    }
    *out = lane_of(mdec_read(p & ~3u), p, n);
    return 1;
}

static int mdec_block_write(uint32_t p, uint32_t n, uint32_t value)
{
    if (n == 4) {
        if (p != 0x1F801820u && p != 0x1F801824u)
            return 0;
        mdec_write(p, value);
        return 1;
    }
    mdec_write(p & ~3u, merge_into(mdec_read(p & ~3u), p, n, value));
    return 1;
}

static int spu_block_read(uint32_t p, uint32_t n, uint32_t *out)
{
    if (n == 1)
        return 0;
    *out = spu_read(p) & width_mask(n);
    return 1;
}

static int spu_block_write(uint32_t p, uint32_t n, uint32_t value)
{
    if (n == 1)
        return 0;
    spu_write(p, value);
    return 1;
}

/* Expansion region 2: words and bytes read 0 and drop stores without being
** counted as open bus; halfwords are open bus. */
static int exp2_read(uint32_t p, uint32_t n, uint32_t *out)
{
    if (n == 2)
        return 0;
    *out = 0;
    return 1;
}

static int exp2_write(uint32_t p, uint32_t n, uint32_t value)
{
    return n != 2;
}

static const IoBlock k_io_blocks[] = {
    {0x1F801000u, 0x1F80103Fu, memctrl_read, memctrl_write},
    {0x1F801040u, 0x1F80105Fu, sio_block_read, sio_block_write},
    {0x1F801060u, 0x1F80107Fu, irq_block_read, irq_block_write},
    {0x1F801080u, 0x1F8010FFu, dma_block_read, dma_block_write},
    {0x1F801100u, 0x1F80112Fu, timers_block_read, timers_block_write},
    {0x1F801800u, 0x1F801803u, cdrom_block_read, cdrom_block_write},
    {0x1F801810u, 0x1F801817u, gpu_block_read, gpu_block_write},
    {0x1F801820u, 0x1F801827u, mdec_block_read, mdec_block_write},
    {0x1F801C00u, 0x1F801FFFu, spu_block_read, spu_block_write},
    {0x1F802000u, 0x1F802FFFu, exp2_read, exp2_write},
};

static const IoBlock *find_block(uint32_t p)
{
    for (const IoBlock &b : k_io_blocks)
        if (p >= b.first && p <= b.last)
            return &b;
    return nullptr;
}

static void count_access(void)
{
    psx_devices_mmio_sync();
    g_mmio_access_count++;
    g_shadow_mmio_hits += g_shadow_mmio_watch;
}

uint32_t bus_io_read(uint32_t p, uint32_t n)
{
    count_access();
    const IoBlock *b = find_block(p);
    uint32_t v = 0;
    if (!b || !b->read(p, n, &v)) {
        v = 0;
        g_io_openbus_reads++;
    }
    debug_server_trace_mmio_read(p, v, n);
    g_io_last_read.address = p;
    g_io_last_read.width = n;
    g_io_last_read.value = v;
    return v;
}

void bus_io_write(uint32_t p, uint32_t value, uint32_t n)
{
    count_access();
    psx_devices_quiet_forget();
    g_io_last_read.address = 0;
    value &= width_mask(n);
    debug_server_trace_mmio_write(p, value, n);
    const IoBlock *b = find_block(p);
    if (!b || !b->write(p, n, value))
        g_io_openbus_writes++;
}
