/* slice_diag_first_form.cpp: the slice counters before precise slices are
** ever requested (dispatch/precise_slice.cpp always continues a block), so
** they stay 0 and no slice exit is recorded. */
#include "dispatch/slice_diag.h"

uint64_t g_slice_fired;
uint64_t g_slice_irq_taken;
uint32_t g_slice_exit_pc;
uint32_t g_slice_exit_reason;
uint32_t g_slice_exit_iter;
uint32_t g_slice_exit_dispatchable;
uint32_t g_slice_exit_dirty;
uint32_t g_slice_exit_in_text;
uint32_t g_slice_exit_want;
