/* lockstep_bus_hooks.cpp: lockstep record/replay hooks of the accessors.
** Nothing starts a lockstep session in a normal run: recording keeps nothing
** and a replay, had one started, would answer the value the bus gave. */
#include "core/lockstep_bus_hooks.h"

uint32_t g_ls_suppress_record;

uint32_t ls_read_hook(uint32_t address, uint32_t width_bytes, uint32_t value)
{
    return value;
}

void ls_write_hook(uint32_t address, uint32_t width_bytes, uint32_t value)
{
}
