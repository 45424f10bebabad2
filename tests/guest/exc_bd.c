/* exc_bd.c: exceptions in a row, alternating between a branch delay slot and
** an ordinary instruction: an overflow in a delay slot, a software interrupt,
** another overflow in a delay slot, a SYSCALL. Each entry is logged by
** exc_handler.S; only the overflows may report BD. */
#include "exc_vector.h"

uint32_t overflow_in_delay_slot(void);
extern char overflow_branch[];

int main(void)
{
    install_exc_handler();
    set_sr(0x100);                       /* software interrupt 0 unmasked, IEc off */
    RESULT[0] = overflow_in_delay_slot();
    set_cause(0x100);                    /* pending, not deliverable yet */
    set_sr(0x101);                       /* taken at the next instruction */
    set_sr(0x100);
    RESULT[1] = overflow_in_delay_slot();
    guest_syscall(7, 0);
    RESULT[2] = 1;
    RESULT[3] = (uint32_t)overflow_branch;
    return 0;
}
