/* bus_trace_hooks.h: diagnostic hooks the memory bus and the RAM store path
** call. The RAM read watch (debug/ram_read_watch.cpp), the parity trace's
** store notes (debug/parity_trace.cpp), the card-data write catcher
** (debug/card_data_writes.cpp) and the write-check and register hooks
** (debug/bus_trace_recorders.cpp) record. */
#ifndef KORVANE_DEBUG_BUS_TRACE_HOOKS_H
#define KORVANE_DEBUG_BUS_TRACE_HOOKS_H

#include <stdint.h>

#include "debug/card_data_writes.h" /* card_data_writes_check */
#include "debug/parity_trace.h"     /* parity_trace_note_write */

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_ram_read_watch_active; /* the bus reports RAM word reads while non-zero */

/* A RAM word read at ram_offset (0..0x1FFFFF), while the watch is active. */
void debug_server_trace_ram_read_watch(uint32_t ram_offset, uint32_t value);
/* The write-check and register hooks record while non-zero: once the trace
** stores exist, or while the per-frame access record is armed. */
extern uint32_t g_bus_trace_recording;
/* Sets g_bus_trace_recording from the two; called when the stores are
** allocated and whenever the access record is armed or disarmed. */
void bus_trace_recording_sync(void);

/* A store of width_bytes at address (a RAM offset, or the physical address
** of a scratchpad byte), before it lands; a register store or load at its
** physical address. */
void debug_server_trace_write_check(uint32_t address, uint32_t old_value, uint32_t new_value, uint32_t width_bytes);
void debug_server_trace_mmio_write(uint32_t phys, uint32_t value, uint32_t width_bytes);
void debug_server_trace_mmio_read(uint32_t phys, uint32_t value, uint32_t width_bytes);

#ifdef __cplusplus
}
#endif

#endif
