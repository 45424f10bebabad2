/* sio_trace_commands.cpp: the controller port's trace listings: the byte
** trace of every exchanged byte, the acknowledge-interrupt ring, the card
** hand-off trace, the memory-card transactions, and the traces that have no source in this system (the
** port's program-counter trace, the card trace, the chain trace), which
** answer empty.
** The rings belong to the port (devices/sio_diag.h); a ring of capacity N
** after a total of T records holds positions max(0, T - N) .. T - 1, position
** p in slot p mod N. Replies go out in pieces: an opening text, one piece per
** record, "," pieces between records and a closing text. Emulation thread
** only.
*/
#include "debug/card_json.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/ring_listing.h"
#include "debug/sio_window.h"
#include "devices/sio_diag.h"

// Lists the port's diagnostic rings as JSON, sending each reply piece by piece so that no buffer
// for the whole listing is needed. A handler reads its arguments, fetches the ring with its
// totals, works out which records are held and wanted, sends the opening text, then walks from
// oldest to newest, calling separate before each record. The byte trace and interrupt ring are
// walked by absolute position; the hand-off and transaction rings are walked by slots counted back
// from their next index. Handlers for traces without a source still check or echo their arguments
// but list nothing.
#define SIO_TRACE_DEFAULT_COUNT 64
#define SIO_IRQ_DEFAULT_COUNT 64
#define NO_SOURCE_DEFAULT_COUNT 200
#define CARD_TRACE_MAX_COUNT 65536
#define HANDOFF_DEFAULT_COUNT 64
#define CARD_TXN_DEFAULT_COUNT 16

typedef unsigned long long ull;

/* Separates listed records: a "," piece before every record but the first. */
static void separate(int *listed)
{
    // The test sees the count before the increment, so the first record gets no comma. The counter
    // therefore also ends up as the number of records sent, which several handlers report as
    // "emitted". Call it after any filter, or a skipped record would leave a stray comma.
    if ((*listed)++)
        debug_server_send_line(",");
}

/* ---- Byte trace ------------------------------------------------------------ */

static void send_trace_entry(const SioTraceEntry *e)
{
    debug_server_send_fmt("{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%d,\"mc_post\":%d,\"dev_pre\":%d,"
                          "\"dev_post\":%d,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%d,\"irq_cd\":%d,"
                          "\"in_exc\":%d,\"ctr\":%d,\"sr\":\"0x%08X\",\"slot0\":%d,\"slot1\":%d}",
                          e->seq, e->tx, e->rx, e->mc_pre, e->mc_post, e->dev_pre, e->dev_post, e->ctrl, e->func,
                          e->abort, e->irq_cd, e->in_exc, e->ctr, e->sr, e->slot0, e->slot1);
}

void handle_sio_trace(int id, const char *line)
{
    const int count = json_get_int_clamped(line, "count", SIO_TRACE_DEFAULT_COUNT, 1, (int)SIO_TRACE_RING_ENTRIES);
    const SioTraceEntry *ring = NULL;
    const uint64_t total = sio_get_trace(&ring, NULL);
    // The first position to list; the records listed run from here to total - 1.
    const uint64_t first = ring_last_records_start(total, (uint64_t)count, SIO_TRACE_RING_ENTRIES);
    // Without a ring the count is 0, so the loop below starts at total and never touches the null
    // pointer.
    const uint64_t listed = ring ? total - first : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%llu,\"entries\":[", id, (ull)total,
                          (ull)listed);
    int sent = 0;
    for (uint64_t p = total - listed; p < total; p++) {
        separate(&sent);
        send_trace_entry(&ring[p % SIO_TRACE_RING_ENTRIES]);
    }
    debug_server_send_line("]}");
}

void handle_sio_trace_window(int id, const char *line)
{
    if (!json_find_key(line, "seq")) {
        debug_reply_error(id, "missing seq");
        return;
    }
    SioWindow w;
    sio_window_read(line, "seq", &w);
    const SioTraceEntry *ring = NULL;
    const uint64_t total = sio_get_trace(&ring, NULL);
    const uint64_t oldest = ring_oldest_held(total, SIO_TRACE_RING_ENTRIES);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq\":%d,\"entries\":[", id,
                          (ull)total, (ull)oldest, w.key);
    int sent = 0;
    // A window that ends before 0 can hold no position, and an empty ring has no last position, so
    // both list nothing.
    if (ring && total > 0 && w.hi >= 0) {
        // Here seq is taken as a ring position, so the window can be cut to the positions held and
        // walked directly. With seq 100 and the defaults it is 92 to 116; if 110 records were made
        // and the oldest held is 0, positions 92 to 109 are listed. A window wholly outside the
        // held range leaves p above last and the loop does not run.
        int64_t p = w.lo > (int64_t)oldest ? w.lo : (int64_t)oldest;
        const int64_t last = w.hi < (int64_t)total - 1 ? w.hi : (int64_t)total - 1;
        for (; p <= last; p++) {
            separate(&sent);
            send_trace_entry(&ring[(uint64_t)p % SIO_TRACE_RING_ENTRIES]);
        }
    }
    debug_server_send_fmt("],\"emitted\":%d}", sent);
}

