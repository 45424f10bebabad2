/* guest_interface.h: the contract between generated guest code and the runtime.
**
** Owns: the CPU context record every generated function receives, the runtime
** globals generated code touches, the inline cycle helpers compiled into every
** generated unit, and the declarations of every runtime entry point a
** generated unit may call.
** Leaves to others: what those entry points do (core/, dispatch/, gpu/).
**
** The one idea: a generated function never calls another guest function as a
** host call. It stores the guest target in `pc` (the transfer PC) and returns;
** the dispatch loop finds the next function. Cycles are charged into a batch
** that is applied before every interrupt check and at the outermost exit.
**
** This header is compiled by generated C units (C11) and by the runtime
** (C++20); it must stay valid, warning-free C in both. Field order of
** CPUState is fixed: generated units and native overlay libraries are built
** against it separately.
*/
#ifndef KORVANE_DISPATCH_GUEST_INTERFACE_H
#define KORVANE_DISPATCH_GUEST_INTERFACE_H

#include <stdint.h>
#include <stddef.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- CPU context record ------------------------------------------------ */

#define PSX_COP0_SR    12
#define PSX_COP0_CAUSE 13
#define PSX_COP0_EPC   14

/* Index 32 of load_delay stands for "no register". */
#define PSX_NO_REG 32u

typedef struct CPUState {
    uint32_t gpr[32];      /* R0..R31; generated code never writes R0 */
    uint32_t pc;           /* transfer PC: resume address in, next target out, 0 = none */
    uint32_t hi, lo;
    uint32_t cop0[32];     /* SR = 12, CAUSE = 13, EPC = 14 */
    uint32_t gte_data[32]; /* reached only through gte_* functions */
    uint32_t gte_ctrl[32];
    uint32_t (*read32)(uint32_t address);
    void (*write32)(uint32_t address, uint32_t value);
    uint32_t (*read16)(uint32_t address);
    void (*write16)(uint32_t address, uint32_t value);
    uint32_t (*read8)(uint32_t address);
    void (*write8)(uint32_t address, uint32_t value);
    uint64_t muldiv_ready_cycle; /* guest cycle at which HI/LO are readable */
    uint64_t gte_ready_cycle;    /* guest cycle at which the running GTE command ends */
    uint8_t load_delay[33];      /* per-register overlap countdown; [32] = no register */
    uint8_t stall_reg;           /* register whose countdown absorbs the next cycles */
    uint8_t prev_load_reg;       /* register of the last retired load, 32 = none */
    uint8_t pending_load_reg;    /* destination of the previous instruction's load, 32 = none */
    uint32_t pending_load_delay; /* countdown the pending register gets when it retires */
} CPUState;

/* gpr..gte_ctrl: the CPU words of a savestate, in field order. */
#define PSX_CPU_STATE_WORDS 131

/* ---- Runtime globals generated code reads or writes -------------------- */

extern uint64_t psx_cycle_count;       /* guest cycles, not counting the open batch */
extern uint64_t psx_next_service_cycle;
extern int psx_in_device_service;
extern int g_event_step_conservative;
extern int g_ls_replay_active;

extern uint32_t g_psx_cyc_batch;       /* charged, not yet in psx_cycle_count */
extern uint32_t g_psx_cyc_batch_limit; /* batch size that forces an apply; 0 after a flush */
extern int g_psx_cyc_bb_defer;         /* nesting of active generated functions */
extern uint32_t *g_psx_cyc_local_acc;  /* optional external accumulator; null here */

extern int g_psx_load_delay;           /* load-delay model switch, -1 until settled */
extern int g_ls_mode;
extern int g_ds_recording;
extern uint32_t g_ram_read_watch_active; /* RAM word reads are reported while set */
extern uint8_t *g_psx_ram;             /* the 2 MiB guest RAM */
extern int g_psx_precise_slice;
extern uint32_t g_psx_last_fn_entry;
extern uint32_t g_debug_last_store_pc;
extern int g_psx_cps_mode;             /* 1 once a generated unit is linked */

/* ---- Runtime entry points ---------------------------------------------- */

/* Cycle counter and device service. */
void psx_devices_service_to_now(void);
void psx_advance_cycles_slow(uint32_t n);

