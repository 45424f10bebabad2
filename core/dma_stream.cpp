/* dma_stream.cpp: the channels that move data as guest time passes: 0 (RAM
** to MDEC), 1 (MDEC to RAM) and 3 (CD-ROM to RAM).
** Owns: the per-advance word moves with their cycle credit, the CD-ROM
** capture history and the log tying loaded RAM ranges to disc positions.
**
** Credit: each advance adds its cycles to the record's credit while the
** device is ready; a word costs 1 cycle (channels 0 and 3) or 14 (channel 1),
** and moved words are paid from the credit. A device that is not ready earns
** no credit on the MDEC channels.
*/
#include "core/dma_internal.h"

#include <string.h>

#include "core/interrupts.h"
#include "core/memory.h"
#include "debug/hooks.h"
#include "devices/cdrom_diag.h"
#include "devices/mdec_dma_hooks.h"
#include "dispatch/dma_dirty_hooks.h"

// Both capture calls compare only the start address with this bound, so a transfer that begins at
// 0x1BFFFC and runs on past 0x1C0000 still counts with its full length, cut only at the end of
// RAM.
#define OVERLAY_REGION_END 0x1C0000u /* transfers at or above it are not captured */

/* ---- MDEC ----------------------------------------------------------------- */

void dma_mdec_cancel(int ch)
{
    // Clearing the record also drops active and any banked credit, so a later start on this
    // channel begins from zero.
    memset(&dma_state.mdec_async[ch], 0, sizeof dma_state.mdec_async[ch]);
    memset(&dma_state.delayed_complete[ch], 0, sizeof dma_state.delayed_complete[ch]);
}

static void mdec_end_hook(int ch, uint32_t address, uint32_t total)
{
    if (ch == 0)
        mdec_debug_dma_in_end(address, total);
    else
        mdec_debug_dma_out_end(address, total);
}

// The order matters: the debug hook needs total_words, which dma_mdec_cancel zeroes, and the
// record must be idle before dma_complete_transfer clears busy and raises the interrupt.
static void mdec_finish(int ch, uint32_t address)
{
    mdec_end_hook(ch, address, dma_state.mdec_async[ch].total_words);
    dma_mdec_cancel(ch);
    dma_complete_transfer(ch, dma_state.dicr & DMA_DICR_FLAGS);
}

/* Channel 1: output words into RAM, attributed to the store that started it. */
static uint32_t mdec_out_move(DmaChannelRegs *r, DmaAsyncTransfer *t, uint32_t *addr, uint32_t allowance)
{
    uint32_t step = dma_step(r->chcr);
    uint32_t moved = 0;
    int saved_depth = g_dma_exec_depth;
    // The attribution globals are set before the first store because psx_write_word runs inside
    // this bracket; depth goes back to its saved value afterwards, so nesting inside other DMA
    // code survives.
    g_dma_cur_ch = 1;
    g_dma_exec_depth++;
    g_dma_cur_bcr = r->bcr;
    g_dma_initiator_pc = s_dma_ch_initiator_pc[1];
    // Readiness is asked again before each word, as the device may run out of output in the middle
    // of an advance; the words left wait for a later one.
    while (t->remaining_words && moved < allowance && dma_ports->mdec_read_ready()) {
        g_dma_cur_madr = *addr;
        psx_write_word(*addr, dma_ports->mdec_read_word());
        *addr = (*addr + step) & DMA_ADDR_MASK;
        t->remaining_words--;
        moved++;
    }
    g_dma_exec_depth = saved_depth;
    return moved;
}

