/* bus_trace_hooks.cpp: the memory bus's write-check and register hooks.
** Each is empty in this system: the write traces and register traces they
** would feed have no recorder here. The RAM read watch, the parity trace's
** store notes and the card-data write catcher record in their own files. */
#include "debug/bus_trace_hooks.h"

void debug_server_trace_write_check(uint32_t address, uint32_t old_value, uint32_t new_value, uint32_t width_bytes)
{
}

void debug_server_trace_mmio_write(uint32_t phys, uint32_t value, uint32_t width_bytes)
{
}

void debug_server_trace_mmio_read(uint32_t phys, uint32_t value, uint32_t width_bytes)
{
}
