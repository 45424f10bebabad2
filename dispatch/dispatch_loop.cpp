/* dispatch_loop.cpp: the dispatch loop's shared state. */
#include "dispatch/dispatch_loop.h"

int g_psx_dispatch_depth;
uint64_t g_dispatch_static_hits;
int (*g_psx_bios_hle_hook)(CPUState *cpu, uint32_t physical_address);
