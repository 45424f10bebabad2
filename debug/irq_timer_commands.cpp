/* irq_timer_commands.cpp: the interrupt controller, the I_MASK write trace,
** the vblank counters, the distances to the next interrupts and the root
** counters, and the guest kernel's event control blocks: a snapshot taken
** now and the server's snapshot ring (which nothing in this system fills).
** Everything is read; nothing changes device state. Emulation thread only.
*/
#include <string.h>

#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/timers.h"
#include "debug/card_json.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/hooks.h"
#include "debug/trace_store.h"
#include "devices/cdrom.h"
#include "devices/sio.h"
#include "gpu/gpu_diag.h"

#define IMASK_DEFAULT_COUNT 64
#define EVCB_DEFAULT_COUNT 8
#define EVCB_BLOCK_BYTES 28u
#define EVCB_TABLE_WORD 0x120u       /* the kernel's event-control-block table */
#define EVCB_SIZE_WORD 0x124u        /* and its size in bytes */
#define GAME_COUNTER_WORD 0x7514u    /* game words the snapshot keeps beside the table */
#define GAME_FLAG_BYTE 0x755Au
#define GAME_FLAG_WORD 0x75C0u
// Keeps the low 21 bits, which turns a segment address into an offset in the 2 MB of RAM:
// 0x80010000 becomes 0x10000.
#define RAM_OFFSET_MASK 0x1FFFFFu

typedef unsigned long long ull;

void handle_imask_trace(int id, const char *line)
{
    const int requested = json_get_int(line, "count", IMASK_DEFAULT_COUNT);
    const int only_b7c = json_get_int(line, "only_b7c", 0);
    // next is used as the slot after the newest entry, and total may exceed the ring's length once
    // old entries have been overwritten.
    uint32_t next = 0, total = 0;
    const ImaskTraceEntry *ring = memory_get_imask_trace(&next, &total);
    // Worked out in 64 bits so that a negative request and a large unsigned total compare by
    // value, without either being converted to the other's sign.
    int64_t window = requested;
    if (window > (int64_t)total)
        window = total;
    if (window > (int64_t)PSX_IMASK_TRACE_LEN)
        window = PSX_IMASK_TRACE_LEN;
    // An empty trace gives no entries, whatever was asked. Otherwise a request of 0 or less still
    // gives the newest one.
    if (total == 0 || !ring)
        window = 0;
    else if (window < 1)
        window = 1;
    // "count" is the number of entries examined. With only_b7c set, fewer may follow, because the
    // filter is applied inside the loop.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"bit7_sets\":%u,\"bit7_clears\":%u,\"total\":%u,\"count\":%d,"
                          "\"entries\":[",
                          id, memory_get_imask_bit7_set_count(), memory_get_imask_bit7_clear_count(), total,
                          (int)window);
    int sent = 0;
    for (uint32_t k = 0; k < (uint32_t)window; k++) {
        // Walks from the oldest entry of the window to the newest. The ring length is added before
        // the window is taken away so the unsigned sum cannot go below zero: with next at 5 and a
        // window of 8, the first slot is the length minus 3, and the last is slot 4.
        const ImaskTraceEntry *e = &ring[(next + PSX_IMASK_TRACE_LEN - (uint32_t)window + k) % PSX_IMASK_TRACE_LEN];
        if (only_b7c && !e->bit7_cleared)
            continue;
        // The comma depends on entries already sent and not on k, because the filter may have
        // skipped the first ones.
        if (sent++)
            debug_server_send_line(",");
        debug_server_send_fmt("{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%u,"
                              "\"b7s\":%u,\"b7c\":%u,\"exc\":%u}",
                              e->old_mask, e->new_mask, e->func_addr, e->store_pc, e->width_bits, e->bit7_set,
                              e->bit7_cleared, e->in_exception);
    }
    debug_server_send_line("]}");
}

