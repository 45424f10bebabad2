/* syscall_loop.c: 300 SYSCALLs in a loop, each entering the guest handler
** and continuing after the instruction. RESULT[1] counts the continuations,
** RESULT[2] the argument each one saw back in a1 (unchanged by the handler). */
#include "exc_vector.h"

int main(void)
{
    install_exc_handler();
    RESULT[1] = 0;
    RESULT[2] = 0;
    for (uint32_t i = 0; i < 300; i++) {
        register uint32_t a0_reg __asm__("$4") = 7;
        register uint32_t a1_reg __asm__("$5") = i;
        __asm__ volatile("syscall" : "+r"(a0_reg), "+r"(a1_reg) : : "$2", "$3", "memory");
        RESULT[1]++;
        RESULT[2] += a1_reg;
    }
    return 0;
}
