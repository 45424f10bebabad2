/* host_mouse.cpp: the host mouse buttons, for keyboard bindings that name
** one (keybinds.ini's Mouse1..Mouse5). The window's pad sample stores SDL's
** button mask here before it reads the bindings; without a window no button
** is held. Kept apart from SDL so config/ can read it. */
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
