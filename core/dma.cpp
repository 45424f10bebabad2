/* dma.cpp: the DMA controller's registers, channel start, cancel and
** completion, the channels that move everything at once (GPU block and manual
** modes, SPU, PIO, OTC), delayed completions and the scheduling bounds.
** Leaves to others: the GPU list walk (dma_walker.cpp), the MDEC and CD-ROM
** streams (dma_stream.cpp), the savestate section and traces (dma_section.cpp).
**
** Channel life: idle (CHCR bit 24 clear) -> start -> running (a stream record,
** the walk or a delayed completion) -> completion or cancel -> idle. A start
** while the channel is disabled in DPCR leaves it busy and doing nothing until
** CHCR is written again. Every transfer address is a RAM word
** (address & 0x1FFFFC after each step).
*/
#include "core/dma_internal.h"

#include <stdio.h>
#include <string.h>

#include "core/cycles.h"
#include "core/fatal_halt.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "debug/scheduler_trace_hooks.h"
#include "devices/cdrom_dma_hooks.h"
#include "devices/mdec_dma_hooks.h"
#include "devices/spu_dma_hooks.h"
#include "gpu/gpu.h"

// Keeps the DMA controller's state and turns register stores, arriving through dma_write_masked,
// into transfers. A CHCR store whose lanes cover the start bit ends in start_channel or
// cancel_channel. A start either moves its words at once or opens a record in dma_state that
// dma_advance works off as guest time passes. Finished transfers here go through
// dma_complete_transfer, which clears the busy bit and may flag DICR and raise interrupt 3. The
// distance functions at the end read the same records without changing them, so a new kind of
// pending work must appear in dma_time_is_idle, dma_advance and those functions alike.
DmaRunState dma_state;
// The PC of the guest store that last started each channel. Unlike g_dma_initiator_pc, which the
// next start on another channel overwrites, an entry lasts until its own channel starts again.
uint32_t s_dma_ch_initiator_pc[DMA_CHANNEL_COUNT];

// Above zero while start_channel or a non-idle dma_advance is at work.
int g_dma_exec_depth;
// -1 outside a transfer. The MADR and BCR copies below are not cleared with it, so they describe a
// running start only while this names a channel.
int g_dma_cur_ch = -1;
uint32_t g_dma_cur_madr;
uint32_t g_dma_cur_bcr;
uint32_t g_dma_initiator_pc;

// Filled by position, so the order must follow the fields of DmaDevicePorts exactly; two entries
// of the same signature, swapped, would still compile.
static const DmaDevicePorts k_real_ports = {
    mdec_dma_write_ready, mdec_dma_write_word, mdec_dma_write_words,
    mdec_dma_read_ready,  mdec_dma_read_word,  cdrom_dma_ready,
    cdrom_dma_read,       cdrom_dma_sector_word_count, cdrom_get_setloc_lba,
    spu_dma_read,         spu_dma_write,
};

const DmaDevicePorts *dma_ports = &k_real_ports;

// Keeps the pointer and copies nothing, so a table passed in must outlive its use. Entries are
// called without a null check, and dma_init leaves the chosen table in place.
void dma_set_device_ports(const DmaDevicePorts *ports)
{
    dma_ports = ports ? ports : &k_real_ports;
}

void dma_init(void)
{
    // Zeroing the whole structure also drops streams and delayed completions in flight. The trace
    // and the CD-ROM history need their own calls below.
    memset(&dma_state, 0, sizeof dma_state);
    dma_state.dpcr = 0x07654321u;
    dma_debug_clear_trace();
    dma_cdrom_history_reset();
}

/* ---- DICR ----------------------------------------------------------------- */

static int dicr_master_flag(uint32_t dicr)
{
    // Force alone is enough; otherwise the master enable and at least one channel flag are needed
    // together.
    return (dicr & DMA_DICR_FORCE) || ((dicr & DMA_DICR_MASTER_ENABLE) && (dicr & DMA_DICR_FLAGS));
}

uint32_t dma_dicr_with_master(uint32_t dicr)
{
    // Bit 31 is recomputed on every read, so whatever the stored word holds there does not matter.
    return (dicr & 0x7FFFFFFFu) | (dicr_master_flag(dicr) ? 0x80000000u : 0u);
}

