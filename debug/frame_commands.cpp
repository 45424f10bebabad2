/* frame_commands.cpp: the commands that read the frame history and set the
** snapshot slots: the frame count, the held range, one record, a range of
** records as a list or a time series, the first failed verification, the
** snapshot bytes of one frame, and the four snapshot slots.
** A record is held for frame F when F lies in [max(0, count - 36,000),
** count) and its slot still carries F (compared in 32 bits); every reader
** here asks both, so a slot a later frame overwrote is never taken for F.
*/
#include <stdint.h>
#include <string.h>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/hooks.h"
#include "debug/reply_text.h"
#include "debug/trace_store.h"

// Answers client requests about past frames by looking them up in the shared trace store and
// formatting the result as JSON. A typical handler parses its fields from the request line,
// rejects bad ones with an error, then finds the record by range, ring slot and stored frame
// number. Short replies go straight out through debug_server_send_fmt; long ones are built in a
// ReplyText that is opened at a fixed size, appended to and sent. Snapshot addresses are set in
// the store, while captured bytes are read from the frame's own record.
#define FRAME_LIST_MAX 200
#define GET_FRAME_REPLY_BYTES 8192
// This equals 200 x 256 + 256 bytes, and the series size below equals 200 x 320 + 256, so raising
// FRAME_LIST_MAX or lengthening an entry means working out both again.
#define FRAME_RANGE_REPLY_BYTES 51456
#define FRAME_SERIES_REPLY_BYTES 64256

typedef unsigned long long ull;

static uint64_t oldest_frame(const DebugTraceStore *s)
{
    return trace_store_oldest_held(s->history_count, TRACE_FRAME_HISTORY_RECORDS);
}

// Tests for a null history first, so a caller that gets 1 may index the array. The upper bound is
// exclusive: with a count of 500 the newest frame is 499.
static int frame_in_range(const DebugTraceStore *s, uint64_t frame)
{
    return s->frame_history && frame >= oldest_frame(s) && frame < s->history_count;
}

// Checks nothing itself: the caller must have passed frame_in_range, or the array may be null.
// With 36,000 records, frame 36,010 maps to slot 10, the slot frame 10 used.
static const FrameRecord *frame_slot(const DebugTraceStore *s, uint64_t frame)
{
    return &s->frame_history[frame % TRACE_FRAME_HISTORY_RECORDS];
}

/* The record of frame F, or null when it is not held. */
static const FrameRecord *held_frame(const DebugTraceStore *s, uint64_t frame)
{
    if (!frame_in_range(s, frame))
        return NULL;
    const FrameRecord *r = frame_slot(s, frame);
    return r->frame == (uint32_t)frame ? r : NULL;
}

// Reports the running s_frame_count, not the store's history_count, so it has an answer even when
// no history exists.
void handle_frame(int id, const char *line)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id, (ull)s_frame_count);
}

void handle_history(int id, const char *line)
{
    const DebugTraceStore *s = debug_trace_store();
    const uint64_t count = s->history_count;
    // With nothing recorded, newest is sent as 0 instead of a wrapped count - 1. One record gives
    // 0 as well, so a client must look at count to tell the two apart.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}", id, (ull)count,
                          (ull)oldest_frame(s), (ull)(count ? count - 1 : 0));
}

// Makes the range check and the slot check separately instead of calling held_frame, so a frame
// outside the range and a slot that carries another frame get different errors.
void handle_get_frame(int id, const char *line)
{
    const DebugTraceStore *s = debug_trace_store();
    const int frame = json_get_int(line, "frame", -1);
    if (frame < 0) {
        debug_reply_error(id, "missing frame");
        return;
    }
    if (!frame_in_range(s, (uint64_t)frame)) {
        debug_reply_error(id, "frame not in buffer");
        return;
    }
    const FrameRecord *r = frame_slot(s, (uint64_t)frame);
    if (r->frame != (uint32_t)frame) {
        debug_reply_error(id, "frame record mismatch");
        return;
    }
    ReplyText t;
    if (!reply_text_open(&t, GET_FRAME_REPLY_BYTES)) {
        debug_reply_error(id, "alloc failed");
        return;
    }
    // The text stops inside the open last_func string, because the name has to be escaped first;
    // the next append closes the quote.
    reply_text_appendf(&t,
                       "{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,\"cop0_sr\":\"0x%08X\","
                       "\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
                       "\"display\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"disabled\":%d},\"pad_buttons\":\"0x%04X\","
                       "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
                       "\"last_func\":\"",
                       id, r->frame, r->verify, r->diff_count, r->cop0_sr, r->cop0_cause, r->cop0_epc, r->i_stat,
                       r->i_mask, r->disp_x, r->disp_y, r->disp_w, r->disp_h, r->disp_disabled, r->pad_buttons,
                       r->sio_stat, r->sio_ctrl, r->dispatch_count, (ull)r->total_dispatches);
    // last_func is a fixed-size field that may be full with no terminator, so it is copied into a
    // buffer one byte longer and terminated there before it is read as a string.
    char name[sizeof r->last_func + 1];
    memcpy(name, r->last_func, sizeof r->last_func);
    name[sizeof r->last_func] = '\0';
    char escaped[JSON_ESCAPE_BYTES];
    json_escape_string(name, escaped);
    reply_text_appendf(&t, "%s\",\"gpr\":[", escaped);
    for (int i = 0; i < 32; i++)
        reply_text_appendf(&t, "%s\"0x%08X\"", i ? "," : "", r->gpr[i]);
    reply_text_appendf(&t, "]}");
    reply_text_send(&t, id);
}

