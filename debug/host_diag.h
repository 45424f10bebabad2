/* host_diag.h: the diagnostics start-up arms and shutdown stops: the parity
** and device-event traces, the starvation ring and the debug server. */
#ifndef KORVANE_DEBUG_HOST_DIAG_H
#define KORVANE_DEBUG_HOST_DIAG_H

#include "debug/debug_server.h"    /* debug_server_shutdown */
#include "debug/device_trace.h"    /* device_trace_arm */
#include "debug/parity_trace.h"    /* parity_trace_config, parity_trace_arm */
#include "debug/starvation_ring.h" /* starvation_ring_reset */

#endif
