/* netplay_barrier.h: what the host frontend's per-frame admission step asks
** of a netplay session while it waits for a frame to be admitted. Without a
** transport no session runs, so the step never waits. */
#ifndef KORVANE_STATE_NETPLAY_BARRIER_H
#define KORVANE_STATE_NETPLAY_BARRIER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int psx_netplay_is_running(void);
void psx_netplay_pump(void);
void psx_netplay_touch_peer_liveness(void);
int psx_netplay_peer_disconnected(void);
/* How long a running peer may stay silent before it counts as gone. */
int psx_netplay_running_liveness_timeout_ms(void);
/* 1 once when the peer could not apply a state load. */
int psx_netplay_consume_load_apply_failed(void);
/* Inside the state-load barrier (both peers loading the same state). */
int psx_netplay_in_load_barrier(void);
/* The stall text (cut to size - 1 characters, terminated), the simulation
** tick and the remote lead, for the barrier's messages. */
void psx_netplay_admit_wait_info(char *stall, size_t size, int *sim_tick, int *lead);
void psx_lobby_pump(void);
/* Non-zero while the peers' inputs for a tick disagree; fills the tick and both words. */
int psx_netplay_input_desync(uint32_t *tick, uint32_t *local_word, uint32_t *remote_word);
int psx_netplay_needs_local_sample(void);
/* Non-zero when the session admits the frame the guest waits at. */
int psx_netplay_poll_admit(void);
void psx_netplay_wait_recv(int timeout_ms);
void psx_netplay_shutdown(void);
/* Rollback state the step holds the picture for. */
int psx_netplay_rb_tip_holding(void);
int psx_netplay_rb_active(void);
int psx_netplay_rb_is_resimulating(void);
int psx_netplay_rb_media_kf_busy(void);
int psx_netplay_rb_fmv_media_active(void);
void psx_netplay_rb_flush_resume(void);

#ifdef __cplusplus
}
#endif

#endif
