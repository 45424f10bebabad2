/* syscall_once.c: ChangeThread to the running thread, then two SYSCALLs that
** enter the guest handler; the code after each runs once. */
#include "exc_vector.h"

#define KERNEL_PCB_PTR ((volatile uint32_t *)0x80000108u)
#define KERNEL_TCB_ARRAY ((volatile uint32_t *)0x80000110u)
#define KERNEL_TCB_ARRAY_BYTES ((volatile uint32_t *)0x80000114u)
#define PCB ((volatile uint32_t *)0x80170000u)
#define TCB_ARRAY 0x80170100u

int main(void)
{
    install_exc_handler();
    for (int i = 0; i < 4; i++)
        RESULT[i] = 0;
    *KERNEL_PCB_PTR = (uint32_t)PCB;
    *KERNEL_TCB_ARRAY = TCB_ARRAY;
    *KERNEL_TCB_ARRAY_BYTES = 2 * 192;
    PCB[0] = TCB_ARRAY;
    *(volatile uint32_t *)TCB_ARRAY = 0x4000; /* in use */

    guest_syscall(3, TCB_ARRAY);  /* ChangeThread to the current thread */
    RESULT[1]++;
    guest_syscall(7, 0);
    RESULT[2]++;
    guest_syscall(7, 0);
    RESULT[3]++;
    return 0;
}
