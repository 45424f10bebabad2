/* bus_trace_recorders.cpp: what the memory bus's write-check and register
** hooks record: guest stores into the write traces, register accesses into
** the register traces, and both into the per-frame access record.
** Owns: the rules below and the recording switch the hooks test first.
** Leaves to others: the stores and their ranges (debug/trace_store.h), the
** access record's storage (debug/frame_access_record.h), the commands that
** read and clear them.
**
** Which access goes where (RAM and scratchpad stores arrive with their
** physical address; a RAM address is its RAM offset):
**   every store                                  all-writes trace
**   a store into an armed write-trace range      write trace, boot trace
**   ... that changes the stored value            transition trace
**   every register store                         register write trace
**   a register load inside a read-trace range    register read trace
**   any of these in the armed host frame         per-frame access record
** The boot trace keeps the first 262,144 writes into the ranges since the
** start (or its reset) and then only counts, so the earliest writers of the
** watched words stay once the write trace has wrapped.
**
** The hooks sit on every store and every register access. While nothing is
** set up (no server started, no frame armed) a hook is one test of
** g_bus_trace_recording; the recording itself is out of line. Counters the
** freeze dump reads from another thread are stored as relaxed atomics.
*/
#include <string.h>

#include "core/cycles.h"
#include "core/dma_bus_hooks.h"
#include "core/interrupts.h"
#include "core/store_path.h"
#include "debug/bus_trace_hooks.h"
#include "debug/frame_access_record.h"
#include "debug/hooks.h"
#include "debug/trace_store.h"

#define PHYS_MASK 0x1FFFFFFFu
#define RAM_BYTES 0x200000u
#define RAM_MIRROR_BYTES 0x800000u
#define SCRATCHPAD_START 0x1F800000u

#define STORE(x, v) __atomic_store_n(&(x), (v), __ATOMIC_RELAXED)

uint32_t g_bus_trace_recording;

void bus_trace_recording_sync(void)
{
    const DebugTraceStore *s = debug_trace_store();
    const int stores = s->wtrace_all || s->wtrace || s->wtrace_boot || s->wtrace_trans || s->mmio_write || s->mmio_read;
    g_bus_trace_recording = stores || frame_access_record_frame() >= 0;
    psx_store_watchers_changed();
}

/* The guest registers at the access; all 0 without a registered context. */
typedef struct AccessContext {
    const uint32_t *gpr;
    uint32_t cpu_pc, sr, epc;
    uint32_t frame;
} AccessContext;

static const uint32_t k_no_registers[32] = {0};

static AccessContext access_context(void)
{
    AccessContext c;
    const CPUState *cpu = debug_cpu_ptr;
    c.gpr = cpu ? cpu->gpr : k_no_registers;
    c.cpu_pc = cpu ? cpu->pc : 0;
    c.sr = cpu ? cpu->cop0[PSX_COP0_SR] : 0;
    c.epc = cpu ? cpu->cop0[PSX_COP0_EPC] : 0;
    c.frame = (uint32_t)s_frame_count;
    return c;
}

/* The guest word at guest address `address` when it lies in RAM, else 0;
** read straight from RAM, so no device sees an access. */
static uint32_t ram_word_at(uint32_t address)
{
    const uint32_t p = address & PHYS_MASK;
    if (p >= RAM_MIRROR_BYTES || !g_psx_ram)
        return 0;
    uint32_t v;
    memcpy(&v, g_psx_ram + (p & (RAM_BYTES - 4u)), sizeof v);
    return v;
}

static int in_ranges(const TraceRange *ranges, int count, uint32_t address)
{
    for (int i = 0; i < count; i++)
        if (address >= ranges[i].lo && address < ranges[i].hi)
            return 1;
    return 0;
}

/* The host frame the access record is armed for is the current one. */
static int access_record_takes(void)
{
    const int64_t frame = frame_access_record_frame();
    return frame >= 0 && (uint64_t)frame == s_frame_count;
}

/* ---- Stores ------------------------------------------------------------------------- */

