/* host_mouse.cpp: first form of the host mouse state. The SDL frame step
** stores SDL_GetMouseState's button mask here once per frame; until the
** window exists no button is ever held. */
#include "frontend/host_mouse.h"

static struct {
    uint32_t buttons;
} s_mouse;

uint32_t host_mouse_buttons(void)
{
    return s_mouse.buttons;
}

void host_mouse_set_buttons(uint32_t mask)
{
    s_mouse.buttons = mask;
}
