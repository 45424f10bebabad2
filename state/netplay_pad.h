/* netplay_pad.h: one pad sample staged for a netplay frame, and what the
** host frontend hands a netplay session of the local player's pad. */
#ifndef KORVANE_STATE_NETPLAY_PAD_H
#define KORVANE_STATE_NETPLAY_PAD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Neutral: buttons 0xFFFF, axes 0x80, analog 1, present 1. */
typedef struct PsxNetPad {
    uint16_t buttons;                         /* PS1 button word, active low */
    uint8_t left_x, left_y, right_x, right_y; /* the controller port's order; 0x80 = centre */
    uint8_t analog;                           /* 1 in analog mode */
    uint8_t present;                          /* 1 when the sample holds a pad */
} PsxNetPad;

/* The host player (0 or 1) whose pad is the local input; anything else means player 0. */
int psx_netplay_input_player(void);
/* Marks the sample present, centres axes within 23 of the centre (0x69..0x97)
** and all axes of a digital pad. Null does nothing. */
void psx_netplay_normalize_pad(PsxNetPad *pad);
/* Notes which host player's device the last sample came from, for the session's trace. */
void psx_netplay_pad_trace_dev(int player);
/* Hands the local sample to the session for the frame it waits on. */
void psx_netplay_stage_local(const PsxNetPad *pad);

#ifdef __cplusplus
}
#endif

#endif
