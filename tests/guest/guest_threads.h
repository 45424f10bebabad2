/* guest_threads.h: the guest kernel's thread tables for the thread programs:
** the PCB at 0x80170000 names TCB A (the running thread); TCB B is in use and
** starts at its entry on its own stack, with RA 0 so that its code runs out
** at address 0. ChangeThread is SYSCALL 3 with the target TCB in a1. */
#ifndef KORVANE_GUEST_THREADS_H
#define KORVANE_GUEST_THREADS_H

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

static inline void set_up_two_threads(void (*b_entry)(void))
{
    *KERNEL_PCB_PTR = (uint32_t)PCB;
    *KERNEL_TCB_ARRAY = TCB_A;
    *KERNEL_TCB_ARRAY_BYTES = 2 * 192;
    for (uint32_t off = 0; off < 2 * 192; off += 4)
        TCB_WORD(TCB_A, off) = 0;
    PCB[0] = TCB_A;
    TCB_WORD(TCB_A, 0) = 0x4000;
    TCB_WORD(TCB_B, 0) = 0x4000;
    TCB_WORD(TCB_B, 0x88) = (uint32_t)b_entry;   /* resume PC */
    TCB_WORD(TCB_B, 0x08 + 4 * 29) = B_STACK_TOP; /* sp */
    TCB_WORD(TCB_B, 0x08 + 4 * 31) = 0;           /* ra: its code runs out at 0 */
}

static inline void change_thread(uint32_t tcb)
{
    register uint32_t a0_reg __asm__("$4") = 3;
    register uint32_t a1_reg __asm__("$5") = tcb;
    __asm__ volatile("syscall" : "+r"(a0_reg), "+r"(a1_reg) : : "$2", "$3", "memory");
}

#endif
