/* soft_irq_slot.c: a pending software interrupt becomes deliverable by the
** SR write in a return's delay slot, then in a call's (exc_probes.S); it is
** taken where the branch lands. */
#include "exc_vector.h"

void call_leave_critical(uint32_t sr);
void call_with_sr_in_slot(uint32_t sr);
extern char leave_critical_return[];
extern char sr_slot_callee[];

int main(void)
{
    install_exc_handler();
    RESULT[2] = 0;
    set_sr(0x100);          /* software interrupt 0 unmasked, IEc off */
    set_cause(0x100);       /* pending */
    call_leave_critical(0x101);
    RESULT[1] = 1;
    RESULT[3] = (uint32_t)leave_critical_return;
    /* Past the short cooldown that follows a handler. */
    for (volatile int i = 0; i < 200; i++)
        ;
    set_sr(0x100);
    set_cause(0x100);
    call_with_sr_in_slot(0x101);
    RESULT[4] = (uint32_t)sr_slot_callee;
    return 0;
}
