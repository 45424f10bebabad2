/* test_bios_disc_boot.c: the synthetic BIOS boots a disc the way a console
** BIOS does: through the CD-ROM controller's four ports it reads the
** ISO9660 volume descriptor (LBA 16), the root directory, SYSTEM.CNF and
** the EXE it names, moving every sector into RAM with DMA channel 3; then
** it copies nothing more (the text sectors land at the load address
** directly) and hands over at the EXE's entry.
**
** Flow (each step refuses with its own outcome, test_bios_disc_boot.h):
**   read_sectors(16)         -> PVD: "CD001", root extent
**   find_file("SYSTEM.CNF")  -> read its first sector, parse the BOOT line
**   find_file(boot name)     -> header sector: "PS-X EXE", t_addr, t_size
**   read_sectors(file + 1)   -> t_size bytes at t_addr
**   GP, SP/FP, transfer PC   <- header (SP from s_addr + s_size, else STACK)
**
** Interrupts stay off (SR at reset), so the code polls the controller's
** interrupt flags, as the units of a real BIOS do while booting. Every
** poll charges guest cycles, so the drive's sector timing is the real one.
** Nothing is written to the CPU context before the EXE is fully loaded. */
#include "test_bios_disc_boot.h"

#include "devices/cdrom.h"

#include <string.h>

#define CD_INDEX 0x1F801800u
#define CD_1 0x1F801801u
#define CD_2 0x1F801802u
#define CD_3 0x1F801803u
#define DMA3_MADR 0x1F8010B0u
#define DMA3_BCR 0x1F8010B4u
#define DMA3_CHCR 0x1F8010B8u
#define DMA_DPCR 0x1F8010F0u

#define CMD_SETLOC 0x02u
#define CMD_READN 0x06u
#define CMD_PAUSE 0x09u

#define INT_DATA_READY 1
#define INT_COMPLETE 2
#define INT_ACKNOWLEDGE 3

#define SECTOR_BYTES 2048u
#define RAM_BYTES 0x200000u
#define USER_RAM_LO 0x10000u          /* below: the kernel's area */
#define ROOT_SECTORS_MAX 4u
#define EXE_HEADER_BYTES 2048u

/* Two seconds of guest time for any one wait; a spun-up drive answers
** within a few sector periods. */
#define WAIT_CYCLES (2ull * 33868800ull)

#define R_T0 8
#define R_GP 28
#define R_SP 29
#define R_FP 30

typedef struct {
    uint32_t lba;
    uint32_t size_bytes;
} DiscFile;

/* ---- Ports ---- */

static uint32_t port_read8(CPUState *cpu, uint32_t address)
{
    uint32_t v = psx_cyc_load_byte(cpu, address, R_T0, 0) & 0xFFu;
    psx_cyc_step(cpu, 0);
    return v;
}

static void port_write8(CPUState *cpu, uint32_t address, uint32_t value)
{
    psx_cyc_step(cpu, 0);
    cpu->write8(address, value & 0xFFu);
}

static void port_write32(CPUState *cpu, uint32_t address, uint32_t value)
{
    psx_cyc_step(cpu, 0);
    cpu->write32(address, value);
}

/* The back edge of a polling loop: the batch goes to the devices. */
static void poll_edge(CPUState *cpu)
{
    psx_cyc_step(cpu, 0);
    psx_cyc_step(cpu, 0);
    psx_cyc_batch_flush();
}

/* The next interrupt type (1..5), or 0 on timeout. */
static int wait_interrupt(CPUState *cpu)
{
    const uint64_t deadline = psx_cycle_count + WAIT_CYCLES;
    for (;;) {
        port_write8(cpu, CD_INDEX, 1);
        int type = (int)(port_read8(cpu, CD_3) & 7u);
        if (type != 0)
            return type;
        if (psx_cycle_count >= deadline)
            return 0;
        poll_edge(cpu);
    }
}