/* The frame list commands: start and end both 0 or more, fewer than 200
** apart; 0 with the error answered otherwise. */
static int frame_list_bounds(int id, const char *line, int *start, int *end)
{
    *start = json_get_int(line, "start", -1);
    *end = json_get_int(line, "end", -1);
    if (*start < 0 || *end < 0) {
        debug_reply_error(id, "missing start/end");
        return 0;
    }
    // Both ends are inclusive: 100 to 299 differ by 199 and give 200 frames, while 100 to 300 is
    // refused. An end below start passes, and the callers' loops then produce an empty array.
    if ((long long)*end - *start >= FRAME_LIST_MAX) {
        debug_reply_error(id, "max 200 frames per request");
        return 0;
    }
    return 1;
}

void handle_frame_range(int id, const char *line)
{
    int start = 0, end = 0;
    if (!frame_list_bounds(id, line, &start, &end))
        return;
    const DebugTraceStore *s = debug_trace_store();
    ReplyText t;
    if (!reply_text_open(&t, FRAME_RANGE_REPLY_BYTES)) {
        debug_reply_error(id, "alloc failed");
        return;
    }
    reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"frames\":[", id);
    // The counter is wider than end, so f++ cannot overflow even when end is the largest int. A
    // frame that is not held still gets an entry, which is why f > start is enough to place the
    // commas.
    for (long long f = start; f <= end; f++) {
        const FrameRecord *r = held_frame(s, (uint64_t)f);
        if (r)
            reply_text_appendf(&t, "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}",
                               f > start ? "," : "", r->frame, r->verify, r->cop0_sr, r->i_stat, r->pad_buttons);
        else
            reply_text_appendf(&t, "%s{\"frame\":%lld,\"available\":false}", f > start ? "," : "", f);
    }
    reply_text_appendf(&t, "]}");
    reply_text_send(&t, id);
}

// Same lookup as handle_frame_range with short keys. A frame that is not held becomes null, so
// element i of the array is always frame start + i.
void handle_frame_timeseries(int id, const char *line)
{
    int start = 0, end = 0;
    if (!frame_list_bounds(id, line, &start, &end))
        return;
    const DebugTraceStore *s = debug_trace_store();
    ReplyText t;
    if (!reply_text_open(&t, FRAME_SERIES_REPLY_BYTES)) {
        debug_reply_error(id, "alloc failed");
        return;
    }
    reply_text_appendf(&t, "{\"id\":%d,\"ok\":true,\"ts\":[", id);
    for (long long f = start; f <= end; f++) {
        const FrameRecord *r = held_frame(s, (uint64_t)f);
        if (r)
            reply_text_appendf(&t,
                               "%s{\"f\":%u,\"v\":%d,\"sr\":\"0x%08X\",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\","
                               "\"pad\":\"0x%04X\",\"dc\":%u}",
                               f > start ? "," : "", r->frame, r->verify, r->cop0_sr, r->i_stat, r->i_mask,
                               r->pad_buttons, r->dispatch_count);
        else
            reply_text_appendf(&t, "%snull", f > start ? "," : "");
    }
    reply_text_appendf(&t, "]}");
    reply_text_send(&t, id);
}

