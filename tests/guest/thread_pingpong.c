/* thread_pingpong.c: two guest threads hand control to each other through
** ChangeThread (SYSCALL 3) N times each; thread B's code then runs out and
** control returns to thread A, which ends the program.
** RESULT[0] counts A's turns, RESULT[1] B's, RESULT[2] is set when B's loop
** ended, RESULT[3] when A saw B finish. */
#include "guest_threads.h"

#define ROUNDS 100

static void thread_b(void)
{
    uint32_t local = 0; /* lives on B's own stack across every switch */
    for (int i = 0; i < ROUNDS; i++) {
        RESULT[1]++;
        local += 2;
        change_thread(TCB_A);
    }
    RESULT[2] = local;
}

int main(void)
{
    for (int i = 0; i < 4; i++)
        RESULT[i] = 0;
    set_up_two_threads(thread_b);

    uint32_t local = 0;
    for (int i = 0; i < ROUNDS; i++) {
        RESULT[0]++;
        local += 3;
        change_thread(TCB_B);
    }
    change_thread(TCB_B); /* B leaves its loop, finishes, and hands back */
    RESULT[3] = local;
    return 0;
}
