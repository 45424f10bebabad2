/* dispatch_loop.h: the dispatch loop every BIOS backend runs, compiled with
** that backend's dispatch table and windows, and its shared state. */
#ifndef KORVANE_DISPATCH_DISPATCH_LOOP_H
#define KORVANE_DISPATCH_DISPATCH_LOOP_H

#include "dispatch/dispatch_tables.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int g_psx_dispatch_depth;     /* active dispatch loops */
extern uint64_t g_dispatch_static_hits;
/* The high-level BIOS tier's hook; non-zero: it performed the function. */
extern int (*g_psx_bios_hle_hook)(CPUState *cpu, uint32_t physical_address);

/* What one backend's copy of the loop is compiled with. All addresses are
** physical; windows are [lo, hi). */
typedef struct PsxDispatchLoopConfig {
    const PsxBiosDispatchEntry *table; /* strictly ascending by address */
    uint32_t table_rows;
    uint32_t shell_lo, shell_hi;       /* the BIOS shell's window in RAM */
    uint32_t shell_rom;                /* ROM address of the shell window's start */
    uint32_t kernel_rom_lo, kernel_rom_hi; /* the kernel's source bytes in ROM */
    uint32_t kernel_ram_lo, kernel_ram_hi; /* the kernel's copy in RAM */
} PsxDispatchLoopConfig;

/* Plain dispatch: run guest code from pc until the transfer PC is 0. */
void psx_dispatch_loop_run(const PsxDispatchLoopConfig *config, CPUState *cpu, uint32_t pc);
/* Call dispatch: run a guest call from pc until it returns to return_pc. */
void psx_dispatch_loop_call(const PsxDispatchLoopConfig *config, CPUState *cpu, uint32_t pc, uint32_t return_pc);

#ifdef __cplusplus
}
#endif

#endif
