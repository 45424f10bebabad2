/* demo.h: the pieces of the demo guest program (see demo.c). */
#ifndef KORVANE_DEMO_DEMO_H
#define KORVANE_DEMO_DEMO_H

#include <stdint.h>

#include "demo_layout.h"

#define IO16(a) (*(volatile uint16_t *)(a))
#define IO32(a) (*(volatile uint32_t *)(a))
#define GP1 IO32(0x1F801814u)

/* demo_io.S */
void gp0_send(const uint32_t *words, uint32_t count);
void wait_vblank(void);

/* test_card.c */
void card_set_up_display(void);
void card_draw(void);
void card_draw_squares(uint32_t held_buttons);
void card_display_on(void);

/* tone.c */
void tone_start(void);

/* pad.c: the 16-bit button word of pad 1, active low; -1 when no pad answers. */
int32_t pad_read(void);

#endif
