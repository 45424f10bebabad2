/* starvation_ring.h: the interface of a watchdog for long stalls of the
** emulation thread and the ring it would fill. Its callers (the host frame
** step and modal loops, the device service, the cycle watchdog, the
** controller port, the debug server's poll and sends) call it at their
** usual points; in this system no watchdog runs, so recording, beating and
** checking have no effect and the ring never holds a record. The command
** starv_ring reads it through total and get all the same. */
#ifndef KORVANE_DEBUG_STARVATION_RING_H
#define KORVANE_DEBUG_STARVATION_RING_H

#include <stdint.h>

typedef struct StarvationRecord {
    uint64_t seq;
    uint64_t cyc;      /* guest cycle count */
    uint64_t us;       /* stall length in microseconds */
    uint32_t func;     /* guest function then */
    uint32_t store_pc; /* PC of the last guest store then */
    uint8_t kind;
    uint8_t in_exc;
} StarvationRecord;

#ifdef __cplusplus
extern "C" {
#endif

/* A controller-port event (code, two bytes, control, status, shift flag). */
void starvation_ring_record(uint32_t event_code, uint8_t byte_a, uint8_t byte_b, uint16_t ctrl, uint16_t stat,
                            int32_t shift_active);
/* The emulation thread is alive (modal loops, the debug server's poll and sends). */
void starvation_watchdog_heartbeat(void);
void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);
void starvation_ring_dump(void);
/* At start and at every boot reset. */
void starvation_ring_reset(void);
/* Records ever made: 0. */
uint64_t starvation_ring_total(void);
/* Copies record seq into out and returns 1 while it is held; here 0. */
int starvation_ring_get(uint64_t seq, StarvationRecord *out);

#ifdef __cplusplus
}
#endif

#endif
