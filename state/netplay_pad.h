/* netplay_pad.h: what the host frontend hands a netplay session of the
** local player's pad. */
#ifndef KORVANE_STATE_NETPLAY_PAD_H
#define KORVANE_STATE_NETPLAY_PAD_H

#ifdef __cplusplus
extern "C" {
#endif

struct PsxNetPad;

/* The host player (0 or 1) whose pad is the local input; anything else means player 0. */
int psx_netplay_input_player(void);
/* Brings a captured sample to the session's canonical form. */
void psx_netplay_normalize_pad(struct PsxNetPad *pad);
/* Notes which host player's device a sample came from, for the session's trace. */
void psx_netplay_pad_trace_dev(int player, const struct PsxNetPad *pad);
/* Hands the local sample to the session for the frame it waits on. */
void psx_netplay_stage_local(const struct PsxNetPad *pad);

#ifdef __cplusplus
}
#endif

#endif
