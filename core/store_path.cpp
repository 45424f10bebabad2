/* store_path.cpp: what a store into main RAM does before its bytes land.
** Owns: the word-store guards of the game's configuration, the card-event
** protection switch, the watched-word ring, the store duty bit of the
** debug watchers.
** Leaves to others: the guard addresses (core/memory_game_config), the
** code-change tracking (dispatch/), the watch hooks (debug/).
**
** Word store:  guards (low RAM, RAM word 0, card event) -> watched word ->
**              common chain -> bytes
** Half, byte:  common chain -> bytes
** Common chain: write check, parity note (DMA stores carry the PC that
** started the transfer), card-data check (the three only while one of them
** is armed), code-change tracking.
** The guards apply only after the game has started: before that the BIOS
** owns low RAM.
*/
#include "core/dma_bus_hooks.h"
#include "core/memory_game_config.h"
#include "core/memory_internal.h"
#include "core/ram_store_fast.h"
#include "core/store_path.h"
#include "debug/bus_trace_hooks.h"
#include "debug/hooks.h"
#include "dispatch/code_guard_bus_hooks.h"

#include <stdlib.h>

PsxWatchedWordRecord g_d44_ring[PSX_D44_RING_LEN];
uint64_t g_d44_seq;

static int s_card_protect = -1; /* PSX_QUARN_CARD_EVCB_PROTECT, -1 until read */

#define RAM_MASK (PSX_RAM_SIZE - 1u)

void psx_store_path_reset_switches(void)
{
    s_card_protect = -1;
}

void psx_store_watchers_changed(void)
{
    if (!ram_store_watched()) {
        dirty_ram_store_duty_clear_all(STORE_DUTY_WATCHED);
        return;
    }
    for (uint32_t p = 0; p < DIRTY_RAM_PAGES; p++)
        g_dirty_ram_store_duty[p] |= STORE_DUTY_WATCHED;
}

static int card_protect_on(void)
{
    if (s_card_protect < 0) {
        const char *v = getenv("PSX_QUARN_CARD_EVCB_PROTECT");
        s_card_protect = (v && v[0] == '1') ? 1 : 0;
    }
    return s_card_protect;
}

static uint32_t ram_word(uint32_t offset)
{
    return bus_region_load(g_bus.ram, RAM_MASK, offset, 4);
}

/* The BIOS event control block around a status word keeps its status 0x4000
** against the card driver's store of 0x2000 (class at d-4, event kind at d+4,
** mode at d+8). The block must lie wholly inside RAM. */
static __attribute__((noinline)) int card_event_store_is_blocked(uint32_t d, uint32_t v, uint32_t pc)
{
    const PsxBusGameConfig *cfg = memory_get_game_config();
    if (cfg->card_event_protect_pc == 0 || pc != cfg->card_event_protect_pc || v != 0x2000u)
        return 0;
    if (!card_protect_on())
        return 0;
    if (d <= 3u || d + 12u > PSX_RAM_SIZE)
        return 0;
    uint32_t cls = ram_word(d - 4u), status = ram_word(d), kind = ram_word(d + 4u), mode = ram_word(d + 8u);
    if (cls != 0xF0000011u || status != 0x4000u || mode != 0x2000u)
        return 0;
    return kind == 4u || kind == 0x100u || kind == 0x200u || kind == 0x2000u || kind == 0x8000u;
}

static __attribute__((noinline)) int word_store_is_guarded(uint32_t d, uint32_t v)
{
    const PsxBusGameConfig *cfg = memory_get_game_config();
    uint32_t pc = g_debug_last_store_pc;
    if (!fntrace_is_game_started())
        return 0;
    if (d < 16u && cfg->low_ram_guard_pc != 0 && pc == cfg->low_ram_guard_pc)
        return 1;
    if (d == 0) {
        for (uint32_t i = 0; i < cfg->ram_word0_guard_count && i < PSX_RAM_WORD0_GUARD_MAX; i++)
            if (pc == cfg->ram_word0_guard_pcs[i])
                return 1;
    }
    return card_event_store_is_blocked(d, v, pc);
}

static void note_watched_word(uint32_t d, uint32_t v)
{
    if (d != memory_get_game_config()->watched_word_offset)
        return;
    PsxWatchedWordRecord *r = &g_d44_ring[g_d44_seq & (PSX_D44_RING_LEN - 1u)];
    r->seq = g_d44_seq;
    r->new_value = v;
    r->old_value = ram_word(d);
    r->store_pc = g_debug_last_store_pc;
    r->dma_exec_depth = (uint32_t)g_dma_exec_depth;
    r->dma_cur_ch = (uint32_t)g_dma_cur_ch;
    r->dma_cur_madr = g_dma_cur_madr;
    r->dma_cur_bcr = g_dma_cur_bcr;
    r->frame = (uint32_t)s_frame_count;
    g_d44_seq++;
}

/* The debug watchers of RAM stores, any of them armed. */
static __attribute__((noinline)) void note_store_watchers(uint32_t d, uint32_t v, uint32_t n)
{
    uint32_t old = bus_region_load(g_bus.ram, RAM_MASK, d, n);
    debug_server_trace_write_check(d, old, v, n);
    uint32_t pc = (g_dma_exec_depth > 0 && g_dma_initiator_pc != 0) ? g_dma_initiator_pc : g_debug_last_store_pc;
    parity_trace_note_write(d, n, pc);
    card_data_writes_check(d, v, n);
}

/* One store of n bytes; n is a constant in each caller below, so the byte
** copies compile to single moves instead of calls. */
static inline __attribute__((always_inline)) void ram_store_n(uint32_t d, uint32_t v, uint32_t n)
{
    d &= RAM_MASK;
    if (n == 4) {
        if (__builtin_expect(ram_word_store_may_be_guarded(d), 0) && word_store_is_guarded(d, v))
            return;
        note_watched_word(d, v);
    }
    if (__builtin_expect(ram_store_watched(), 0))
        note_store_watchers(d, v, n);
    ram_store_tracked(d, v, n);
}

static __attribute__((noinline)) void ram_store_any_width(uint32_t d, uint32_t v, uint32_t n)
{
    ram_store_n(d, v, n);
}

void bus_ram_store(uint32_t d, uint32_t v, uint32_t n)
{
    if (n == 4)
        ram_store_n(d, v, 4);
    else if (n == 2)
        ram_store_n(d, v, 2);
    else if (n == 1)
        ram_store_n(d, v, 1);
    else
        ram_store_any_width(d, v, n);
}
