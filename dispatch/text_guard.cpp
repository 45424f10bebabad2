/* text_guard.cpp: may the translated game function at an address run?
** Owns: the lookups that find an address's row in the game's dispatch table
** and check that every code range of the row is intact (text_guard.h).
** Leaves to others: the comparison with the reference image (dirty_ram.cpp),
** the tables themselves (bios_registry.cpp).
*/
#include "dispatch/text_guard.h"
#include "dispatch/bios_registry.h"
#include "dispatch/dirty_ram.h"

int dirty_ram_text_native_ok_ranges_from(const PsxGameCodeRange *ranges, uint32_t count, uint32_t pc)
{
    (void)pc;
    if (!dirty_ram_text_image_registered() || !ranges || count == 0)
        return 0;
    for (uint32_t i = 0; i < count; i++)
        if (!dirty_ram_text_range_ok(ranges[i].start, ranges[i].length_bytes))
            return 0;
    return 1;
}

int dirty_ram_text_native_ok_ranges(const PsxGameCodeRange *ranges, uint32_t count)
{
    return dirty_ram_text_native_ok_ranges_from(ranges, count, 0);
}

int psx_game_text_native_ok(uint32_t guest_pc)
{
    int32_t i = psx_game_find_row(guest_pc);
    if (i < 0)
        return 0;
    const PsxGameTables *t = psx_game_tables();
    const PsxGameDispatchEntry *row = &t->rows[i];
    if (row->range_count == 0)
        return 0;
    return dirty_ram_text_native_ok_ranges_from(&t->ranges[row->range_index], row->range_count, guest_pc);
}

int psx_game_text_native_ok_full(uint32_t guest_pc)
{
    return psx_game_text_native_ok(guest_pc);
}

int psx_game_text_refused(uint32_t guest_pc)
{
    return psx_game_address_in_text(guest_pc) && psx_game_find_row(guest_pc) >= 0 &&
           !psx_game_text_native_ok(guest_pc);
}
