/* host_diag.h: the diagnostics start-up arms and shutdown stops: the parity
** and device-event traces, the starvation ring and the debug server. */
#ifndef KORVANE_DEBUG_HOST_DIAG_H
#define KORVANE_DEBUG_HOST_DIAG_H

#include <stdint.h>

#include "debug/debug_server.h" /* debug_server_shutdown */

#ifdef __cplusplus
extern "C" {
#endif

#define PARITY_TRACE_WATCH_MAX 6

void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t tcb_bytes, uint32_t flags,
                         const uint32_t *watch, int watch_count);
void parity_trace_arm(int on);
void device_trace_arm(int on);
void starvation_ring_reset(void);

#ifdef __cplusplus
}
#endif

#endif
