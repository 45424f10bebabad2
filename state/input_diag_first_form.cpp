/* input_diag_first_form.cpp: the input diagnostics until the self-check and
** its start-button tools arrive. The self-check is never recording here, so
** its pad log takes nothing; the two start-button switches already work. */
#include "state/input_diag_hooks.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static bool env_exactly_one(const char *name)
{
    const char *v = getenv(name);
    return v && strcmp(v, "1") == 0;
}

void psx_selfcheck_note_pad(int, int32_t, uint8_t, uint8_t, uint8_t, uint8_t, int) {}

bool psx_start_consumer_enabled(void)
{
    static const bool on = env_exactly_one("PSX_START_CONSUMER");
    return on;
}

uint32_t psx_start_consumer_offline_frame(void)
{
    static uint32_t frame;
    return ++frame;
}

void psx_start_consumer_note(int slot, uint32_t frame, int32_t word)
{
    static int last_start[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    static uint32_t last_frame[8];
    if (slot < 0 || slot >= 8)
        return;
    int start = (word & 0x0008) == 0;
    if (start != last_start[slot] || frame != last_frame[slot])
        fprintf(stderr, "start consumer: slot=%d frame=%u start=%d word=%04x\n", slot, frame, start,
                (unsigned)(word & 0xFFFF));
    last_start[slot] = start;
    last_frame[slot] = frame;
}

bool psx_start_bisect_enabled(void)
{
    static const bool on = env_exactly_one("PSX_START_BISECT");
    return on;
}

void psx_start_bisect_log(const char *mode, uint32_t frame, int held, int pressed, int pressed_again,
                          int port_pressed, int a, int b, int c)
{
    fprintf(stderr, "start bisect: %s frame=%u held=%d pressed=%d/%d port=%d %d %d %d\n", mode ? mode : "",
            frame, held, pressed, pressed_again, port_pressed, a, b, c);
}
