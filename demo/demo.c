/* demo.c: the demo guest program. It draws a test card, plays a 1 kHz tone
** on one SPU voice, reads pad 1 every frame and lights one square per held
** button, and returns (start.S then jumps to address 0, the end of the run)
** once Start has been held for one second. Its status words (demo_layout.h)
** let tools see how far it got. */
#include "demo.h"

#define STATUS ((volatile uint32_t *)DEMO_STATUS_ADDR)

int main(void)
{
    uint32_t start_held = 0;

    STATUS[DEMO_STATUS_WORD_MAGIC] = DEMO_STATUS_MAGIC;
    STATUS[DEMO_STATUS_WORD_FRAMES] = 0;
    STATUS[DEMO_STATUS_WORD_PAD] = 0xFFFFFFFFu;
    STATUS[DEMO_STATUS_WORD_START_HELD] = 0;
    STATUS[DEMO_STATUS_WORD_PAD_READS] = 0;

    card_set_up_display();
    card_draw();
    card_draw_squares(0);
    tone_start();
    card_display_on();

    while (start_held < DEMO_START_HOLD_FRAMES) {
        wait_vblank();
        const int32_t pad = pad_read();
        const uint32_t held = pad < 0 ? 0 : (~(uint32_t)pad & 0xFFFFu);
        card_draw_squares(held);
        start_held = (held & DEMO_PAD_START) ? start_held + 1 : 0;
        STATUS[DEMO_STATUS_WORD_FRAMES] += 1;
        STATUS[DEMO_STATUS_WORD_PAD] = (uint32_t)pad;
        STATUS[DEMO_STATUS_WORD_START_HELD] = start_held;
        if (pad >= 0)
            STATUS[DEMO_STATUS_WORD_PAD_READS] += 1;
    }
    return 0;
}
