/* contract_unit.c: two functions written by hand in the shape the recompiler
** emits, standing in for generated guest code.
**
** func_80010000:
**   80010000 addiu v0, zero, 0
**   80010004 lw    t0, 0(a0)          <- loop
**   80010008 addiu a1, a1, -1
**   8001000C bne   a1, zero, 80010004
**   80010010 nop
**   80010014 jal   80020000
**   80010018 nop
**   8001001C sw    v1, 4(a0)          <- resume point after the call
**   80010020 jr    ra
**   80010024 nop
** func_80020000:
**   80020000 jr    ra
**   80020004 addiu v1, zero, 42
*/
#include "dispatch/guest_interface.h"

#define R_V0 2
#define R_V1 3
#define R_A0 4
#define R_A1 5
#define R_T0 8
#define R_RA 31
#define BIT(r) (1u << (r))

void func_80010000(CPUState *cpu)
{
    uint32_t resume = cpu->pc;
    uint32_t target;
    int taken;

    g_psx_cyc_bb_defer++;
    if (resume != 0) {
        cpu->pc = 0;
        switch (resume) {
        case 0x8001001Cu: goto L_8001001C;
        default: break; /* not a resume point: start at the entry */
        }
    }
    g_psx_last_fn_entry = 0x80010000u;
    psx_icache_fetch(cpu, 0x80010000u);
    psx_cyc_step(cpu, BIT(R_V0));
    cpu->gpr[R_V0] = 0;

L_80010004:
    psx_icache_fetch(cpu, 0x80010004u);
    cpu->gpr[R_T0] = psx_cyc_load_word(cpu, cpu->gpr[R_A0], R_T0, BIT(R_A0));
    psx_cyc_step(cpu, BIT(R_A1));
    cpu->gpr[R_A1] -= 1;
    psx_cyc_step(cpu, BIT(R_A1));
    taken = cpu->gpr[R_A1] != 0;
    psx_icache_fetch(cpu, 0x80010010u);
    psx_cyc_step(cpu, 0);
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, taken ? 0x80010004u : 0x80010014u);
    if (taken)
        goto L_80010004;

    psx_cyc_step(cpu, BIT(R_RA));
    cpu->gpr[R_RA] = 0x8001001Cu;
    psx_cyc_step(cpu, 0);
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, 0x80020000u);
    cpu->pc = 0x80020000u;
    goto out;

L_8001001C:
    psx_icache_fetch(cpu, 0x8001001Cu);
    psx_cyc_step(cpu, BIT(R_V1) | BIT(R_A0));
    g_debug_last_store_pc = 0x8001001Cu;
    cpu->write32(cpu->gpr[R_A0] + 4u, cpu->gpr[R_V1]);
    psx_icache_fetch(cpu, 0x80010020u);
    psx_cyc_step(cpu, BIT(R_RA));
    target = cpu->gpr[R_RA];
    psx_cyc_step(cpu, 0);
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, target);
    cpu->pc = target;

out:
    psx_cyc_bb_defer_end();
}

void func_80020000(CPUState *cpu)
{
    uint32_t target;

    g_psx_cyc_bb_defer++;
    cpu->pc = 0; /* a single-block function has no resume points */
    g_psx_last_fn_entry = 0x80020000u;
    psx_icache_fetch(cpu, 0x80020000u);
    psx_cyc_step(cpu, BIT(R_RA));
    target = cpu->gpr[R_RA];
    psx_cyc_step(cpu, BIT(R_V1));
    cpu->gpr[R_V1] = 42;
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, target);
    cpu->pc = target;
    psx_cyc_bb_defer_end();
}