uint32_t dma_get_dicr(void)
{
    return dma_dicr_with_master(dma_state.dicr);
}

uint32_t dma_get_dpcr(void)
{
    return dma_state.dpcr;
}

/* The one place interrupt 3 is raised; the tag only labels the interrupt trace. */
static void raise_dma_irq(uint32_t source_tag)
{
    psx_irq_raise(3, (int)source_tag);
}

// A store can raise the interrupt by itself, for example by setting the force bit, and can
// acknowledge flags at the same time.
static void write_dicr(uint32_t value, uint32_t lane_mask)
{
    uint32_t before = dma_state.dicr;
    uint32_t istat_before = i_stat;
    uint32_t written = value & lane_mask;
    // Only writable bits inside the stored lanes are replaced. A byte store with lane mask
    // 0xFF000000 therefore leaves the channel enables in bits 16-22 as they were.
    uint32_t dicr = (before & ~(DMA_DICR_WRITABLE & lane_mask)) | (written & DMA_DICR_WRITABLE);
    // Flags are cleared by writing 1: a store with bit 27 set acknowledges channel 3, and a 0
    // there leaves its flag alone.
    dicr &= ~(written & DMA_DICR_FLAGS);
    dma_state.dicr = dicr;
    // Interrupt 3 follows the master flag's rise from 0 to 1, not its level. Acknowledging one of
    // two flags leaves it high and raises nothing.
    if (!dicr_master_flag(before) && dicr_master_flag(dicr))
        raise_dma_irq(dicr & DMA_DICR_FLAGS);
    dma_trace_dicr(value, lane_mask, before, istat_before);
}

// Ends a transfer for the guest. The busy bit is cleared in every case, but the flag is set only
// if both the channel's enable and the master enable are on: for channel 3, enable bit 19 leads to
// flag bit 27. A caller with a stream or delay record clears it itself.
void dma_complete_transfer(int ch, uint32_t source_tag)
{
    uint32_t before = dma_state.dicr;
    uint32_t istat_before = i_stat;
    dma_state.channels[ch].chcr &= ~(DMA_CHCR_START | DMA_CHCR_TRIGGER);
    uint32_t enable = 1u << (16 + ch);
    if ((before & enable) && (before & DMA_DICR_MASTER_ENABLE)) {
        dma_state.dicr = before | (1u << (24 + ch));
        // With a flag or force already set, the master flag was high before this completion, so
        // there is no new edge and no second interrupt.
        if (!(before & (DMA_DICR_FLAGS | DMA_DICR_FORCE)))
            raise_dma_irq(source_tag);
    }
    dma_trace_complete(ch, before, istat_before);
    event_ring_record_aux(6, (uint32_t)ch, dma_state.channels[ch].chcr);
    event_ring_record_aux(10, (uint32_t)ch + 1, dma_state.channels[ch].chcr);
}

static void complete_now(int ch)
{
    dma_complete_transfer(ch, dma_state.dicr & DMA_DICR_FLAGS);
}

/* ---- Word count and start ------------------------------------------------ */

/* Words of a transfer: block = BS x BA (0 meaning 0x10000 and 1),
** manual and mode 3 = BS (0 meaning 0x10000); channel 3 with BS = 0 asks the
** CD-ROM for the current sector's size. Mode 2 on a channel other than the
** GPU list counts like manual. */
static uint32_t transfer_words(int ch, uint32_t bcr, uint32_t chcr, int *needs_length_check)
{
    // Example: BCR 0x00100010 in block mode gives 16 x 16 = 256 words; in manual mode the upper
    // half is ignored and the count is 16.
    uint32_t bs = bcr & 0xFFFFu;
    uint32_t ba = bcr >> 16;
    *needs_length_check = 0;
    // Asked before the sync mode is looked at, so BA plays no part when channel 3 has BS = 0.
    if (ch == 3 && bs == 0) {
        *needs_length_check = 1;
        return dma_ports->cdrom_sector_word_count();
    }
    uint32_t size = bs ? bs : 0x10000u;
    if (dma_sync_mode(chcr) == DMA_SYNC_BLOCK) {
        *needs_length_check = 1;
        uint64_t w = (uint64_t)size * (ba ? ba : 1u);
        return (uint32_t)w; /* at most 0x10000 x 0xFFFF, fits */
    }
    return size;
}