static void acknowledge(CPUState *cpu)
{
    port_write8(cpu, CD_INDEX, 1);
    port_write8(cpu, CD_3, 0x1F);
}

/* Sends a command with its parameters; the first response's type. */
static int command(CPUState *cpu, uint32_t code, const uint8_t *params, int count)
{
    port_write8(cpu, CD_INDEX, 0);
    for (int i = 0; i < count; i++)
        port_write8(cpu, CD_2, params[i]);
    port_write8(cpu, CD_1, code);
    int type = wait_interrupt(cpu);
    acknowledge(cpu);
    return type;
}

static uint8_t bcd(uint32_t v)
{
    return (uint8_t)((v / 10u) * 16u + v % 10u);
}

/* One sector from the drive's buffer into RAM by DMA channel 3. */
static int dma_sector(CPUState *cpu, uint32_t dest)
{
    const uint64_t deadline = psx_cycle_count + WAIT_CYCLES;
    port_write8(cpu, CD_INDEX, 0);
    port_write8(cpu, CD_3, 0x80); /* want data */
    port_write32(cpu, DMA3_MADR, dest & 0x1FFFFCu);
    port_write32(cpu, DMA3_BCR, 0x00010000u | (SECTOR_BYTES / 4u));
    port_write32(cpu, DMA3_CHCR, 0x11000000u);
    while (psx_cyc_load_word(cpu, DMA3_CHCR, R_T0, 0) & (1u << 24)) {
        if (psx_cycle_count >= deadline)
            return 0;
        poll_edge(cpu);
    }
    port_write8(cpu, CD_INDEX, 0);
    port_write8(cpu, CD_3, 0x00);
    return 1;
}

/* count sectors from lba into RAM at dest, then the drive paused. */
static int read_sectors(CPUState *cpu, uint32_t lba, uint32_t count, uint32_t dest)
{
    const uint32_t pos = lba + 150u;
    const uint8_t loc[3] = {bcd(pos / 4500u), bcd((pos / 75u) % 60u), bcd(pos % 75u)};
    int ok = command(cpu, CMD_SETLOC, loc, 3) == INT_ACKNOWLEDGE && command(cpu, CMD_READN, NULL, 0) == INT_ACKNOWLEDGE;
    for (uint32_t i = 0; ok && i < count; i++) {
        ok = wait_interrupt(cpu) == INT_DATA_READY;
        acknowledge(cpu);
        ok = ok && dma_sector(cpu, dest + i * SECTOR_BYTES);
    }
    /* Pause even after a failure, so the drive stops delivering. */
    if (command(cpu, CMD_PAUSE, NULL, 0) == INT_ACKNOWLEDGE) {
        if (wait_interrupt(cpu) != INT_COMPLETE)
            ok = 0;
        acknowledge(cpu);
    } else {
        ok = 0;
    }
    return ok;
}

/* ---- RAM (what the BIOS reads back from its buffers) ---- */

static const uint8_t *ram_at(uint32_t address)
{
    return g_psx_ram + (address & (RAM_BYTES - 1u));
}

static uint32_t le32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
}

/* ---- ISO9660 ---- */

/* Whether a directory record's identifier names `name` (with or without
** the ";1" version). */
static int identifier_matches(const uint8_t *rec, const char *name)
{
    const uint32_t id_len = rec[32];
    const size_t n = strlen(name);
    if (id_len < n)
        return 0;
    for (size_t i = 0; i < n; i++)
        if (upper((char)rec[33 + i]) != upper(name[i]))
            return 0;
    return id_len == n || rec[33 + n] == ';';
}

