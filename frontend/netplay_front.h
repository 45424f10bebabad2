/* netplay_front.h: the host frontend's side of netplay: the staged pad
** sample and the netplay-only presentation. Main thread only. */
#ifndef KORVANE_FRONTEND_NETPLAY_FRONT_H
#define KORVANE_FRONTEND_NETPLAY_FRONT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One staged pad sample. */
typedef struct PsxNetPad {
    uint16_t buttons;       /* PS1 button word, active low */
    uint8_t left_x, left_y, right_x, right_y; /* 128 = centre */
    uint8_t analog;         /* 0/1 */
    uint8_t valid;          /* 0/1 */
} PsxNetPad;

/* Nothing pressed, sticks centred, digital, not valid: where a capture starts. */
PsxNetPad netplay_pad_blank(void);
/* Nothing pressed, sticks centred, analog, valid: staged when there is nothing to capture. */
PsxNetPad netplay_pad_fallback(void);

/* Holds the guest at a presented frame until the session admits it. word is
** -1 or a self-check override word. Returns at once without a session. */
void netplay_barrier_admit(int32_t word);

/* Start-up, after the mods' activation plugins: the netplay-only display
** aspect and the widescreen module's local viewport. */
void apply_netplay_local_viewport_aspect(int netplay_on);

#ifdef __cplusplus
}
#endif

#endif
