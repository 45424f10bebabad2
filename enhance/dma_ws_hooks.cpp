/* dma_ws_hooks.cpp: widescreen list tracking. This first form tracks
** nothing: no HUD squash, no prepass record, no rank to keep. */
#include "enhance/dma_ws_hooks.h"

void gpu_ws_begin_linked_list(void)
{
}

void gpu_ws_end_linked_list(void)
{
}

void gpu_ws_restore_linked_list_rank(int32_t rank)
{
}

void gpu_ws_prepass_linked_list(uint32_t list_address)
{
}

void gpu_ws_validate_linked_list_header(uint32_t node_address, uint32_t header)
{
}

void gpu_ws_validate_linked_list_node(uint32_t node_address, uint32_t payload_words)
{
}

void gpu_set_gp0_linked_list_node(uint32_t node_address, uint32_t payload_words)
{
}