// Runs before the first word moves, so that an absurd block count halts with the registers still
// as the guest wrote them.
static void check_length(int ch, uint32_t words)
{
    if (words <= DMA_MAX_TRANSFER_WORDS)
        return;
    const DmaChannelRegs *r = &dma_state.channels[ch];
    char reason[160];
    snprintf(reason, sizeof reason,
             "DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)",
             ch, words, r->madr, r->bcr, r->chcr);
    psx_fatal_halt(reason);
}

// There is one record per channel, and a new delay replaces the old one. dma_advance counts it
// down and then completes the channel.
static void set_delayed(int ch, uint32_t words, uint32_t cycles)
{
    DmaDelayedCompletion *d = &dma_state.delayed_complete[ch];
    d->pending = 1;
    d->words = words;
    d->cycles_left = cycles;
}

// Moves all the words during the CHCR store, but leaves the channel busy for one cycle per word,
// so the guest sees completion only after the delay.
static void start_gpu_block(DmaChannelRegs *r, uint32_t words)
{
    uint32_t addr = r->madr & DMA_ADDR_MASK;
    uint32_t step = dma_step(r->chcr);
    uint32_t mode = dma_sync_mode(r->chcr);
    uint32_t bs = r->bcr & 0xFFFFu, ba = r->bcr >> 16;
    uint32_t n;
    if (!(r->chcr & DMA_CHCR_TO_DEVICE)) {
        // Reading from the GPU is done in block mode only; other modes complete at once with no
        // word moved and MADR unchanged.
        if (mode != DMA_SYNC_BLOCK) {
            complete_now(2);
            return;
        }
        n = bs * ba;
        for (uint32_t i = 0; i < n; i++) {
            psx_write_word(addr, gpu_read_gpuread());
            addr = (addr + step) & DMA_ADDR_MASK;
        }
    } else {
        n = mode == DMA_SYNC_BLOCK ? bs * ba : words;
        for (uint32_t i = 0; i < n; i++) {
            uint32_t w = psx_read_word(addr);
            // The source address is set before each word, so it belongs to the GP0 write that
            // follows.
            gpu_set_gp0_source(addr);
            gpu_write_gp0(w);
            addr = (addr + step) & DMA_ADDR_MASK;
        }
    }
    // MADR ends one step past the last word moved, wrapped to RAM.
    r->madr = addr;
    if (n == 0) {
        complete_now(2);
        return;
    }
    set_delayed(2, n, n);
    event_ring_record_aux(8, 2, r->chcr);
}

// Only opens the stream record; the words move later, in dma_cdrom_advance.
static void start_cdrom(DmaChannelRegs *r, uint32_t words)
{
    DmaAsyncTransfer *t = &dma_state.cdrom_async;
    if (r->chcr & DMA_CHCR_TO_DEVICE) {
        // A transfer towards the CD-ROM is dropped: the channel goes idle with no flag, interrupt
        // or trace of a completion.
        r->chcr &= ~(DMA_CHCR_START | DMA_CHCR_TRIGGER);
        return;
    }
    // Setting the start bit again while the stream runs must not reset its progress, so the record
    // is left alone.
    if (t->active)
        return;
    uint32_t bs = r->bcr & 0xFFFFu, ba = r->bcr >> 16;
    if (dma_sync_mode(r->chcr) == DMA_SYNC_BLOCK && bs != 0)
        words = bs * (ba ? ba : 1u);
    t->active = 1;
    t->started = 1;
    t->total_words = t->remaining_words = words;
    t->credit_cycles = 0;
    t->dest_address = r->madr & DMA_ADDR_MASK;
    dma_cdrom_capture_open();
    // With no words to wait for, the capture is closed as completed and the record wiped before
    // the completion is signalled, so nothing stays active on an idle channel.
    if (words == 0) {
        dma_cdrom_capture_close(1, r->madr & DMA_ADDR_MASK);
        memset(t, 0, sizeof *t);
        memset(&dma_state.delayed_complete[3], 0, sizeof dma_state.delayed_complete[3]);
        complete_now(3);
    }
}

