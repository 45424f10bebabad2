/* soft_irq_slot.c: a pending software interrupt becomes deliverable by the
** SR write in a return's delay slot (exc_probes.S); it is taken where the
** return lands. */
#include "exc_vector.h"

void call_leave_critical(uint32_t sr);
extern char leave_critical_return[];

int main(void)
{
    install_exc_handler();
    RESULT[2] = 0;
    set_sr(0x100);          /* software interrupt 0 unmasked, IEc off */
    set_cause(0x100);       /* pending */
    call_leave_critical(0x101);
    RESULT[1] = 1;
    RESULT[3] = (uint32_t)leave_critical_return;
    return 0;
}