/* Timed loads outside the RAM fast path. */
uint32_t psx_cyc_load_word_slow(CPUState *cpu, uint32_t address, uint32_t dest, uint32_t mask);
uint32_t psx_cyc_load_half_slow(CPUState *cpu, uint32_t address, uint32_t dest, uint32_t mask);
uint32_t psx_cyc_load_byte(CPUState *cpu, uint32_t address, uint32_t dest, uint32_t mask);
uint32_t psx_cyc_lwc2_read(CPUState *cpu, uint32_t address);
int psx_load_delay_enabled(void);

/* Instruction cache timing. */
void psx_icache_fetch(CPUState *cpu, uint32_t pc);

/* Interrupt check before every control transfer. */
void psx_check_interrupts_at(CPUState *cpu, uint32_t next_pc);

/* Precise slices and game-text guards. */
int psx_slice_block_impl(CPUState *cpu, uint32_t block_pc, uint32_t instruction_count, uint32_t reserved);
int psx_game_text_native_ok(uint32_t guest_pc);

/* Multiply, divide and GTE timing. */
uint32_t psx_mult_latency_s(uint32_t x);
uint32_t psx_mult_latency_u(uint32_t x);
void psx_muldiv_set(CPUState *cpu, uint32_t cycles);
void psx_muldiv_stall(CPUState *cpu);
void psx_gte_stall(CPUState *cpu);
void psx_gte_read(CPUState *cpu, uint32_t rt);

/* GTE. */
void gte_execute(CPUState *cpu, uint32_t command);
uint32_t gte_read_data(CPUState *cpu, uint32_t reg);
void gte_write_data(CPUState *cpu, uint32_t reg, uint32_t value);
uint32_t gte_read_ctrl(CPUState *cpu, uint32_t reg);
void gte_write_ctrl(CPUState *cpu, uint32_t reg, uint32_t value);
void gte_precision_store_word(uint32_t address, uint32_t gte_reg);

/* Kernel calls, traps and escapes. */
int psx_syscall(CPUState *cpu, uint32_t ignored);
void psx_break(CPUState *cpu, uint32_t code, uint32_t pc);
void psx_arith_overflow(CPUState *cpu);
void psx_unaligned_access(CPUState *cpu, uint32_t address, uint32_t pc);
void psx_unknown_dispatch(CPUState *cpu, uint32_t guest_pc, uint32_t physical_address);
void psx_rfe_mark_escape(void);
void psx_restore_state_escape(void);

/* Diagnostics. */
void debug_server_log_probe(uint32_t pc, CPUState *cpu);

/* Widescreen background streaming hooks (one call site each in game units). */
int32_t psx_ws_bg2d_stream_left(int32_t stream_x);
int32_t psx_ws_bg2d_stream_right(int32_t stream_x);
int32_t psx_ws_bg2d_startx(int32_t first_column_x);
int32_t psx_ws_bg2d_startcol(int32_t first_column, int32_t mask);
int32_t psx_ws_bg2d_cols(int32_t column_count);
int32_t psx_ws_bg2d_undercap(int32_t packet_count, int32_t cap);
void psx_ws_brolt_bg_stage_init(void);
uint32_t psx_ws_brolt_bg_bufbase(uint32_t address);

/* Static constructors of generated units call these to set g_psx_cps_mode. */
void psx_cps_mark_bios_ctor(void);
void psx_cps_mark_game_ctor(void);

/* ---- Inline cycle helpers ---------------------------------------------- */
/* Every generated unit carries its own copy; the runtime includes the same
** bodies. Common paths make no call; service and slow paths are rare. */

static inline uint32_t psx_ram_le32(uint32_t offset)
{
    uint32_t v;
    memcpy(&v, g_psx_ram + offset, 4); /* host is little-endian x86-64 */
    return v;
}

static inline uint32_t psx_ram_le16(uint32_t offset)
{
    uint16_t v;
    memcpy(&v, g_psx_ram + offset, 2);
    return v;
}

static inline void psx_service_if_due(void)
{
    if (psx_cycle_count >= psx_next_service_cycle)
        psx_devices_service_to_now();
}

/* Apply the open batch plus n cycles now. */
static inline void psx_advance_cycles(uint32_t n)
{
    if (g_psx_cyc_batch != 0) {
        uint32_t old = g_psx_cyc_batch;
        uint32_t sum = n + old;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        if (sum < n) {
            /* The merge would wrap: apply the old batch on its own first. */
            psx_cycle_count += old;
            if (!psx_in_device_service)
                psx_service_if_due();
        } else {
            n = sum;
        }
    }
    if (n == 0)
        return;
    if (g_ls_replay_active || g_event_step_conservative) {
        psx_advance_cycles_slow(n);
        return;
    }
    psx_cycle_count += n;
    if (!psx_in_device_service)
        psx_service_if_due();
}

