/* netplay_interface_unit.c: every netplay, rollback, input-scheduler, lobby
** and Start-diagnostics function called from C, as a C caller (generated
** code, an overlay, a plugin) would build against the headers. Each answer
** is compared with the offline answer; the names of those that differ are
** collected for the test to print. */
#include "state/input_diag_hooks.h"
#include "state/netplay_rb.h"
#include "state/np_sched.h"
#include "state/psx_lobby.h"
#include "state/psx_netplay.h"

#include <stdio.h>
#include <string.h>

/* Runs the netplay, rollback, scheduler, lobby and Start-diagnostics calls in one pass and
   gathers, as text, the source of each compared call whose answer differs from the expected one.
   The entry point at the end stores the caller's buffer in two file-wide statics and empties it,
   then runs the five families; the comparison macros append to it through note(). A mismatch does
   not stop the run, so one pass reports as many differences as fit. Because the buffer is shared
   through statics, two runs must not overlap. */
static char *s_wrong;
/* Whole size of the buffer in bytes, terminator included. */
static size_t s_wrong_size;

/* Finds the end of the earlier lines with strlen, so the buffer must already hold a terminated
   string when the first check runs. */
static void note(const char *what)
{
    size_t used = strlen(s_wrong);
    /* Needs room for one character and the terminator. With 10 bytes and 8 used, 9 < 10 holds and
       one character still fits; with 9 used nothing is written. snprintf cuts a name that is too
       long and still terminates it, so later names are dropped without harm to earlier ones. */
    if (used + 1 < s_wrong_size)
        snprintf(s_wrong + used, s_wrong_size - used, "%s\n", what);
}

/* Takes a void pointer so that one helper serves records of different types. It reads exactly 64
   bytes, so whatever is passed must be at least that long, and bytes past the 64th are not looked
   at. */
static int is_zero_record(const void *record)
{
    /* A null pointer counts as a wrong answer, not as an empty record. */
    const unsigned char *p = (const unsigned char *)record;
    if (!p)
        return 0;
    for (int i = 0; i < 64; i++)
        if (p[i])
            return 0;
    return 1;
}

/* Both sides are widened to long long, so an int of -1 matches -1, while a uint32_t of 0xFFFFFFFF
   becomes 4294967295 and does not. The argument is evaluated once, and #call records it as written
   in the source, which makes the reported line easy to search for. */
