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