/* ---- Traces without a source ---------------------------------------------------------- */

/* The port's program-counter trace: its keys ("count", "addr_lo",
** "addr_hi") change nothing. */
void handle_sio_pc_trace(int id, const char *line)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

void handle_sio_pc_window(int id, const char *line)
{
    if (!json_find_key(line, "byte_seq")) {
        debug_reply_error(id, "missing byte_seq");
        return;
    }
    // The window is read so that the reply can echo the key; its bounds are not used because there
    // are no records to match.
    SioWindow w;
    sio_window_read(line, "byte_seq", &w);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,\"entries\":[],\"emitted\":0}", id,
        w.key);
}

void handle_chain_trace(int id, const char *line)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

/* The card trace: its count is echoed (at most 65,536) and "filtered" says
** whether an address bound was given. */
void handle_card_trace_dump(int id, const char *line)
{
    int count = json_get_int(line, "count", NO_SOURCE_DEFAULT_COUNT);
    if (count > CARD_TRACE_MAX_COUNT)
        count = CARD_TRACE_MAX_COUNT;
    uint32_t addr = 0;
    // The single | makes sure both keys are looked up. Both write to the same variable because its
    // value is not used afterwards, just the two results.
    const int filtered = json_get_hex(line, "addr_lo", &addr) | json_get_hex(line, "addr_hi", &addr);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"filtered\":%d,\"entries\":[", id, 0ull,
                          count, filtered);
    debug_server_send_line("]}\n");
}

/* ---- Acknowledge interrupts ---------------------------------------------------------- */

static const char *irq_source_name(uint8_t src)
{
    return src == 1 ? "card" : src == 2 ? "pad" : "unknown";
}

static void send_irq_entry(const SioIrqEntry *e)
{
    debug_server_send_fmt("{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,"
                          "\"active_device\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,"
                          "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
                          e->seq, irq_source_name(e->src), e->slot, e->delay, e->byte_seq, e->mc_state,
                          e->active_device, e->ctrl, e->func, e->counter_7514, e->i_stat_before, e->i_stat_after);
}

void handle_sio_irq_dump(int id, const char *line)
{
    const int count = json_get_int_clamped(line, "count", SIO_IRQ_DEFAULT_COUNT, 1, (int)SIO_IRQ_RING_ENTRIES);
    // A negative src, the default, turns the filter off; otherwise it is compared with the
    // record's raw source code, 1 for card and 2 for pad.
    const int src = json_get_int(line, "src", -1);
    const SioIrqEntry *ring = NULL;
    const uint64_t total = sio_get_irq_ring(&ring, NULL);
    const uint64_t first = ring_last_records_start(total, (uint64_t)count, SIO_IRQ_RING_ENTRIES);
    // This is the number of records looked at, before the source filter.
    const uint64_t shown = ring ? total - first : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"shown\":%llu,\"src_filter\":%d,\"entries\":[", id,
                          (ull)total, (ull)shown, src);
    int sent = 0;
    for (uint64_t p = total - shown; p < total; p++) {
        const SioIrqEntry *e = &ring[p % SIO_IRQ_RING_ENTRIES];
        // The filter works inside the last count records and does not reach further back to make
        // up the number. If 64 records are looked at and 10 match, the reply says "shown" 64 and
        // "emitted" 10.
        if (src >= 0 && e->src != src)
            continue;
        separate(&sent);
        send_irq_entry(e);
    }
    debug_server_send_fmt("],\"emitted\":%d}", sent);
}

void handle_sio_irq_window(int id, const char *line)
{
    if (!json_find_key(line, "byte_seq")) {
        debug_reply_error(id, "missing byte_seq");
        return;
    }
    SioWindow w;
    sio_window_read(line, "byte_seq", &w);
    const int src = json_get_int(line, "src", -1);
    const SioIrqEntry *ring = NULL;
    const uint64_t total = sio_get_irq_ring(&ring, NULL);
    const uint64_t oldest = ring_oldest_held(total, SIO_IRQ_RING_ENTRIES);
    // Every held record is a candidate, because the window is on the byte sequence number stored
    // in each record and not on the record's position in this ring.
    const uint64_t available = ring ? total - oldest : 0;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"src_filter\":%d,\"entries\":[", id,
        (ull)total, (ull)available, w.key, src);
    int sent = 0;
    for (uint64_t p = total - available; p < total; p++) {
        const SioIrqEntry *e = &ring[p % SIO_IRQ_RING_ENTRIES];
        // Both conditions must hold: the stored byte_seq lies in the window and the source
        // matches, unless src is negative. The whole ring is scanned, with no early stop at the
        // first record past the window.
        if (!sio_window_holds(&w, e->byte_seq) || (src >= 0 && e->src != src))
            continue;
        separate(&sent);
        send_irq_entry(e);
    }
    debug_server_send_fmt("],\"emitted\":%d}", sent);
}