static void start_spu(DmaChannelRegs *r, uint32_t words)
{
    uint32_t addr = r->madr & DMA_ADDR_MASK;
    uint32_t start = addr;
    uint32_t step = dma_step(r->chcr);
    int to_ram = !(r->chcr & DMA_CHCR_TO_DEVICE);
    for (uint32_t i = 0; i < words; i++) {
        if (to_ram)
            psx_write_word(addr, dma_ports->spu_read());
        else
            dma_ports->spu_write(psx_read_word(addr));
        addr = (addr + step) & DMA_ADDR_MASK;
    }
    audio_trace_event(to_ram ? 0xBu : 8u, words, start);
    r->madr = addr;
    // 48 cycles per word: 16 words keep the channel busy for 768 cycles. The product is formed in
    // 64 bits and capped, since a wrapped value would complete a huge transfer early.
    uint64_t cycles = (uint64_t)words * 48u;
    set_delayed(4, words, cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)cycles);
    event_ring_record_aux(8, 4, r->chcr);
}

// No device is attached here: transfers into RAM store zeros, and those out of RAM read each word
// and discard it. Completion comes within the start, with no delay.
static void start_pio(DmaChannelRegs *r, uint32_t words)
{
    uint32_t addr = r->madr & DMA_ADDR_MASK;
    uint32_t step = dma_step(r->chcr);
    int to_ram = !(r->chcr & DMA_CHCR_TO_DEVICE);
    for (uint32_t i = 0; i < words; i++) {
        if (to_ram)
            psx_write_word(addr, 0);
        else
            (void)psx_read_word(addr);
        addr = (addr + step) & DMA_ADDR_MASK;
    }
    r->madr = addr;
    complete_now(5);
}

/* Ordering-table clear: each entry points at the one below it, the lowest
** holds the end-of-list mark. */
static void start_otc(DmaChannelRegs *r)
{
    // The walk always goes down by 4, whatever step CHCR selects, and MADR is not written back.
    // With MADR 0x100 and BCR 4, 0x100 gets 0xFC, 0xFC gets 0xF8, 0xF8 gets 0xF4, and 0xF4 gets
    // the end mark. A count of 1 writes the mark alone.
    uint32_t n = r->bcr & 0xFFFFu;
    if (n == 0)
        n = 0x10000u;
    uint32_t addr = r->madr & DMA_ADDR_MASK;
    for (uint32_t i = 0; i + 1 < n; i++) {
        uint32_t below = (addr - 4u) & DMA_ADDR_MASK;
        psx_write_word(addr, below & 0xFFFFFFu);
        addr = below;
    }
    psx_write_word(addr, GPU_LL_END_OF_LIST);
    complete_now(6);
}

