/* text_guard.cpp: may translated code run for this guest address?
** No text image is registered yet, so translated code always stands.
*/
#include "dispatch/text_guard.h"

int psx_game_text_native_ok(uint32_t guest_pc)
{
    return 1;
}

int psx_game_text_native_ok_full(uint32_t guest_pc)
{
    return psx_game_text_native_ok(guest_pc);
}
