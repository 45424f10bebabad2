/* bus_trace_hooks.cpp: the memory bus's store and register hooks. Each is
** empty in this system: the write traces, register traces, parity notes and
** card-data checks they would feed have no recorder here. The RAM read
** watch, which does record, is debug/ram_read_watch.cpp. */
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

void card_data_writes_check(uint32_t address, uint32_t value, uint32_t width_bytes)
{
}
