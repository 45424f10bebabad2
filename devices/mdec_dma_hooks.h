/* mdec_dma_hooks.h: what DMA channels 0 and 1 ask of the MDEC. */
#ifndef KORVANE_DEVICES_MDEC_DMA_HOOKS_H
#define KORVANE_DEVICES_MDEC_DMA_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int mdec_dma_write_ready(void);            /* the MDEC accepts input now */
void mdec_dma_write_word(uint32_t word);   /* one input word (two halfwords) */
/* Hands count input words; returns how many were accepted. */
uint32_t mdec_dma_write_words(const uint32_t *words, uint32_t count);
int mdec_dma_read_ready(void);             /* output words are pending */
uint32_t mdec_dma_read_word(void);         /* 0 (and counted) with no output pending */
/* Reads up to count words while output is pending; returns how many. */
uint32_t mdec_dma_read_words(uint32_t *dst, uint32_t count);

void mdec_debug_dma_in_start(uint32_t address);
void mdec_debug_dma_out_start(uint32_t address);
void mdec_debug_dma_in_end(uint32_t address, uint32_t words);
void mdec_debug_dma_out_end(uint32_t address, uint32_t words);

#ifdef __cplusplus
}
#endif

#endif
