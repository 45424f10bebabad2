/* timer_irq.c: root counter 0 raises its interrupt every time it reaches its
** target while the guest computes; the handler (timer_irq_handler.S) counts
** every entry at 0x80180000. Afterwards the guest stops the counter and
** masks the interrupt. */
#include <stdint.h>

#define IRQ_COUNT ((volatile uint32_t *)0x80180000u)
#define WORK_RESULT ((volatile uint32_t *)0x80180004u)
#define I_STAT ((volatile uint32_t *)0x1F801070u)
#define I_MASK ((volatile uint32_t *)0x1F801074u)
#define T0_VALUE ((volatile uint32_t *)0x1F801100u)
#define T0_MODE ((volatile uint32_t *)0x1F801104u)
#define T0_TARGET ((volatile uint32_t *)0x1F801108u)
#define VECTOR ((volatile uint32_t *)0x80000080u)

void timer_irq_handler(void);

static void set_sr(uint32_t sr)
{
    __asm__ volatile("mtc0 %0, $12" : : "r"(sr));
}

/* A call per step, so the interpreter meets many transfers. */
__attribute__((noinline)) static uint32_t step(uint32_t x)
{
    return x * 1103515245u + 12345u;
}

int main(void)
{
    uint32_t handler = (uint32_t)timer_irq_handler;
    /* LUI k0, hi; ADDIU k0, k0, lo; JR k0; NOP */
    uint32_t hi = (handler + 0x8000u) >> 16;
    VECTOR[0] = 0x3C1A0000u | hi;
    VECTOR[1] = 0x275A0000u | (handler & 0xFFFFu);
    VECTOR[2] = 0x03400008u;
    VECTOR[3] = 0;

    *IRQ_COUNT = 0;
    *I_STAT = 0;
    *I_MASK = 0x10;              /* root counter 0 */
    /* Longer than the interrupt check's 8,192-cycle cooldown after a handler
    ** that left its own source pending, so no two hits share a delivery. */
    *T0_TARGET = 20000;
    *T0_VALUE = 0;
    *T0_MODE = 0x0058;           /* reset at target, interrupt at target, repeat */
    set_sr(0x401);               /* IEc and IM2 */

    uint32_t x = 1;
    for (int i = 0; i < 80000; i++)
        x = step(x);

    set_sr(0);
    *T0_MODE = 0;
    *I_MASK = 0;
    *WORK_RESULT = x;
    return 0;
}
