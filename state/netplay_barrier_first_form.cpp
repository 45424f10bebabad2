/* netplay_barrier_first_form.cpp: the barrier's session queries while no
** netplay transport is built in: no session, nothing to wait on. */
#include "state/netplay_barrier.h"

// Answers the questions a frame loop puts to a netplay session with fixed values: no session, no
// barrier, no desync, no rollback work and no admitted frame. The notifications do nothing.
// Nothing here keeps state, so the calls may come in any order.
int psx_netplay_is_running(void)
{
    return 0;
}

void psx_netplay_pump(void)
{
}

void psx_netplay_touch_peer_liveness(void)
{
}

int psx_netplay_peer_disconnected(void)
{
    return 0;
}

int psx_netplay_peer_load_failed(void)
{
    return 0;
}

int psx_netplay_in_load_barrier(void)
{
    return 0;
}

void psx_netplay_admit_wait_info(uint32_t *sim_tick, const char **stall, int32_t *lead)
{
    if (sim_tick)
        *sim_tick = 0;
    if (stall)
        *stall = nullptr;
    if (lead)
        *lead = 0;
}

void psx_lobby_pump(void)
{
}

int psx_netplay_input_desync(uint32_t *tick, uint32_t *local_word, uint32_t *remote_word)
{
    (void)tick;
    (void)local_word;
    (void)remote_word;
    // The three outputs are left unwritten, so a caller may read them only after a non-zero
    // answer.
    return 0;
}

int psx_netplay_needs_local_sample(void)
{
    return 0;
}

int psx_netplay_rb_tip_held(void)
{
    return 0;
}

int psx_netplay_rb_running(void)
{
    return 0;
}

int psx_netplay_media_keyframe_busy(void)
{
    return 0;
}

int psx_netplay_fmv_media_active(void)
{
    return 0;
}

int psx_netplay_poll_admit(void)
{
    // Zero admits no frame, so a loop waiting on this alone would not end; psx_netplay_is_running
    // has to be asked first.
    return 0;
}

void psx_netplay_rb_flush_resume(void)
{
}

void psx_netplay_wait_recv(int timeout_ms)
{
    (void)timeout_ms;
}

void psx_netplay_shutdown(void)
{
}

int psx_start_bisect_capture_while_holding(void)
{
    return 0;
}

int psx_start_bisect_gamepad_update(void)
{
    // The one query in this file that answers non-zero.
    return 1;
}

int psx_start_bisect_spin_log(void)
{
    return 0;
}
