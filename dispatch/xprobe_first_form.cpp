/* xprobe_first_form.cpp: the mixed-depth probe before its rings exist: a
** crossing is noted nowhere. The probe module replaces this file. */
#include "dispatch/xprobe.h"

void dirty_ram_xprobe_call_note(CPUState *cpu, uint32_t target, uint32_t return_pc, uint32_t site)
{
}
