/* card_json.cpp: the card transaction and event-control-block snapshot
** objects, written piece by piece into the reply.
*/
#include "debug/card_json.h"

#include "debug/debug_server.h"

// Writes a card transaction or an event-control-block snapshot as a JSON object, in pieces sent
// straight to the debug server. Because a line feed follows each piece, a piece may end only
// between JSON tokens, not inside a string or number. Both emitters send the plain fields with an
// array left open, then the elements, then the closing brackets. Reasons beyond
// SIO_TXN_ABORT_OTHER are named unknown without a lookup.
static const char *end_reason_name(uint8_t reason)
{
    return reason <= SIO_TXN_ABORT_OTHER ? sio_card_txn_end_reason_name(reason) : "unknown";
}

static void emit_bytes(const uint8_t *bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        // The comma goes before each element but the first, so an empty list gives [] and no comma
        // trails.
        if (i)
            debug_server_send_line(",");
        debug_server_send_fmt("\"0x%02X\"", bytes[i]);
    }
}

void emit_card_txn_json(const SioCardTxn *txn, int live)
{
    // A null pointer sends nothing at all, so a caller must not have sent a comma for it.
    if (!txn)
        return;
    debug_server_send_fmt("{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,"
                          "\"acks\":%u,\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\","
                          "\"end_func\":\"0x%08X\",\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,\"tx\":[",
                          txn->txn_seq, (unsigned)txn->slot, (unsigned)txn->cmd, (unsigned)txn->sector,
                          (unsigned)txn->bytes, (unsigned)txn->acks, txn->start_byte_seq, txn->end_byte_seq,
                          txn->start_func, txn->end_func, end_reason_name(txn->end_reason),
                          (unsigned)txn->terminal_state, live ? "true" : "false");
    // A transaction of 300 bytes reports 300 but lists the first 256 of each direction; tx and rx
    // share this count.
    const uint32_t kept = txn->bytes < SIO_TXN_BYTES_KEPT ? txn->bytes : SIO_TXN_BYTES_KEPT;
    emit_bytes(txn->tx, kept);
    debug_server_send_line("],\"rx\":[");
    emit_bytes(txn->rx, kept);
    debug_server_send_line("]}");
}

void emit_evcb_snapshot_json(const EvcbSnapshot *s)
{
    if (!s)
        return;
    debug_server_send_fmt("{\"seq\":%llu,\"fn_entry_seq\":%llu,\"tag\":\"%s\",\"evcb_base\":\"0x%08X\","
                          "\"evcb_total_bytes\":%u,\"entry_count\":%u,\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                          "\"v0\":\"0x%08X\",\"counter_7514\":%u,\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\","
                          "\"frame\":%u,\"entries\":[",
                          (unsigned long long)s->seq, (unsigned long long)s->fn_entry_seq,
                          s->is_exit ? "exit" : "entry", s->evcb_base, s->evcb_total_bytes, s->entry_count, s->a0,
                          s->a1, s->v0, s->counter_7514, s->flag_755a, s->flag_75c0, s->frame);
    // entry_count is sent unclamped: 40 would be reported as 40, with 32 entries listed.
    const uint32_t n = s->entry_count < TRACE_EVCB_MAX_ENTRIES ? s->entry_count : TRACE_EVCB_MAX_ENTRIES;
    for (uint32_t i = 0; i < n; i++) {
        const EvcbEntry *e = &s->entries[i];
        if (i)
            debug_server_send_line(",");
        debug_server_send_fmt("{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\","
                              "\"mode\":\"0x%08X\",\"fhandler\":\"0x%08X\"}",
                              i, e->class_id, e->status, e->spec, e->mode, e->fhandler);
    }
    debug_server_send_line("]}");
}
