/* exception_dispatch_state.cpp: dispatch-loop and interpreter state that
** exception entry and the scheduler save and reset. The interpreter does not
** pump interrupts yet, so its resume PC and pump site stay 0. */
#include "dispatch/exception_dispatch_state.h"

int g_psx_dispatch_depth;
uint32_t g_dirty_safe_resume_pc;
uint32_t g_cosim_dirty_pump_site;
int g_dirty_interp_active;
uint32_t g_async_rfe_resume_pc;
