/* demo.c: the guest program `./korvane.sh run` runs through the interpreter
** until the runtime can boot a game. It computes a CRC-32 and sorts a small
** table, leaving its results at 0x80100000 where the runner dumps them:
**   word 0: CRC-32 of "123456789" (0xCBF43926)
**   words 1-7: the table sorted ascending (3 9 17 42 128 1000 65535) */
#include <stdint.h>

#define RESULTS ((volatile uint32_t *)0x80100000u)

static uint32_t crc32_bytes(const char *p, uint32_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    while (n--) {
        crc ^= (uint8_t)*p++;
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & -(crc & 1u));
    }
    return ~crc;
}

int main(void)
{
    uint32_t table[7] = {1000, 42, 65535, 3, 128, 17, 9};
    for (int i = 1; i < 7; i++)
        for (int j = i; j > 0 && table[j - 1] > table[j]; j--) {
            uint32_t t = table[j];
            table[j] = table[j - 1];
            table[j - 1] = t;
        }
    RESULTS[0] = crc32_bytes("123456789", 9);
    for (int i = 0; i < 7; i++)
        RESULTS[1 + i] = table[i];
    return 0;
}
