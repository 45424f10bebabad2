/* netplay_rb.cpp: the rollback engine's answers without a transport. No
** rollback ever runs: nothing is held, replayed or rewound, and the
** scheduler never gets a PC back for a null transfer PC. */
#include "state/netplay_rb.h"

// Answers the rollback interface with constants: queries return 0, and the calls that receive a
// CPU state, tick, digest or frame count drop it. The one function that does work copies a CPU
// record for the present digest. Nothing is remembered between calls, so they may come in any
// order, and a start leaves nothing for a shutdown to release.
CPUState *psx_netplay_rb_cpu_for_present_digest(CPUState *dst, const CPUState *src)
{
    // With either pointer null nothing is copied, and dst still comes back as it was given, which
    // may be null.
    if (dst && src) {
        *dst = *src;
        // This has to follow the assignment, which would otherwise bring src's pc back. If both
        // pointers name the same record, the caller's own pc is cleared, so pass a separate dst.
        dst->pc = 0;
    }
    return dst;
}

int psx_netplay_rb_episode_target(void)
{
    return 0;
}

int psx_netplay_rb_confirmed_remaining(void)
{
    return 0;
}

int psx_netplay_rb_take_replay_ticks(void)
{
    // Nothing is consumed by the call, so repeated calls agree with the constant total in
    // psx_netplay_rb_replay_ticks_total.
    return 0;
}

// The pointer is not kept, so the record need not outlive the call.
void psx_netplay_rb_bind(CPUState *cpu)
{
    (void)cpu;
}

int psx_netplay_rb_start(void)
{
    return 0;
}

void psx_netplay_rb_shutdown(void) {}

void psx_netplay_rb_cold_reset(void) {}

void psx_netplay_rb_poll(CPUState *cpu, uint32_t resume_pc)
{
    (void)cpu;
    (void)resume_pc;
}

void psx_netplay_rb_pump(void) {}

int psx_netplay_rb_top_level_resume_active(void)
{
    return 0;
}

void psx_netplay_rb_request_snap(void) {}

// The tick is not range-checked, and no load is left pending afterwards:
// psx_netplay_rb_load_pending stays 0.
int psx_netplay_rb_begin_rewind(uint32_t to_tick)
{
    (void)to_tick;
    return 0;
}

int psx_netplay_rb_rewind_suppressed(void)
{
    return 0;
}

int psx_netplay_rb_load_pending(void)
{
    return 0;
}

int psx_netplay_rb_snap_count(void)
{
    return 0;
}

// Negative and zero counts are dropped like the others, and psx_netplay_rb_tip_runway does not
// move.
void psx_netplay_rb_tip_extend(int frames)
{
    (void)frames;
}

int psx_netplay_rb_tip_hold_invent_slack(void)
{
    return 0;
}

int psx_netplay_rb_tip_hold_rereplay_pending(void)
{
    return 0;
}

int psx_netplay_rb_tip_hold_rereplay_from(void)
{
    return 0;
}

int psx_netplay_rb_tip_runway(void)
{
    return 0;
}

int psx_netplay_rb_tip_hold_block_quiet(void)
{
    return 0;
}

int psx_netplay_rb_lockstep_no_invent(void)
{
    return 0;
}

int psx_netplay_rb_fmv_defer_rewind(void)
{
    return 0;
}

int psx_netplay_rb_fmv_settle_active(void)
{
    return 0;
}

int psx_netplay_rb_fmv_desync_hold(void)
{
    return 0;
}

void psx_netplay_rb_clear_fmv_desync_hold(void) {}

void psx_netplay_rb_request_post_fmv_heal_kf(void) {}

int psx_netplay_rb_post_fmv_heal_eligible(void)
{
    return 0;
}

int psx_netplay_rb_fmv_episode_unsafe(void)
{
    return 0;
}

int psx_netplay_rb_fmv_unlock_grace_active(void)
{
    return 0;
}

int psx_netplay_rb_media_kf_probe_match(void)
{
    return 0;
}

void psx_netplay_rb_media_kf_on_ready(void) {}

int psx_netplay_rb_poll_replay_stall(void)
{
    return 0;
}

int psx_netplay_rb_take_promote_sweep(void)
{
    return 0;
}

int psx_netplay_rb_ignore_peer_frame_commit(void)
{
    return 0;
}

int psx_netplay_rb_abort_resim_core_mismatch(void)
{
    return 0;
}

int psx_netplay_rb_baseline_fork_cap(void)
{
    return 0;
}

// psx_netplay_poll_admit does not consult this answer; it returns 1 by itself.
int psx_netplay_rb_try_admit(void)
{
    return 0;
}

void psx_netplay_rb_finish_frame(void) {}

int psx_netplay_rb_confirmed_frontier(void)
{
    return 0;
}

void psx_netplay_rb_ownership_step(void) {}

// The two note functions below discard their digests, so neither their values nor their order can
// change this result.
int psx_netplay_rb_boot_dig0_gate(void)
{
    return 0;
}

void psx_netplay_rb_boot_dig0_note_local(uint32_t digest)
{
    (void)digest;
}

void psx_netplay_rb_boot_dig0_note_peer(uint32_t digest)
{
    (void)digest;
}

int psx_netplay_rb_episode_count(void)
{
    return 0;
}

int psx_netplay_rb_replay_ticks_total(void)
{
    return 0;
}

int psx_netplay_rb_phase(void)
{
    return 0;
}

int psx_netplay_rb_rtt_estimate_ms(void)
{
    return 0;
}

int psx_netplay_rb_tip_holding(void)
{
    return 0;
}

int psx_netplay_rb_active(void)
{
    return 0;
}

int psx_netplay_rb_is_resimulating(void)
{
    return 0;
}

int psx_netplay_rb_media_kf_busy(void)
{
    return 0;
}

int psx_netplay_rb_fmv_media_active(void)
{
    return 0;
}

void psx_netplay_rb_flush_resume(void) {}

uint32_t psx_netplay_rb_sticky_bb_pc(void)
{
    return 0;
}

// pc_out is left unwritten, so a caller must test the result before reading a PC from it.
int psx_netplay_rb_recover_null_pc(CPUState *cpu, uint32_t *pc_out)
{
    (void)cpu;
    (void)pc_out;
    return 0;
}
