/* debug_server.h: the TCP debug server: one JSON request line per connection
** on 127.0.0.1, answered by the emulation thread at its safe points.
** Nothing in a normal run starts the server; while it is not started,
** debug_server_poll returns at once and the send operations do nothing. */
#ifndef KORVANE_DEBUG_DEBUG_SERVER_H
#define KORVANE_DEBUG_DEBUG_SERVER_H

#include <stdint.h>

#include "dispatch/guest_interface.h"

#define DEBUG_SERVER_DEFAULT_PORT 4490
/* How long a request waits for the emulation thread before the busy answer. */
#define DEBUG_SERVER_REPLY_WAIT_MS 30000u

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the server on `port` (4490 when 0 or negative): environment
** switches, the listening socket, the sampler and I/O threads, the trace
** stores. Returns 1 when it listens, else 0 (debug_server_get_status says why). */
int debug_server_init(int port);
/* Emulation thread, at its safe points: runs at most one waiting request. */
void debug_server_poll(void);
/* Stops the server when it runs; safe when it never started. Inside a
** command (quit) the reply appended so far reaches its client first. */
void debug_server_shutdown(void);
/* listening is 1 while the TCP listener is open; each out-pointer may be null. */
void debug_server_get_status(int32_t *listening, int32_t *port, int32_t *listen_error);
/* 1 while a persistent client is held; the request cycle never holds one. */
int debug_server_is_connected(void);
/* The guest CPU context commands and hooks read and write. */
void debug_server_set_cpu(CPUState *cpu);

/* Append one reply line (a line feed follows every piece) while a command
** runs; outside a command nothing happens. */
void debug_server_send_line(const char *text);
void debug_server_send_fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* The reply wait, DEBUG_SERVER_REPLY_WAIT_MS unless set; 0 restores it. A
** test host sets it short so a held emulation thread is waited out quickly. */
void debug_server_set_reply_wait_ms(uint32_t wait_ms);
uint32_t debug_server_get_reply_wait_ms(void);

/* Milliseconds spent sending replies since start; replies never counted as dropped (0). */
uint64_t debug_server_get_tcp_stall_ms(void);
uint64_t debug_server_get_tcp_drops(void);

#ifdef __cplusplus
}
#endif

#endif
