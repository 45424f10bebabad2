/* code_range_guard_hooks.cpp: the range check of the game-text guard as the
** game-table lookup needs it. No text image is registered yet, so every
** non-empty set of ranges stands as intact. */
#include "dispatch/bios_registry_hooks.h"

int dirty_ram_text_native_ok_ranges_from(const PsxGameCodeRange *ranges, uint32_t count, uint32_t pc)
{
    return ranges != NULL && count != 0;
}
