/* freeze_check_command.cpp: freeze_check, one reply with the counters that
** tell a frozen guest from a busy one: the interrupt core, the serial port,
** the dirty-RAM dispatcher and its precise slices, the interrupt nesting
** gate, and which functions the newest function-entry records name.
**
** The histogram keeps at most 16 functions. A function not yet held takes a
** free pair, or replaces the pair with the smallest count (the first among
** equals) when that count is at most 1; otherwise it is not counted. So a
** loop over a few functions shows them with their counts even when single
** calls to many others pass through the window.
*/
#include <stdint.h>

#include "core/cycles.h"
#include "core/interrupts.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/hooks.h"
#include "debug/reply_text.h"
#include "debug/trace_store.h"
#include "devices/interrupt_hooks.h"
#include "devices/sio_diag.h"
#include "devices/sio_freeze_hooks.h"
#include "dispatch/dirty_ram_dispatch.h"
#include "dispatch/interpreter.h"
#include "dispatch/interpreter_hooks.h"
#include "dispatch/precise_slice.h"

#define FREEZE_DEFAULT_WINDOW 256
#define FREEZE_MAX_WINDOW 65536
#define FREEZE_HIST_PAIRS 16
#define FREEZE_REPLY_BYTES 8192u
#define FREEZE_HIST_STOP_BYTES 8127u

typedef unsigned long long ull;

struct FuncCount {
    uint32_t func;
    uint32_t count;
};

struct RecentFunctions {
    uint32_t total;        /* records in the window */
    uint32_t func_min, func_max;
    FuncCount pair[FREEZE_HIST_PAIRS];
    int pairs;             /* sorted by count, largest first */
};

static void count_function(RecentFunctions *h, uint32_t func)
{
    for (int i = 0; i < h->pairs; i++)
        if (h->pair[i].func == func) {
            h->pair[i].count++;
            return;
        }
    if (h->pairs < FREEZE_HIST_PAIRS) {
        h->pair[h->pairs++] = FuncCount{func, 1};
        return;
    }
    int smallest = 0;
    for (int i = 1; i < h->pairs; i++)
        if (h->pair[i].count < h->pair[smallest].count)
            smallest = i;
    if (h->pair[smallest].count <= 1)
        h->pair[smallest] = FuncCount{func, 1};
}

/* Over the newest `window` function-entry records (fewer when fewer exist). */
static void recent_functions(uint32_t window, RecentFunctions *h)
{
    *h = RecentFunctions{};
    const DebugTraceStore *s = debug_trace_store();
    const uint64_t total = s->fn_entry_total;
    if (!s->fn_entry || total == 0)
        return;
    const uint64_t w = window < total ? window : total;
    for (uint64_t seq = total - w; seq < total; seq++) {
        const uint32_t func = s->fn_entry[seq % TRACE_FN_ENTRY_RECORDS].func;
        if (h->total == 0 || func < h->func_min)
            h->func_min = func;
        if (h->total == 0 || func > h->func_max)
            h->func_max = func;
        h->total++;
        count_function(h, func);
    }
    /* Insertion sort: stable, so equal counts keep table order. */
    for (int i = 1; i < h->pairs; i++) {
        const FuncCount p = h->pair[i];
        int j = i;
        for (; j > 0 && h->pair[j - 1].count < p.count; j--)
            h->pair[j] = h->pair[j - 1];
        h->pair[j] = p;
    }
}

