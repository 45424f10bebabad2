/* test_bios.c: the synthetic backend's image, tables and dispatch loop.
** The loop follows the backend contract in its simplest form: look the
** address up (kernel ROM addresses move to their RAM rows), run the row,
** take a pending RFE escape, continue at the transfer PC; a plain dispatch
** that runs out checks interrupts once more at the outermost level. */
#include "test_bios.h"
#include "core/checksum.h"
#include "core/exceptions.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "dispatch/bios_registry.h"
#include "dispatch/exception_dispatch_state.h"

#include <string.h>

void TestBIOS_func_00000500(CPUState *cpu);
void TestBIOS_func_1FC00000(CPUState *cpu);
void TestBIOS_func_1FC00000_cont_BFC00100(CPUState *cpu);
void TestBIOS_func_1FC00180(CPUState *cpu);
void TestBIOS_func_1FC01000(CPUState *cpu);
void TestBIOS_func_1FC01000_cont_BFC01004(CPUState *cpu);
void TestBIOS_func_1FC02000(CPUState *cpu);
void TestBIOS_func_1FC02000_cont_BFC02010(CPUState *cpu);
void TestBIOS_func_1FC03000(CPUState *cpu);
void TestBIOS_func_1FC03000_cont_BFC03010(CPUState *cpu);

/* Rows must stay in ascending address order because find_row does a binary search. Addresses are
   in the form table_address returns, so 0xBFC01004 is listed as 0x1FC01004. */
static const PsxBiosDispatchEntry k_dispatch[] = {
    {0x00000500u, 0, TestBIOS_func_00000500},
    {0x1FC00000u, 0, TestBIOS_func_1FC00000},
    {0x1FC00100u, 0, TestBIOS_func_1FC00000_cont_BFC00100},
    {0x1FC00180u, 0, TestBIOS_func_1FC00180},
    {0x1FC01000u, 0, TestBIOS_func_1FC01000},
    {0x1FC01004u, 0, TestBIOS_func_1FC01000_cont_BFC01004},
    {0x1FC02000u, 0, TestBIOS_func_1FC02000},
    {0x1FC02010u, 0, TestBIOS_func_1FC02000_cont_BFC02010},
    {0x1FC03000u, 0, TestBIOS_func_1FC03000},
    {0x1FC03010u, 0, TestBIOS_func_1FC03000_cont_BFC03010},
};

static const PsxKernelBody k_kernel_bodies[] = {
    {0x00000500u, 0x00000500u, 0x00000540u},
};

/* The kernel window: RAM 0x500 to 0x5FF matches ROM offsets 0x10000 to 0x100FF, and table_address
   maps the second range onto the first. */
#define KERNEL_RAM_LO 0x500u
#define KERNEL_RAM_HI 0x600u
#define KERNEL_ROM_OFF 0x10000u

/* Not const, because building the ROM fills in the two checksums. */
static PsxBiosImage s_image = {
    KERNEL_RAM_LO, KERNEL_RAM_HI, KERNEL_ROM_OFF,
    0,            /* no shell: no boot skip */
    0,            /* no event-delivery anchor: no high-level tier */
    TEST_BIOS_ROM_BYTES,
    0, 0,         /* CRC-32 and word sum, filled when the ROM is built */
    "0000000000000000000000000000000000000000000000000000000000000000",
    "TESTBIOS",
    1,
};

static uint8_t s_rom[TEST_BIOS_ROM_BYTES];
static int s_rom_built;

const uint8_t *test_bios_rom(void)
{
    if (!s_rom_built) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < TEST_BIOS_ROM_BYTES; i += 4) {
            /* Unsigned arithmetic wraps by definition, so the pattern is the same on each build.
               The first word, at i = 0, is 0x54420000. */
            uint32_t w = 0x54420000u ^ (i * 2654435761u); /* "TB" and a spread */
            memcpy(s_rom + i, &w, 4);
            sum += w;
        }
        s_image.crc32 = crc32_compute(s_rom, sizeof s_rom);
        s_image.image_wordsum = sum;
        s_rom_built = 1;
    }
    return s_rom;
}

static const PsxBiosDispatchEntry *find_row(uint32_t t)
{
    /* Searches the half-open range lo to hi. For 0x1FC01000 it tries rows 5, 2 and 4, and row 4
       matches. An address between rows gives NULL. */
    uint32_t lo = 0, hi = sizeof k_dispatch / sizeof k_dispatch[0];
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (t < k_dispatch[mid].address)
            hi = mid;
        else if (t > k_dispatch[mid].address)
            lo = mid + 1;
        else
            return &k_dispatch[mid];
    }
    return NULL;
}

