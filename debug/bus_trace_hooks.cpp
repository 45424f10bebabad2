/* bus_trace_hooks.cpp: the bus's diagnostic hooks. Nothing arms a watch in
** this system (the debug server is never started), so each hook is empty. */
#include "debug/bus_trace_hooks.h"

uint32_t g_ram_read_watch_active;

void debug_server_trace_ram_read_watch(uint32_t ram_offset, uint32_t value)
{
}

void debug_server_trace_write_check(uint32_t address, uint32_t old_value, uint32_t new_value, uint32_t width_bytes)
{
}

void debug_server_trace_mmio_write(uint32_t phys, uint32_t value, uint32_t width_bytes)
{
}

void debug_server_trace_mmio_read(uint32_t phys, uint32_t value, uint32_t width_bytes)
{
}

void parity_trace_note_write(uint32_t address, uint32_t width_bytes, uint32_t store_pc)
{
}

void card_data_writes_check(uint32_t address, uint32_t value, uint32_t width_bytes)
{
}
