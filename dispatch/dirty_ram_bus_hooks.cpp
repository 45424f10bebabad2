/* dirty_ram_bus_hooks.cpp: the code-change tracking as the RAM store path
** sees it. This least form keeps the dirty page bits of the first 64 KiB and
** the code generation; the text image, executed-page records, kernel
** blessing and overlay watch arrive with the code guards.
*/
#include "dispatch/code_guard_bus_hooks.h"

uint32_t g_dirty_ram_code_gen = 1;

static uint32_t s_dirty_word0; /* pages 0-15, the first 64 KiB */

void dirty_ram_reset_for_boot(void)
{
    s_dirty_word0 = 0;
    g_dirty_ram_code_gen++;
}

void psx_kernel_bless_reset_for_boot(void)
{
}

void kbless_note_write(uint32_t address)
{
}

void dirty_ram_note_ram_store(uint32_t offset, uint32_t width_bytes, uint32_t value)
{
    if (offset > 0xFFFFu)
        return;
    /* Only the first byte's page counts, also for a store that crosses into
    ** the next page. */
    uint32_t bit = 1u << ((offset >> 12) & 31u);
    if (!(s_dirty_word0 & bit))
        g_dirty_ram_code_gen++;
    s_dirty_word0 |= bit;
    kbless_note_write(offset);
}

int dirty_ram_page_is_dirty(uint32_t offset)
{
    if (offset > 0xFFFFu)
        return 0;
    return (s_dirty_word0 >> ((offset >> 12) & 31u)) & 1u;
}
