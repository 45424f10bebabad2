/* mdec_dma_hooks.cpp: the MDEC's DMA side. This first form has no decoder
** running, so it neither takes input nor holds output. */
#include "devices/mdec_dma_hooks.h"

int mdec_dma_write_ready(void)
{
    return 0;
}

void mdec_dma_write_word(uint32_t word)
{
}

uint32_t mdec_dma_write_words(const uint32_t *words, uint32_t count)
{
    return 0;
}

int mdec_dma_read_ready(void)
{
    return 0;
}

uint32_t mdec_dma_read_word(void)
{
    return 0;
}

void mdec_debug_dma_in_start(uint32_t address)
{
}

void mdec_debug_dma_out_start(uint32_t address)
{
}

void mdec_debug_dma_in_end(uint32_t address, uint32_t words)
{
}

void mdec_debug_dma_out_end(uint32_t address, uint32_t words)
{
}
