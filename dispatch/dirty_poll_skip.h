/* dirty_poll_skip.h: the rounds of an interpreted loop that only polls
** I_STAT and waits, gone through at once.
** A round runs from one quiet transfer to a target to the next one to the
** same target. Two rounds in a row that leave the CPU as they found it but
** for time, with the same cycles, instructions, read offset and HI/LO
** ready-time step, one I_STAT read each that gave the same value, no store
** and no other device access, make a steady loop: while no device event
** falls due, every further round reads that value again and ends the same.
** Such rounds are then taken all at once: the count, the devices (stepped to
** the last round's read, as that read would step them), the instruction
** counts, the quiet checks and the access count move as the rounds would
** move them, never past the next device event, the next periodic polls of
** the interrupt check, the run's instruction limit or the debug poll.
*/
#ifndef KORVANE_DISPATCH_DIRTY_POLL_SKIP_H
#define KORVANE_DISPATCH_DIRTY_POLL_SKIP_H

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* After a quiet check at transfer t of a gated run: the rounds taken at
** once (0 for none). checks_left is how many later checks stay quiet before
** the periodic polls; the rounds end below instruction count insns_below;
** nested is the run's count of instructions guest code nested in its calls
** ran. */
uint32_t dirty_poll_skip(CPUState *cpu, uint32_t t, uint64_t nested, uint32_t checks_left, uint64_t insns_below);
/* The transfer was not a quiet one: the next round starts afresh. */
void dirty_poll_skip_forget(void);
/* On by default; tests turn it off for the run they compare with. */
void dirty_poll_skip_set_enabled(int on);

extern uint64_t g_dirty_poll_skips;       /* times rounds were taken at once */
extern uint64_t g_dirty_poll_skip_rounds; /* rounds so taken */

#ifdef __cplusplus
}
#endif

#endif
