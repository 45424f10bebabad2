/* card_trace_hooks.h: the controller port's diagnostic hooks: the memory-card
** read summary, the card-data write catcher, the port's register log and the
** starvation ring. The summary and the catcher record always; the register
** log and the starvation ring record nothing in this system. */
#ifndef KORVANE_DEBUG_CARD_TRACE_HOOKS_H
#define KORVANE_DEBUG_CARD_TRACE_HOOKS_H

#include <stdint.h>

#include "debug/card_data_writes.h"  /* card_data_writes_arm */
#include "debug/card_read_summary.h" /* card_read_summary_record */
#include "debug/starvation_ring.h"   /* starvation_ring_record */

#ifdef __cplusplus
extern "C" {
#endif

void debug_server_log_sio_write(uint32_t address, uint32_t value, int32_t size);

#ifdef __cplusplus
}
#endif

#endif