void handle_irq_state(int id, const char *line)
{
    // Without a CPU pointer the status register is shown as 0, so IEc, IM2 and BEV all read 0 too;
    // the controller and DMA values do not depend on it.
    const uint32_t sr = debug_cpu_ptr ? debug_cpu_ptr->cop0[PSX_COP0_SR] : 0;
    // "pending" holds the requests that the mask lets through. Whether the CPU takes them also
    // depends on SR: IEc is bit 0, the global enable, and IM2 is bit 10, the line the interrupt
    // controller drives.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\","
                          "\"cop0_sr\":\"0x%08X\",\"IEc\":%u,\"IM2\":%u,\"BEV\":%u,\"dpcr\":\"0x%08X\","
                          "\"dicr\":\"0x%08X\"}",
                          id, i_stat, i_mask, i_stat & i_mask, sr, sr & 1u, (sr >> 10) & 1u, (sr >> 22) & 1u,
                          dma_get_dpcr(), dma_get_dicr());
}

void handle_vblank_rate(int id, const char *line)
{
    int32_t doff_min = 0, doff_max = 0;
    uint32_t doff_count = 0;
    gpu_get_offset_y_stats(&doff_min, &doff_max, &doff_count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,"
                          "\"pollhack_raise\":%llu,\"doff_min\":%d,\"doff_max\":%d,\"doff_cnt\":%u}",
                          id, (ull)g_vblank_raise_count, (ull)g_vblank_deliver_count,
                          (ull)gpu_get_pollhack_vblank_count(), doff_min, doff_max, doff_count);
}

void handle_cycles_to_next_event(int id, const char *line)
{
    // The mask is read once, so the reply and the four device distances all use the same value.
    const uint32_t mask = i_mask;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
                          "\"cycles_to_next_event\":%u,\"timers\":%u,\"cdrom\":%u,\"dma\":%u,\"sio\":%u}",
                          id, i_stat, mask, cycles_to_next_event(), timers_cycles_to_irq(mask),
                          cdrom_cycles_to_irq(mask), dma_cycles_to_irq(mask), sio_cycles_to_irq(mask));
}

void handle_timers_state(int id, const char *line)
{
    uint16_t counters[3], targets[3];
    uint32_t modes[3], irq_lines[3], fracs[3];
    // One call fills all five arrays, and the reply is then built from these copies, one object
    // per channel.
    timers_get_snapshot(counters, modes, targets, irq_lines, fracs);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"timers\":[", id);
    for (int ch = 0; ch < 3; ch++)
        debug_server_send_fmt("%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%u,"
                              "\"frac\":%u}",
                              ch ? "," : "", ch, counters[ch], modes[ch], targets[ch], irq_lines[ch], fracs[ch]);
    debug_server_send_line("]}");
}

/* ---- Event-control-block snapshots ------------------------------------------ */

void handle_evcb_walk_stats(int id, const char *line)
{
    // Only counters are read here, so this command answers even when the snapshot ring has not
    // been allocated; the dump command has to check for it.
    const DebugTraceStore *t = debug_trace_store();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,"
                          "\"unwound_count\":%llu,\"pending_active\":%d,\"ring_cap\":%d,\"max_entries\":%d}\n",
                          id, (ull)t->evcb_total, (ull)t->evcb_entry_count, (ull)t->evcb_exit_count,
                          (ull)t->evcb_unwound_count, t->evcb_pending_active, (int)TRACE_EVCB_SNAPSHOTS,
                          (int)TRACE_EVCB_MAX_ENTRIES);
}

/* A little-endian word of guest memory, read a byte at a time as the CPU's
** byte loads read it. */
static uint32_t guest_word(uint32_t address)
{
    // The lowest address gives the lowest byte: 78 56 34 12 becomes 0x12345678. Going byte by byte
    // also puts no alignment demand on the address, and the unsigned mask keeps the shift by 24
    // out of signed arithmetic.
    uint32_t w = 0;
    for (uint32_t i = 0; i < 4; i++)
        w |= (psx_read_byte(address + i) & 0xFFu) << (8 * i);
    return w;
}

