/* thread_pingpong.c: two guest threads hand control to each other through
** ChangeThread (SYSCALL 3) N times each; thread B's code then runs out and
** control returns to thread A, which ends the program.
** RESULT[0] counts A's turns, RESULT[1] B's, RESULT[2] is set when B's loop
** ended, RESULT[3] when A saw B finish. */
#include <stdint.h>

#define RESULT ((volatile uint32_t *)0x80180000u)
#define KERNEL_PCB_PTR ((volatile uint32_t *)0x80000108u)
#define KERNEL_TCB_ARRAY ((volatile uint32_t *)0x80000110u)
#define KERNEL_TCB_ARRAY_BYTES ((volatile uint32_t *)0x80000114u)
#define PCB ((volatile uint32_t *)0x80170000u)
#define TCB_A 0x80170100u
#define TCB_B (TCB_A + 192u)
#define TCB_WORD(tcb, offset) (*(volatile uint32_t *)((tcb) + (offset)))
#define ROUNDS 100
#define B_STACK_TOP 0x80160000u

static void change_thread(uint32_t tcb)
{
    register uint32_t a0_reg __asm__("$4") = 3;
    register uint32_t a1_reg __asm__("$5") = tcb;
    __asm__ volatile("syscall" : "+r"(a0_reg), "+r"(a1_reg) : : "$2", "$3", "memory");
}

static void thread_b(void)
{
    uint32_t local = 0; /* lives on B's own stack across every switch */
    for (int i = 0; i < ROUNDS; i++) {
        RESULT[1]++;
        local += 2;
        change_thread(TCB_A);
    }
    RESULT[2] = local;
}

int main(void)
{
    for (int i = 0; i < 4; i++)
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
    TCB_WORD(TCB_B, 0x08 + 4 * 31) = 0;           /* ra: its code runs out at 0 */

    uint32_t local = 0;
    for (int i = 0; i < ROUNDS; i++) {
        RESULT[0]++;
        local += 3;
        change_thread(TCB_B);
    }
    change_thread(TCB_B); /* B leaves its loop, finishes, and hands back */
    RESULT[3] = local;
    return 0;
}
