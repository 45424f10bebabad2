/* test_bios_reset.c: the synthetic BIOS's reset code (ROM 0xBFC00000), in
** the generated-code shape. It brings the GPU up through GP1, draws the test
** card (test_bios.h lists its areas) through GP0 into the displayed
** framebuffer, enables the vblank interrupt in I_MASK and then polls I_STAT
** for vblanks with interrupts off in SR, acknowledging each one. After the
** number of vblanks KORVANE_TEST_BIOS_VBLANKS asks for (default 300, 0 =
** forever) it ends the run by jumping to address 0.
**
** Guest map:
**   0xBFC00000  reset entry: SR, GP1 set-up, GP0 card, I_MASK, limit into s1
**   0xBFC00100  vblank wait loop (resume row): 64 nops, then the I_STAT
**               poll; s0 counts vblanks, s1 holds the limit
**   0xBFC00240  loop exit: jr zero
*/
#include "test_bios.h"

#include <stdlib.h>

#define R_T0 8
#define R_T1 9
#define R_S0 16
#define R_S1 17
#define BIT(r) (1u << (r))

#define GP0_PORT 0x1F801810u
#define GP1_PORT 0x1F801814u
#define I_STAT_PORT 0x1F801070u
#define I_MASK_PORT 0x1F801074u
#define IRQ_VBLANK 0x1u

#define DEFAULT_VBLANKS 300u
#define POLL_PAD_NOPS 64

const TestBiosCardArea test_bios_card_areas[TEST_BIOS_CARD_AREA_COUNT] = {
    {8, 8, 96, 112, 0x001Fu},     /* red rectangle */
    {112, 8, 96, 112, 0x03E0u},   /* green rectangle */
    {216, 8, 96, 112, 0x7C00u},   /* blue rectangle */
    {8, 120, 96, 112, 0x7FFFu},   /* white rectangle */
    {112, 120, 96, 112, 0x7C1Fu}, /* magenta flat quad */
    {216, 120, 96, 112, 0x4210u}, /* grey rectangle */
};

/* GP1: reset, DMA off, 320x240 NTSC 15-bit, display at VRAM (0,0) over the
** standard ranges, display on. */
static const uint32_t k_gp1_setup[] = {
    0x00000000u, /* reset GPU */
    0x04000000u, /* DMA direction off */
    0x08000001u, /* 320 wide, 240 lines, NTSC, 15-bit, no interlace */
    0x05000000u, /* display start VRAM (0,0) */
    0x06C60260u, /* horizontal range 0x260..0xC60 */
    0x07040010u, /* vertical range 16..256 */
    0x03000000u, /* display enable */
};

/* GP0: draw state, the black frame, then the six areas. Colours are 24-bit
** 0xBBGGRR whose top five bits give the 15-bit values in the table. */
static const uint32_t k_gp0_card[] = {
    0xE1000400u, /* draw mode: drawing to the displayed area allowed, no dither */
    0xE3000000u, /* drawing area top-left (0,0) */
    0xE403BD3Fu, /* drawing area bottom-right (319,239) */
    0xE5000000u, /* drawing offset (0,0) */
    0xE6000000u, /* no mask bit */
    0x02000000u, 0x00000000u, 0x00F00140u, /* fill 320x240 black */
    0x600000FFu, 0x00080008u, 0x00700060u, /* red */
    0x6000FF00u, 0x00080070u, 0x00700060u, /* green */
    0x60FF0000u, 0x000800D8u, 0x00700060u, /* blue */
    0x60FFFFFFu, 0x00780008u, 0x00700060u, /* white */
    0x28FF00FFu, 0x00780070u, 0x007800D0u, 0x00E80070u, 0x00E800D0u, /* magenta quad */
    0x60808080u, 0x007800D8u, 0x00700060u, /* grey */
};

