/* launcher_capture.h: the frame loop's routing of raw SDL events while the
** controller, hotkey and assist screens capture a binding. During a
** capture no event reaches ImGui: the captured key, mouse button, gamepad
** button or axis is written into the bindings instead, and the capture
** ends (or map-all moves on). Without a capture every event goes to ImGui.
** UI thread only. */
#ifndef KORVANE_LAUNCHER_LAUNCHER_CAPTURE_H
#define KORVANE_LAUNCHER_LAUNCHER_CAPTURE_H

#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"

union SDL_Event;

/* What the events of one run told the frame loop. */
struct LauncherEventState {
    bool quit_requested; /* a quit or window-close request arrived */
    bool pad_nav_armed;  /* a gamepad button press reached ImGui */
};

/* Handles one event; true when it is to be handed to ImGui. Mouse
** coordinates are first divided by pixel_ratio (window units per layout
** unit) when it is not 1. `pads` are the gamepads of the last poll. */
bool launcher_capture_route_event(LauncherModel *model, const LauncherPadInfo *pads, int pad_count,
                                  float pixel_ratio, SDL_Event *event, LauncherEventState *state);

/* Once a frame: a PS1 d-pad capture takes a d-pad button that is already
** held, since no press event will come for it. */
void launcher_capture_poll_dpad(LauncherModel *model);

/* A pad capture that must wait until the player's gamepad is at rest before
** it takes anything (set by the controller screen after starting map-all
** with a button still held); cleared once the pad is at rest and whenever
** no binding capture runs. */
void launcher_capture_set_wait_release(bool wait);
bool launcher_capture_waits_release(void);

#endif
