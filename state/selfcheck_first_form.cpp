/* selfcheck_first_form.cpp: the self-check before savestates exist: it is
** never armed (psx_selfcheck_enabled answers 0), so it supplies no input,
** never re-simulates and schedules no load. */
#include "state/selfcheck.h"

void psx_selfcheck_init(CPUState *cpu, uint32_t bios_checksum, uint32_t entry_pc)
{
}

int psx_selfcheck_mash_override(int32_t *word)
{
    return 0;
}

int psx_selfcheck_replay_input(void)
{
    return 0;
}

int psx_selfcheck_resim_active(void)
{
    return 0;
}

int psx_selfcheck_input_locked(void)
{
    return 0;
}

void psx_selfcheck_finish_frame(int multitap_wanted_but_off)
{
}

void psx_selfcheck_flush_load(void)
{
}
