/* debug_server_internal.h: what the debug server's own files share: the
** reply buffer that commands append to, one request's run, the request-line
** reading of the I/O thread, and the start-up switches. Not for use outside
** debug/ (tests reach it as the server's seams). */
#ifndef KORVANE_DEBUG_DEBUG_SERVER_INTERNAL_H
#define KORVANE_DEBUG_DEBUG_SERVER_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#define DEBUG_REQUEST_BYTES 8192              /* one request line and its terminator */
#define DEBUG_REPLY_INITIAL_BYTES 65536u
#define DEBUG_REPLY_MAX_BYTES 67108864u       /* 64 MiB, terminator included */

/* ---- Reply buffer (emulation thread) ------------------------------------ */

/* Makes sure the buffer exists (65,536 bytes); 1 when it does. */
int debug_reply_init(void);
/* Starts a command's reply: empty, appends allowed. */
void debug_reply_begin(void);
/* Ends it: appends stop. A reply that could not be kept whole (past 64 MiB,
** or no memory) is replaced by the failure envelope for request `id`:
** "reply too large" or "oom". */
void debug_reply_end(int id);
/* 1 between debug_reply_begin and debug_reply_end. */
int debug_reply_in_command(void);
/* The reply text built so far (terminated) and its length. */
const char *debug_reply_text(size_t *length_bytes);
/* Swaps the reply buffer with the caller's (buffer, capacity) and gives the
** reply's length; the server's side is left empty. Called by the I/O thread
** under the hand-off mutex, so the reply is sent without holding it. */
void debug_reply_exchange(char **buffer, size_t *capacity_bytes, size_t *length_bytes);

/* ---- One request (emulation thread) ------------------------------------- */

/* Runs one request line as debug_server_poll does: empties the reply, runs
** the command table's dispatch unless the line is empty, ends the reply. */
void debug_server_run_request(const char *line);

/* ---- Request lines (I/O thread) ----------------------------------------- */

/* The request in the first `length_bytes` of `received` (at most 8,191):
** the text before the first line feed, or all of it without one; a carriage
** return just before that line feed, or last in a full buffer without one,
** is removed. Writes a terminated copy into out (DEBUG_REQUEST_BYTES). */
void debug_request_extract(const char *received, size_t length_bytes, char out[DEBUG_REQUEST_BYTES]);
/* 1 when the line asks for the liveness probe the I/O thread answers itself:
** its "cmd" key holds the quoted text ping. */
int debug_request_is_io_ping(const char *line);

/* 1 while a request the I/O thread posted waits for its reply. */
int debug_server_request_waiting(void);

/* The I/O thread's own answers. */
#define DEBUG_IO_PONG "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n"
#define DEBUG_IO_BUSY "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n"

/* ---- Start-up switches -------------------------------------------------- */

/* Reads PSX_RECORD_FRAME, PSX_READ_WATCH, PSX_ND_INTRO_PROBE and PSX_PC_PROBE. */
void debug_server_read_env_switches(void);
/* Allocates the trace stores, arms the function trace from PSX_FNTRACE_ARM,
** reads PSX_FN_FILTER and installs the built-in trace ranges. */
void debug_server_prepare_trace_stores(void);
/* At shutdown: the switches the start turned on go back as they were. */
void debug_server_restore_switches(void);

#endif
