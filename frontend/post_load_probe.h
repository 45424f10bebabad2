/* post_load_probe.h: an opt-in diagnostic after a state load
** (PSX_POST_LOAD_PROBE=1): for the next 300 frame steps one line per
** vblank on standard error with the counters' growth since the previous
** one, where the guest was and whether it drew, with the places where it
** stopped drawing (stalls) summarised. Main thread only. */
#ifndef KORVANE_FRONTEND_POST_LOAD_PROBE_H
#define KORVANE_FRONTEND_POST_LOAD_PROBE_H

#ifdef __cplusplus
extern "C" {
#endif

#define POST_LOAD_PROBE_VBLANKS 300
#define POST_LOAD_PROBE_PC_SLOTS 8

/* After a state load: arms the probe when PSX_POST_LOAD_PROBE (read once)
** starts with "1", else makes sure it is off. */
void post_load_probe_arm(void);
/* The end of every frame step; turbo and presented are the step's own. */
void post_load_probe_on_vblank(int turbo, int presented);
/* 1 while vblanks are left. */
int post_load_probe_running(void);
/* Off, and the switch read again on the next arm (tests). */
void post_load_probe_reset(void);

#ifdef __cplusplus
}
#endif

#endif