void handle_freeze_check(int id, const char *line)
{
    const int window = json_get_int_clamped(line, "window", FREEZE_DEFAULT_WINDOW, 1, FREEZE_MAX_WINDOW);
    ReplyText t;
    if (!reply_text_begin(&t, FREEZE_REPLY_BYTES - REPLY_TEXT_SLACK_BYTES, id))
        return;

    uint64_t checks = 0, exc_entries = 0, reentry_blocks = 0;
    int32_t dispatches = 0;
    uint32_t in_exc = 0, cooldown = 0;
    psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cooldown, &exc_entries, &reentry_blocks);
    reply_text_appendf(&t,
                       "{\"id\":%d,\"ok\":true,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\","
                       "\"total_checks\":%llu,\"dispatch_count\":%d,\"in_exception\":%u,"
                       "\"post_exception_cooldown\":%u,\"exception_entries\":%llu,\"exception_reentry_blocks\":%llu,",
                       id, g_debug_current_func_addr, g_debug_last_store_pc, (ull)checks, dispatches, in_exc,
                       cooldown, (ull)exc_entries, (ull)reentry_blocks);

    int irq_pending = 0, card_active = 0;
    int32_t countdown = 0;
    uint16_t stat = 0, ctrl = 0;
    sio_get_freeze_diag(&irq_pending, &countdown, &stat, &ctrl, &card_active);
    reply_text_appendf(&t,
                       "\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\","
                       "\"sio_card_active\":%d,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",",
                       irq_pending, countdown, stat, ctrl, card_active, i_stat, i_mask);

    /* async_rfe_set: nothing counts the setting of a pending resume PC. */
    reply_text_appendf(&t,
                       "\"async_rfe_resume_pc\":\"0x%08X\",\"dirty_safe_resume_pc\":\"0x%08X\",\"async_rfe_set\":0,"
                       "\"async_rfe_fire\":%llu,\"reach_dirty\":%llu,\"reach_traps\":%llu,\"reach_async\":\"0x%08X\","
                       "\"dirty_ram_blocks\":%llu,\"dirty_ram_insns\":%llu,\"dirty_ram_aborts\":%llu,"
                       "\"dirty_ram_guard_yields\":%llu,",
                       g_async_rfe_resume_pc, g_dirty_safe_resume_pc, (ull)g_async_rfe_fire_count,
                       (ull)g_dirty_sentinel_reach.total, (ull)g_dirty_sentinel_reach.outside_exception,
                       g_dirty_sentinel_reach.last_async_rfe_pc, (ull)g_dirty_ram_blocks_run,
                       (ull)g_dirty_ram_insns_run, (ull)g_dirty_ram_aborts, (ull)g_dirty_ram_guard_yields);

    reply_text_appendf(&t,
                       "\"slice_fired\":%llu,\"slice_irq_taken\":%llu,\"slice_block\":\"0x%08X\","
                       "\"slice_first_pc\":\"0x%08X\",\"slice_first_insn\":\"0x%08X\",\"slice_committed\":\"0x%08X\","
                       "\"slice_istat\":\"0x%08X\",\"slice_imask\":\"0x%08X\",\"slice_sr\":\"0x%08X\","
                       "\"slice_entry_deliverable\":%d,\"fn_entry_total\":%llu,",
                       (ull)g_slice_fired, (ull)g_slice_irq_taken, g_slice_last_block, g_slice_last_first_pc,
                       g_slice_last_first_insn, g_slice_last_committed, g_slice_last_istat, g_slice_last_imask,
                       g_slice_last_sr, g_slice_entry_deliverable, (ull)debug_trace_store()->fn_entry_total);

    reply_text_appendf(&t,
                       "\"sio_irq_total\":%llu,\"sio_byte_seq\":%d,\"mc_max_state\":%u,\"mc_aborts\":%u,"
                       "\"mc_read_done\":%u,\"tx_writes\":%u,\"psx_cycle_count\":%llu,\"frame_count\":%llu,",
                       (ull)sio_get_irq_ring(nullptr, nullptr), sio_get_seq(), sio_get_mc_max_state(),
                       sio_get_mc_abort_count(), sio_get_mc_read_done(), sio_get_tx_writes(),
                       (ull)psx_get_cycle_count(), (ull)s_frame_count);

    /* Run control is not part of this server: never paused or stepping. */
    RecentFunctions recent;
    recent_functions((uint32_t)window, &recent);
    reply_text_appendf(&t,
                       "\"paused\":0,\"step_count\":0,\"run_to\":0,\"client_connected\":%d,\"window\":%d,"
                       "\"recent_func_min\":\"0x%08X\",\"recent_func_max\":\"0x%08X\",\"recent_total\":%u,",
                       debug_server_is_connected(), window, recent.func_min, recent.func_max, recent.total);

    const DirtyRamZeroPcLatch *z = &g_dirty_zero_pc_latch;
    reply_text_appendf(&t,
                       "\"pczero_count\":%llu,\"pczero_addr\":\"0x%08X\",\"pczero_ra\":\"0x%08X\",\"pczero_in_exc\":%u,"
                       "\"pczero_async_rfe\":\"0x%08X\",\"pczero_dirty_safe\":\"0x%08X\",\"nestgate_depth\":%llu,"
                       "\"nestgate_rfepend\":%llu,\"nestgate_escreason\":%llu,\"nestgate_iec\":%llu,\"hist\":[",
                       (ull)z->count, z->address, z->ra, z->in_exception, z->async_rfe_pc, z->dirty_safe_pc,
                       (ull)g_nestgate_depth, (ull)g_nestgate_rfepend, (ull)g_nestgate_escreason,
                       (ull)g_nestgate_iec);
    for (int i = 0; i < recent.pairs && t.length_bytes <= FREEZE_HIST_STOP_BYTES; i++)
        reply_text_appendf(&t, "%s{\"func\":\"0x%08X\",\"count\":%u}", i ? "," : "", recent.pair[i].func,
                           recent.pair[i].count);
    reply_text_appendf(&t, "]}");
    reply_text_send(&t, id);
}
