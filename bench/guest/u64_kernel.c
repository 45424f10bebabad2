/* u64_kernel.c: 64-bit integer arithmetic on a 32-bit CPU: multiplies,
** carries and shifts of a xorshift64* generator folded into a sum. */
#include <stdint.h>

#ifndef KERNEL_SCALE
#define KERNEL_SCALE 1 /* work multiplier: each unit does the same work */
#endif
#define STEPS (1500000 * KERNEL_SCALE)

volatile uint32_t g_result_lo, g_result_hi;

int main(void)
{
    uint64_t x = 0x9E3779B97F4A7C15ull, sum = 0;
    for (int i = 0; i < STEPS; i++) {
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        sum += x * 0x2545F4914F6CDD1Dull;
        sum ^= sum >> 7;
    }
    g_result_lo = (uint32_t)sum;
    g_result_hi = (uint32_t)(sum >> 32);
    return 0;
}
