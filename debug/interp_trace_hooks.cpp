/* interp_trace_hooks.cpp: diagnostic hooks of the dispatch path and the
** interpreter. The debug server is never started, so nothing is recorded. */
#include "dispatch/dispatch_peer_hooks.h"

void psx_bail_record(uint32_t function_address, uint32_t sp, uint32_t pc, uint32_t ra)
{
}

int parity_trace_is_armed(void)
{
    return 0;
}

void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t r31, uint32_t r29, uint32_t value,
                         uint32_t (*read_word)(CPUState *cpu, uint32_t address), CPUState *cpu)
{
}

void psx_unknown_dispatch_record(uint32_t address, uint32_t physical, uint32_t r31, uint32_t r4, uint32_t r5)
{
}
