/* precise_slice.h: precise interpreter slices. At the start of a translated
** block, when the next interrupt-relevant event falls inside the block, the
** interpreter runs the block instead, delivering interrupts at exact
** instruction boundaries, until control reaches a PC translated code can be
** entered at.
*/
#ifndef KORVANE_DISPATCH_PRECISE_SLICE_H
#define KORVANE_DISPATCH_PRECISE_SLICE_H

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Why the last slice ended. */
enum {
    PSX_SLICE_EXIT_NONE = 0,
    PSX_SLICE_EXIT_DISPATCHABLE = 1,
    PSX_SLICE_EXIT_REFUSED = 2,
    PSX_SLICE_EXIT_CALL_BAIL = 3,
    PSX_SLICE_EXIT_LIMIT = 4,
};

#define PSX_SLICE_MAX_INSNS 200000u

extern uint64_t g_slice_fired, g_slice_irq_taken;
extern int g_slice_entry_deliverable;
extern uint32_t g_slice_last_block, g_slice_last_first_pc, g_slice_last_first_insn;
extern uint32_t g_slice_last_committed, g_slice_last_istat, g_slice_last_imask, g_slice_last_sr;
extern uint32_t g_slice_exit_pc, g_slice_exit_iter;
extern int g_slice_exit_reason, g_slice_exit_want, g_slice_exit_dispatchable, g_slice_exit_dirty,
    g_slice_exit_in_text;

/* Reads PSX_PRECISE_SLICE into g_psx_precise_slice; main calls it once. */
void psx_precise_slice_init_from_env(void);
/* Back to the start state: slices off, switches unread, counters zero. */
void psx_precise_slice_test_reset(void);

#ifdef __cplusplus
}
#endif

#endif
