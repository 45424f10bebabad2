/* sio_commands.cpp: the controller port's state commands: its registers and
** memory-card counters, both card images, the acknowledge-arming audit, the
** burst statistics and the pacing model.
** The registers are read with the port's peek operations, which neither
** acknowledge nor pop anything; the card images are copied from memory.
** Nothing here changes device state. Emulation thread only.
*/
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/reply_text.h"
#include "devices/memcard.h"
#include "devices/sio.h"
#include "devices/sio_diag.h"

// Answers the controller port's state requests by reading device snapshots and formatting them as
// JSON tagged with the request id. Short replies go straight to debug_server_send_fmt; the card
// status and the arming audit are sent as several pieces that form one JSON object only when
// joined, so an early return between pieces would leave the client with a broken reply. The card
// dump instead checks its arguments first, copies the bytes into a static buffer and builds its
// long hex text in a ReplyText before sending it.
#define CARD_DUMP_DEFAULT_BYTES 256

typedef unsigned long long ull;

void handle_sio_state(int id, const char *line)
{
    // The argument order must follow the format string key by key. The button value is masked to
    // 16 bits so that a wider or sign-extended result still prints as four hex digits.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_rx\":\"0x%02X\","
        "\"pad_buttons\":\"0x%04X\",\"mc_probes\":%u,\"mc_acks\":%u,\"mc_cmds\":%u,\"mc_reads\":%u,"
        "\"mc_read_done\":%u,\"mc_last_caller\":\"0x%08X\",\"mc_aborts\":%u,\"mc_abort_state\":%u,"
        "\"mc_abort_ctrl\":\"0x%04X\",\"mc_max_state\":%u,\"tx_writes\":%u,\"tx_gated\":%u,"
        "\"last_ctrl_on_tx\":\"0x%04X\"}",
        id, sio_peek_stat(), sio_peek_ctrl(), sio_peek_rx_data(), (unsigned)sio_get_pad_buttons() & 0xFFFFu,
        sio_get_mc_probe_count(), sio_get_mc_ack_count(), sio_get_mc_cmd_count(), sio_get_mc_read_count(),
        sio_get_mc_read_done(), sio_get_mc_last_caller(), sio_get_mc_abort_count(), sio_get_mc_abort_state(),
        sio_get_mc_abort_ctrl(), sio_get_mc_max_state(), sio_get_tx_writes(), sio_get_tx_gated(),
        sio_get_last_ctrl_on_tx());
}

/* ---- Memory cards ---------------------------------------------------------- */

static void send_card_slot(int slot)
{
    // Every output is given a value before the query, so whatever the query leaves unset is
    // reported as absent, not dirty and zero magic rather than as stack garbage.
    const char *path = NULL;
    uint8_t magic[2] = {0, 0};
    int32_t present = 0, dirty = 0;
    memcard_debug_info(slot, &path, magic, &present, &dirty);
    char shown[3];
    // Bytes outside printable ASCII become '?', so the text form stays readable: 0x4D 0x00 shows
    // as "M?". The magic_hex key below carries the raw bytes, here "4D00", so nothing is lost.
    for (int i = 0; i < 2; i++)
        shown[i] = magic[i] >= 32 && magic[i] <= 126 ? (char)magic[i] : '?';
    shown[2] = '\0';
    /* Static: a command may run on a guest fiber's small stack. */
    static char path_text[JSON_ESCAPE_BYTES], magic_text[JSON_ESCAPE_BYTES];
    // Path and magic need separate buffers because both escaped texts are used in the same format
    // call below.
    json_escape_string(path, path_text);
    json_escape_string(shown, magic_text);
    debug_server_send_fmt("\"slot%d\":{\"present\":%s,\"dirty\":%s,\"path\":\"%s\",\"magic\":\"%s\","
                          "\"magic_hex\":\"%02X%02X\"}",
                          slot, present ? "true" : "false", dirty ? "true" : "false", path_text, magic_text, magic[0],
                          magic[1]);
}

void handle_mc_status(int id, const char *line)
{
    // The reply is left open here and closed by the last piece; each send_card_slot call adds one
    // "slotN" member without a comma of its own.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,", id);
    send_card_slot(0);
    debug_server_send_line(",");
    send_card_slot(1);
    debug_server_send_line("}");
}

