/* ram_store_fast.h: the common store into RAM, inline, for the bus's own
** accessors and for the interpreter's timed stretches, which make it many
** times per run and gain most from not calling out for it.
** Bus-internal: core/ and the interpreter's run loop include it; everyone
** else stores through psx_write_* (core/memory.h).
**
** A store takes the path here only while nothing hooks the bus; of the store
** path's looks (store_path.cpp) the word guards, the watched word and the
** debug watchers stay out of line, and a store that one of them may concern
** goes through the whole path there instead.
*/
#ifndef KORVANE_CORE_RAM_STORE_FAST_H
#define KORVANE_CORE_RAM_STORE_FAST_H

#include "core/lockstep.h"
#include "core/memory_game_config.h"
#include "core/memory_internal.h"
#include "core/store_path.h"
#include "debug/bus_trace_hooks.h"
#include "debug/card_data_writes.h"
#include "debug/parity_trace.h"
#include "dispatch/code_guard_bus_hooks.h"

/* With no hook in front of the bus (no overlay cycles to flush, no lockstep,
** no data-shard notes) a store into RAM, the cache not isolated, is the raw
** decode's RAM branch; the common store takes it with no other look. Counts
** the store when it answers 1. */
static inline __attribute__((always_inline)) int store_into_ram_unhooked(uint32_t a)
{
    if (g_overlay_flush_pending_cycles || g_ls_mode != PSX_LS_MODE_OFF || g_ds_recording || a >= KSEG2_START ||
        (a & 0x1F800000u) || bus_cache_isolated())
        return 0;
    g_guest_store_count++;
    return 1;
}

/* Any of the debug watchers of RAM stores armed? (psx_store_watchers_changed
** keeps the answer in every page's store duty.) */
static inline int ram_store_watched(void)
{
    return g_bus_trace_recording || g_parity_trace_armed || g_card_data_writes_armed;
}

/* May the word guards drop a word store at RAM offset d? Past the low words
** only the card driver's store can be guarded. */
static inline int ram_word_store_may_be_guarded(uint32_t d)
{
    return d < 16u || g_debug_last_store_pc == memory_get_game_config()->card_event_protect_pc;
}

/* The end of every RAM store of n bytes at offset d (below 2 MiB): the
** code-change tracking, then the bytes. Answers what the tracking answers:
** 0 when the store changed nothing but the bytes. */
static inline __attribute__((always_inline)) int ram_store_tracked(uint32_t d, uint32_t v, uint32_t n)
{
    const int noted = dirty_ram_note_ram_store_in_ram(d, n, v);
    bus_region_store(g_bus.ram, PSX_RAM_SIZE - 1u, d, v, n);
    return noted;
}

/* A RAM store of n bytes (a constant) at offset d, below 2 MiB, as
** bus_ram_store makes it. Answers 0 when the store changed
** nothing but RAM's bytes: no guard, watcher or code-change duty met it, and
** it wrote no decoded word. A page with no store duty (the low words' page
** has one; every page has one while a watcher is armed) leaves only the
** word guards of other pages to look at. */
static inline __attribute__((always_inline)) int bus_ram_store_inline(uint32_t d, uint32_t v, uint32_t n)
{
    if (__builtin_expect(!g_dirty_ram_store_duty[d >> 12] &&
                             !(n == 4 && (g_debug_last_store_pc == memory_get_game_config()->card_event_protect_pc ||
                                          d == memory_get_game_config()->watched_word_offset)),
                         1)) {
        bus_region_store(g_bus.ram, PSX_RAM_SIZE - 1u, d, v, n);
        return 0;
    }
    if (__builtin_expect(
            (n == 4 && (ram_word_store_may_be_guarded(d) || d == memory_get_game_config()->watched_word_offset)) ||
                ram_store_watched(),
            0)) {
        bus_ram_store(d, v, n);
        return 1;
    }
    return ram_store_tracked(d, v, n);
}

#endif
