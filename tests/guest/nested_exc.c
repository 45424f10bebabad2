/* nested_exc.c: root counter 0 interrupts a computation; its handler
** (exc_handler.S) does an ADD that overflows, a nested exception whose handler
** returns into the interrupt handler, which then finishes its work. */
#include "exc_vector.h"

#define I_STAT ((volatile uint32_t *)0x1F801070u)
#define I_MASK ((volatile uint32_t *)0x1F801074u)
#define T0_VALUE ((volatile uint32_t *)0x1F801100u)
#define T0_MODE ((volatile uint32_t *)0x1F801104u)
#define T0_TARGET ((volatile uint32_t *)0x1F801108u)

__attribute__((noinline)) static uint32_t step(uint32_t x)
{
    return x * 1103515245u + 12345u;
}

int main(void)
{
    install_exc_handler();
    for (int i = 0; i < 0x28; i++)
        RESULT[i] = 0;
    *I_STAT = 0;
    *I_MASK = 0x10;
    *T0_TARGET = 20000;
    *T0_VALUE = 0;
    *T0_MODE = 0x0058;     /* reset at target, interrupt at target, repeat */
    set_sr(0x401);         /* IEc and IM2 */

    uint32_t x = 1;
    for (int i = 0; i < 80000; i++)
        x = step(x);

    set_sr(0);
    *T0_MODE = 0;
    *I_MASK = 0;
    RESULT[1] = x;
    return 0;
}
