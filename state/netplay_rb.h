/* netplay_rb.h: the rollback engine interface, whole (57 functions). Without
** a transport no rollback ever runs: every function answers 0 or does
** nothing, except psx_netplay_rb_cpu_for_present_digest, which copies a
** context record. The called ones are declared in their callers' narrow
** headers, included here. */
#ifndef KORVANE_STATE_NETPLAY_RB_H
#define KORVANE_STATE_NETPLAY_RB_H

#include <stdint.h>

#include "dispatch/guest_interface.h"
#include "state/netplay_barrier.h"       /* tip holding, activity, media, flush */
#include "state/netplay_present_hooks.h" /* psx_netplay_rb_sticky_bb_pc */
#include "state/safe_point_hooks.h"      /* psx_netplay_rb_recover_null_pc */

#ifdef __cplusplus
extern "C" {
#endif

/* Values for the frame step's netplay timing lines. */
int psx_netplay_rb_episode_target(void);
int psx_netplay_rb_confirmed_remaining(void);
int psx_netplay_rb_take_replay_ticks(void);

/* Copies the whole record from src into dst with the copy's transfer PC
** cleared, when both are given; returns dst. */
CPUState *psx_netplay_rb_cpu_for_present_digest(CPUState *dst, const CPUState *src);

/* Session life. */
void psx_netplay_rb_bind(CPUState *cpu);
int psx_netplay_rb_start(void);
void psx_netplay_rb_shutdown(void);
void psx_netplay_rb_cold_reset(void);
void psx_netplay_rb_poll(CPUState *cpu, uint32_t resume_pc);
void psx_netplay_rb_pump(void);
int psx_netplay_rb_top_level_resume_active(void);
/* Snapshots and rewinds. */
void psx_netplay_rb_request_snap(void);
int psx_netplay_rb_begin_rewind(uint32_t to_tick);
int psx_netplay_rb_rewind_suppressed(void);
int psx_netplay_rb_load_pending(void);
int psx_netplay_rb_snap_count(void);
/* The held tip. */
void psx_netplay_rb_tip_extend(int frames);
int psx_netplay_rb_tip_hold_invent_slack(void);
int psx_netplay_rb_tip_hold_rereplay_pending(void);
int psx_netplay_rb_tip_hold_rereplay_from(void);
int psx_netplay_rb_tip_runway(void);
int psx_netplay_rb_tip_hold_block_quiet(void);
int psx_netplay_rb_lockstep_no_invent(void);
/* Movies and media keyframes. */
int psx_netplay_rb_fmv_defer_rewind(void);
int psx_netplay_rb_fmv_settle_active(void);
int psx_netplay_rb_fmv_desync_hold(void);
void psx_netplay_rb_clear_fmv_desync_hold(void);
void psx_netplay_rb_request_post_fmv_heal_kf(void);
int psx_netplay_rb_post_fmv_heal_eligible(void);
int psx_netplay_rb_fmv_episode_unsafe(void);
int psx_netplay_rb_fmv_unlock_grace_active(void);
int psx_netplay_rb_media_kf_probe_match(void);
void psx_netplay_rb_media_kf_on_ready(void);
/* Replays, admission and ownership. */
int psx_netplay_rb_poll_replay_stall(void);
int psx_netplay_rb_take_promote_sweep(void);
int psx_netplay_rb_ignore_peer_frame_commit(void);
int psx_netplay_rb_abort_resim_core_mismatch(void);
int psx_netplay_rb_baseline_fork_cap(void);
int psx_netplay_rb_try_admit(void);
void psx_netplay_rb_finish_frame(void);
int psx_netplay_rb_confirmed_frontier(void);
void psx_netplay_rb_ownership_step(void);
/* The boot digest gate. */
int psx_netplay_rb_boot_dig0_gate(void);
void psx_netplay_rb_boot_dig0_note_local(uint32_t digest);
void psx_netplay_rb_boot_dig0_note_peer(uint32_t digest);
/* Statistics. */
int psx_netplay_rb_episode_count(void);
int psx_netplay_rb_replay_ticks_total(void);
int psx_netplay_rb_phase(void);
int psx_netplay_rb_rtt_estimate_ms(void);

#ifdef __cplusplus
}
#endif

#endif
