/* core_ring_commands.cpp: the commands that read the rings the guest
** machine core and the dispatch trace keep: the thread-context ring (every
** TCB save and restore), the interrupt-context ring (every interrupt entry
** and how it left), the stack-domain ring (dispatches where the guest stack
** pointer changed region) and the watched-word ring (stores to one word of
** the game's data). Their owners write them always; nothing here clears
** them. Each command lists the newest records of its ring, oldest first.
*/
#include <stdint.h>

#include "core/exceptions.h"
#include "core/scheduler.h"
#include "core/store_path.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/reply_text.h"
#include "dispatch/fntrace.h"

// A request without a count gets these defaults. The thread-context and stack-domain commands have
// no maximum here because they use the length of their own ring as the upper limit.
#define THREAD_CTX_DEFAULT_COUNT 64
#define IRQCTX_DEFAULT_COUNT 128
#define IRQCTX_MAX_COUNT 4096
#define SP_RING_DEFAULT_COUNT 64
// No further watched-word record is started once the text reaches 7936 bytes, which keeps 256
// bytes free. Such a record takes at most 202 characters and the closing brackets two, so one
// begun at 7935 still fits. Recheck the gap between the two values when a field is added.
#define D44_REPLY_BYTES 8192u
#define D44_STOP_BYTES 7936u

typedef unsigned long long ull;

/* n = min(count, records held) of a ring of `capacity`. */
static uint64_t newest_window(uint64_t total, uint64_t capacity, int count)
{
    // Before the ring has filled, only total records exist; afterwards the older ones are
    // overwritten. With capacity 8, total 20 and count 5 the result is 5, and the callers walk
    // sequence numbers 15 to 19; with total 3 it is 3. The cast turns a negative count into a huge
    // one that selects everything held.
    uint64_t available = total < capacity ? total : capacity;
    return (uint64_t)count < available ? (uint64_t)count : available;
}

void handle_thread_ctx_ring(int id, const char *line)
{
    const uint64_t total = psx_thread_ctx_ring_seq();
    const uint64_t available = total < PSX_THREAD_CTX_RING_RECORDS ? total : PSX_THREAD_CTX_RING_RECORDS;
    // The lower limit is 0 here, not 1 as in the other commands: a count of 0 asks for the two
    // totals with an empty entries list.
    const int count =
        json_get_int_clamped(line, "count", THREAD_CTX_DEFAULT_COUNT, 0, (int)PSX_THREAD_CTX_RING_RECORDS);
    const uint64_t n = newest_window(total, PSX_THREAD_CTX_RING_RECORDS, count);
    ReplyText t;
    // A record prints to at most 170 characters, so 240 for each leaves slack and the loop below
    // needs no length check. The other 256 bytes hold the header and the end. Raise the factor if
    // added fields use up that slack.
    if (!reply_text_begin(&t, n * 240 + 256, id))
        return;
    reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (ull)total,
                       (ull)available);
    // The window never exceeds total, so the unsigned subtraction cannot wrap; with an empty ring
    // both ends are 0 and the loop does not run.
    for (uint64_t s = total - n; s < total; s++) {
        const PsxThreadCtxRecord *r = psx_thread_ctx_ring_record(s);
        // Any non-zero kind prints as a restore. Registers r29 and r31 are reported under their
        // usual MIPS names, sp and ra.
        reply_text_appendf(&t,
                           "%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\","
                           "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
                           s == total - n ? "" : ",", r->seq, r->frame, r->kind ? "restore" : "save", r->tcb,
                           r->resume_pc, r->r29, r->r31, r->sr, r->epc);
    }
    /* The reply ends in an empty line. */
    reply_text_appendf(&t, "]}\n");
    reply_text_send(&t, id);
}

