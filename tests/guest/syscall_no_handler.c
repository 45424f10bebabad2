/* syscall_no_handler.c: a SYSCALL with nothing at the exception vector. */
#include <stdint.h>

int main(void)
{
    *(volatile uint32_t *)0x80180000u = 0xC0FFEEu;
    register uint32_t a0 __asm__("$4") = 9;
    register uint32_t s0 __asm__("$16") = 0x5EED;
    __asm__ volatile("syscall" : "+r"(a0) : "r"(s0) : "memory");
    return 0;
}
