/* test_bios_units.c: hand-written guest functions in the shape the
** recompiler emits for a BIOS unit (prefix, physical address, resume stubs
** carrying the KSEG1 ROM address of their resume point). */
#include "test_bios.h"

#define R_V0 2
#define R_A0 4
#define R_A1 5
#define R_T0 8
#define R_K0 26
#define R_RA 31
#define BIT(r) (1u << (r))

void (*test_bios_handler_hook)(CPUState *cpu);

static uint32_t load_word(CPUState *cpu, uint32_t address, uint32_t dest)
{
    return psx_cyc_load_word(cpu, address, dest, 0);
}

static void log_event(CPUState *cpu, uint32_t code)
{
    uint32_t n = load_word(cpu, TEST_BIOS_THREAD_LOG, R_T0);
    psx_cyc_step(cpu, 0);
    g_debug_last_store_pc = 0xBFC0F000u;
    cpu->write32(TEST_BIOS_THREAD_LOG + 4u + 4u * n, code);
    cpu->write32(TEST_BIOS_THREAD_LOG, n + 1u);
}

/* Kernel exception handler at RAM 0x500: count the entry, note SR, EPC and
** the cycle, acknowledge the configured I_STAT bits, return by RFE to EPC. */
void TestBIOS_func_00000500(CPUState *cpu)
{
    uint32_t n, ack, target;

    g_psx_cyc_bb_defer++;
    cpu->pc = 0;
    g_psx_last_fn_entry = 0x00000500u;
    psx_icache_fetch(cpu, 0x80000500u);
    if (test_bios_handler_hook)
        test_bios_handler_hook(cpu);
    n = load_word(cpu, TEST_BIOS_HANDLER_COUNT, R_T0);
    psx_cyc_step(cpu, BIT(R_T0));
    g_debug_last_store_pc = 0xBFC10008u;
    cpu->write32(TEST_BIOS_HANDLER_COUNT, n + 1u);
    cpu->write32(TEST_BIOS_HANDLER_SR, cpu->cop0[PSX_COP0_SR]);
    cpu->write32(TEST_BIOS_HANDLER_EPC, cpu->cop0[PSX_COP0_EPC]);
    cpu->write32(TEST_BIOS_HANDLER_CYCLES + 4u * (n & 15u), (uint32_t)(psx_cycle_count + g_psx_cyc_batch));
    ack = load_word(cpu, TEST_BIOS_HANDLER_ACK, R_T0);
    psx_cyc_step(cpu, 0);
    if (ack != 0)
        cpu->write32(0x1F801070u, ~ack); /* I_STAT acknowledge */
    if (load_word(cpu, TEST_BIOS_HANDLER_NO_RFE, R_T0) != 0) {
        psx_cyc_step(cpu, 0);
        cpu->pc = 0;
        psx_cyc_bb_defer_end();
        return;
    }

    /* mfc0 k0, EPC; jr k0; rfe */
    psx_cyc_step(cpu, BIT(R_K0));
    cpu->gpr[R_K0] = cpu->cop0[PSX_COP0_EPC];
    target = cpu->gpr[R_K0];
    psx_cyc_step(cpu, 0);
    cpu->cop0[PSX_COP0_SR] = (cpu->cop0[PSX_COP0_SR] & ~0xFu) | ((cpu->cop0[PSX_COP0_SR] >> 2) & 0xFu);
    psx_rfe_mark_escape();
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, target);
    cpu->pc = target;
    psx_cyc_bb_defer_end();
}

/* BEV handler in ROM: count and return to EPC by RFE. */
void TestBIOS_func_1FC00180(CPUState *cpu)
{
    uint32_t n, target;

    g_psx_cyc_bb_defer++;
    cpu->pc = 0;
    g_psx_last_fn_entry = 0x1FC00180u;
    n = load_word(cpu, TEST_BIOS_BEV_HANDLER_COUNT, R_T0);
    psx_cyc_step(cpu, 0);
    cpu->write32(TEST_BIOS_BEV_HANDLER_COUNT, n + 1u);
    target = cpu->cop0[PSX_COP0_EPC];
    psx_cyc_step(cpu, 0);
    cpu->cop0[PSX_COP0_SR] = (cpu->cop0[PSX_COP0_SR] & ~0xFu) | ((cpu->cop0[PSX_COP0_SR] >> 2) & 0xFu);
    psx_rfe_mark_escape();
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, target);
    cpu->pc = target;
    psx_cyc_bb_defer_end();
}