static int find_file(CPUState *cpu, const DiscFile *root, const char *name, DiscFile *out)
{
    uint32_t sectors = (root->size_bytes + SECTOR_BYTES - 1u) / SECTOR_BYTES;
    if (sectors > ROOT_SECTORS_MAX)
        sectors = ROOT_SECTORS_MAX;
    for (uint32_t s = 0; s < sectors; s++) {
        if (!read_sectors(cpu, root->lba + s, 1, TEST_BIOS_BOOT_SECTOR_BUF))
            return TEST_BIOS_BOOT_READ_ERROR;
        const uint8_t *sector = ram_at(TEST_BIOS_BOOT_SECTOR_BUF);
        for (uint32_t pos = 0; pos + 33u < SECTOR_BYTES && sector[pos] != 0;) {
            const uint8_t *rec = sector + pos;
            const uint32_t rec_len = rec[0];
            if (rec_len < 34u || pos + rec_len > SECTOR_BYTES || 33u + rec[32] > rec_len)
                break; /* a damaged record ends this sector */
            if (!(rec[25] & 0x02u) && identifier_matches(rec, name)) {
                out->lba = le32(rec + 2);
                out->size_bytes = le32(rec + 10);
                return TEST_BIOS_BOOT_OK;
            }
            pos += rec_len;
        }
    }
    return 0;
}

/* "BOOT = cdrom:\NAME;1" -> NAME (8.3, root directory only); optional
** "STACK = hex". Returns whether a boot name was found. */
static int parse_system_cnf(const uint8_t *text, uint32_t length, char name[13], uint32_t *stack)
{
    int have_name = 0;
    for (uint32_t i = 0; i < length;) {
        uint32_t end = i;
        while (end < length && text[end] != '\n' && text[end] != '\r' && text[end] != 0)
            end++;
        uint32_t k = i;
        while (k < end && (text[k] == ' ' || text[k] == '\t'))
            k++;
        int is_boot = end - k >= 4 && upper((char)text[k]) == 'B' && upper((char)text[k + 1]) == 'O' &&
                      upper((char)text[k + 2]) == 'O' && upper((char)text[k + 3]) == 'T';
        int is_stack = end - k >= 5 && upper((char)text[k]) == 'S' && upper((char)text[k + 1]) == 'T' &&
                       upper((char)text[k + 2]) == 'A' && upper((char)text[k + 3]) == 'C' &&
                       upper((char)text[k + 4]) == 'K';
        k += is_boot ? 4u : is_stack ? 5u : 0u;
        while (k < end && (text[k] == ' ' || text[k] == '\t'))
            k++;
        if ((is_boot || is_stack) && k < end && text[k] == '=') {
            k++;
            while (k < end && (text[k] == ' ' || text[k] == '\t'))
                k++;
            if (is_boot && end - k > 6 && upper((char)text[k]) == 'C' && upper((char)text[k + 1]) == 'D' &&
                upper((char)text[k + 2]) == 'R' && upper((char)text[k + 3]) == 'O' &&
                upper((char)text[k + 4]) == 'M' && text[k + 5] == ':' && !have_name) {
                k += 6;
                while (k < end && (text[k] == '\\' || text[k] == '/'))
                    k++;
                uint32_t n = 0;
                int ok = 1;
                for (; k < end && text[k] != ';' && text[k] != ' ' && text[k] != '\t'; k++) {
                    const char c = (char)text[k];
                    if (n >= 12 || c == '\\' || c == '/')
                        ok = 0; /* too long, or in a subdirectory */
                    else
                        name[n++] = c;
                }
                name[n < 12 ? n : 12] = '\0';
                have_name = ok && n > 0;
            } else if (is_stack) {
                uint32_t v = 0, digits = 0;
                for (; k < end && digits < 8; k++, digits++) {
                    const char c = upper((char)text[k]);
                    if (c >= '0' && c <= '9')
                        v = v * 16u + (uint32_t)(c - '0');
                    else if (c >= 'A' && c <= 'F')
                        v = v * 16u + (uint32_t)(c - 'A' + 10);
                    else
                        break;
                }
                if (digits > 0 && v != 0)
                    *stack = v;
            }
        }
        i = end + 1;
    }
    return have_name;
}

/* ---- Boot ---- */

