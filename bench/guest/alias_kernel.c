/* alias_kernel.c: four small routines laid out 16 KiB apart, called in turn
** in a loop. A block store indexed by the PC's low bits alone (a slot per
** word of a 16 KiB window) gives their blocks the same slots, so each call
** would throw out the block the next call needs. */
#include <stdint.h>

#ifndef KERNEL_SCALE
#define KERNEL_SCALE 1 /* work multiplier: each unit does the same work */
#endif
#define ROUNDS (120000 * KERNEL_SCALE)
#define APART __attribute__((noinline, aligned(16384)))

static uint32_t APART mix_lcg(uint32_t x)
{
    for (int i = 0; i < 3; i++)
        x = x * 1664525u + 1013904223u;
    return x;
}

static uint32_t APART mix_xorshift(uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

static uint32_t APART mix_rotate(uint32_t x)
{
    for (int i = 0; i < 3; i++)
        x = (x << 7 | x >> 25) + 0x9E3779B9u;
    return x;
}

static uint32_t APART mix_fold(uint32_t x)
{
    uint32_t h = x ^ 0x85EBCA6Bu;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    return h;
}

volatile uint32_t g_result;

int main(void)
{
    uint32_t x = 1;
    for (int round = 0; round < ROUNDS; round++) {
        x = mix_lcg(x);
        x = mix_xorshift(x);
        x = mix_rotate(x);
        x = mix_fold(x);
    }
    g_result = x;
    return 0;
}
