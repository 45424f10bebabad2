/* interp_boot_hooks.cpp: the boot-state capture at game start. Nothing
** requests a capture path in this system, so there is nothing to write. */
#include "dispatch/dispatch_peer_hooks.h"

void boot_state_trigger_capture(CPUState *cpu)
{
}