// Checks that the channel may run, sizes the transfer, records who started it, then hands over to
// the channel's own routine. The start bit stays set until completion or cancel, which is what
// makes the channel read as busy.
static void start_channel(int ch)
{
    DmaChannelRegs *r = &dma_state.channels[ch];
    if (!(r->chcr & DMA_CHCR_START) || !dma_channel_enabled(ch))
        return;
    r->chcr &= ~DMA_CHCR_TRIGGER;
    int needs_length_check;
    uint32_t words = transfer_words(ch, r->bcr, r->chcr, &needs_length_check);
    dma_trace_start(ch, words);
    event_ring_record_aux(5, (uint32_t)ch, r->chcr);
    event_ring_record_aux(9, (uint32_t)ch + 1, words);

    int is_list = ch == 2 && dma_sync_mode(r->chcr) == DMA_SYNC_LIST;
    if (!is_list && needs_length_check)
        check_length(ch, words);

    int saved_depth = g_dma_exec_depth;
    // Taken at the start because a stream goes on long after other guest stores have changed
    // g_debug_last_store_pc.
    s_dma_ch_initiator_pc[ch] = g_dma_initiator_pc = g_debug_last_store_pc;
    g_dma_cur_ch = ch;
    g_dma_cur_madr = r->madr;
    g_dma_cur_bcr = r->bcr;
    g_dma_exec_depth++;

    switch (ch) {
    case 0:
    case 1: {
        DmaAsyncTransfer *t = &dma_state.mdec_async[ch];
        // A repeated start leaves a running MDEC stream and its remaining count as they are.
        if (!t->active) {
            memset(t, 0, sizeof *t);
            t->active = 1;
            t->total_words = t->remaining_words = words;
            if (ch == 0)
                mdec_debug_dma_in_start(r->madr & DMA_ADDR_MASK);
            else
                mdec_debug_dma_out_start(r->madr & DMA_ADDR_MASK);
            t->started = 1;
        }
        break;
    }
    case 2:
        // Sync mode 2 with bit 0 set is the list walk. Mode 2 with bit 0 clear goes to
        // start_gpu_block, which completes it without moving data.
        if ((r->chcr & 0x601u) == 0x401u)
            dma_gpu_list_start();
        else
            start_gpu_block(r, words);
        break;
    case 3:
        start_cdrom(r, words);
        break;
    case 4:
        start_spu(r, words);
        break;
    case 5:
        start_pio(r, words);
        break;
    case 6:
        start_otc(r);
        break;
    }

    g_dma_exec_depth = saved_depth;
    g_dma_cur_ch = -1;
}

/* Drops the channel's progressive transfer without completion or interrupt. */
static void cancel_channel(int ch)
{
    switch (ch) {
    case 0:
    case 1:
        dma_mdec_cancel(ch);
        break;
    case 2:
        if (dma_state.gpu_linked_list.active)
            dma_gpu_list_cancel();
        break;
    case 3:
        if (dma_state.cdrom_async.active) {
            dma_cdrom_capture_close(0, dma_state.channels[3].madr & DMA_ADDR_MASK);
            // The destination outlives the cancel; the rest of the record, including the active
            // mark, is zeroed.
            uint32_t dest = dma_state.cdrom_async.dest_address;
            memset(&dma_state.cdrom_async, 0, sizeof dma_state.cdrom_async);
            dma_state.cdrom_async.dest_address = dest;
        }
        break;
    }
    // For GPU block and SPU transfers the words have already moved, so only the completion is
    // withdrawn. Left pending, it would later flag a channel the guest had stopped.
    memset(&dma_state.delayed_complete[ch], 0, sizeof dma_state.delayed_complete[ch]);
}

/* ---- Register access -------------------------------------------------------- */

uint32_t dma_read(uint32_t address)
{
    // Dropping the top three bits makes the cached and uncached mirrors of a register compare
    // equal.
    uint32_t p = address & 0x1FFFFFFFu;
    if (p == DMA_REG_DPCR)
        return dma_state.dpcr;
    if (p == DMA_REG_DICR)
        return dma_get_dicr();
    if (p >= 0x1F801080u && p < 0x1F8010F0u && !(p & 3u)) {
        // Sixteen bytes per channel: 0x1F8010B8 is offset 0x38, giving channel 3 and register 2,
        // its CHCR. The range check above keeps the channel at 6 or below.
        int ch = (int)((p - 0x1F801080u) >> 4);
        const DmaChannelRegs *r = &dma_state.channels[ch];
        switch ((p >> 2) & 3u) {
        case 0: return r->madr;
        case 1: return r->bcr;
        case 2:
            if (ch == 2)
                dma_gpu_list_note_chcr_read();
            return r->chcr;
        default: return 0;
        }
    }
    g_io_openbus_reads++;
    return 0;
}

