/* card_trace_hooks.h: the controller port's diagnostic hooks: the memory-card
** read summary, the card-data write catcher, the port's register log and the
** starvation ring. The summary and the catcher record always; the register
** log and the starvation ring record nothing in this system. */
#ifndef KORVANE_DEBUG_CARD_TRACE_HOOKS_H
#define KORVANE_DEBUG_CARD_TRACE_HOOKS_H

#include "debug/card_data_writes.h"  /* card_data_writes_arm */
#include "debug/card_read_summary.h" /* card_read_summary_record */
#include "debug/sio_server_traces.h" /* debug_server_log_sio_write */
#include "debug/starvation_ring.h"   /* starvation_ring_record */

#endif