/* Charge n cycles: batch them while the next service point is out of reach. */
static inline void psx_cyc_charge(uint32_t n)
{
    if (g_ls_replay_active || g_event_step_conservative) {
        psx_advance_cycles(n);
        return;
    }
    if (psx_in_device_service) {
        psx_cycle_count += n; /* a device charging while it is serviced */
        return;
    }
    if (g_psx_cyc_local_acc) {
        uint32_t *acc = g_psx_cyc_local_acc;
        uint32_t old = *acc;
        uint32_t s = old + n;
        if (s < old || s > 0x0FFFFFFFu) {
            *acc = 0;
            g_psx_cyc_local_acc = NULL;
            psx_advance_cycles(old);
            g_psx_cyc_local_acc = acc;
            *acc = n;
        } else {
            *acc = s;
        }
        return;
    }
    {
        uint32_t b = g_psx_cyc_batch;
        uint32_t s = b + n;
        if (s < b) {
            psx_advance_cycles(n);
            return;
        }
        if (g_psx_cyc_bb_defer > 0) {
            g_psx_cyc_batch = s;
            return;
        }
        if (b == 0) {
            if (psx_cycle_count >= psx_next_service_cycle) {
                g_psx_cyc_batch_limit = 1;
                psx_cycle_count += s;
                psx_devices_service_to_now();
                return;
            }
            {
                uint64_t dist = psx_next_service_cycle - psx_cycle_count;
                g_psx_cyc_batch_limit = dist < 64u ? (uint32_t)dist : 64u;
            }
        }
        if (s < g_psx_cyc_batch_limit) {
            g_psx_cyc_batch = s;
            return;
        }
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_cycle_count += s;
        psx_service_if_due();
    }
}

/* Apply the accumulator and the open batch (before every interrupt check). */
static inline void psx_cyc_batch_flush(void)
{
    if (g_psx_cyc_local_acc && *g_psx_cyc_local_acc != 0) {
        uint32_t *acc = g_psx_cyc_local_acc;
        uint32_t v = *acc;
        *acc = 0;
        g_psx_cyc_local_acc = NULL;
        psx_advance_cycles(v);
        g_psx_cyc_local_acc = acc;
    }
    if (g_psx_cyc_batch != 0) {
        uint32_t b = g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        if (g_ls_replay_active || g_event_step_conservative) {
            psx_advance_cycles_slow(b);
        } else {
            psx_cycle_count += b;
            if (!psx_in_device_service)
                psx_service_if_due();
        }
    }
}

/* Leave one level of generated-function nesting; the outermost exit flushes. */
static inline void psx_cyc_bb_defer_end(void)
{
    int d = g_psx_cyc_bb_defer;
    if (d > 0) {
        d--;
        g_psx_cyc_bb_defer = d;
    }
    if (d != 0)
        return;
    psx_cyc_batch_flush();
}

/* Absorb one cycle into the stall register's overlap or charge it, then end
** the overlap of every register the instruction touches. */
static inline void psx_cyc_issue(CPUState *cpu, uint32_t mask)
{
    uint8_t s = cpu->stall_reg;
    if (cpu->load_delay[s] > 0)
        cpu->load_delay[s]--;
    else
        psx_cyc_charge(1);
    mask &= ~1u;
    while (mask) {
        cpu->load_delay[__builtin_ctz(mask)] = 0;
        mask &= mask - 1u;
    }
}

/* One instruction's charge and the retirement of the previous load. */
static inline void psx_cyc_step(CPUState *cpu, uint32_t mask)
{
    uint8_t p;
    psx_cyc_issue(cpu, mask);
    p = cpu->pending_load_reg;
    cpu->load_delay[p] = (uint8_t)cpu->pending_load_delay;
    cpu->pending_load_reg = (uint8_t)PSX_NO_REG;
    cpu->stall_reg = (uint8_t)(cpu->stall_reg | (p & 31u));
    cpu->prev_load_reg = p;
}