/* Channel 0: input words from RAM; forward runs go straight from RAM. */
static uint32_t mdec_in_move(DmaChannelRegs *r, DmaAsyncTransfer *t, uint32_t *addr, uint32_t allowance)
{
    uint32_t moved = 0;
    // Backward transfers go word by word, since the bulk call below takes a pointer to words at
    // rising addresses.
    if (r->chcr & DMA_CHCR_STEP_BACK) {
        while (t->remaining_words && moved < allowance && dma_ports->mdec_write_ready()) {
            dma_ports->mdec_write_word(psx_read_word(*addr));
            *addr = (*addr - 4u) & DMA_ADDR_MASK;
            t->remaining_words--;
            moved++;
        }
        return moved;
    }
    const uint8_t *ram = memory_get_ram_ptr();
    while (t->remaining_words && allowance && dma_ports->mdec_write_ready()) {
        uint32_t k = t->remaining_words;
        if (allowance < k)
            k = allowance;
        // A bulk run must not read past the RAM array, so it stops at the end and the mask then
        // wraps the address to 0. At 0x1FFFF8 two words remain: with 10 to send, the first pass
        // offers 2 and the next offers 8 from address 0.
        uint32_t to_end = (PSX_RAM_SIZE - *addr) / 4u;
        if (to_end < k)
            k = to_end;
        uint32_t accepted = dma_ports->mdec_write_words((const uint32_t *)(const void *)(ram + *addr), k);
        // Without this exit a device that reports ready but takes nothing would keep the loop
        // spinning, because no counter would change.
        if (accepted == 0)
            break;
        if (accepted > k)
            accepted = k; /* a device never takes more than it was offered */
        *addr = (*addr + 4u * accepted) & DMA_ADDR_MASK;
        t->remaining_words -= accepted;
        allowance -= accepted;
        moved += accepted;
    }
    return moved;
}

// Moves as many words as the banked cycles pay for. The helper moves them and counts down
// remaining_words, while this function writes back MADR, charges the credit and finishes the
// channel once nothing remains.
void dma_mdec_advance(int ch, uint32_t n)
{
    DmaChannelRegs *r = &dma_state.channels[ch];
    DmaAsyncTransfer *t = &dma_state.mdec_async[ch];
    if (!t->active || !(r->chcr & DMA_CHCR_START) || !dma_channel_enabled(ch))
        return;
    int to_device = (r->chcr & DMA_CHCR_TO_DEVICE) != 0;
    // Channel 0 can only feed the device and channel 1 only drain it. With the direction bit set
    // the other way the transfer completes at once, with no data moved and MADR left alone.
    if (to_device != (ch == 0)) {
        mdec_finish(ch, r->madr & DMA_ADDR_MASK);
        return;
    }
    // Tested before the credit is touched, so cycles that pass while the device is not ready are
    // lost and cannot pay for a burst later.
    int ready = ch == 0 ? dma_ports->mdec_write_ready() : dma_ports->mdec_read_ready();
    if (!ready)
        return;
    uint32_t cost = ch == 0 ? 1u : 14u;
    uint32_t allowance;
    // The sum would overflow, so credit saturates instead of wrapping to a small value; 0x12492492
    // is 0xFFFFFFFF / 14 rounded down, the matching word count for channel 1.
    if (t->credit_cycles > 0xFFFFFFFFu - n) {
        t->credit_cycles = 0xFFFFFFFFu;
        allowance = ch == 0 ? 0xFFFFFFFFu : 0x12492492u;
    } else {
        t->credit_cycles += n;
        if (t->credit_cycles < cost)
            return;
        // The remainder stays banked. On channel 1, credit 10 plus 20 cycles gives 30, which
        // allows 2 words; 28 is paid and 2 carries over to the next advance.
        allowance = t->credit_cycles / cost;
    }
    uint32_t addr = r->madr & DMA_ADDR_MASK;
    uint32_t moved = ch == 1 ? mdec_out_move(r, t, &addr, allowance) : mdec_in_move(r, t, &addr, allowance);
    if (!moved)
        return;
    r->madr = addr;
    // Only words really moved are charged, so a device that stops early leaves the rest of the
    // credit in place. The product is 64 bits wide so that it cannot wrap.
    uint64_t paid = (uint64_t)cost * moved;
    t->credit_cycles = paid >= t->credit_cycles ? 0 : t->credit_cycles - (uint32_t)paid;
    if (t->remaining_words == 0)
        mdec_finish(ch, addr);
}

/* ---- CD-ROM capture history and log --------------------------------------- */

typedef struct CdDmaLogEntry {
    int32_t lba;
    uint32_t start_address;
    uint32_t length_bytes;
} CdDmaLogEntry;

// One capture is built in active_entry and copied into the history ring when it closes. The log is
// separate: it holds disc positions and has its own reset.
static struct {
    CdromDmaCaptureEntry active_entry;
    uint8_t history_active;
    CdromDmaCaptureEntry history[DMA_CDROM_HISTORY_ENTRIES];
    uint64_t history_seq;
    CdDmaLogEntry log[DMA_CD_LOG_ENTRIES];
    uint16_t log_head;
    uint32_t log_total;
} s_cd;

