/* sio_server_traces.cpp: the two controller-port traces that belong to the
** debug server itself: the control-register trace (writes of the port's
** control register with the guest's registers beside them) and the
** card-manager trace (the game's memory-card manager state). Each holds up
** to 65,536 records, but nothing in this system records into either, so
** each is its record count alone, and a clear sets it to 0; the listings
** answer their envelopes with no entries, whatever window they are asked.
** Emulation thread only.
*/
#include "debug/sio_server_traces.h"

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/ring_listing.h"
#include "debug/sio_window.h"

#define SERVER_TRACE_RECORDS 65536u

typedef unsigned long long ull;

static uint64_t s_ctrl_reg_total;
static uint64_t s_card_mgr_total;

static uint64_t held(uint64_t total)
{
    return total - ring_oldest_held(total, SERVER_TRACE_RECORDS);
}

/* Where the control-register trace would take its records; it keeps none. */
void debug_server_log_sio_write(uint32_t address, uint32_t value, int32_t size)
{
}

void handle_sio_ctrl_reg_trace(int id, const char *line)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
                          (ull)s_ctrl_reg_total, (ull)held(s_ctrl_reg_total));
    debug_server_send_line("]}");
}

void handle_sio_ctrl_reg_window(int id, const char *line)
{
    if (!json_find_key(line, "byte_seq")) {
        debug_reply_error(id, "missing byte_seq");
        return;
    }
    SioWindow w;
    sio_window_read(line, "byte_seq", &w);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[",
                          id, (ull)s_ctrl_reg_total, (ull)held(s_ctrl_reg_total), w.key);
    debug_server_send_line("],\"emitted\":0}");
}

void handle_sio_ctrl_reg_clear(int id, const char *line)
{
    s_ctrl_reg_total = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_card_mgr_trace(int id, const char *line)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[]}", id,
                          (ull)s_card_mgr_total, (ull)ring_oldest_held(s_card_mgr_total, SERVER_TRACE_RECORDS));
}

void handle_card_mgr_clear(int id, const char *line)
{
    s_card_mgr_total = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}
