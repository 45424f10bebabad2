/* mdec_dma_hooks.cpp: the MDEC's side of DMA channels 0 (input) and 1
** (output).
** Owns: the word paths and the readiness answers the DMA controller paces
** its blocks by. The channel timing is the DMA controller's
** (core/dma_stream.cpp).
** Input is refused while output is pending: the guest must drain a decode
** before it sends the next command.
*/
#include "devices/mdec.h"
#include "devices/mdec_internal.h"

#include <string.h>

static int output_pending(void)
{
    return mdec.out_pos < mdec.out_len;
}

int mdec_dma_write_ready(void)
{
    if (output_pending())
        return 0;
    if (!mdec.receiving)
        return 1;
    return mdec.received < mdec.expected;
}

void mdec_dma_write_word(uint32_t word)
{
    write_data(word);
}

uint32_t mdec_dma_write_words(const uint32_t *words, uint32_t count)
{
    uint32_t taken = 0;
    while (taken < count && !output_pending()) {
        if (!mdec.receiving || mdec.received >= mdec.expected) {
            write_data(words[taken++]);
            continue;
        }
        /* Parameters go straight into the buffer, up to what the command
        ** still needs; in_cap >= expected by (1). */
        uint32_t missing = mdec.expected - mdec.received;
        uint32_t need_words = (missing + 1) / 2;
        uint32_t n = count - taken < need_words ? count - taken : need_words;
        for (uint32_t i = 0; i < n; i++) {
            uint32_t w = words[taken + i];
            mdec.in[mdec.received++] = (uint16_t)w;
            if (mdec.received < mdec.expected)
                mdec.in[mdec.received++] = (uint16_t)(w >> 16);
        }
        taken += n;
        if (mdec.received == mdec.expected)
            execute_command();
    }
    return taken;
}

int mdec_dma_read_ready(void)
{
    return output_pending();
}

uint32_t mdec_dma_read_word(void)
{
    mdec.out_words_read++;
    if (!output_pending()) {
        mdec.out_overreads++;
        return 0;
    }
    uint32_t left = mdec.out_len - mdec.out_pos;
    uint32_t n = left < 4 ? left : 4;
    uint32_t word = 0;
    for (uint32_t i = 0; i < n; i++)
        word |= (uint32_t)mdec.out[mdec.out_pos + i] << (8 * i);
    mdec.out_pos += n;
    if (mdec.out_pos >= mdec.out_len)
        mdec.out_pos = mdec.out_len = 0;
    return word;
}

uint32_t mdec_dma_read_words(uint32_t *dst, uint32_t count)
{
    /* Whole words in one copy (the output is little-endian bytes, as the
    ** host is); a short last word goes through the word path. */
    uint32_t whole = (mdec.out_len - mdec.out_pos) / 4;
    uint32_t n = whole < count ? whole : count;
    if (n) {
        memcpy(dst, mdec.out + mdec.out_pos, (size_t)n * 4);
        mdec.out_pos += n * 4;
        mdec.out_words_read += n;
        if (mdec.out_pos >= mdec.out_len)
            mdec.out_pos = mdec.out_len = 0;
    }
    while (n < count && output_pending())
        dst[n++] = mdec_dma_read_word();
    return n;
}

void mdec_debug_dma_in_start(uint32_t address)
{
    (void)address;
}

void mdec_debug_dma_out_start(uint32_t address)
{
    (void)address;
}

void mdec_debug_dma_in_end(uint32_t address, uint32_t words)
{
    (void)address;
    mdec.dma_in_words += words;
}

void mdec_debug_dma_out_end(uint32_t address, uint32_t words)
{
    (void)address;
    (void)words;
}
