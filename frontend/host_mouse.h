/* host_mouse.h: the host's mouse button state as the keyboard bindings read
** it (bit n = button n + 1 held, SDL's button mask layout). */
#ifndef KORVANE_FRONTEND_HOST_MOUSE_H
#define KORVANE_FRONTEND_HOST_MOUSE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Button mask of the last host sample; 0 until the host stores one. */
uint32_t host_mouse_buttons(void);
/* The host frame step stores the mask it sampled from the window system. */
void host_mouse_set_buttons(uint32_t mask);

#ifdef __cplusplus
}
#endif

#endif
