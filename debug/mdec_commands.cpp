/* mdec_commands.cpp: the movie path's diagnostic commands: the MDEC
** decoder's state and its event trace, and the frontend's movie-skip
** settings beside the decoder, CD and pad counters a movie shows in.
** Everything is read from the owners (devices/mdec.h, the frontend's
** debug_get_fmv_config); mdec_trace_clear empties the trace. Emulation
** thread only.
*/
#include <stdlib.h>

#include "core/interrupts.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/reply_text.h"
#include "debug/ring_listing.h" /* ring_oldest_held */
#include "devices/cdrom.h"
#include "devices/cdrom_diag.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "frontend/presentation_setters.h"

// Answers state, trace and clear requests about the movie decoder, each with one JSON reply
// carrying the request's id. The two state commands copy a snapshot into a local struct and print
// it in a single send. The trace command instead settles a window of sequence numbers, copies
// those events to the heap and builds its reply piece by piece. The events stay with the decoder,
// so a clear there affects what later trace requests can list.
#define MDEC_TRACE_DEFAULT_SPAN 256u
#define MDEC_TRACE_DEFAULT_COUNT 256
// Bytes allowed per copied event when the trace reply is sized. An entry stays under 100
// characters even with a 20-digit sequence number.
#define MDEC_TRACE_ENTRY_BYTES 384

typedef unsigned long long ull;

void handle_mdec_state(int id, const char *line)
{
    MdecDebugState s;
    mdec_debug_get_state(&s);
    // Some keys differ from the field behind them: busy prints receiving, input_full prints
    // reserved_flag and input_count prints received.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,"
        "\"output_size\":%u,\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,"
        "\"busy\":%u,\"input_full\":%u,\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\","
        "\"decode_macroblocks\":%u,\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_pos\":%u,"
        "\"decode_input_end\":%u,\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,"
        "\"trace_total\":%llu}",
        id, s.cmd, s.expected, s.received, s.out_len, s.out_pos, s.out_depth, s.out_signed, s.out_mask, s.receiving,
        s.reserved_flag, s.in_enable, s.out_enable, s.last_status, s.units_done, s.block_decodes, s.decode_status,
        s.consumed, s.decode_input, s.dma_in_words, s.out_words_read, s.out_overreads,
        (ull)mdec_debug_get_event_total());
}

// Uses the kind as an index, so the table's order must match the decoder's kind values. The kind
// is unsigned, so one comparison catches every value outside the table.
static const char *mdec_event_kind_name(uint32_t kind)
{
    static const char *const k_names[] = {"unknown",       "reset",       "ctrl_write",     "cmd_begin",
                                          "cmd_done",      "decode_done", "dma_in_start",   "dma_in_end",
                                          "dma_out_start", "dma_out_end", "output_drained", "read_underflow"};
    return kind < sizeof k_names / sizeof k_names[0] ? k_names[kind] : "unknown";
}

void handle_mdec_trace(int id, const char *line)
{
    const uint64_t total = mdec_debug_get_event_total();
    const uint64_t oldest = ring_oldest_held(total, MDEC_TRACE_ENTRIES);
    /* Text with automatic base: a quoted decimal stays decimal here. */
    uint64_t seq_lo = total > MDEC_TRACE_DEFAULT_SPAN ? total - MDEC_TRACE_DEFAULT_SPAN : 0;
    // Without keys the window is the newest 256 events: a total of 1000 gives 744 to 1000. A total
    // of 256 or less starts at 0, which keeps the unsigned subtraction from wrapping.
    uint64_t seq_hi = total;
    json_get_number(line, "seq_lo", &seq_lo);
    json_get_number(line, "seq_hi", &seq_hi);
    // A start that has already left the ring moves up to the oldest event held, and the reply
    // shows this adjusted start, not the one requested.
    if (seq_lo < oldest)
        seq_lo = oldest;
    if (seq_hi > total)
        seq_hi = total;
    // The lower bound of 1 keeps the allocation from being zero bytes; the upper one is the ring's
    // own size.
    const int count = json_get_int_clamped(line, "count", MDEC_TRACE_DEFAULT_COUNT, 1, (int)MDEC_TRACE_ENTRIES);
    MdecDebugEvent *events = (MdecDebugEvent *)malloc((size_t)count * sizeof *events);
    if (!events) {
        debug_reply_error(id, "oom");
        return;
    }
    const uint32_t copied = mdec_debug_copy_events(seq_lo, seq_hi, events, (uint32_t)count);
    // Two events give 2 * 384 - 128 = 640 bytes. With nothing copied the budget is 0, so the loop
    // below does not run and entries is an empty array.
    const long long budget = copied ? (long long)copied * MDEC_TRACE_ENTRY_BYTES - 128 : 0;
    ReplyText t;
    if (!reply_text_begin(&t, budget, id)) {
        free(events);
        return;
    }
    reply_text_appendf(&t,
                       "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
                       "\"entries\":[",
                       id, (ull)total, (ull)oldest, (ull)seq_lo, (ull)seq_hi);
    uint32_t emitted = 0;
    // The length is tested before an entry is added, so emitted can be lower than copied when the
    // budget runs out first.
    for (uint32_t i = 0; i < copied && (long long)t.length_bytes < budget; i++) {
        const MdecDebugEvent *e = &events[i];
        reply_text_appendf(&t, "%s{\"seq\":%llu,\"kind\":\"%s\",\"value\":%u}", i ? "," : "", (ull)e->seq,
                           mdec_event_kind_name(e->kind), e->value);
        emitted++;
    }
    reply_text_appendf(&t, "],\"emitted\":%u}", emitted);
    reply_text_send(&t, id);
    free(events);
}

void handle_mdec_trace_clear(int id, const char *line)
{
    mdec_debug_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_fmv_state(int id, const char *line)
{
    int auto_skip = 0, no_xa_hold = 0;
    uint32_t total_table = 0, movie_id = 0;
    const char *config_path = NULL;
    debug_get_fmv_config(&auto_skip, &total_table, &movie_id, &no_xa_hold, &config_path);
    /* Static: a command may run on a guest fiber's small stack. */
    static char path_text[JSON_ESCAPE_BYTES];
    // A null path becomes the text (null), so clients find a string under this key in either case.
    json_escape_string(config_path ? config_path : "(null)", path_text);
    MdecDebugState m;
    mdec_debug_get_state(&m);
    // The pad word is cut to its low 16 bits, so it prints as exactly four hex digits.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"config_path\":\"%s\",\"auto_skip_fmv\":%d,\"fmv_skip_no_xa_hold\":%d,"
        "\"fmv_skip_total_table\":\"0x%08X\",\"fmv_skip_movie_id\":\"0x%08X\",\"mdec_decode_count\":%u,"
        "\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,\"xa_stream_active\":%u,"
        "\"cd_dataready_fires\":%llu,\"cd_irq_delivered\":%llu,\"pad1\":\"0x%04X\"}",
        id, path_text, auto_skip, no_xa_hold, total_table, movie_id, mdec_get_decode_count(), m.units_done,
        m.out_words_read, cdrom_xa_stream_active(), (ull)cdrom_get_dataready_fires(), (ull)g_cdrom_deliver_count,
        (unsigned)sio_get_pad_buttons() & 0xFFFFu);
}
