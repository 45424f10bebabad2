/* pgxp_packet.c: a guest program that projects one vertex with the GTE at a
** sub-pixel position, stores SXY2 straight into a flat-triangle packet with
** SWC2 and sends the packet to GP0 through a DMA2 linked list.
** Results at 0x80180000: packet address, SXY2 word. */
#include <stdint.h>

#define IO32(a) (*(volatile uint32_t *)(a))
#define GP0 IO32(0x1F801810u)
#define GP1 IO32(0x1F801814u)
#define MADR2 IO32(0x1F8010A0u)
#define BCR2 IO32(0x1F8010A4u)
#define CHCR2 IO32(0x1F8010A8u)
#define DPCR IO32(0x1F8010F0u)
#define RESULTS ((volatile uint32_t *)0x80180000u)

static uint32_t packet[5];
static uint32_t list_end = 0x00FFFFFFu;

int main(void)
{
    GP1 = 0x00000000u;
    GP0 = 0xE3000000u;
    GP0 = 0xE4000000u | (511u << 10) | 1023u;
    GP0 = 0xE5000000u;
    GP1 = 0x04000002u;
    DPCR |= 0x00000800u;

    /* Identity rotation, no translation, H = 256, OFX = 160.25, OFY = 120:
    ** V0 = (100, 50, 1024) projects to (185.25, 132.5). */
    __asm__ volatile(
        "mfc0 $8, $12\n"
        "lui $9, 0x4000\n"
        "or $8, $8, $9\n"
        "mtc0 $8, $12\n"
        "li $8, 0x1000\n"
        "ctc2 $8, $0\n"
        "ctc2 $0, $1\n"
        "ctc2 $8, $2\n"
        "ctc2 $0, $3\n"
        "ctc2 $8, $4\n"
        "ctc2 $0, $5\n"
        "ctc2 $0, $6\n"
        "ctc2 $0, $7\n"
        "li $8, 0x00A04000\n"
        "ctc2 $8, $24\n"
        "li $8, 0x00780000\n"
        "ctc2 $8, $25\n"
        "li $8, 0x100\n"
        "ctc2 $8, $26\n"
        "li $8, 0x00320064\n"
        "mtc2 $8, $0\n"
        "li $8, 0x400\n"
        "mtc2 $8, $1\n"
        "nop\n"
        "nop\n"
        ".word 0x4A180001\n" /* RTPS */
        "nop\n"
        "nop\n"
        "swc2 $14, 8(%0)\n"
        "nop\n"
        :
        : "r"(packet)
        : "$8", "$9", "memory");

    packet[1] = 0x200000FFu;
    packet[3] = (160u << 16) | 150u;
    packet[4] = (170u << 16) | 200u;
    packet[0] = (4u << 24) | ((uint32_t)&list_end & 0x00FFFFFFu);

    MADR2 = (uint32_t)packet;
    BCR2 = 0;
    CHCR2 = 0x01000401u;
    while (CHCR2 & (1u << 24))
        ;

    RESULTS[0] = (uint32_t)packet;
    RESULTS[1] = packet[2];
    return 0;
}