int test_bios_disc_boot(CPUState *cpu)
{
    const uint32_t buf = TEST_BIOS_BOOT_SECTOR_BUF;
    char name[13];
    uint32_t stack = TEST_BIOS_BOOT_DEFAULT_STACK;
    DiscFile root, cnf, exe;
    int rc;

    /* The drive's disc sense comes from the controller model: a BIOS would
    ** ask GetStat, which on a controller that was never set up (tests of
    ** other devices) only ends by timeout. */
    if (!cdrom_has_disc())
        return TEST_BIOS_BOOT_NO_DISC;
    port_write32(cpu, DMA_DPCR, psx_cyc_load_word(cpu, DMA_DPCR, R_T0, 0) | 0x00008000u); /* channel 3 on */
    if (!read_sectors(cpu, 16, 1, buf))
        return TEST_BIOS_BOOT_NO_DISC;
    const uint8_t *pvd = ram_at(buf);
    if (pvd[0] != 1 || memcmp(pvd + 1, "CD001", 5) != 0)
        return TEST_BIOS_BOOT_NO_DISC;
    root.lba = le32(pvd + 156 + 2);
    root.size_bytes = le32(pvd + 156 + 10);

    rc = find_file(cpu, &root, "SYSTEM.CNF", &cnf);
    if (rc != TEST_BIOS_BOOT_OK)
        return rc == 0 ? TEST_BIOS_BOOT_NO_SYSTEM_CNF : rc;
    if (cnf.size_bytes == 0 || !read_sectors(cpu, cnf.lba, 1, buf))
        return TEST_BIOS_BOOT_READ_ERROR;
    if (!parse_system_cnf(ram_at(buf), cnf.size_bytes < SECTOR_BYTES ? cnf.size_bytes : SECTOR_BYTES, name,
                          &stack))
        return TEST_BIOS_BOOT_BAD_SYSTEM_CNF;

    rc = find_file(cpu, &root, name, &exe);
    if (rc != TEST_BIOS_BOOT_OK)
        return rc == 0 ? TEST_BIOS_BOOT_NO_EXE : rc;
    if (exe.size_bytes < EXE_HEADER_BYTES || !read_sectors(cpu, exe.lba, 1, buf))
        return exe.size_bytes < EXE_HEADER_BYTES ? TEST_BIOS_BOOT_BAD_EXE : TEST_BIOS_BOOT_READ_ERROR;
    const uint8_t *h = ram_at(buf);
    const uint32_t pc0 = le32(h + 0x10), gp0 = le32(h + 0x14);
    const uint32_t t_addr = le32(h + 0x18), t_size = le32(h + 0x1C);
    const uint32_t s_addr = le32(h + 0x30), s_size = le32(h + 0x34);
    const uint32_t t_phys = t_addr & 0x1FFFFFFFu;
    /* The text must be whole sectors inside user RAM and inside the file;
    ** the entry must lie in the text. */
    if (memcmp(h, "PS-X EXE", 8) != 0 || t_size == 0 || t_size % SECTOR_BYTES != 0 || t_phys < USER_RAM_LO ||
        t_phys >= RAM_BYTES || t_size > RAM_BYTES - t_phys || t_size > exe.size_bytes - EXE_HEADER_BYTES ||
        (t_phys & 3u) != 0 || (pc0 & 0x1FFFFFFFu) < t_phys || (pc0 & 0x1FFFFFFFu) - t_phys >= t_size ||
        (pc0 & 3u) != 0)
        return TEST_BIOS_BOOT_BAD_EXE;
    if (s_addr != 0)
        stack = s_addr + s_size;

    if (!read_sectors(cpu, exe.lba + 1u, t_size / SECTOR_BYTES, t_addr))
        return TEST_BIOS_BOOT_READ_ERROR;

    psx_cyc_step(cpu, (1u << R_GP) | (1u << R_SP) | (1u << R_FP));
    cpu->gpr[R_GP] = gp0;
    cpu->gpr[R_SP] = stack;
    cpu->gpr[R_FP] = stack;
    cpu->pc = pc0;
    return TEST_BIOS_BOOT_OK;
}
