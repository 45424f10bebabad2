/* crc_kernel.c: table CRC-32 over a 16 KiB buffer, repeated. Integer loads,
** shifts, XOR and a tight loop: the interpreter's common path. */
#include <stdint.h>

#define LENGTH_BYTES 16384
#ifndef KERNEL_SCALE
#define KERNEL_SCALE 1 /* work multiplier: each unit does the same work */
#endif
#define ROUNDS (160 * KERNEL_SCALE)

static uint8_t g_buf[LENGTH_BYTES];
static uint32_t g_table[256];
volatile uint32_t g_result;

int main(void)
{
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = (c >> 1) ^ (0xEDB88320u & -(c & 1u));
        g_table[n] = c;
    }
    uint32_t x = 1;
    for (int i = 0; i < LENGTH_BYTES; i++) {
        x = x * 1664525u + 1013904223u;
        g_buf[i] = (uint8_t)(x >> 24);
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (int round = 0; round < ROUNDS; round++)
        for (int i = 0; i < LENGTH_BYTES; i++)
            crc = g_table[(crc ^ g_buf[i]) & 0xFFu] ^ (crc >> 8);
    g_result = ~crc;
    return 0;
}