static uint32_t vblank_limit(void)
{
    const char *v = getenv("KORVANE_TEST_BIOS_VBLANKS");
    char *end;
    unsigned long n;
    if (!v || !v[0])
        return DEFAULT_VBLANKS;
    n = strtoul(v, &end, 10);
    if (*end != '\0' || n > 0xFFFFFFFFul)
        return DEFAULT_VBLANKS;
    return (uint32_t)n;
}

/* lw t1, table[i]; sw t1, port */
static void store_words(CPUState *cpu, uint32_t port, const uint32_t *words, size_t count)
{
    size_t i;
    for (i = 0; i < count; i++) {
        psx_cyc_step(cpu, BIT(R_T1));
        cpu->gpr[R_T1] = words[i];
        psx_cyc_step(cpu, 0);
        g_debug_last_store_pc = 0xBFC00040u;
        cpu->write32(port, cpu->gpr[R_T1]);
    }
}

void TestBIOS_func_1FC00000(CPUState *cpu)
{
    uint32_t resume = cpu->pc;
    int done, i;

    g_psx_cyc_bb_defer++;
    if (resume != 0) {
        cpu->pc = 0;
        if (resume == TEST_BIOS_RESET_WAIT)
            goto L_wait;
    }
    g_psx_last_fn_entry = 0x1FC00000u;

    /* mtc0 zero, SR: interrupts off, vectors in RAM; the wait polls */
    psx_cyc_step(cpu, 0);
    cpu->cop0[PSX_COP0_SR] = 0;
    store_words(cpu, GP1_PORT, k_gp1_setup, sizeof k_gp1_setup / sizeof k_gp1_setup[0]);
    store_words(cpu, GP0_PORT, k_gp0_card, sizeof k_gp0_card / sizeof k_gp0_card[0]);

    /* sw ~1, I_STAT (drop a stale vblank); sw 1, I_MASK */
    psx_cyc_step(cpu, 0);
    cpu->write32(I_STAT_PORT, ~IRQ_VBLANK);
    psx_cyc_step(cpu, 0);
    cpu->write32(I_MASK_PORT, IRQ_VBLANK);
    psx_cyc_step(cpu, BIT(R_S0) | BIT(R_S1));
    cpu->gpr[R_S0] = 0;
    cpu->gpr[R_S1] = vblank_limit();

L_wait:
    /* 64 nops between polls: a poll costs the host far more than a nop */
    for (i = 0; i < POLL_PAD_NOPS; i++)
        psx_cyc_step(cpu, 0);
    /* lw t0, I_STAT; andi t0, 1; beqz t0, L_wait */
    cpu->gpr[R_T0] = psx_cyc_load_word(cpu, I_STAT_PORT, R_T0, 0);
    psx_cyc_step(cpu, BIT(R_T0));
    cpu->gpr[R_T0] &= IRQ_VBLANK;
    psx_cyc_step(cpu, BIT(R_T0));
    if (cpu->gpr[R_T0] == 0) {
        psx_cyc_batch_flush();
        psx_check_interrupts_at(cpu, TEST_BIOS_RESET_WAIT);
        goto L_wait;
    }
    /* sw ~1, I_STAT; addiu s0, 1; beqz s1, L_wait; bne s0, s1, L_wait */
    psx_cyc_step(cpu, 0);
    cpu->write32(I_STAT_PORT, ~IRQ_VBLANK);
    psx_cyc_step(cpu, BIT(R_S0));
    cpu->gpr[R_S0] += 1;
    psx_cyc_step(cpu, 0);
    done = cpu->gpr[R_S1] != 0 && cpu->gpr[R_S0] == cpu->gpr[R_S1];
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, done ? TEST_BIOS_RESET_EXIT : TEST_BIOS_RESET_WAIT);
    if (!done)
        goto L_wait;

    /* jr zero: the run ends */
    psx_cyc_step(cpu, 0);
    psx_cyc_batch_flush();
    cpu->pc = 0;
    psx_cyc_bb_defer_end();
}

void TestBIOS_func_1FC00000_cont_BFC00100(CPUState *cpu)
{
    cpu->pc = TEST_BIOS_RESET_WAIT;
    TestBIOS_func_1FC00000(cpu);
}