void dma_write_masked(uint32_t address, uint32_t value, uint32_t lane_mask)
{
    uint32_t p = address & 0x1FFFFFFFu;
    if (p == DMA_REG_DPCR) {
        // Only the register changes; a channel already waiting with its start bit set is not
        // started from here.
        dma_state.dpcr = (dma_state.dpcr & ~lane_mask) | (value & lane_mask);
        return;
    }
    if (p == DMA_REG_DICR) {
        write_dicr(value, lane_mask);
        return;
    }
    if (p >= 0x1F801080u && p < 0x1F8010F0u && !(p & 3u)) {
        int ch = (int)((p - 0x1F801080u) >> 4);
        DmaChannelRegs *r = &dma_state.channels[ch];
        switch ((p >> 2) & 3u) {
        case 0: r->madr = (r->madr & ~lane_mask) | (value & lane_mask); break;
        case 1: r->bcr = (r->bcr & ~lane_mask) | (value & lane_mask); break;
        case 2:
            r->chcr = (r->chcr & ~lane_mask) | (value & lane_mask);
            // Stores that miss bit 24, such as a byte store to the low lane, change CHCR but
            // neither start nor cancel. Without this test they would restart a busy channel.
            if (!(lane_mask & DMA_CHCR_START))
                break;
            if (r->chcr & DMA_CHCR_START)
                start_channel(ch);
            else
                cancel_channel(ch);
            break;
        default: break;
        }
        return;
    }
    g_io_openbus_writes++;
}

void dma_write(uint32_t address, uint32_t value)
{
    dma_write_masked(address, value, 0xFFFFFFFFu);
}

/* ---- Time --------------------------------------------------------------------- */

/* No stream, linked-list walk or delayed completion in flight: advancing
** then moves nothing and no internal event is near. The device service
** steps an idle controller every time, so this is asked first. */
int dma_time_is_idle(void)
{
    if (dma_state.mdec_async[0].active || dma_state.mdec_async[1].active || dma_state.cdrom_async.active ||
        dma_state.gpu_linked_list.active)
        return 0;
    // Delays count whether or not the channel is still enabled in DPCR, because dma_advance runs
    // them down regardless.
    for (int ch = 0; ch < DMA_CHANNEL_COUNT; ch++)
        if (dma_state.delayed_complete[ch].pending)
            return 0;
    return 1;
}

// Streams and the list walk go first, then the delayed completions, lowest channel first. The
// caller passes elapsed cycles, and zero changes nothing.
void dma_advance(uint32_t n)
{
    if (n == 0)
        return;
    if (dma_time_is_idle()) {
        g_dma_cur_ch = -1; /* as the full advance leaves it */
        return;
    }
    g_dma_exec_depth++;
    if (dma_state.mdec_async[0].active)
        dma_mdec_advance(0, n);
    if (dma_state.mdec_async[1].active)
        dma_mdec_advance(1, n);
    dma_gpu_list_advance(n);
    dma_cdrom_advance(n);
    for (int ch = 0; ch < DMA_CHANNEL_COUNT; ch++) {
        DmaDelayedCompletion *d = &dma_state.delayed_complete[ch];
        if (!d->pending)
            continue;
        // A delay of 48 advanced by 30 leaves 18; advanced by 48 or more it completes now, and the
        // excess is dropped.
        if (d->cycles_left > n) {
            d->cycles_left -= n;
        } else {
            // Cleared before completing, so the record is no longer pending when the flag and
            // interrupt appear.
            memset(d, 0, sizeof *d);
            complete_now(ch);
        }
    }
    g_dma_cur_ch = -1;
    g_dma_exec_depth--;
}

static int channel_running(int ch)
{
    return (dma_state.channels[ch].chcr & DMA_CHCR_START) && dma_channel_enabled(ch);
}