#define WANT(call, want)                                   \
    do {                                                   \
        if ((long long)(call) != (long long)(want))        \
            note(#call);                                   \
    } while (0)
/* The result is kept in got_ so that the call runs only once, and a null answer is reported
   instead of reaching strcmp. */
#define WANT_TEXT(call, want)                              \
    do {                                                   \
        const char *got_ = (call);                         \
        if (!got_ || strcmp(got_, (want)) != 0)            \
            note(#call);                                   \
    } while (0)
#define WANT_ZERO_RECORD(call)                             \
    do {                                                   \
        if (!is_zero_record(call))                         \
            note(#call);                                   \
    } while (0)
/* Marks calls whose result is not compared: they only have to compile, link and return. */
#define CALL(call) (call)

static void session_family(CPUState *cpu_ptr)
{
    /* Works on a copy, so writes through the pointers passed below do not reach the caller's CPU
       state. */
    CPUState cpu = *cpu_ptr;
    PsxNetplayConfig config;
    PsxNetPad pad = {0xFFFF, 0x70, 0x90, 0x20, 0x80, 1, 0};
    char text[16];
    int sim = 7, lead = 7;
    uint32_t tick = 7, local = 7, remote = 7;
    uint16_t buttons = 0;

    CALL(psx_netplay_config_defaults(&config));
    CALL(psx_netplay_apply_env(&config));
    /* The start is expected to fail, so the answers that follow are those of a program without a
       session. */
    WANT(psx_netplay_start(&config), -1);
    WANT_TEXT(psx_netplay_transport_name(), "none");
    WANT(psx_netplay_active(), 0);
    WANT(psx_netplay_is_running(), 0);
    WANT(psx_netplay_local_slot(), -1);
    WANT(psx_netplay_input_player(), 0);
    WANT(psx_netplay_sim_tick(), 0);
    WANT(psx_netplay_is_resimulating(), 0);
    CALL(psx_netplay_shutdown());
    CALL(psx_netplay_cold_reset());
    CALL(psx_netplay_bind_guest_saves());
    CALL(psx_netplay_bind_cpu(&cpu));
    CALL(psx_netplay_poll_snap(&cpu, 0x80010000u));
    CALL(psx_netplay_on_rb_snap_loaded());
    WANT(psx_netplay_cd_bisect_active(), 0);
    WANT(psx_netplay_is_host(), 0);
    WANT(psx_netplay_request_save(1), 0);
    WANT(psx_netplay_request_load(1), 0);
    /* Of the stick values set above, 0x70 and 0x90 lie 16 to either side of 0x80, while 0x20 lies
       96 below it. The check after the call expects both left axes at exactly 0x80 and right_x
       still at 0x20. */
    CALL(psx_netplay_normalize_pad(&pad));
    WANT(pad.left_x == 0x80 && pad.left_y == 0x80 && pad.right_x == 0x20 && pad.present == 1, 1);
    CALL(psx_netplay_stage_local(&pad));
    CALL(psx_netplay_pad_trace_dev(0));
    WANT(psx_netplay_needs_local_sample(), 0);
    WANT(psx_netplay_input_desync(&tick, &local, &remote), 0);
    WANT(psx_netplay_peer_disconnected(), 0);
    CALL(psx_netplay_touch_peer_liveness());
    WANT(psx_netplay_running_liveness_timeout_ms(), 1500);
    WANT(psx_netplay_in_load_barrier(), 0);
    WANT(psx_netplay_consume_load_apply_failed(), 0);
    CALL(psx_netplay_pump());
    WANT(psx_netplay_poll_admit(), 1);
    CALL(psx_netplay_wait_recv(1));
    CALL(psx_netplay_finish_frame());
    WANT(psx_netplay_catchup_budget(), 0);
    CALL(psx_netplay_catchup_consume_frame());
    /* These two calls pin how the text is cut to the given size: 1 leaves room for the terminator
       alone, 3 for two characters and the terminator, hence "of". */
    CALL(psx_netplay_admit_wait_info(text, 1, &sim, &lead));
    WANT_TEXT(text, "");
    CALL(psx_netplay_admit_wait_info(text, 3, &sim, &lead));
    WANT_TEXT(text, "of");
    /* Both variables started at 7, which would give 14, so a sum of 0 cannot come from a call that
       left them alone. */
    WANT(sim + lead, 0);
    /* Null is passed for the text and both counters while the size still says 3; the call has to
       return normally. */
    CALL(psx_netplay_admit_wait_info(NULL, 3, NULL, NULL));
    /* An answer of 0 does not mean an untouched buffer: the text "off" is still expected in it. */
    WANT(psx_netplay_diag_snapshot(text, sizeof text, &sim, &lead), 0);
    WANT_TEXT(text, "off");

    WANT(psx_netplay_ice_failed(), 0);
    WANT(psx_netplay_is_spectator(), 0);
    WANT(psx_netplay_host_spectates(), 0);
    WANT(psx_netplay_remote_lead(), 0);
    WANT(psx_netplay_resolved_through(), 0);
    WANT(psx_netplay_hash_confirm_through(), 0);
    WANT(psx_netplay_rollback_mode(), 0);
    WANT(psx_netplay_input_delay(), 2);
    /* buttons began as 0, so finding 0xFFFF afterwards shows that it was written although the
       answer is 0. On an active-low pad, all bits set means nothing is pressed. */
    WANT(psx_netplay_live_pad_buttons(&buttons), 0);
    WANT(buttons, 0xFFFF);
    WANT(psx_netplay_live_pad_buttons(NULL), 0);
    CALL(psx_netplay_diag_tick());
    CALL(psx_netplay_hc_fork_recovery_restart());
    CALL(psx_netplay_hc_fork_recovery_clear());
    CALL(psx_netplay_cd_bisect_arm());
    CALL(psx_netplay_release_pads());
}

static void rollback_family(CPUState *cpu_ptr)
{
    CPUState cpu = *cpu_ptr, copy;
    uint32_t u32 = 7;
    /* Zeroed first, so that a matching gpr[4] later can only come from the call having copied it. */
    memset(&copy, 0, sizeof copy);
    /* Nonzero marks for the digest check below: a pc of 0 in the copy then means it was not
       carried over, and a matching gpr[4] means that the registers were. */
    cpu.pc = 0x80012345u;
    cpu.gpr[4] = 0xCAFEF00Du;
    WANT(psx_netplay_rb_episode_target(), 0);
    WANT(psx_netplay_rb_confirmed_remaining(), 0);
    WANT(psx_netplay_rb_take_replay_ticks(), 0);
    /* Tests three things in one answer: the destination is returned, its pc is 0 and its register
       matches. The order is sound because && finishes the call before the fields are read. */
    WANT(psx_netplay_rb_cpu_for_present_digest(&copy, &cpu) == &copy && copy.pc == 0 && copy.gpr[4] == cpu.gpr[4], 1);
    CALL(psx_netplay_rb_bind(&cpu));
    /* Expects 0 here, whereas psx_netplay_start() is expected to answer -1. */
    WANT(psx_netplay_rb_start(), 0);
    CALL(psx_netplay_rb_shutdown());
    CALL(psx_netplay_rb_cold_reset());
    CALL(psx_netplay_rb_poll(&cpu, 1));
    CALL(psx_netplay_rb_pump());
    WANT(psx_netplay_rb_top_level_resume_active(), 0);
    CALL(psx_netplay_rb_request_snap());
    WANT(psx_netplay_rb_begin_rewind(1), 0);
    WANT(psx_netplay_rb_rewind_suppressed(), 0);
    WANT(psx_netplay_rb_load_pending(), 0);
    WANT(psx_netplay_rb_snap_count(), 0);
    CALL(psx_netplay_rb_tip_extend(1));
    WANT(psx_netplay_rb_tip_hold_invent_slack(), 0);
    WANT(psx_netplay_rb_tip_hold_rereplay_pending(), 0);
    WANT(psx_netplay_rb_tip_hold_rereplay_from(), 0);
    WANT(psx_netplay_rb_tip_runway(), 0);
    WANT(psx_netplay_rb_tip_hold_block_quiet(), 0);
    WANT(psx_netplay_rb_lockstep_no_invent(), 0);
    WANT(psx_netplay_rb_fmv_defer_rewind(), 0);
    WANT(psx_netplay_rb_fmv_settle_active(), 0);
    WANT(psx_netplay_rb_fmv_desync_hold(), 0);
    CALL(psx_netplay_rb_clear_fmv_desync_hold());
    CALL(psx_netplay_rb_request_post_fmv_heal_kf());
    WANT(psx_netplay_rb_post_fmv_heal_eligible(), 0);
    WANT(psx_netplay_rb_fmv_episode_unsafe(), 0);
    WANT(psx_netplay_rb_fmv_unlock_grace_active(), 0);
    WANT(psx_netplay_rb_media_kf_probe_match(), 0);
    CALL(psx_netplay_rb_media_kf_on_ready());
    WANT(psx_netplay_rb_poll_replay_stall(), 0);
    WANT(psx_netplay_rb_take_promote_sweep(), 0);
    WANT(psx_netplay_rb_ignore_peer_frame_commit(), 0);
    WANT(psx_netplay_rb_abort_resim_core_mismatch(), 0);
    WANT(psx_netplay_rb_baseline_fork_cap(), 0);
    WANT(psx_netplay_rb_try_admit(), 0);
    CALL(psx_netplay_rb_finish_frame());
    WANT(psx_netplay_rb_confirmed_frontier(), 0);
    CALL(psx_netplay_rb_ownership_step());
    WANT(psx_netplay_rb_boot_dig0_gate(), 0);
    CALL(psx_netplay_rb_boot_dig0_note_local(1));
    CALL(psx_netplay_rb_boot_dig0_note_peer(1));
    WANT(psx_netplay_rb_episode_count(), 0);
    WANT(psx_netplay_rb_replay_ticks_total(), 0);
    WANT(psx_netplay_rb_phase(), 0);
    WANT(psx_netplay_rb_rtt_estimate_ms(), 0);
    WANT(psx_netplay_rb_tip_holding(), 0);
    WANT(psx_netplay_rb_active(), 0);
    WANT(psx_netplay_rb_is_resimulating(), 0);
    WANT(psx_netplay_rb_media_kf_busy(), 0);
    WANT(psx_netplay_rb_fmv_media_active(), 0);
    CALL(psx_netplay_rb_flush_resume());
    WANT(psx_netplay_rb_sticky_bb_pc(), 0);
    /* Gets the address of u32, which is still 7; the last check of this function expects that
       value unchanged. */
    WANT(psx_netplay_rb_recover_null_pc(&cpu, &u32), 0);
    WANT(psx_netplay_rb_cpu_for_present_digest(NULL, &cpu) == NULL, 1);
    WANT(u32, 7);
}

static void scheduler_family(void)
{
    /* Starts as null, so the text check below fails if the call does not set it. */
    const char *tag = NULL;
    /* A number other than 0 or 1 tells an unchanged tick from a constant answer. */
    WANT(np_sched_wire_for_sim(1234), 1234);
    WANT(np_sched_real_delay_enabled(), 1);
    WANT(np_sched_on_remote_miss(1, 2, 3, 4, 5, &tag), 1);
    WANT_TEXT(tag, "stub");
    /* The tag pointer is optional: the answer must be the same without it. */
    WANT(np_sched_on_remote_miss(1, 2, 3, 4, 5, NULL), 1);
    /* Read before np_sched_set_admit_stall("x") is called further down, so this is the tag before
       anything was set. */
    WANT_TEXT(np_sched_admit_stall_tag(), "");
    WANT(np_sched_pre_admit(), 0);
    CALL(np_sched_bind());
    CALL(np_sched_reset_session());
    CALL(np_sched_sync_delay_from_session());
    CALL(np_sched_note_remote_hit(1));
    CALL(np_sched_post_admit());
    CALL(np_sched_set_admit_stall("x"));
    CALL(np_sched_clear_admit_stall());
    CALL(np_sched_note_mispredict(1));
    CALL(np_sched_note_episode_boundary());
    CALL(np_sched_arm_absurd_invent_catchup());
    CALL(psx_netplay_timesync_on_episode_boundary());
}

static void lobby_family(void)
{
    char text[64];
    int32_t i32 = 0;
    (void)i32;
    WANT_TEXT(psx_lobby_default_url(), "ws://localhost:8765");
    /* Compared letter for letter, so a change of the version text needs the same change here. */
    WANT_TEXT(psx_lobby_game_version(), "v1.1.1-rc1");
    /* Packs two answers into one number: 1 means that seat 7 is valid and seat 8 is not. If both
       were valid the sum would be 3, and 2 if only seat 8 were. */
    WANT(psx_lobby_seat_valid(7) + 2 * psx_lobby_seat_valid(8), 1);
    WANT(psx_lobby_spectator_slot_base(), 64);
    /* "openbios" has 8 letters and needs 9 bytes with its terminator, so a size of 8 is refused
       and 9 is just enough. */
    WANT(psx_lobby_settle_session_bios(text, 8), -1);
    WANT(psx_lobby_settle_session_bios(text, 9), 0);
    WANT_TEXT(text, "openbios");
    WANT(psx_lobby_settle_session_bios(NULL, 64), -1);
    /* Text getters must give an empty string, not null, since WANT_TEXT reports null as wrong. */
    WANT_TEXT(psx_lobby_display_name(), "");
    WANT_TEXT(psx_lobby_player_id(), "");
    WANT_TEXT(psx_lobby_host_player_id(), "");
    WANT_TEXT(psx_lobby_disc_fp(), "");
    WANT_ZERO_RECORD(psx_lobby_join_info());
    WANT_ZERO_RECORD(psx_lobby_match_caps());
    WANT_ZERO_RECORD(psx_lobby_turn_credentials());
    WANT_ZERO_RECORD(psx_lobby_bios_offer());
    WANT_ZERO_RECORD(psx_lobby_memcard_offer());
    /* The group answering -1 starts here. It holds the requests, but also the slot and latency
       lookups, which do not answer 0. */
    WANT(psx_lobby_set_ready(text), -1);
    WANT(psx_lobby_connect("x"), -1);
    WANT(psx_lobby_create("x"), -1);
    WANT(psx_lobby_join("x"), -1);
    WANT(psx_lobby_leave(), -1);
    WANT(psx_lobby_kick("x"), -1);
    WANT(psx_lobby_spectator_slot(), -1);
    WANT(psx_lobby_local_wire_slot(), -1);
    WANT(psx_lobby_move_member("x", 1), -1);
    WANT(psx_lobby_set_match_caps(text), -1);
    WANT(psx_lobby_member_latency_ms(1), -1);
    WANT(psx_lobby_send_server_chat("x"), -1);
    WANT(psx_lobby_send_signal("x", "x"), -1);
    WANT(psx_lobby_request_turn_credentials(), -1);
    WANT(psx_lobby_send_chat("x"), -1);
    WANT(psx_lobby_seat_move_self(1), -1);
    WANT(psx_lobby_seat_swap_request(1), -1);
    WANT(psx_lobby_seat_swap_respond(1), -1);
    WANT(psx_lobby_request_start(), -1);
    /* State questions and counts answer 0. The getters among them are asked for index 1 while
       their counts are 0, and must answer 0 as well. */
    WANT(psx_lobby_connected(), 0);
    WANT(psx_lobby_connecting(), 0);
    WANT(psx_lobby_list_count(), 0);
    WANT(psx_lobby_list_get(1, text), 0);
    WANT(psx_lobby_allow_spectators_pref(), 0);
    WANT(psx_lobby_allow_spectators(), 0);
    WANT(psx_lobby_max_spectators(), 0);
    WANT(psx_lobby_spectator_count(), 0);
    WANT(psx_lobby_local_is_spectator(), 0);
    WANT(psx_lobby_in_lobby(), 0);
    WANT(psx_lobby_is_host(), 0);
    WANT(psx_lobby_member_count(), 0);
    WANT(psx_lobby_member_get(1, text), 0);
    WANT(psx_lobby_server_chat_count(), 0);
    WANT(psx_lobby_server_chat_get(1, text, sizeof text), 0);
    WANT(psx_lobby_member_is_host(1), 0);
    WANT(psx_lobby_poll_signal(text, sizeof text, text, sizeof text), 0);
    WANT(psx_lobby_local_ready(), 0);
    WANT(psx_lobby_all_ready(), 0);
    WANT(psx_lobby_seat_swap_incoming(), 0);
    WANT(psx_lobby_seat_swap_outgoing(), 0);
    WANT(psx_lobby_chat_count(), 0);
    WANT(psx_lobby_chat_get(1, text, sizeof text), 0);
    WANT(psx_lobby_launch_pending(), 0);
    /* The calls without a compared answer come last, so whatever they set cannot influence the
       checks above. */
    CALL(psx_lobby_clear_launch_pending());
    CALL(psx_lobby_disconnect());
    CALL(psx_lobby_set_display_name("x"));
    CALL(psx_lobby_request_list());
    CALL(psx_lobby_set_game_identity("x", "x"));
    CALL(psx_lobby_set_max_slots(1));
    CALL(psx_lobby_set_allow_spectators(1));
    CALL(psx_lobby_resume_waiting_room_rtt());
    CALL(psx_lobby_clear_signals());
    CALL(psx_lobby_set_ice_signal_accept(1));
    CALL(psx_lobby_set_bios_offer(text));
    CALL(psx_lobby_set_memcard_offer(text));
    CALL(psx_lobby_seat_swap_clear());
    CALL(psx_lobby_chat_clear());
    CALL(psx_lobby_set_disc_fp("x"));
    CALL(psx_lobby_pump());
}

static void start_diagnostics(void)
{
    /* With the switches off: nothing is logged and no frame is counted. */
    WANT(psx_start_bisect_enabled(), 0);
    WANT(psx_start_bisect_no_gc_update_in_admit(), 0);
    WANT(psx_start_bisect_no_tiphold_capture(), 0);
    WANT(psx_start_bisect_no_catchup(), 0);
    WANT(psx_start_bisect_no_replay_produce(), 0);
    WANT(psx_start_bisect_spin_log(), 0);
    WANT(psx_start_consumer_enabled(), 0);
    WANT(psx_start_consumer_offline_frame(), 0);
    CALL(psx_start_bisect_log("offline", 1, 1, 0, 0, -1, 1, 0, 0));
    /* 0xFFF7 has only bit 3 clear, which on an active-low PlayStation pad is Start held down. */
    CALL(psx_start_consumer_note(0, 1, 0xFFF7));
}

/* wrong must have room for at least one byte, because it is terminated here before any check
   appends to it. The buffer is used only during this call, though the statics keep pointing at it
   afterwards. */
void netplay_interface_call_all(CPUState *cpu, char *wrong, size_t wrong_size)
{
    s_wrong = wrong;
    s_wrong_size = wrong_size;
    wrong[0] = '\0';
    session_family(cpu);
    rollback_family(cpu);
    scheduler_family();
    lobby_family();
    start_diagnostics();
}