static void fill_write_record(WtraceRecord *r, uint64_t seq, const AccessContext *c, uint32_t address,
                              uint32_t old_value, uint32_t new_value, uint32_t pc, uint32_t width_bytes)
{
    const uint32_t *g = c->gpr;
    r->seq = seq;
    r->addr = address;
    r->old_value = old_value;
    r->new_value = new_value;
    r->ra = g[31];
    r->func = g_debug_current_func_addr;
    r->pc = pc;
    r->cpu_pc = c->cpu_pc;
    r->sp = g[29];
    r->v0 = g[2];
    r->v1 = g[3];
    r->a0 = g[4];
    r->a1 = g[5];
    r->a2 = g[6];
    r->a3 = g[7];
    r->t0 = g[8];
    r->t1 = g[9];
    r->s0 = g[16];
    r->s1 = g[17];
    r->s2 = g[18];
    r->s3 = g[19];
    r->s4 = g[20];
    r->s5 = g[21];
    r->frame = c->frame;
    r->width_bytes = (uint8_t)width_bytes;
    r->dma_ch = (int8_t)(g_dma_exec_depth > 0 ? g_dma_cur_ch : -1);
}

static void record_in_range_store(DebugTraceStore *s, const AccessContext *c, uint32_t address, uint32_t old_value,
                                  uint32_t new_value, uint32_t pc, uint32_t width_bytes)
{
    if (s->wtrace) {
        const uint64_t seq = s->wtrace_total;
        fill_write_record(&s->wtrace[seq & (TRACE_WTRACE_RECORDS - 1u)], seq, c, address, old_value, new_value, pc,
                          width_bytes);
        STORE(s->wtrace_head, (uint32_t)((seq + 1) & (TRACE_WTRACE_RECORDS - 1u)));
        STORE(s->wtrace_total, seq + 1);
    }
    if (s->wtrace_boot) {
        const uint64_t seq = s->wtrace_boot_total;
        if (s->wtrace_boot_stored < TRACE_WTRACE_BOOT_RECORDS) {
            fill_write_record(&s->wtrace_boot[s->wtrace_boot_stored], seq, c, address, old_value, new_value, pc,
                              width_bytes);
            s->wtrace_boot_stored++;
        }
        s->wtrace_boot_total = seq + 1;
    }
    if (s->wtrace_trans && old_value != new_value) {
        const uint64_t seq = s->wtrace_trans_total;
        const uint32_t *g = c->gpr;
        WtraceTransRecord *r = &s->wtrace_trans[seq & (TRACE_WTRACE_TRANS_RECORDS - 1u)];
        r->seq = seq;
        r->addr = address;
        r->old_value = old_value;
        r->new_value = new_value;
        r->pc = pc;
        r->func = g_debug_current_func_addr;
        r->ra = g[31];
        r->sp = g[29];
        r->s0 = g[16];
        r->s1 = g[17];
        r->s2 = g[18];
        r->s3 = g[19];
        r->stk20 = ram_word_at(g[29] + 0x20u);
        r->stk40 = ram_word_at(g[29] + 0x40u);
        r->frame = c->frame;
        r->width_bytes = (uint8_t)width_bytes;
        s->wtrace_trans_total = seq + 1;
    }
}

static __attribute__((noinline)) void record_store(uint32_t address, uint32_t old_value, uint32_t new_value,
                                                   uint32_t width_bytes)
{
    DebugTraceStore *s = debug_trace_store();
    const AccessContext c = access_context();
    /* A DMA store carries the store that started its transfer, as the parity notes do. */
    const uint32_t pc = (g_dma_exec_depth > 0 && g_dma_initiator_pc != 0) ? g_dma_initiator_pc : g_debug_last_store_pc;
    if (s->wtrace_all) {
        const uint64_t seq = s->wtrace_all_total;
        WtraceAllRecord *r = &s->wtrace_all[seq & (TRACE_WTRACE_ALL_RECORDS - 1u)];
        r->seq = seq;
        r->addr = address;
        r->new_value = new_value;
        r->pc = pc;
        r->ra = c.gpr[31];
        r->frame = c.frame;
        r->width_bytes = (uint8_t)width_bytes;
        STORE(s->wtrace_all_head, (uint32_t)((seq + 1) & (TRACE_WTRACE_ALL_RECORDS - 1u)));
        STORE(s->wtrace_all_total, seq + 1);
    }
    if (in_ranges(s->wtrace_ranges, s->wtrace_range_count, address))
        record_in_range_store(s, &c, address, old_value, new_value, pc, width_bytes);
    if (access_record_takes())
        frame_access_record_append(address < SCRATCHPAD_START ? FRAME_ACCESS_RAM_WRITE : FRAME_ACCESS_SCRATCH_WRITE,
                                   address, new_value, pc, c.gpr[31], psx_get_cycle_count());
}

