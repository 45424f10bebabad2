/* muldiv_timing.h: multiply/divide and GTE result latencies. The entry
** points generated code calls are declared in dispatch/guest_interface.h. */
#ifndef KORVANE_CORE_MULDIV_TIMING_H
#define KORVANE_CORE_MULDIV_TIMING_H

#include "dispatch/guest_interface.h"

#define PSX_DIV_LATENCY 37u

#ifdef __cplusplus
extern "C" {
#endif

extern const uint8_t PSX_MULT_TAB24[24];
extern const uint8_t PSX_GTE_LAT_M1[64];

uint32_t psx_gte_cmd_latency(uint32_t instruction);
void psx_gte_set(CPUState *cpu, uint32_t cycles);

#ifdef __cplusplus
}
#endif

#endif
