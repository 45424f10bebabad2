/* netplay_session.cpp: the netplay session and state answers of a system
** without a transport. No session ever starts, so every query answers as
** for a local game: nothing is active, nothing waits, every frame is live
** and admitted at once. */
#include "state/psx_netplay.h"

#include "devices/sio.h"


/* ---- life and identity ------------------------------------------------- */

int psx_netplay_start(const PsxNetplayConfig *config)
{
    (void)config;
    // Fails before config is looked at, so a null pointer gets the same -1 and there is nothing to
    // undo.
    return -1;
}

const char *psx_netplay_transport_name(void)
{
    // A string literal: callers may keep the pointer but must not free or modify it.
    return "none";
}

int psx_netplay_active(void)
{
    return 0;
}

int psx_netplay_is_running(void)
{
    return 0;
}

void psx_netplay_shutdown(void) {}
void psx_netplay_cold_reset(void) {}
void psx_netplay_bind_guest_saves(void) {}

void psx_netplay_bind_cpu(CPUState *cpu)
{
    (void)cpu;
}

int psx_netplay_local_slot(void)
{
    // Negative because 0 is a real index, the one psx_netplay_input_player gives for player 1.
    return -1;
}

int psx_netplay_input_player(void)
{
    return 0;
}

int psx_netplay_is_host(void)
{
    return 0;
}

int psx_netplay_is_spectator(void)
{
    return 0;
}

int psx_netplay_host_spectates(void)
{
    return 0;
}

int psx_netplay_rollback_mode(void)
{
    return 0;
}

int psx_netplay_input_delay(void)
{
    // Fixed at 2 whatever config psx_netplay_start was given, since that function ignores it.
    return 2;
}

int psx_netplay_ice_failed(void)
{
    return 0;
}

/* ---- simulation frames ------------------------------------------------- */

uint32_t psx_netplay_sim_tick(void)
{
    return 0;
}

int psx_netplay_is_resimulating(void)
{
    return 0;
}

void psx_netplay_poll_snap(CPUState *cpu, uint32_t resume_pc)
{
    (void)cpu;
    (void)resume_pc;
}

void psx_netplay_on_rb_snap_loaded(void) {}
void psx_netplay_finish_frame(void) {}

int psx_netplay_catchup_budget(void)
{
    // As the budget is constant, psx_netplay_catchup_consume_frame has nothing to count down.
    return 0;
}

void psx_netplay_catchup_consume_frame(void) {}

int psx_netplay_remote_lead(void)
{
    return 0;
}

int psx_netplay_resolved_through(void)
{
    return 0;
}

int psx_netplay_hash_confirm_through(void)
{
    return 0;
}

void psx_netplay_diag_tick(void) {}
void psx_netplay_hc_fork_recovery_restart(void) {}
void psx_netplay_hc_fork_recovery_clear(void) {}

/* ---- CD bisect and savestates ------------------------------------------ */

int psx_netplay_cd_bisect_active(void)
{
    return 0;
}

void psx_netplay_cd_bisect_arm(void) {}

// The slot is neither range-checked nor remembered, so a later call cannot find a queued save.
int psx_netplay_request_save(int slot)
{
    (void)slot;
    return 0;
}

int psx_netplay_request_load(int slot)
{
    (void)slot;
    return 0;
}

/* ---- the admission step ------------------------------------------------ */

void psx_netplay_pump(void) {}
void psx_netplay_touch_peer_liveness(void) {}

int psx_netplay_peer_disconnected(void)
{
    return 0;
}

int psx_netplay_running_liveness_timeout_ms(void)
{
    // A plain constant in milliseconds; psx_netplay_peer_disconnected does not measure against it.
    return 1500;
}

int psx_netplay_consume_load_apply_failed(void)
{
    return 0;
}

int psx_netplay_in_load_barrier(void)
{
    return 0;
}

void psx_netplay_admit_wait_info(char *stall, size_t size, int *sim_tick, int *lead)
{
    // All four arguments pass through unchanged, so the rules for null pointers and for size are
    // those of psx_netplay_diag_snapshot.
    psx_netplay_diag_snapshot(stall, size, sim_tick, lead);
}

int psx_netplay_input_desync(uint32_t *tick, uint32_t *local_word, uint32_t *remote_word)
{
    (void)tick;
    (void)local_word;
    (void)remote_word;
    // None of the three outputs is written; read them only after a non-zero result.
    return 0;
}

int psx_netplay_needs_local_sample(void)
{
    return 0;
}

int psx_netplay_poll_admit(void)
{
    // One where the neighbouring queries say 0: the frame may go ahead at once, and
    // psx_netplay_needs_local_sample asks for no pad sample first.
    return 1;
}

// Returns immediately whatever the timeout, so a loop that relies on it for pacing gets no pause.
void psx_netplay_wait_recv(int timeout_ms)
{
    (void)timeout_ms;
}

/* ---- pads -------------------------------------------------------------- */

void psx_netplay_stage_local(const PsxNetPad *pad)
{
    (void)pad;
}

void psx_netplay_pad_trace_dev(int player)
{
    (void)player;
}

int psx_netplay_live_pad_buttons(uint16_t *out)
{
    // PlayStation pad words are active low, so 0xFFFF means no button is held. It is stored even
    // though the result is 0, which leaves a caller that ignores the result with a released pad.
    if (out)
        *out = 0xFFFF;
    return 0;
}

void psx_netplay_release_pads(void)
{
    // Unlike the empty functions around it, this one acts without a session, by calling into the
    // SIO code.
    sio_netplay_canonicalize_session_pads();
}
