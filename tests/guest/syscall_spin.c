/* syscall_spin.c: a SYSCALL the guest's own handler continues after, then a
** loop that never ends, counting RESULT[1] up for ever: the run's limit must
** stop it wherever the code after a SYSCALL runs. */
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