// The newest count records are chosen first and the frame limits are applied inside that window. A
// narrow frame range can therefore return few entries or none although older matching records are
// still held; a larger count reaches further back.
void handle_irqctx_ring(int id, const char *line)
{
    const int frame_lo = json_get_int(line, "frame_lo", -1);
    const int frame_hi = json_get_int(line, "frame_hi", -1);
    const int count = json_get_int_clamped(line, "count", IRQCTX_DEFAULT_COUNT, 1, IRQCTX_MAX_COUNT);
    const uint64_t total = g_irqctx_seq;
    const uint64_t n = newest_window(total, PSX_IRQCTX_RING_SIZE, count);
    // The loop ends when the text has grown to this mark. As it runs oldest first, the records
    // left out are then the newest of the window.
    const uint64_t stop_at = n * 410;
    ReplyText t;
    if (!reply_text_begin(&t, n * 410 + 512, id))
        return;
    reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (ull)total);
    int emitted = 0;
    for (uint64_t s = total - n; s < total; s++) {
        if (t.length_bytes >= stop_at)
            break;
        const PsxIrqCtxRecord *r = psx_irqctx_record(s);
        const int32_t frame = (int32_t)r->frame;
        // Both limits are inclusive and a negative one is ignored: frame_lo 100 with frame_hi -1
        // skips frame 99 and keeps frame 100.
        if ((frame_lo >= 0 && frame < frame_lo) || (frame_hi >= 0 && frame > frame_hi))
            continue;
        // The comma depends on emitted, not on the position in the window, because the first
        // records may have been skipped and a leading comma would break the JSON. Some keys differ
        // from their fields: take_pc is resume_candidate, redirects is restore_escapes, and the
        // saved values are those taken at entry.
        reply_text_appendf(
            &t,
            "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\",\"cdrom_active\":%u,"
            "\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"take_pc\":\"0x%08X\","
            "\"real_epc\":\"0x%08X\",\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,\"same_thread\":%u,\"restored\":%u,"
            "\"v0_exit\":\"0x%08X\",\"v0_saved\":\"0x%08X\",\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\","
            "\"ra_exit\":\"0x%08X\",\"ra_saved\":\"0x%08X\",\"redirects\":%u,\"entry_sp\":\"0x%08X\",\"pump_site\":%u}",
            emitted ? "," : "", (ull)r->seq, (ull)r->cycle, r->frame, r->vblank_pending, r->game_word,
            r->cdrom_dma_active, (int32_t)r->dma_depth, r->sr_entry, r->i_stat, r->i_mask, r->resume_candidate,
            r->epc, r->exit_pc, r->exit_reason, r->same_thread, r->restored, r->v0_exit, r->v0_entry, r->v1_exit,
            r->v1_entry, r->ra_exit, r->ra_entry, r->restore_escapes, r->sp_entry, r->pump_site);
        emitted++;
    }
    // The frame limits and the length mark can both shorten the list, so the number of entries
    // follows neither from total nor from the requested count.
    reply_text_appendf(&t, "],\"emitted\":%d}", emitted);
    reply_text_send(&t, id);
}

void handle_sp_ring(int id, const char *line)
{
    const int count = json_get_int_clamped(line, "count", SP_RING_DEFAULT_COUNT, 1, (int)SPDOM_RING_RECORDS);
    const uint64_t total = g_spdom_seq;
    const uint64_t n = newest_window(total, SPDOM_RING_RECORDS, count);
    // A record here takes at most 181 characters, below the 200 allowed for each, so a full window
    // fits before the mark is reached.
    const uint64_t stop_at = n * 200;
    ReplyText t;
    if (!reply_text_begin(&t, n * 200 + 256, id))
        return;
    reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (ull)total);
    for (uint64_t s = total - n; s < total; s++) {
        if (t.length_bytes >= stop_at)
            break;
        // The mask stands for a modulo and works only while the ring length is a power of two.
        // With a length of 8, record 10 would lie in slot 2.
        const SpdomRecord *r = &g_spdom_ring[s & (SPDOM_RING_RECORDS - 1u)];
        reply_text_appendf(&t,
                           "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\",\"new_sp\":\"0x%08X\","
                           "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"tcb\":\"0x%08X\"}",
                           s == total - n ? "" : ",", (ull)r->seq, (ull)r->cycle, r->frame, r->old_sp, r->new_sp,
                           r->pc, r->ra, r->current_thread);
    }
    reply_text_appendf(&t, "]}");
    reply_text_send(&t, id);
}

void handle_d44_ring(int id, const char *line)
{
    const uint64_t total = g_d44_seq;
    // The request's options are not read: the window is everything the ring holds, and the fixed
    // reply size decides how many records are listed, starting from the oldest.
    const uint64_t n = newest_window(total, PSX_D44_RING_LEN, (int)PSX_D44_RING_LEN);
    ReplyText t;
    if (!reply_text_begin(&t, D44_REPLY_BYTES, id))
        return;
    reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (ull)total);
    for (uint64_t s = total - n; s < total; s++) {
        if (t.length_bytes >= D44_STOP_BYTES)
            break;
        const PsxWatchedWordRecord *r = &g_d44_ring[s & (PSX_D44_RING_LEN - 1u)];
        // The DMA depth and channel are printed as signed numbers, so a stored 0xFFFFFFFF reads as
        // -1.
        reply_text_appendf(&t,
                           "%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"store_pc\":\"0x%08X\","
                           "\"dma_depth\":%d,\"dma_ch\":%d,\"dma_madr\":\"0x%08X\",\"dma_bcr\":\"0x%08X\"}",
                           s == total - n ? "" : ",", (ull)r->seq, r->frame, r->old_value, r->new_value, r->store_pc,
                           (int32_t)r->dma_exec_depth, (int32_t)r->dma_cur_ch, r->dma_cur_madr, r->dma_cur_bcr);
    }
    reply_text_appendf(&t, "]}");
    reply_text_send(&t, id);
}