void handle_evcb_snapshot(int id, const char *line)
{
    const CPUState *cpu = debug_cpu_ptr;
    if (!cpu) {
        debug_reply_error(id, "no cpu ptr");
        return;
    }
    static EvcbSnapshot s; /* not a local: a guest fiber's stack is small */
    // The static snapshot still holds the previous call's data, and blocks the loop does not reach
    // would otherwise show old entries.
    memset(&s, 0, sizeof s);
    s.seq = s.fn_entry_seq = UINT64_MAX; /* taken now, no ring position */
    s.evcb_base = guest_word(EVCB_TABLE_WORD);
    s.evcb_total_bytes = guest_word(EVCB_SIZE_WORD);
    // Registers 4, 5 and 2 are a0, a1 and v0 in the MIPS convention. They are whatever the CPU
    // holds at the time of the command, not the arguments of a particular kernel call.
    s.a0 = cpu->gpr[4];
    s.a1 = cpu->gpr[5];
    s.v0 = cpu->gpr[2];
    s.counter_7514 = guest_word(GAME_COUNTER_WORD);
    s.flag_755a = psx_read_byte(GAME_FLAG_BYTE) & 0xFFu;
    s.flag_75c0 = guest_word(GAME_FLAG_WORD);
    s.frame = (uint32_t)s_frame_count;
    // The division drops a partial block: a table of 100 bytes gives 3 blocks of 28. The count is
    // then limited to the entries a snapshot can hold, because both values come from guest memory
    // and may be anything.
    uint32_t blocks = s.evcb_total_bytes / EVCB_BLOCK_BYTES;
    s.entry_count = blocks < TRACE_EVCB_MAX_ENTRIES ? blocks : TRACE_EVCB_MAX_ENTRIES;
    const uint32_t base = s.evcb_base & RAM_OFFSET_MASK;
    // A block is read only if it ends inside RAM, and the loop stops at the first that does not.
    // entry_count is not lowered then, so the blocks left out stay zero in the reply.
    for (uint32_t i = 0; i < s.entry_count && base + EVCB_BLOCK_BYTES * (i + 1) <= PSX_RAM_SIZE; i++) {
        const uint32_t at = base + EVCB_BLOCK_BYTES * i;
        EvcbEntry *e = &s.entries[i];
        // The five fields are the words at offsets 0 to 16, the first 20 bytes of each 28-byte
        // block; the last 8 bytes are not read.
        e->class_id = guest_word(at);
        e->status = guest_word(at + 4);
        e->spec = guest_word(at + 8);
        e->mode = guest_word(at + 12);
        e->fhandler = guest_word(at + 16);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshot\":", id);
    emit_evcb_snapshot_json(&s);
    debug_server_send_line("}\n");
}

void handle_evcb_walk_dump(int id, const char *line)
{
    const DebugTraceStore *t = debug_trace_store();
    // Comes before any use of the ring, since the store can exist without one.
    if (!t->evcb) {
        debug_reply_error(id, "evcb ring not allocated");
        return;
    }
    const int count = json_get_int_clamped(line, "count", EVCB_DEFAULT_COUNT, 1, (int)TRACE_EVCB_SNAPSHOTS);
    // shown ends up as the smallest of the total, the ring's capacity and the request. That keeps
    // total - shown from wrapping and limits the walk to snapshots the ring can still hold.
    uint64_t shown = t->evcb_total < TRACE_EVCB_SNAPSHOTS ? t->evcb_total : TRACE_EVCB_SNAPSHOTS;
    if (shown > (uint64_t)count)
        shown = (uint64_t)count;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,"
                          "\"shown\":%llu,\"snapshots\":[",
                          id, (ull)t->evcb_total, (ull)t->evcb_entry_count, (ull)t->evcb_exit_count, (ull)shown);
    // Oldest first: with a total of 20 and 8 shown, sequences 12 to 19 are sent, each found at its
    // number modulo the capacity. A total of 0 sends an empty list.
    for (uint64_t seq = t->evcb_total - shown; seq < t->evcb_total; seq++) {
        if (seq != t->evcb_total - shown)
            debug_server_send_line(",");
        emit_evcb_snapshot_json(&t->evcb[seq % TRACE_EVCB_SNAPSHOTS]);
    }
    debug_server_send_line("]}\n");
}
