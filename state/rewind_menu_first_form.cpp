/* rewind_menu_first_form.cpp: the rewind strip and savestate menu before
** they exist: never open, never animating, no image. */
#include "state/rewind_menu.h"

#include <stddef.h>

static int no_image(const uint32_t **pixels, int *width, int *height)
{
    if (pixels)
        *pixels = NULL;
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    return 0;
}

int psx_rewind_needs_present(void)
{
    return 0;
}

int psx_rewind_overlay_image(const uint32_t **pixels, int *width, int *height)
{
    return no_image(pixels, width, height);
}

float psx_rewind_slide(void)
{
    return 0.0f;
}

int psx_savestate_menu_needs_present(void)
{
    return 0;
}

int psx_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height)
{
    return no_image(pixels, width, height);
}

/* Without a rewind ring the overlay never opens. */
void psx_rewind_toggle(void)
{
}

int psx_rewind_is_open(void)
{
    return 0;
}

void psx_rewind_note_frame(void)
{
}

void psx_rewind_present_tick(uint64_t ticks_ms)
{
    (void)ticks_ms;
}

void psx_savestate_menu_set_state(int open, int slot)
{
    (void)open;
    (void)slot;
}
