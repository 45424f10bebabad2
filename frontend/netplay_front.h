/* netplay_front.h: the host frontend's side of netplay: the staged pad
** sample and the netplay-only presentation. Main thread only. */
#ifndef KORVANE_FRONTEND_NETPLAY_FRONT_H
#define KORVANE_FRONTEND_NETPLAY_FRONT_H

#include <stdbool.h>
#include <stdint.h>

#include "state/netplay_pad.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Nothing pressed, sticks centred, digital, not present: where a capture starts. */
PsxNetPad netplay_pad_blank(void);
/* The neutral sample (nothing pressed, sticks centred, analog, present):
** staged when there is nothing to capture. */
PsxNetPad netplay_pad_fallback(void);

/* Holds the guest at a presented frame until the session admits it. word is
** -1 or a self-check override word. Returns at once without a session. */
void netplay_barrier_admit(int32_t word);

/* The local player's sample for the session. word -1 captures the local
** player (or, without a device, the other player's device; with none at all
** the fallback); word >= 0 is a self-check override word. */
PsxNetPad capture_local_human_pad(int32_t word);
/* The same with the keyboard state array given (indexed by scancode). */
PsxNetPad capture_local_human_pad_with(int32_t word, const bool *keys);

/* One host player's (0 or 1) own device and keyboard binds into pad, with
** slot's multitap state and the player's own presentation policy. False
** (pad left blank) for a player of kind none. */
bool capture_pad_slot_exclusive(int player, PsxNetPad *pad, int slot);
bool capture_pad_slot_exclusive_with(int player, PsxNetPad *pad, int slot, const bool *keys);

/* After every present while netplay runs: notes the gap since the previous
** one when PSX_NETPLAY_TIMING is on (at most 128 per reporting period). */
void netplay_note_present(void);

/* While the session holds the picture: shows the last frame again, at most
** once per netplay_hold_interval_ms of the frame period. */
void netplay_hold_last_present_tick(void);
/* The frame period in ms + 0.5, truncated, clamped to 8..33. */
int netplay_hold_interval_ms(double frame_period_ms);

/* Ends the session for reason: back to the lobby when it came from there,
** else the runtime shuts down and the process exits with 0. */
void netplay_soft_exit(const char *reason);

/* Timing counters and the switch back to their start state (tests). */
void netplay_front_reset(void);

/* Makes the software rasteriser own VRAM at scale 1 for a session: OpenGL
** keeps presenting it (dual raster), Vulkan is read back and shut down, the
** software path otherwise presents. Only a netplay transport calls it. */
void psx_frontend_netplay_force_sw_gpu(void);

/* Start-up, after the mods' activation plugins: the netplay-only display
** aspect and the widescreen module's local viewport. */
void apply_netplay_local_viewport_aspect(int netplay_on);

#ifdef __cplusplus
}
#endif

#endif
