/* pad.c: pad 1 read through the controller-port registers, the way a game's
** pad driver does it: select port 1, then 0x01 (address), 0x42 (read), and
** three more bytes; the reply is the pad id, 0x5A and the two button bytes.
** Each byte waits for the received byte and, except the last, the pad's
** acknowledge; a pad that stops acknowledging ends the read. */
#include "demo.h"

#define JOY_DATA (*(volatile uint8_t *)0x1F801040u)
#define JOY_STAT IO32(0x1F801044u)
#define JOY_MODE IO16(0x1F801048u)
#define JOY_CTRL IO16(0x1F80104Au)
#define JOY_BAUD IO16(0x1F80104Eu)

#define STAT_RX_READY 0x0002u
#define STAT_ACK_LOW 0x0080u
#define CTRL_TX_ENABLE 0x0001u
#define CTRL_SELECT 0x0002u
#define CTRL_ACK 0x0010u
#define CTRL_ACK_IRQ 0x1000u

#define WAIT_SPINS 4000

/* Sends one byte; *rx gets the reply. Returns whether the pad acknowledged. */
static int exchange(uint8_t tx, uint8_t *rx, int want_ack)
{
    int spins;
    JOY_DATA = tx;
    for (spins = 0; !(JOY_STAT & STAT_RX_READY); spins++)
        if (spins > WAIT_SPINS)
            return 0;
    int acked = 0;
    for (spins = 0; want_ack && spins < WAIT_SPINS && !acked; spins++)
        acked = (JOY_STAT & STAT_ACK_LOW) != 0;
    *rx = JOY_DATA;
    JOY_CTRL = JOY_CTRL | CTRL_ACK;
    return acked || !want_ack;
}

int32_t pad_read(void)
{
    static const uint8_t k_tx[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
    uint8_t rx[5];
    int ok = 1;

    JOY_MODE = 0x000D;                 /* 8 bits, /1 */
    JOY_BAUD = 0x0088;
    JOY_CTRL = CTRL_TX_ENABLE | CTRL_SELECT | CTRL_ACK_IRQ; /* port 1 */
    for (volatile int d = 0; d < 40; d++)
        ;
    for (int i = 0; i < 5 && ok; i++)
        ok = exchange(k_tx[i], &rx[i], i < 4);
    JOY_CTRL = 0;
    if (!ok || rx[2] != 0x5A)
        return -1;
    return (int32_t)(rx[3] | (rx[4] << 8));
}