// Scans upward from the oldest held frame and stops at the first record whose verify is exactly 0.
// A failure whose record was overwritten is not found, and a missing history gives the same "no
// failures found" reply as a clean one.
void handle_first_failure(int id, const char *line)
{
    const DebugTraceStore *s = debug_trace_store();
    for (uint64_t f = oldest_frame(s); s->frame_history && f < s->history_count; f++) {
        const FrameRecord *r = held_frame(s, f);
        if (r && r->verify == 0) {
            debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"diff_count\":%d}", id, r->frame,
                                  r->diff_count);
            return;
        }
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}", id);
}

/* ---- Snapshots ------------------------------------------------------------------------ */

void handle_read_frame_ram(int id, const char *line)
{
    const DebugTraceStore *s = debug_trace_store();
    const int frame = json_get_int(line, "frame", -1);
    if (frame < 0) {
        debug_reply_error(id, "missing frame");
        return;
    }
    // held_frame would also return null here, but this earlier test lets the client tell a missing
    // history from a frame that is merely not held.
    if (!s->frame_history) {
        debug_reply_error(id, "ring buffer not allocated");
        return;
    }
    uint32_t addr = 0;
    if (!json_get_hex(line, "addr", &addr)) {
        debug_reply_error(id, "missing addr");
        return;
    }
    const int len = json_get_int_clamped(line, "len", 1, 1, (int)TRACE_SNAPSHOT_BYTES);
    /* The slot must still hold this frame: after skipped frames it may
    ** carry another frame's snapshots. */
    const FrameRecord *r = held_frame(s, (uint64_t)frame);
    if (!r) {
        debug_reply_error(id, "frame not in buffer");
        return;
    }
    for (int i = 0; i < TRACE_SNAPSHOT_SLOTS; i++) {
        const uint64_t base = r->snap_addr[i];
        // The whole range must fit in one slot; a read that crosses into a neighbouring slot's
        // region is not joined. The sums are 64-bit so that addresses near the top of the 32-bit
        // space do not wrap. With len 4 the last accepted address is base + TRACE_SNAPSHOT_BYTES -
        // 4.
        if (base == 0 || addr < base || (uint64_t)addr + (uint64_t)len > base + TRACE_SNAPSHOT_BYTES)
            continue;
        // Sized for the largest len the clamp lets through: two digits a byte plus the terminator.
        // A byte of 0x3F becomes "3f".
        char hex[2 * TRACE_SNAPSHOT_BYTES + 1];
        static const char k_digits[] = "0123456789abcdef";
        const uint8_t *bytes = &r->snap_bytes[i][addr - base];
        for (int b = 0; b < len; b++) {
            hex[2 * b] = k_digits[bytes[b] >> 4];
            hex[2 * b + 1] = k_digits[bytes[b] & 15u];
        }
        hex[2 * len] = '\0';
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"%s\"}", id,
                              frame, addr, len, hex);
        return;
    }
    debug_reply_error(id, "address not in any snapshot region for this frame");
}

void handle_set_snapshot(int id, const char *line)
{
    const int slot = json_get_int(line, "slot", -1);
    if (slot < 0 || slot >= TRACE_SNAPSHOT_SLOTS) {
        debug_reply_error(id, "invalid slot (0-3)");
        return;
    }
    uint32_t addr = 0;
    if (!json_get_hex(line, "addr", &addr)) {
        debug_reply_error(id, "missing addr");
        return;
    }
    DebugTraceStore *s = debug_trace_store();
    s->snapshot_addrs[slot] = addr;
    // Address 0 switches the slot off, which is why handle_read_frame_ram skips a base of 0.
    // Records already taken are not touched and keep the addresses they were captured with.
    s->snapshot_active[slot] = addr != 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot, addr);
}

void handle_get_snapshots(int id, const char *line)
{
    // The four slots are written out by hand in the format and the arguments, so a change to
    // TRACE_SNAPSHOT_SLOTS must be carried over here and into the "0-3" error text.
    const DebugTraceStore *s = debug_trace_store();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x%08X\",\"active\":%d},"
                          "{\"slot\":1,\"addr\":\"0x%08X\",\"active\":%d},{\"slot\":2,\"addr\":\"0x%08X\",\"active\":%d},"
                          "{\"slot\":3,\"addr\":\"0x%08X\",\"active\":%d}]}",
                          id, s->snapshot_addrs[0], s->snapshot_active[0], s->snapshot_addrs[1], s->snapshot_active[1],
                          s->snapshot_addrs[2], s->snapshot_active[2], s->snapshot_addrs[3], s->snapshot_active[3]);
}
