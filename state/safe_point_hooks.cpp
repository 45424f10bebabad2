/* safe_point_hooks.cpp: the self-check's safe-point hook. The self-check is
** never armed yet, so it returns at once. (Savestates, rewind and netplay
** keep their hooks with their modules.) */
#include "state/safe_point_hooks.h"

void psx_selfcheck_poll(CPUState *cpu, uint32_t resume_pc)
{
}
