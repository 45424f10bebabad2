/* contract_globals.cpp: runtime globals of the generated-code contract that
** belong to dispatch, and the markers generated units set at start-up. */
#include "dispatch/guest_interface.h"

int g_psx_precise_slice;
uint32_t g_psx_last_fn_entry;
int g_psx_cps_mode;

void psx_cps_mark_bios_ctor(void)
{
    g_psx_cps_mode = 1;
}

void psx_cps_mark_game_ctor(void)
{
    g_psx_cps_mode = 1;
}
