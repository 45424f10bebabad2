/* netplay_barrier.h: what the host frontend's per-frame barrier asks of a
** netplay session while it waits for a frame to be admitted. */
#ifndef KORVANE_STATE_NETPLAY_BARRIER_H
#define KORVANE_STATE_NETPLAY_BARRIER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int psx_netplay_is_running(void);
void psx_netplay_pump(void);
void psx_netplay_touch_peer_liveness(void);
int psx_netplay_peer_disconnected(void);
/* The peer could not apply a state load. */
int psx_netplay_peer_load_failed(void);
/* Inside the state-load barrier (both peers loading the same state). */
int psx_netplay_in_load_barrier(void);
/* The simulation tick, the stall reason (null when none) and the remote lead. */
void psx_netplay_admit_wait_info(uint32_t *sim_tick, const char **stall, int32_t *lead);
void psx_lobby_pump(void);
/* Non-zero while the peers' inputs for a tick disagree; fills the tick and both words. */
int psx_netplay_input_desync(uint32_t *tick, uint32_t *local_word, uint32_t *remote_word);
int psx_netplay_needs_local_sample(void);
int psx_netplay_rb_tip_held(void);
int psx_netplay_rb_running(void);
int psx_netplay_media_keyframe_busy(void);
int psx_netplay_fmv_media_active(void);
/* Non-zero when the session admits the frame the guest waits at. */
int psx_netplay_poll_admit(void);
void psx_netplay_rb_flush_resume(void);
void psx_netplay_wait_recv(int timeout_ms);
void psx_netplay_shutdown(void);
/* Start-button bisect diagnostic: may the pad be captured while the tip is
** held, are SDL's gamepads updated in the barrier, is the spin logged. */
int psx_start_bisect_capture_while_holding(void);
int psx_start_bisect_gamepad_update(void);
int psx_start_bisect_spin_log(void);

#ifdef __cplusplus
}
#endif

#endif
