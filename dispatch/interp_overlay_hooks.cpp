/* interp_overlay_hooks.cpp: the native overlay loader's answers to the code
** guards, the execution path and the interpreter's calls that live outside
** its own files: the last CRC it computed and whether an address is the
** entry of a native function it knows.
*/
#include "dispatch/interp_overlay_hooks.h"
#include "dispatch/overlay_cache.h"

uint32_t g_overlay_last_crc;

int overlay_loader_is_candidate(uint32_t physical_address)
{
    return overlay_loader_is_active() && overlay_exact_entry_test(physical_address);
}