void dma_cdrom_history_reset(void)
{
    memset(&s_cd.active_entry, 0, sizeof s_cd.active_entry);
    memset(s_cd.history, 0, sizeof s_cd.history);
    s_cd.history_active = 0;
    s_cd.history_seq = 0;
}

void dma_debug_clear_cdrom_history(void)
{
    dma_cdrom_history_reset();
}

// Hands out the live ring, not a copy. The returned number counts captures opened, so the newest
// one may still be running and not yet be in the ring.
uint64_t dma_debug_get_cdrom_history(const CdromDmaCaptureEntry **out)
{
    if (out)
        *out = s_cd.history;
    return s_cd.history_seq;
}

// Expects MADR, BCR, CHCR and cdrom_async.total_words to be set up already, as it copies them into
// the entry. The sequence number taken here later picks the ring slot.
void dma_cdrom_capture_open(void)
{
    const DmaChannelRegs *r = &dma_state.channels[3];
    CdromDmaCaptureEntry *e = &s_cd.active_entry;
    memset(e, 0, sizeof *e);
    e->seq = s_cd.history_seq++;
    e->frame_start = (uint32_t)s_frame_count;
    e->start_address = e->end_address = r->madr & DMA_ADDR_MASK;
    e->total_words = dma_state.cdrom_async.total_words;
    e->bcr = r->bcr;
    e->chcr = r->chcr;
    e->dpcr = dma_state.dpcr;
    e->dicr_start = dma_get_dicr();
    e->istat_start = i_stat;
    e->func_addr = g_debug_current_func_addr;
    e->store_pc = g_debug_last_store_pc;
    CdromDebugSnapshot cd;
    cdrom_debug_snapshot(&cd);
    e->snap_start[0] = (uint32_t)cd.last_sector_lba;
    e->snap_start[1] = (uint32_t)cd.slot_size;
    e->snap_start[2] = cd.slot_read_pos;
    e->snap_value_start = cd.mode_reg;
    e->snap_flag_start = (uint8_t)cd.slot_unread;
    s_cd.history_active = 1;
}

void dma_cdrom_capture_close(int completed, uint32_t end_address)
{
    // A close without an open capture does nothing, so a second close cannot store the same entry
    // again.
    if (!s_cd.history_active)
        return;
    CdromDmaCaptureEntry *e = &s_cd.active_entry;
    e->end_address = end_address;
    e->frame_finish = (uint32_t)s_frame_count;
    e->dicr_finish = dma_get_dicr();
    e->istat_finish = i_stat;
    e->completed = completed ? 1 : 0;
    CdromDebugSnapshot cd;
    cdrom_debug_snapshot(&cd);
    e->snap_finish = cd.slot_read_pos;
    e->snap_flag_finish = (uint8_t)cd.slot_unread;
    // The mask picks the slot by sequence number, which needs DMA_CDROM_HISTORY_ENTRIES to be a
    // power of two; the oldest entry is overwritten.
    s_cd.history[e->seq & (DMA_CDROM_HISTORY_ENTRIES - 1u)] = *e;
    s_cd.history_active = 0;
}

static void capture_word(uint32_t w)
{
    if (!s_cd.history_active)
        return;
    CdromDmaCaptureEntry *e = &s_cd.active_entry;
    if (e->first_count < 16)
        e->first_words[e->first_count++] = w;
    // Once 16 words are held, the window slides by one. After 20 words, first_words holds words 0
    // to 15 and last_words holds 4 to 19, so short transfers appear in both.
    if (e->last_count == 16) {
        memmove(e->last_words, e->last_words + 1, 15 * sizeof e->last_words[0]);
        e->last_words[15] = w;
    } else {
        e->last_words[e->last_count++] = w;
    }
    e->words_moved++;
}

void cd_dma_log_reset(void)
{
    memset(s_cd.log, 0, sizeof s_cd.log);
    s_cd.log_head = 0;
    s_cd.log_total = 0;
}

uint32_t cd_dma_log_get_total(void)
{
    return s_cd.log_total;
}

void cd_dma_log_get_entry(uint32_t index, int32_t *lba_out, uint32_t *addr_out, uint32_t *len_out)
{
    // An index at or past the total, or more than DMA_CD_LOG_ENTRIES behind it, yields lba -1 and
    // leaves the address and length outputs as the caller had them.
    if (index >= s_cd.log_total || s_cd.log_total - index > DMA_CD_LOG_ENTRIES) {
        if (lba_out)
            *lba_out = -1;
        return;
    }
    const CdDmaLogEntry *e = &s_cd.log[index & (DMA_CD_LOG_ENTRIES - 1u)];
    if (lba_out)
        *lba_out = e->lba;
    if (addr_out)
        *addr_out = e->start_address;
    if (len_out)
        *len_out = e->length_bytes;
}

