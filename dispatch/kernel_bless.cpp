/* kernel_bless.cpp: blessing of translated kernel functions.
** No BIOS backend can be active in this build yet, so no kernel body is ever
** blessed and translated kernel code in RAM never runs natively.
*/
#include "dispatch/kernel_bless.h"

#include <string.h>

int psx_kernel_bless_dispatchable(uint32_t ram_address)
{
    return 0;
}

void kbless_note_write(uint32_t address)
{
}

void psx_kernel_bless_note_range(uint32_t address, uint32_t length_bytes)
{
}

void psx_kernel_bless_note_overlap(uint32_t address, uint32_t length_bytes)
{
}

void psx_kernel_bless_stats(uint64_t out[6])
{
    memset(out, 0, 6 * sizeof(uint64_t));
}

void psx_kernel_bless_resync_after_restore(void)
{
}

void psx_kernel_bless_reset_for_boot(void)
{
}
