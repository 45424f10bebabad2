/* arith.c: a guest program that tempts the compiler into non-MIPS-I code
** (64-bit division, byte swaps, struct copies, multiply-add) so the opcode
** check has something to catch. Leaves its results in RAM for runners. */
#include <stdint.h>

struct Pair {
    uint32_t a, b, c, d, e, f;
};

volatile uint32_t g_results[8];

static uint32_t crc32_bytes(const uint8_t *p, uint32_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    while (n--) {
        crc ^= *p++;
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & -(crc & 1));
    }
    return ~crc;
}

int main(void)
{
    static const uint8_t text[] = "123456789";
    struct Pair x = {1, 2, 3, 4, 5, 6}, y;
    uint64_t big = 0x123456789ABCDEFull;
    y = x;
    g_results[0] = crc32_bytes(text, 9);
    g_results[1] = (uint32_t)(big / 12345u);
    g_results[2] = (uint32_t)(big % 12345u);
    g_results[3] = __builtin_bswap32(0x11223344u);
    g_results[4] = y.f * 7u + y.a;
    g_results[5] = (uint32_t)((int64_t)-1000000000000ll / 7);
    return (int)g_results[0];
}