void debug_server_trace_write_check(uint32_t address, uint32_t old_value, uint32_t new_value, uint32_t width_bytes)
{
    if (g_bus_trace_recording)
        record_store(address, old_value, new_value, width_bytes);
}

/* ---- Register accesses ---------------------------------------------------------------- */

static void record_register(MmioTraceRecord *ring, uint64_t *total, uint32_t *head, uint32_t capacity,
                            const AccessContext *c, uint32_t phys, uint32_t value, uint32_t pc, uint32_t width_bytes)
{
    const uint64_t seq = *total;
    const uint32_t *g = c->gpr;
    MmioTraceRecord *r = &ring[seq & (capacity - 1u)];
    r->seq = seq;
    r->addr = phys;
    r->val = value;
    r->func = g_debug_current_func_addr;
    r->pc = pc;
    r->cpu_pc = c->cpu_pc;
    r->ra = g[31];
    r->sp = g[29];
    r->a0 = g[4];
    r->a1 = g[5];
    r->a2 = g[6];
    r->a3 = g[7];
    r->sr = c->sr;
    r->epc = c->epc;
    r->i_stat = i_stat;
    r->i_mask = i_mask;
    r->frame = c->frame;
    r->width_bytes = (uint8_t)width_bytes;
    STORE(*head, (uint32_t)((seq + 1) & (capacity - 1u)));
    STORE(*total, seq + 1);
}

static __attribute__((noinline)) void record_register_store(uint32_t phys, uint32_t value, uint32_t width_bytes)
{
    DebugTraceStore *s = debug_trace_store();
    const AccessContext c = access_context();
    if (s->mmio_write)
        record_register(s->mmio_write, &s->mmio_write_total, &s->mmio_write_head, TRACE_MMIO_WRITE_RECORDS, &c,
                        phys, value, g_debug_last_store_pc, width_bytes);
    if (access_record_takes())
        frame_access_record_append(FRAME_ACCESS_MMIO_WRITE, phys, value, g_debug_last_store_pc, c.gpr[31],
                                   psx_get_cycle_count());
}

/* The runtime keeps no PC of the load being made: a register read's pc is 0. */
static __attribute__((noinline)) void record_register_load(uint32_t phys, uint32_t value, uint32_t width_bytes)
{
    DebugTraceStore *s = debug_trace_store();
    const AccessContext c = access_context();
    if (s->mmio_read && in_ranges(s->rtrace_ranges, s->rtrace_range_count, phys))
        record_register(s->mmio_read, &s->mmio_read_total, &s->mmio_read_head, TRACE_MMIO_READ_RECORDS, &c, phys,
                        value, 0, width_bytes);
    if (access_record_takes())
        frame_access_record_append(FRAME_ACCESS_MMIO_READ, phys, value, 0, c.gpr[31], psx_get_cycle_count());
}

void debug_server_trace_mmio_write(uint32_t phys, uint32_t value, uint32_t width_bytes)
{
    if (g_bus_trace_recording)
        record_register_store(phys, value, width_bytes);
}

void debug_server_trace_mmio_read(uint32_t phys, uint32_t value, uint32_t width_bytes)
{
    if (g_bus_trace_recording)
        record_register_load(phys, value, width_bytes);
}
