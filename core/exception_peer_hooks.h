/* exception_peer_hooks.h: DMA, lockstep and crash-report state that the
** interrupt check and exception entry read or notify. */
#ifndef KORVANE_CORE_EXCEPTION_PEER_HOOKS_H
#define KORVANE_CORE_EXCEPTION_PEER_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int g_dma_exec_depth;      /* nesting of DMA transfers being executed */
extern uint32_t g_ls_suppress_record; /* non-zero suppresses lockstep recording */

uint32_t dma_cycles_to_irq(uint32_t irq_mask);
int dma_cdrom_transfer_active(void);
void ls_note_exception_entry(void);
void psx_crash_trace_dump(const char *reason, const char *unused);

#ifdef __cplusplus
}
#endif

#endif