void handle_card_buffer_dump(int id, const char *line)
{
    const int slot = json_get_int(line, "slot", 0);
    if (slot < 0 || slot > 1) {
        debug_reply_error(id, "bad slot");
        return;
    }
    const int offset = json_get_int(line, "offset", 0);
    // An offset equal to the image size passes this check. The length is then cut to 0, no read is
    // made, and the request ends in the "slot empty or read failed" answer.
    if (offset < 0 || offset > (int)MEMCARD_IMAGE_BYTES) {
        debug_reply_error(id, "bad offset");
        return;
    }
    int len = json_get_int(line, "len", CARD_DUMP_DEFAULT_BYTES);
    if (len <= 0) {
        debug_reply_error(id, "bad len");
        return;
    }
    // Compares against the space left instead of adding offset and len, which could overflow an
    // int for a huge len. With 100 bytes left, a request for 256 becomes 100.
    if (len > (int)MEMCARD_IMAGE_BYTES - offset)
        len = (int)MEMCARD_IMAGE_BYTES - offset;
    /* Not a local: a command may run on a guest fiber's small stack. */
    static uint8_t bytes[MEMCARD_IMAGE_BYTES];
    const int got = len > 0 ? memcard_debug_read_buffer(slot, (uint32_t)offset, (uint32_t)len, bytes) : 0;
    if (got <= 0) {
        debug_reply_error(id, "slot empty or read failed");
        return;
    }
    ReplyText t;
    // Two hex digits per byte, plus 128 bytes for the keys, the numbers and the closing quote and
    // brace. The size follows the bytes really read, and so does the reported len.
    if (!reply_text_open(&t, 2 * (size_t)got + 128)) {
        debug_reply_error(id, "alloc failed");
        return;
    }
    reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"slot\":%d,\"offset\":%d,\"len\":%d,\"hex\":\"", id, slot, offset,
                       got);
    reply_text_append_hex(&t, bytes, (size_t)got, 0);
    reply_text_appendf(&t, "\"}");
    reply_text_send(&t, id);
}

/* ---- Port audits ------------------------------------------------------------ */

void handle_sio_arm_audit(int id, const char *line)
{
    static const char *const k_devices[3] = {"card", "pad", "none"};
    // Three devices with seven words each, in the order of k_devices: the card has words 0 to 6,
    // the pad 7 to 13 and "none" 14 to 20. Within a group come four counts, then three last-seen
    // register values.
    uint32_t audit[21];
    sio_get_card_arm_audit(audit);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%d,\"by_device\":{", id,
                          sio_get_card_arm_countdown_after());
    for (int d = 0; d < 3; d++) {
        const uint32_t *a = &audit[d * 7];
        if (d)
            debug_server_send_line(",");
        debug_server_send_fmt("\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,"
                              "\"ctrl_last\":\"0x%04X\",\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
                              k_devices[d], a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    }
    debug_server_send_line("}}");
}

static const char *burst_break_name(uint64_t reason)
{
    // Code 0 and any code without a name here give "n/a".
    return reason == 1 ? "idle" : reason == 2 ? "mode_clear" : reason == 3 ? "capped" : "n/a";
}

void handle_sio_burst_stats(int id, const char *line)
{
    SioBurstStats b;
    sio_get_burst_stats(&b);
    // Values 0 to 7 are printed as numbers in key order; value 8 is the reason code, which is
    // turned into a name.
    const uint64_t *v = b.values;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,"
                          "\"break_idle\":%llu,\"break_mode_clear\":%llu,\"break_capped\":%llu,"
                          "\"fires_in_burst\":%llu,\"last_iters\":%llu,\"last_break_reason\":\"%s\"}",
                          id, (ull)v[0], (ull)v[1], (ull)v[2], (ull)v[3], (ull)v[4], (ull)v[5], (ull)v[6], (ull)v[7],
                          burst_break_name(v[8]));
}

static const char *bus_owner_name(uint64_t owner)
{
    // Unlike the burst reasons, 0 has a meaning of its own here, "none"; codes above 2 give
    // "unknown".
    return owner == 0 ? "none" : owner == 1 ? "card" : owner == 2 ? "pad" : "unknown";
}

void handle_pace_state(int id, const char *line)
{
    SioPaceState p;
    sio_get_pace_state(&p);
    // The two remaining-cycle values are printed as signed, so a count below zero shows as
    // negative instead of a huge number. Every model other than 1 is reported as "access_legacy".
    // timing_active comes from its own call, not from the snapshot.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_model\":\"%s\",\"sio_quantum_cycles\":%llu,\"timing_active\":%d,"
        "\"shift_active\":%llu,\"shift_remaining\":%lld,\"tx_buffered\":%llu,\"ack_active\":%llu,"
        "\"ack_remaining\":%lld,\"bus_owner\":\"%s\",\"bus_byte_index\":%llu,\"tx_writes_buffered\":%llu,"
        "\"tx_writes_dropped_busy\":%llu,\"tx_writes_dropped_cross_device\":%llu,\"tx_buffer_promoted\":%llu,"
        "\"tx_buffer_promoted_during_card\":%llu,\"pad_byte_processed_in_card_data\":%llu,"
        "\"cross_device_pad_during_card\":%llu}",
        id, p.sio_model == 1 ? "cycle_paced" : "access_legacy", (ull)p.sio_quantum_cycles, sio_timing_active(),
        (ull)p.shift_active, (long long)p.shift_remaining, (ull)p.tx_buffered, (ull)p.ack_active,
        (long long)p.ack_remaining, bus_owner_name(p.bus_owner), (ull)p.bus_byte_index, (ull)p.tx_writes_buffered,
        (ull)p.tx_writes_dropped_busy, (ull)p.tx_writes_dropped_cross_device, (ull)p.tx_buffer_promoted,
        (ull)p.tx_buffer_promoted_during_card, (ull)p.pad_byte_processed_in_card_data,
        (ull)p.cross_device_pad_during_card);
}
