/* exc_vector.h: shared by the CPU exception programs. */
#ifndef KORVANE_GUEST_EXC_VECTOR_H
#define KORVANE_GUEST_EXC_VECTOR_H

#include <stdint.h>

#define RESULT ((volatile uint32_t *)0x80180000u)
#define EXC_LOG ((volatile uint32_t *)0x80180100u)

void exc_handler(void);

/* LUI k0, hi; ADDIU k0, k0, lo; JR k0; NOP at the vector, and a clean log. */
static inline void install_exc_handler(void)
{
    volatile uint32_t *vector = (volatile uint32_t *)0x80000080u;
    uint32_t handler = (uint32_t)exc_handler;
    vector[0] = 0x3C1A0000u | ((handler + 0x8000u) >> 16);
    vector[1] = 0x275A0000u | (handler & 0xFFFFu);
    vector[2] = 0x03400008u;
    vector[3] = 0;
    for (int i = 0; i < 0x100; i++)
        EXC_LOG[i] = 0;
}

static inline void set_sr(uint32_t sr)
{
    __asm__ volatile("mtc0 %0, $12" : : "r"(sr) : "memory");
}

static inline void set_cause(uint32_t cause)
{
    __asm__ volatile("mtc0 %0, $13" : : "r"(cause) : "memory");
}

/* A SYSCALL with number n in a0; the handler continues after it. */
static inline void guest_syscall(uint32_t n, uint32_t a1)
{
    register uint32_t a0_reg __asm__("$4") = n;
    register uint32_t a1_reg __asm__("$5") = a1;
    __asm__ volatile("syscall" : "+r"(a0_reg), "+r"(a1_reg) : : "$2", "$3", "memory");
}

#endif
