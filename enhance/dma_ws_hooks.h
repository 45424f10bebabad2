/* dma_ws_hooks.h: how the widescreen tracking follows a GPU linked list. */
#ifndef KORVANE_ENHANCE_DMA_WS_HOOKS_H
#define KORVANE_ENHANCE_DMA_WS_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
/* Signed like the result of gpu_ws_linked_list_rank, where -1 means no list is being walked; the
   present body drops the value, so that query still answers -1 after a restore. */
void gpu_ws_restore_linked_list_rank(int32_t rank);
void gpu_ws_prepass_linked_list(uint32_t list_address);
void gpu_ws_validate_linked_list_header(uint32_t node_address, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t node_address, uint32_t payload_words);
void gpu_set_gp0_linked_list_node(uint32_t node_address, uint32_t payload_words);

#ifdef __cplusplus
}
#endif

#endif
