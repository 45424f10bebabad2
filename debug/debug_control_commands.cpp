/* debug_control_commands.cpp: the control commands: ping, quit, and the
** four run-control commands that no longer exist and answer why.
** There is no pause state: nothing stops the emulation thread on a debug
** request (debug_server_wait_if_paused is an empty hook).
*/
#include <stdlib.h>

#include "core/fatal_halt.h"
#include "debug/crash_trace_rings.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/hooks.h"

/* Reached by a bare ping line or an unquoted "cmd"; the quoted ping is the
** I/O thread's own answer. */
void handle_ping(int id, const char *line)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,"
                          "\"dispatch_miss_unique\":%d}",
                          id, (unsigned long long)s_frame_count, (unsigned long long)crash_trace_unknown_seq_get(),
                          (int)crash_trace_unknown_unique_count());
}

/* The reply goes out while the server shuts down (debug_server_shutdown
** hands it over before it joins the I/O thread); then the normal exit path
** runs the exit handlers. */
void handle_quit(int id, const char *line)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    psx_crash_trace_set_exit_origin("tcp_quit");
    debug_server_shutdown();
    exit(0);
}

void handle_pause(int id, const char *line)
{
    debug_reply_error(id, "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) "
                          "instead of synthesizing a snapshot");
}

void handle_continue(int id, const char *line)
{
    debug_reply_error(id, "continue is removed (pause is removed; nothing to resume)");
}

void handle_step(int id, const char *line)
{
    debug_reply_error(id, "step is removed; query a ring buffer over the window of interest instead of advancing N "
                          "frames synchronously");
}

void handle_run_to_frame(int id, const char *line)
{
    debug_reply_error(id, "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer "
                          "instead");
}