/* Bookkeeping shared by word and halfword loads: issue, retire, charge the latency. */
static inline void psx_cyc_load_timing(CPUState *cpu, uint32_t dest, uint32_t mask)
{
    uint8_t p;
    uint32_t latency;
    psx_cyc_issue(cpu, mask);
    p = cpu->pending_load_reg;
    if (p == dest)
        p = 0; /* a second load into the same register drops the first's overlap */
    latency = (p == PSX_NO_REG) ? 7u : 5u;
    cpu->load_delay[p] = (uint8_t)cpu->pending_load_delay;
    cpu->prev_load_reg = p;
    cpu->load_delay[cpu->stall_reg | (p & 31u)] = 0;
    cpu->stall_reg = 0;
    cpu->pending_load_delay = 5;
    psx_cyc_charge(latency);
    cpu->pending_load_reg = (uint8_t)dest;
}

/* RAM straight from the array, unless someone must see the load: lockstep,
** data-shard recording or the RAM read watch. */
static inline int psx_cyc_load_is_fast(uint32_t address)
{
    return !(g_ls_mode || g_ds_recording || g_ram_read_watch_active || (address & 0x1F800000u));
}

/* LW: charge, latency and value. Offsets are masked to the access width so a
** misaligned address can never reach past the end of the RAM array. */
static inline uint32_t psx_cyc_load_word(CPUState *cpu, uint32_t address, uint32_t dest, uint32_t mask)
{
    if (!psx_cyc_load_is_fast(address))
        return psx_cyc_load_word_slow(cpu, address, dest, mask);
    if (g_psx_load_delay < 0)
        psx_load_delay_enabled();
    if (g_psx_load_delay != 0)
        psx_cyc_load_timing(cpu, dest, mask);
    return psx_ram_le32(address & 0x1FFFFCu);
}

/* LH/LHU: the 16-bit value; the caller sign- or zero-extends it. */
static inline uint32_t psx_cyc_load_half(CPUState *cpu, uint32_t address, uint32_t dest, uint32_t mask)
{
    if (!psx_cyc_load_is_fast(address))
        return psx_cyc_load_half_slow(cpu, address, dest, mask);
    if (g_psx_load_delay < 0)
        psx_load_delay_enabled();
    if (g_psx_load_delay != 0)
        psx_cyc_load_timing(cpu, dest, mask);
    return psx_ram_le16(address & 0x1FFFFEu);
}

static inline uint32_t psx_lwr(CPUState *cpu, uint32_t address, uint32_t rt, uint32_t dest, uint32_t mask)
{
    uint32_t w = psx_cyc_load_word(cpu, address & ~3u, dest, mask);
    switch (address & 3u) {
    case 0: return w;
    case 1: return (w >> 8) | (rt & 0xFF000000u);
    case 2: return (w >> 16) | (rt & 0xFFFF0000u);
    default: return (w >> 24) | (rt & 0xFFFFFF00u);
    }
}

static inline uint32_t psx_lwl(CPUState *cpu, uint32_t address, uint32_t rt, uint32_t dest, uint32_t mask)
{
    uint32_t w = psx_cyc_load_word(cpu, address & ~3u, dest, mask);
    switch (address & 3u) {
    case 0: return (w << 24) | (rt & 0x00FFFFFFu);
    case 1: return (w << 16) | (rt & 0x0000FFFFu);
    case 2: return (w << 8) | (rt & 0x000000FFu);
    default: return w;
    }
}

static inline void psx_swr(CPUState *cpu, uint32_t address, uint32_t rt)
{
    uint32_t aligned = address & ~3u;
    uint32_t old = cpu->read32(aligned);
    uint32_t v;
    switch (address & 3u) {
    case 0: v = rt; break;
    case 1: v = (rt << 8) | (old & 0x000000FFu); break;
    case 2: v = (rt << 16) | (old & 0x0000FFFFu); break;
    default: v = (rt << 24) | (old & 0x00FFFFFFu); break;
    }
    cpu->write32(aligned, v);
}

static inline void psx_swl(CPUState *cpu, uint32_t address, uint32_t rt)
{
    uint32_t aligned = address & ~3u;
    uint32_t old = cpu->read32(aligned);
    uint32_t v;
    switch (address & 3u) {
    case 0: v = (old & 0xFFFFFF00u) | (rt >> 24); break;
    case 1: v = (old & 0xFFFF0000u) | (rt >> 16); break;
    case 2: v = (old & 0xFF000000u) | (rt >> 8); break;
    default: v = rt; break;
    }
    cpu->write32(aligned, v);
}

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KORVANE_DISPATCH_GUEST_INTERFACE_H */
