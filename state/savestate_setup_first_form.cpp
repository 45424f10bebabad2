/* savestate_setup_first_form.cpp: savestate and rewind configuration before
** savestates exist: the values are kept, no folder is made, no load is ever
** queued and rewind allocates nothing. */
#include "state/savestate_setup.h"

#include <string.h>

// Holds the start-up values in one static record that nothing here reads back, so each setter is a
// plain store and the rewind configure and shutdown calls have nothing to do.
static struct {
    int disc_scope;
    char root[512];
    uint32_t bios_checksum, entry_pc, bundled_wordsum;
    char bios_token[16];
    int rewind_enabled, rewind_depth, rewind_interval;
} s_save_first;

void savestate_set_disc_scope(int disc_index)
{
    s_save_first.disc_scope = disc_index;
}

void savestate_configure(const char *root, uint32_t bios_checksum, uint32_t entry_pc, const char *bios_token,
                         uint32_t bundled_bios_wordsum)
{
    // At most 511 characters are copied. The last byte is never written and static storage starts
    // at zero, so a longer root is cut but still terminated.
    strncpy(s_save_first.root, root ? root : "", sizeof s_save_first.root - 1);
    strncpy(s_save_first.bios_token, bios_token ? bios_token : "", sizeof s_save_first.bios_token - 1);
    s_save_first.bios_checksum = bios_checksum;
    s_save_first.entry_pc = entry_pc;
    s_save_first.bundled_wordsum = bundled_bios_wordsum;
}

// The slot is not looked at: 0 tells the caller that no load was queued, whatever the number.
int savestate_request_load(int slot)
{
    return 0;
}

void psx_rewind_set_enabled(int enabled)
{
    s_save_first.rewind_enabled = enabled;
}

void psx_rewind_set_depth(int depth)
{
    s_save_first.rewind_depth = depth;
}

void psx_rewind_set_interval(int interval)
{
    s_save_first.rewind_interval = interval;
}

void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc)
{
}

void psx_rewind_shutdown(void)
{
}
