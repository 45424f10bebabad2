/* thread_spin.c: thread A switches to thread B (ChangeThread), whose code
** never yields: it counts RESULT[1] up for ever. RESULT[0] is set before the
** switch, RESULT[2] after it (never, while B spins). */
#include "guest_threads.h"

static void thread_b(void)
{
    for (;;)
        RESULT[1]++;
}

int main(void)
{
    for (int i = 0; i < 3; i++)
        RESULT[i] = 0;
    set_up_two_threads(thread_b);
    RESULT[0] = 1;
    change_thread(TCB_B);
    RESULT[2] = 1;
    return 0;
}