/* Spin: a0 iterations of ten one-cycle instructions, t0 counts them, each
** iteration ends with the interrupt check of its backward branch. */
void TestBIOS_func_1FC01000(CPUState *cpu)
{
    uint32_t resume = cpu->pc;
    uint32_t target;
    int taken, i;

    g_psx_cyc_bb_defer++;
    if (resume != 0) {
        cpu->pc = 0;
        if (resume == TEST_BIOS_SPIN_LOOP)
            goto L_loop;
    }
    g_psx_last_fn_entry = 0x1FC01000u;
    psx_cyc_step(cpu, BIT(R_T0));
    cpu->gpr[R_T0] = 0;
L_loop:
    for (i = 0; i < 9; i++)
        psx_cyc_step(cpu, 0);
    psx_cyc_step(cpu, BIT(R_T0) | BIT(R_A0));
    cpu->gpr[R_T0] += 1;
    cpu->gpr[R_A0] -= 1;
    taken = cpu->gpr[R_A0] != 0;
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, taken ? TEST_BIOS_SPIN_LOOP : TEST_BIOS_SPIN_EXIT);
    if (taken)
        goto L_loop;
    psx_cyc_step(cpu, BIT(R_RA));
    target = cpu->gpr[R_RA];
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, target);
    cpu->pc = target;
    psx_cyc_bb_defer_end();
}

void TestBIOS_func_1FC01000_cont_BFC01004(CPUState *cpu)
{
    cpu->pc = TEST_BIOS_SPIN_LOOP;
    TestBIOS_func_1FC01000(cpu);
}

/* Thread body shared by A and B: log the start, ChangeThread(a1 = the other
** TCB, read from the word after the log), log the return, end. */
static void thread_body(CPUState *cpu, uint32_t base, uint32_t other_tcb_word, uint32_t log_start,
                        uint32_t log_resumed)
{
    uint32_t resume = cpu->pc;

    g_psx_cyc_bb_defer++;
    if (resume != 0) {
        cpu->pc = 0;
        if (resume == base + 0x10u)
            goto L_resumed;
    }
    g_psx_last_fn_entry = base & 0x1FFFFFFFu;
    log_event(cpu, log_start);
    psx_cyc_step(cpu, BIT(R_A0) | BIT(R_A1) | BIT(R_RA));
    cpu->gpr[R_A0] = 3;
    cpu->gpr[R_A1] = load_word(cpu, other_tcb_word, R_A1);
    cpu->gpr[R_RA] = base + 0x10u;
    psx_cyc_step(cpu, BIT(R_A0));
    cpu->pc = base + 0x08u;
    if (psx_syscall(cpu, 0))
        goto out;
L_resumed:
    log_event(cpu, log_resumed);
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, 0);
    cpu->pc = 0;
out:
    psx_cyc_bb_defer_end();
}

void TestBIOS_func_1FC02000(CPUState *cpu)
{
    thread_body(cpu, TEST_BIOS_THREAD_A, TEST_BIOS_A_TARGET_TCB, TEST_BIOS_LOG_A_START,
                TEST_BIOS_LOG_A_RESUMED);
}

void TestBIOS_func_1FC02000_cont_BFC02010(CPUState *cpu)
{
    cpu->pc = TEST_BIOS_THREAD_A + 0x10u;
    TestBIOS_func_1FC02000(cpu);
}

void TestBIOS_func_1FC03000(CPUState *cpu)
{
    thread_body(cpu, TEST_BIOS_THREAD_B, TEST_BIOS_B_TARGET_TCB, TEST_BIOS_LOG_B_START,
                TEST_BIOS_LOG_B_RESUMED);
}

void TestBIOS_func_1FC03000_cont_BFC03010(CPUState *cpu)
{
    cpu->pc = TEST_BIOS_THREAD_B + 0x10u;
    TestBIOS_func_1FC03000(cpu);
}