/* ---- Card hand-off ------------------------------------------------------------------------ */

void handle_card_handoff(int id, const char *line)
{
    const int requested = json_get_int(line, "count", HANDOFF_DEFAULT_COUNT);
    uint32_t next = 0, total = 0;
    const SioCardHandoffEntry *ring = sio_get_card_handoff(&next, &total);
    const uint32_t cap = sio_card_handoff_cap();
    // A signed 64-bit value holds both a negative request and any unsigned 32-bit limit, so the
    // comparisons below are free of sign conversion surprises.
    int64_t n = requested;
    if (n > (int64_t)cap)
        n = cap;
    if (n > (int64_t)total)
        n = total;
    // A zero or negative request, an empty or zero-capacity ring and a missing ring all end here
    // as 0 records, which also keeps the modulo by cap below from ever running with cap 0.
    if (n <= 0 || !ring)
        n = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%u,\"count\":%d,\"entries\":[", id,
                          sio_card_handoff_armed(), total, (int)n);
    int sent = 0;
    for (uint32_t k = 0; k < (uint32_t)n; k++) {
        // The records wanted are the n slots just before next, oldest first. Adding cap before
        // subtracting n keeps the unsigned sum from going below zero: with cap 8, next 2 and n 3,
        // the slots are 7, 0 and 1.
        const SioCardHandoffEntry *e = &ring[(next + cap - (uint32_t)n + k) % cap];
        separate(&sent);
        debug_server_send_fmt("{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\","
                              "\"func\":\"0x%08X\",\"a6c10\":\"0x%08X\",\"b4e30\":\"0x%08X\",\"b4e38\":\"0x%08X\","
                              "\"cyc\":%llu}",
                              sio_card_handoff_kind_name(e->kind), e->byte, e->imask, e->pc, e->func,
                              e->op_state_word, e->irq_wait_word, e->op_done_word, (ull)e->cyc);
    }
    debug_server_send_line("]}");
}

/* ---- Memory-card transactions ------------------------------------------------------------------ */

void handle_card_txn_dump(int id, const char *line)
{
    const int count = json_get_int_clamped(line, "count", CARD_TXN_DEFAULT_COUNT, 1, (int)SIO_TXN_RING_ENTRIES);
    const int slot = json_get_int(line, "slot", -1);
    const SioCardTxn *ring = NULL;
    uint32_t next = 0;
    int32_t open = 0;
    const uint32_t closed = sio_get_card_txns(&ring, &next, &open);
    // The number examined is the smallest of the transactions closed so far, the ring's capacity
    // and the requested count.
    uint32_t looked = closed < SIO_TXN_RING_ENTRIES ? closed : SIO_TXN_RING_ENTRIES;
    if (looked > (uint32_t)count)
        looked = (uint32_t)count;
    if (!ring)
        looked = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,\"slot_filter\":%d,\"count\":%u,"
                          "\"entries\":[",
                          id, closed, open ? "true" : "false", slot, looked);
    int sent = 0;
    for (uint32_t k = 0; k < looked; k++) {
        // Same walk as for the hand-off ring: the slots just before next, from oldest to newest.
        // With next 5 and two records looked at, these are slots 3 and 4.
        const SioCardTxn *t = &ring[(next + SIO_TXN_RING_ENTRIES - looked + k) % SIO_TXN_RING_ENTRIES];
        // Filtered after the choice of records, so a slot filter can list fewer than "count".
        if (slot >= 0 && t->slot != slot)
            continue;
        separate(&sent);
        emit_card_txn_json(t, 0);
    }
    // The transaction still in progress comes last, as the newest, with flag 1 where closed ones
    // pass 0. It passes the same slot filter but is not part of "count", so "emitted" can be one
    // more than "count".
    const SioCardTxn *live = sio_get_card_txn_live();
    if (live && (slot < 0 || live->slot == slot)) {
        separate(&sent);
        emit_card_txn_json(live, 1);
    }
    debug_server_send_fmt("],\"emitted\":%d}", sent);
}