static uint32_t min_u32(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

// Gives the cycles until the controller next has something to do, so that time is not advanced
// past it in one step. The result is the nearest of all candidates.
uint32_t dma_cycles_to_internal_event(void)
{
    if (dma_time_is_idle())
        return PSX_NO_EVENT;
    uint32_t d = PSX_NO_EVENT;
    for (int ch = 0; ch < 2; ch++) {
        const DmaAsyncTransfer *t = &dma_state.mdec_async[ch];
        if (!t->active || !t->remaining_words || !channel_running(ch))
            continue;
        int to_device = (dma_state.channels[ch].chcr & DMA_CHCR_TO_DEVICE) != 0;
        // Channel 0 must go to the device and channel 1 come from it. A mismatch is reported as
        // due in one cycle, without asking the device.
        if (to_device != (ch == 0)) {
            d = min_u32(d, 1);
            continue;
        }
        int ready = ch == 0 ? dma_ports->mdec_write_ready() : dma_ports->mdec_read_ready();
        // A device that is not ready sets no bound, since passing time alone does not move the
        // next word.
        if (!ready)
            continue;
        uint32_t cost = ch == 0 ? 1u : 14u;
        // Channel 1 needs 14 cycles of credit per word, so a credit of 10 gives a distance of 4.
        // Enough credit still gives 1, never 0.
        d = min_u32(d, t->credit_cycles >= cost ? 1u : cost - t->credit_cycles);
    }
    const DmaAsyncTransfer *cd = &dma_state.cdrom_async;
    if (cd->active && cd->remaining_words && channel_running(3)) {
        if ((dma_state.channels[3].chcr & DMA_CHCR_TO_DEVICE) || dma_ports->cdrom_ready())
            d = min_u32(d, 1);
    }
    if (dma_state.gpu_linked_list.active && channel_running(2))
        d = min_u32(d, dma_gpu_ll_cycles_to_event(&dma_state.gpu_linked_list));
    for (int ch = 0; ch < DMA_CHANNEL_COUNT; ch++)
        if (dma_state.delayed_complete[ch].pending)
            d = min_u32(d, dma_state.delayed_complete[ch].cycles_left);
    return d;
}

static uint32_t stream_distance(const DmaAsyncTransfer *t)
{
    if (!t->active || !t->remaining_words)
        return PSX_NO_EVENT;
    // Counts one cycle per word and ignores device readiness. For channel 1, costed at 14 cycles
    // per word above, this gives an early estimate: 100 words with no credit yield 100.
    return t->credit_cycles >= t->remaining_words ? 0 : t->remaining_words - t->credit_cycles;
}

/* Candidates per channel; only_deliverable keeps those DICR would flag. */
static uint32_t cycles_to_irq(uint32_t irq_mask, int only_deliverable)
{
    // With interrupt 3 masked in I_MASK, no completion here can matter to the caller.
    if (!(irq_mask & (1u << 3)))
        return PSX_NO_EVENT;
    uint32_t cand[DMA_CHANNEL_COUNT];
    for (int ch = 0; ch < DMA_CHANNEL_COUNT; ch++) {
        const DmaDelayedCompletion *dc = &dma_state.delayed_complete[ch];
        cand[ch] = dc->pending ? dc->cycles_left : PSX_NO_EVENT;
    }
    cand[0] = min_u32(cand[0], stream_distance(&dma_state.mdec_async[0]));
    cand[1] = min_u32(cand[1], stream_distance(&dma_state.mdec_async[1]));
    cand[3] = min_u32(cand[3], stream_distance(&dma_state.cdrom_async));
    if (dma_state.gpu_linked_list.active)
        cand[2] = min_u32(cand[2], dma_gpu_ll_cycles_to_event(&dma_state.gpu_linked_list));
    uint32_t d = PSX_NO_EVENT;
    for (int ch = 0; ch < DMA_CHANNEL_COUNT; ch++) {
        // The same two enables that dma_complete_transfer requires before it sets a flag. Without
        // only_deliverable, channels that would finish silently count too.
        if (only_deliverable && !((dma_state.dicr & DMA_DICR_MASTER_ENABLE) &&
                                  (dma_state.dicr & (1u << (16 + ch)))))
            continue;
        d = min_u32(d, cand[ch]);
    }
    return d;
}

uint32_t dma_cycles_to_irq(uint32_t irq_mask)
{
    return cycles_to_irq(irq_mask, 0);
}

uint32_t dma_cycles_to_deliverable_irq(uint32_t irq_mask)
{
    return cycles_to_irq(irq_mask, 1);
}

int dma_cdrom_transfer_active(void)
{
    // A stream record can stay active after the channel is disabled in DPCR, so the record alone
    // does not show that the transfer is running.
    return dma_state.cdrom_async.active && channel_running(3) &&
           !(dma_state.channels[3].chcr & DMA_CHCR_TO_DEVICE);
}