static uint32_t capture_length(uint32_t address, uint32_t total_words)
{
    // Clips the byte count at the end of RAM: 0x20000 words from 0x1A0000 would be 0x80000 bytes,
    // but only 0x60000 fit. The caller must pass an address inside RAM, or the subtraction wraps.
    uint64_t bytes = (uint64_t)total_words * 4u;
    uint64_t room = PSX_RAM_SIZE - address;
    return (uint32_t)(bytes < room ? bytes : room);
}

/* The transfer's whole range is in RAM now: tie it to the disc position and
** tell the overlay capture. */
static void cdrom_loaded(const DmaAsyncTransfer *t, int forward)
{
    // A backward transfer has its destination at the top of the range, so start plus length would
    // describe the wrong bytes; such transfers are left out.
    uint32_t dest = t->dest_address;
    if (t->total_words == 0 || !forward || dest >= OVERLAY_REGION_END)
        return;
    uint32_t len = capture_length(dest, t->total_words);
    int32_t lba = dma_ports->cdrom_setloc_lba();
    // A negative position skips only the log entry; the overlay capture is still told about the
    // loaded range.
    if (lba >= 0) {
        CdDmaLogEntry *e = &s_cd.log[s_cd.log_head];
        e->lba = lba;
        e->start_address = dest;
        e->length_bytes = len;
        s_cd.log_head = (uint16_t)(s_cd.log_head + 1u);
        s_cd.log_total++;
    }
    overlay_capture_on_dma(dest, len, memory_get_ram_ptr() + dest);
}

/* ---- CD-ROM stream -------------------------------------------------------- */

void dma_cdrom_advance(uint32_t n)
{
    DmaChannelRegs *r = &dma_state.channels[3];
    DmaAsyncTransfer *t = &dma_state.cdrom_async;
    if (!t->active || !(r->chcr & DMA_CHCR_START) || (r->chcr & DMA_CHCR_TO_DEVICE) ||
        !dma_channel_enabled(3) || !dma_ports->cdrom_ready())
        return;
    // Each word costs one cycle here, so the saturated credit is also the word limit for this
    // advance.
    uint32_t budget = t->credit_cycles > 0xFFFFFFFFu - n ? 0xFFFFFFFFu : t->credit_cycles + n;
    t->credit_cycles = budget;
    g_dma_cur_ch = 3;
    g_dma_cur_bcr = r->bcr;
    g_dma_initiator_pc = s_dma_ch_initiator_pc[3];
    uint32_t addr = r->madr & DMA_ADDR_MASK;
    uint32_t step = dma_step(r->chcr);
    // Must run before the loop overwrites RAM. Equal counts mean that no word has moved yet, so
    // later advances of the same transfer skip it.
    if (t->remaining_words == t->total_words && addr < OVERLAY_REGION_END && budget)
        overlay_capture_before_dma(addr, capture_length(addr, t->total_words));

    uint32_t moved = 0;
    while (t->remaining_words && moved < budget && dma_ports->cdrom_ready()) {
        uint32_t w = dma_ports->cdrom_read();
        g_dma_cur_madr = addr;
        psx_write_word(addr, w);
        capture_word(w);
        // Each stored word is marked, so code held at that address is known to have changed.
        dirty_ram_mark_executable_range(addr, 4);
        t->remaining_words--;
        addr = (addr + step) & DMA_ADDR_MASK;
        moved++;
    }
    if (!moved)
        return;
    // Cannot go below zero: the loop stops at budget, which is the credit just stored.
    t->credit_cycles -= moved;
    r->madr = addr;
    if (t->remaining_words)
        return;
    // Both calls come before the record is cleared, since cdrom_loaded reads its destination and
    // total. The capture also closes before dma_complete_transfer, so its finish values show DICR
    // and I_STAT ahead of the completion.
    dma_cdrom_capture_close(1, addr);
    cdrom_loaded(t, step == 4u);
    t->active = 0;
    t->total_words = t->remaining_words = t->credit_cycles = 0;
    memset(&dma_state.delayed_complete[3], 0, sizeof dma_state.delayed_complete[3]);
    dma_complete_transfer(3, dma_state.dicr & DMA_DICR_FLAGS);
}
