/* thread_spin.c: thread A switches to thread B (ChangeThread, SYSCALL 3),
** whose code never yields: it counts RESULT[1] up for ever. RESULT[0] is set
** before the switch, RESULT[2] after it (never, while B spins). */
#include <stdint.h>

#define RESULT ((volatile uint32_t *)0x80180000u)
#define KERNEL_PCB_PTR ((volatile uint32_t *)0x80000108u)
#define KERNEL_TCB_ARRAY ((volatile uint32_t *)0x80000110u)
#define KERNEL_TCB_ARRAY_BYTES ((volatile uint32_t *)0x80000114u)
#define PCB ((volatile uint32_t *)0x80170000u)
#define TCB_A 0x80170100u
#define TCB_B (TCB_A + 192u)
#define TCB_WORD(tcb, offset) (*(volatile uint32_t *)((tcb) + (offset)))
#define B_STACK_TOP 0x80160000u

static void thread_b(void)
{
    for (;;)
        RESULT[1]++;
}

int main(void)
{
    for (int i = 0; i < 3; i++)
        RESULT[i] = 0;
    *KERNEL_PCB_PTR = (uint32_t)PCB;
    *KERNEL_TCB_ARRAY = TCB_A;
    *KERNEL_TCB_ARRAY_BYTES = 2 * 192;
    for (uint32_t off = 0; off < 2 * 192; off += 4)
        TCB_WORD(TCB_A, off) = 0;
    PCB[0] = TCB_A;
    TCB_WORD(TCB_A, 0) = 0x4000;
    TCB_WORD(TCB_B, 0) = 0x4000;
    TCB_WORD(TCB_B, 0x88) = (uint32_t)thread_b;  /* resume PC */
    TCB_WORD(TCB_B, 0x08 + 4 * 29) = B_STACK_TOP; /* sp */

    RESULT[0] = 1;
    register uint32_t a0_reg __asm__("$4") = 3;
    register uint32_t a1_reg __asm__("$5") = TCB_B;
    __asm__ volatile("syscall" : "+r"(a0_reg), "+r"(a1_reg) : : "$2", "$3", "memory");
    RESULT[2] = 1;
    return 0;
}
