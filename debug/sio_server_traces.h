/* sio_server_traces.h: the controller-port traces that belong to the debug
** server (the control-register and card-manager traces) and the port's
** register-write hook that would feed the first. Nothing records into
** either trace in this system: the hook keeps its call in the port, on
** every register write, and costs that call alone. */
#ifndef KORVANE_DEBUG_SIO_SERVER_TRACES_H
#define KORVANE_DEBUG_SIO_SERVER_TRACES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every controller-port register write (address, value, access size). */
void debug_server_log_sio_write(uint32_t address, uint32_t value, int32_t size);

#ifdef __cplusplus
}
#endif

#endif
