/* dma_gpu_list.c: a guest program that draws through a GPU ordering table.
** DMA6 clears a 4-entry ordering table, a flat triangle packet is linked
** into it, DMA2 walks the list in linked-list mode while the program polls
** CHCR2, then GP0 0xC0 reads one drawn pixel back through GPUREAD.
** Results at 0x80180000: pixel word, DICR, I_STAT, the four table entries. */
#include <stdint.h>

#define IO32(a) (*(volatile uint32_t *)(a))
#define GP0 IO32(0x1F801810u)
#define GP1 IO32(0x1F801814u)
#define GPUREAD IO32(0x1F801810u)
#define I_STAT IO32(0x1F801070u)
#define MADR2 IO32(0x1F8010A0u)
#define BCR2 IO32(0x1F8010A4u)
#define CHCR2 IO32(0x1F8010A8u)
#define MADR6 IO32(0x1F8010E0u)
#define BCR6 IO32(0x1F8010E4u)
#define CHCR6 IO32(0x1F8010E8u)
#define DPCR IO32(0x1F8010F0u)
#define DICR IO32(0x1F8010F4u)
#define RESULTS ((volatile uint32_t *)0x80180000u)

static uint32_t ordering_table[4];
static uint32_t packet[5];

int main(void)
{
    GP1 = 0x00000000u;            /* reset */
    GP0 = 0xE3000000u;            /* draw area top-left 0,0 */
    GP0 = 0xE4000000u | (511u << 10) | 1023u;
    GP0 = 0xE5000000u;            /* drawing offset 0,0 */
    GP1 = 0x04000002u;            /* DMA direction: CPU to GP0 */

    DPCR |= 0x08000800u;          /* enable channels 2 and 6 */
    DICR = (1u << 23) | (1u << 18); /* master enable, channel 2 interrupt */

    MADR6 = (uint32_t)&ordering_table[3];
    BCR6 = 4;
    CHCR6 = 0x11000002u;          /* clear the table, backwards */
    while (CHCR6 & (1u << 24))
        ;

    packet[1] = 0x200000FFu;      /* flat triangle, red */
    packet[2] = (10u << 16) | 10u;
    packet[3] = (10u << 16) | 50u;
    packet[4] = (50u << 16) | 10u;
    packet[0] = (4u << 24) | (ordering_table[2] & 0x00FFFFFFu);
    ordering_table[2] = (ordering_table[2] & 0xFF000000u) | ((uint32_t)packet & 0x00FFFFFFu);

    MADR2 = (uint32_t)&ordering_table[3];
    BCR2 = 0;
    CHCR2 = 0x01000401u;          /* linked list, from RAM */
    while (CHCR2 & (1u << 24))
        ;

    GP0 = 0xC0000000u;            /* VRAM to CPU: one pixel at 12,12 */
    GP0 = (12u << 16) | 12u;
    GP0 = (1u << 16) | 1u;
    RESULTS[0] = GPUREAD;
    RESULTS[1] = DICR;
    RESULTS[2] = I_STAT;
    for (int i = 0; i < 4; i++)
        RESULTS[3 + i] = ordering_table[i];
    return 0;
}
