/* syscall_spin.c: a SYSCALL the guest's own handler continues after, then a
** loop that never ends: the code after the SYSCALL runs inside the handler's
** nested run, counting RESULT[1] up for ever. */
#include "exc_vector.h"

int main(void)
{
    install_exc_handler();
    RESULT[0] = 0;
    RESULT[1] = 0;
    guest_syscall(7, 0);
    RESULT[0] = 1;
    for (;;)
        RESULT[1]++;
}
