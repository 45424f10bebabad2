/* cd_read_file.c: a guest program that finds DATA.BIN on the disc through
** the ISO9660 primary volume descriptor and root directory, reads it with
** Setloc + ReadN, moving each sector into RAM by DMA channel 3, then Pause,
** and leaves the file's CRC-32 for the test.
** The CD-ROM interrupt flag is polled (interrupts stay off).
** Results at 0x80180000: CRC-32, file size, error code (0 = none),
** sectors read. */
#include <stdint.h>

#define IO8(a) (*(volatile uint8_t *)(a))
#define IO32(a) (*(volatile uint32_t *)(a))
#define CD_INDEX IO8(0x1F801800u)
#define CD_1 IO8(0x1F801801u)
#define CD_2 IO8(0x1F801802u)
#define CD_3 IO8(0x1F801803u)
#define MADR3 IO32(0x1F8010B0u)
#define BCR3 IO32(0x1F8010B4u)
#define CHCR3 IO32(0x1F8010B8u)
#define DPCR IO32(0x1F8010F0u)
#define RESULTS ((volatile uint32_t *)0x80180000u)

#define FILE_BYTES_MAX (64 * 2048)

static uint8_t g_sector[2048] __attribute__((aligned(4)));
static uint8_t g_file[FILE_BYTES_MAX] __attribute__((aligned(4)));
static uint32_t g_table[256];
static uint32_t g_sectors_read;

static int wait_interrupt(void)
{
    int type;
    CD_INDEX = 1;
    while ((type = CD_3 & 7) == 0)
        ;
    return type;
}

static void acknowledge(void)
{
    CD_INDEX = 1;
    CD_3 = 0x1F;
}

/* Runs one command; returns the first response's interrupt type. */
static int command(uint8_t code, const uint8_t *params, int count)
{
    CD_INDEX = 0;
    for (int i = 0; i < count; i++)
        CD_2 = params[i];
    CD_1 = code;
    int type = wait_interrupt();
    acknowledge();
    return type;
}

static uint8_t bcd(uint32_t v)
{
    return (uint8_t)((v / 10) * 16 + v % 10);
}

static int setloc(uint32_t lba)
{
    uint32_t a = lba + 150;
    uint8_t p[3] = {bcd(a / 4500), bcd((a / 75) % 60), bcd(a % 75)};
    return command(0x02, p, 3);
}

static void dma_sector(uint8_t *dest)
{
    CD_INDEX = 0;
    CD_3 = 0x80;                   /* want data */
    MADR3 = (uint32_t)dest;
    BCR3 = 0x00010200u;            /* one block of 512 words */
    CHCR3 = 0x11000000u;           /* start, to RAM */
    while (CHCR3 & (1u << 24))
        ;
    CD_INDEX = 0;
    CD_3 = 0x00;
}

/* Reads count sectors from lba into dest; 0 on success. */
static int read_sectors(uint32_t lba, uint32_t count, uint8_t *dest)
{
    if (setloc(lba) != 3)
        return 1;
    if (command(0x06, 0, 0) != 3)
        return 2;
    for (uint32_t i = 0; i < count; i++) {
        if (wait_interrupt() != 1)
            return 3;
        acknowledge();
        dma_sector(dest + i * 2048);
        g_sectors_read++;
    }
    if (command(0x09, 0, 0) != 3)
        return 4;
    if (wait_interrupt() != 2)
        return 5;
    acknowledge();
    return 0;
}

static uint32_t le32(const uint8_t *p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}

static int run(void)
{
    static const char name[] = "DATA.BIN;1";
    DPCR |= 0x00008000u;           /* enable channel 3 */
    int err = read_sectors(16, 1, g_sector);
    if (err)
        return 10 + err;
    if (g_sector[0] != 1 || g_sector[1] != 'C')
        return 20;
    uint32_t root_lba = le32(g_sector + 156 + 2);
    err = read_sectors(root_lba, 1, g_sector);
    if (err)
        return 30 + err;
    uint32_t pos = 0, file_lba = 0, file_bytes = 0;
    while (pos < 2048 && g_sector[pos] != 0) {
        const uint8_t *rec = g_sector + pos;
        int match = rec[32] == sizeof name - 1;
        for (uint32_t i = 0; match && i < sizeof name - 1; i++)
            match = rec[33 + i] == (uint8_t)name[i];
        if (match) {
            file_lba = le32(rec + 2);
            file_bytes = le32(rec + 10);
        }
        pos += rec[0];
    }
    if (!file_lba)
        return 40;
    if (file_bytes > FILE_BYTES_MAX)
        return 41;
    err = read_sectors(file_lba, (file_bytes + 2047) / 2048, g_file);
    if (err)
        return 50 + err;

    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = (c >> 1) ^ (0xEDB88320u & -(c & 1u));
        g_table[n] = c;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < file_bytes; i++)
        crc = g_table[(crc ^ g_file[i]) & 0xFFu] ^ (crc >> 8);
    RESULTS[0] = ~crc;
    RESULTS[1] = file_bytes;
    return 0;
}

int main(void)
{
    RESULTS[0] = 0;
    RESULTS[1] = 0;
    RESULTS[2] = (uint32_t)run();
    RESULTS[3] = g_sectors_read;
    return 0;
}