static uint32_t table_address(uint32_t pc)
{
    uint32_t p = pc & 0x1FFFFFFFu;
    /* Addresses in the low 8 MiB are main RAM and its mirrors, folded to 2 MiB: 0x80200500 becomes
       0x500. */
    if ((pc & 0x1F800000u) == 0)
        return pc & 0x1FFFFFu;
    uint32_t rom_lo = 0x1FC00000u + KERNEL_ROM_OFF;
    if (p >= rom_lo && p < rom_lo + (KERNEL_RAM_HI - KERNEL_RAM_LO))
        return p - (rom_lo - KERNEL_RAM_LO);
    return p;
}

static void run_loop(CPUState *cpu, uint32_t pc, int is_call, uint32_t return_pc)
{
    /* d0 is the depth before this dispatch. Zero marks the outermost level, where interrupts are
       checked at the end. */
    int d0 = g_psx_dispatch_depth++;
    uint32_t s0 = cpu->gpr[29];
    for (;;) {
        uint32_t t = table_address(pc);
        const PsxBiosDispatchEntry *row = find_row(t);
        /* Cleared before the unit runs, so a non-zero value afterwards means that it asked for a
           transfer. */
        cpu->pc = 0;
        if (row)
            row->fn(cpu);
        else
            psx_unknown_dispatch(cpu, pc, t);
        psx_rfe_escape_check(cpu);
        if (cpu->pc != 0) {
            /* The stack pointer must match too. A nested call can reach the same return address
               with a deeper stack, and that is not the end of this call. */
            if (is_call && cpu->pc == return_pc && cpu->gpr[29] == s0)
                break;
            pc = cpu->pc;
            continue;
        }
        /* PC 0 means that the code ended without a transfer. The depth is restored before the
           check, so the check runs at the outermost level. */
        g_psx_dispatch_depth--;
        if (d0 == 0 && !is_call)
            psx_check_interrupts(cpu);
        return;
    }
    /* PC 0 tells the caller that the call returned normally and it can carry on after the call. */
    cpu->pc = 0;
    g_psx_dispatch_depth--;
    if (d0 == 0) {
        /* The PC was just cleared, so the return address is passed separately. If the check leaves
           the PC there, in whatever segment, it is cleared again. Another PC is kept for the
           caller to follow. */
        psx_check_interrupts_at(cpu, return_pc);
        if ((cpu->pc & 0x1FFFFFFFu) == (return_pc & 0x1FFFFFFFu))
            cpu->pc = 0;
    }
}

static void TestBIOS_psx_dispatch(CPUState *cpu, uint32_t pc)
{
    run_loop(cpu, pc, 0, 0);
}

static void TestBIOS_psx_dispatch_call(CPUState *cpu, uint32_t pc, uint32_t return_pc)
{
    run_loop(cpu, pc, 1, return_pc);
}

const PsxBiosBackend TestBIOS_psx_bios_backend = {
    &s_image,
    TestBIOS_psx_dispatch,
    TestBIOS_psx_dispatch_call,
    k_kernel_bodies,
    sizeof k_kernel_bodies / sizeof k_kernel_bodies[0],
};

void test_bios_activate(void)
{
    /* The ROM is built first so that the image record has its checksums before the backend is
       registered. The lookup below keeps repeated calls from registering it twice. */
    test_bios_rom();
    if (!psx_bios_find("TESTBIOS"))
        psx_bios_register_backend(&TestBIOS_psx_bios_backend);
    psx_bios_activate(&TestBIOS_psx_bios_backend);
}

void test_bios_write_vector(void)
{
    /* ADDIU sign-extends its immediate, but 0x0500 has bit 15 clear, so the sum is simply
       0x80000500. The NOP fills the delay slot of JR. */
    static const uint32_t words[4] = {
        0x3C1A8000u, /* lui   k0, 0x8000 */
        0x275A0500u, /* addiu k0, k0, 0x0500 */
        0x03400008u, /* jr    k0 */
        0x00000000u, /* nop */
    };
    memcpy(memory_get_ram_ptr() + 0x80, words, sizeof words);
}

static void bus_write32(uint32_t address, uint32_t value)
{
    /* Dropping the segment bits lets 0x1F801070, 0x9F801070 and 0xBF801070 all reach the same
       register. */
    uint32_t p = address & 0x1FFFFFFFu;
    if (p == 0x1F801070u) {
        /* Zero bits acknowledge and one bits keep: 0x5 written with 0xFFFFFFFE leaves 0x4. The
           refresh has to follow the change so that it sees the new value. */
        i_stat &= value;
        psx_irq_refresh_cause_ip2();
    } else if (p == 0x1F801074u) {
        i_mask = value & PSX_IRQ_BITS;
        psx_irq_refresh_cause_ip2();
    } else {
        psx_write_word(address, value);
    }
}

void test_bios_install_accessors(CPUState *cpu)
{
    /* Must come first, since it sets the accessors and would otherwise overwrite the replacement
       for write32. */
    memory_install_accessors(cpu);
    cpu->write32 = bus_write32;
}
