/* dma_bus_hooks.h: DMA transfer attribution the bus and the RAM store path
** read while a transfer runs. */
#ifndef KORVANE_CORE_DMA_BUS_HOOKS_H
#define KORVANE_CORE_DMA_BUS_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int g_dma_exec_depth;          /* nesting of running DMA code, 0 = none */
extern int g_dma_cur_ch;              /* channel being run, -1 when none */
extern uint32_t g_dma_cur_madr;       /* current address of that channel */
extern uint32_t g_dma_cur_bcr;        /* its block control */
extern uint32_t g_dma_initiator_pc;   /* store PC that started the transfer */

#ifdef __cplusplus
}
#endif

#endif
