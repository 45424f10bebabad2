/* debug_commands.h: the debug server's command table and the handlers bound
** in it. A handler gets the request id and the whole request line, reads its
** own keys (debug/debug_json.h) and appends its reply with
** debug_server_send_fmt / debug_server_send_line; it runs on the emulation
** thread inside debug_server_poll and takes no locks.
**
** Adding a command family: write its handle_<command> functions in a file
** of the family's own, declare them below under a banner for the family,
** and put each handler into its row of debug/debug_command_table.cpp, whose
** names and order are fixed. A row without a handler answers
** "unknown command". */
#ifndef KORVANE_DEBUG_DEBUG_COMMANDS_H
#define KORVANE_DEBUG_DEBUG_COMMANDS_H

/* Sizes s_commands with one extra element, 298 + 1 = 299, for the null end row. A new row needs
   this number raised by one: with too many initialisers the table does not compile, while a number
   set too high still compiles and leaves zero-filled rows at the end, which the lookup does not
   pass because it stops at the first null name. */
#define DEBUG_COMMAND_COUNT 298
/* Counts the terminator, so a name holds at most 63 characters and a longer row name could not be
   matched. The bare-word path trims from the end and then writes the zero at name[n], which stays
   inside the buffer even at n = 63. For "ping" followed by a blank and a carriage return, n goes
   from 6 to 4. A line feed is not trimmed, so a bare word that still carries one matches no row. */
#define DEBUG_COMMAND_NAME_BYTES 64 /* "cmd" is read at this capacity */

#ifdef __cplusplus
extern "C" {
#endif

/* id is 0 when the request has none. line is the caller's own text, passed on without a copy, and
   for a bare word such as ping it holds no JSON keys at all, so a handler has to cope with absent
   keys. Nothing is returned: dispatch cannot tell success from failure, and a handler reports its
   own errors. It must also return normally, because ls_suppress_end runs only after the call comes
   back. */
typedef void (*DebugCommandHandler)(int id, const char *line);

/* One row of the table. The rows are initialised by position as name, then handler, so the order
   of these two fields is part of the table's layout. */
typedef struct DebugCommand {
    /* Compared with strcmp, so case and full length count. A null name ends the walk, which is why
       a row without a handler still needs its name: a null here would hide all rows after it. The
       first match wins; a second "ping" row further down would not be reached. */
    const char *name;
    /* The null test comes after the name has matched and leaves the loop at once, so later rows
       are not tried. The error is then sent outside the ls_suppress pair, with the same text as
       for a name that is in no row, and a client cannot tell the two cases apart. */
    DebugCommandHandler handler; /* null: not built yet, answers "unknown command" */
} DebugCommand;

/* The table: DEBUG_COMMAND_COUNT rows, then a row whose name and handler are null. */
extern const DebugCommand s_commands[DEBUG_COMMAND_COUNT + 1];

/* Finds the line's command ("cmd", else the line itself without trailing
** carriage returns and blanks) and runs its handler between
** ls_suppress_begin and ls_suppress_end, or answers "unknown command". */
void debug_command_dispatch(const char *line);

/* ---- Control -------------------------------------------------------------- */
void handle_ping(int id, const char *line);
/* The handlers here have C linkage when compiled as C++. A C++ file that defines one has to
   include this header first, or the definition gets a C++ name and the table's reference to it
   does not link. */
void handle_quit(int id, const char *line);
/* Dispatch waits for this to return, on the thread that polls for requests. A loop in here that
   waited for "continue" without polling would hold back the very request it waits for. */
void handle_pause(int id, const char *line);
void handle_continue(int id, const char *line);
void handle_step(int id, const char *line);
/* Arguments have to travel as keys beside "cmd". The bare-word form trims only the end of the
   line, so "run_to_frame 100" is looked up as that whole text, blank and number included, and
   matches no row. */
void handle_run_to_frame(int id, const char *line);

/* ---- Execution-phase sampler ---------------------------------------------- */
void handle_phase_profile(int id, const char *line);
void handle_phase_hot(int id, const char *line);

/* ---- CPU and memory ------------------------------------------------------- */
void handle_get_registers(int id, const char *line);
/* Both rows pass on the same line and no separate name, so only the text of the line tells the
   handler which of the two commands was sent. */
void handle_read_ram(int id, const char *line); /* also dump_ram */
/* Dispatch reads no more than "cmd" and "id" from the line. Checking an address, a length or data
   is therefore left to the handler. */
void handle_write_ram(int id, const char *line);
void handle_mem_words(int id, const char *line);

/* ---- Guest threads and scheduler traces ----------------------------------- */
void handle_restore_trace(int id, const char *line);
void handle_restore_trace_window(int id, const char *line);
void handle_restore_trace_clear(int id, const char *line);
void handle_thread_trace(int id, const char *line);
void handle_thread_trace_clear(int id, const char *line);
void handle_thread_ctx_ring(int id, const char *line);
void handle_sreg_trace_dump(int id, const char *line);
void handle_sreg_trace_find(int id, const char *line);
void handle_sreg_trace_stats(int id, const char *line);
void handle_sreg_trace_clear(int id, const char *line);
void handle_probe_trace(int id, const char *line);
void handle_probe_clear(int id, const char *line);
void handle_irqctx_ring(int id, const char *line);
void handle_sp_ring(int id, const char *line);
void handle_d44_ring(int id, const char *line);
void handle_freeze_check(int id, const char *line);

/* ---- Function traces, dispatch and BIOS calls ------------------------------ */
void handle_fntrace_arm(int id, const char *line);
/* Not the same command as fntrace_clear or fn_clear: each of the three has its own row and
   handler, and dispatch runs just the one that was named. */
void handle_fntrace_arm_clear(int id, const char *line);
void handle_fntrace_armed(int id, const char *line);
void handle_fntrace_clear(int id, const char *line);
void handle_fntrace_dump(int id, const char *line);
void handle_fn_filter(int id, const char *line);
void handle_fn_disable(int id, const char *line);
void handle_fn_clear(int id, const char *line);
void handle_fn_stats(int id, const char *line);
void handle_fn_entry_dump(int id, const char *line);
void handle_fn_entry_tail(int id, const char *line);
void handle_fn_exit_dump(int id, const char *line);
void handle_call_focus_dump(int id, const char *line);
void handle_call_focus_stats(int id, const char *line);
void handle_call_focus_reset(int id, const char *line);
void handle_unknown_dispatch_log(int id, const char *line);
/* debug_command_dispatch counts nothing and keeps no record of requests, so this command and its
   dispatch_ neighbours cannot draw on the debug command lookup. The table files them with the
   function traces and BIOS calls. */
void handle_dispatch_stats(int id, const char *line);
void handle_dispatch_check(int id, const char *line);
void handle_dispatch_tail(int id, const char *line);
void handle_bioscall_dump(int id, const char *line);
void handle_hle_dump(int id, const char *line);
void handle_bios_info(int id, const char *line);
void handle_a0_history(int id, const char *line);
void handle_c0_history(int id, const char *line);

/* ---- Dirty RAM, instruction freeze and call watches ----------------------- */
void handle_dirty_ram_stats(int id, const char *line);
void handle_dirty_ram_unsupported(int id, const char *line);
void handle_dirty_block_log(int id, const char *line);
void handle_dirty_flow_log(int id, const char *line);
void handle_dirty_insn_log(int id, const char *line);
/* Whatever this does before it returns holds up the emulation thread, since dispatch calls it
   directly. The same goes for the other handlers, and matters most for those with much to write. */
void handle_dirty_insn_dump_file(int id, const char *line);
void handle_dirty_block_dump_file(int id, const char *line);
void handle_dirty_insn_gate(int id, const char *line);
void handle_insn_freeze(int id, const char *line);
void handle_insn_freeze_status(int id, const char *line);
void handle_insn_freeze_target(int id, const char *line);
void handle_insn_freeze_snapshot(int id, const char *line);
void handle_s3_smear_watch(int id, const char *line);
void handle_ra_load_watch(int id, const char *line);
void handle_callret_watch(int id, const char *line);
void handle_dirty_break_range(int id, const char *line);
void handle_dirty_break_clear(int id, const char *line);
void handle_dirty_break_state(int id, const char *line);

/* ---- Native overlays and autocompile -------------------------------------- */
void handle_overlay_dump(int id, const char *line);
void handle_overlay_loader_status(int id, const char *line);
void handle_overlay_candidates(int id, const char *line);
void handle_overlay_native_ring(int id, const char *line);
/* On and off are two rows with two handlers, so the name alone picks between them and dispatch
   needs no value from the line. */
void handle_overlay_irq_suppress_on(int id, const char *line);
void handle_overlay_irq_suppress_off(int id, const char *line);
void handle_overlay_irq_ratelimit(int id, const char *line);
void handle_overlay_native_event_granularity(int id, const char *line);
void handle_overlay_diff_on(int id, const char *line);
void handle_overlay_diff_off(int id, const char *line);
void handle_overlay_shadow_dump(int id, const char *line);
void handle_overlay_shadow_detail(int id, const char *line);
void handle_overlay_fp_dump(int id, const char *line);
void handle_overlay_native_on(int id, const char *line);
void handle_overlay_native_off(int id, const char *line);
void handle_overlay_native_block(int id, const char *line);
void handle_overlay_cps_probe(int id, const char *line);
void handle_overlay_capture_dump(int id, const char *line);
void handle_autocompile_status(int id, const char *line);
/* The ls_suppress pair covers only what happens before the handler returns. Work handed to another
   thread would run on outside that pair, and would also lose the ground for taking no locks, which
   is that handlers run on the emulation thread. */
void handle_autocompile_run(int id, const char *line);
/* Its row is the last one before the null end row, so finding it compares the name with every
   other row first. Only an unknown name walks as far. */
void handle_overlay_rescan(int id, const char *line);

/* ---- Lockstep, probes and profiles ---------------------------------------- */
void handle_lockstep(int id, const char *line);
/* Dispatch makes no exception for the lockstep commands: they too run between ls_suppress_begin
   and ls_suppress_end, so a setting changed here is changed while the suppression is on. */
void handle_lockstep_func(int id, const char *line);
void handle_idle_skip(int id, const char *line);
void handle_vsync_query_hle(int id, const char *line);
void handle_stack_profile(int id, const char *line);
void handle_ce_profile(int id, const char *line);
void handle_xprobe(int id, const char *line);
void handle_xprobe_arm(int id, const char *line);
void handle_xprobe_watch(int id, const char *line);
void handle_game_options(int id, const char *line);
/* Dispatch returns right after a handler and adds no reply of its own, so a client that waits for
   an answer with this request's id gets none. */
void handle_synth_recurse(int id, const char *line); /* answers nothing */

/* ---- Latency and starvation rings ----------------------------------------- */
void handle_latency(int id, const char *line);
void handle_starv_ring(int id, const char *line);

/* ---- Memory-card rings ---------------------------------------------------- */
void handle_card_read_summary(int id, const char *line);
void handle_card_read_summary_reset(int id, const char *line);
void handle_card_data_writes(int id, const char *line);
void handle_card_data_writes_reset(int id, const char *line);

/* ---- Device event ring ---------------------------------------------------- */
void handle_event_ring_dump(int id, const char *line);
void handle_event_ring_tail(int id, const char *line);
void handle_event_ring_clear(int id, const char *line);

/* ---- Parity and device traces --------------------------------------------- */
void handle_parity_dump(int id, const char *line);
void handle_parity_ctl(int id, const char *line);
void handle_devtrace_dump(int id, const char *line);
void handle_devtrace_ctl(int id, const char *line);

/* ---- Input overrides, savestates, turbo ----------------------------------- */
void handle_set_input(int id, const char *line);
void handle_press(int id, const char *line);
void handle_pad_status(int id, const char *line);
void handle_clear_input(int id, const char *line);
void handle_input_route_clear(int id, const char *line);
/* Each line is dispatched by itself, and the dispatcher holds nothing but locals and a constant
   table. Anything that must last from one append to the next, or until start, has to be stored on
   the handlers' side. */
void handle_input_route_append(int id, const char *line);
void handle_input_route_start(int id, const char *line);
void handle_input_route_stop(int id, const char *line);
void handle_input_route_status(int id, const char *line);
void handle_savestate(int id, const char *line);
/* Ids are passed through and not remembered. Two requests with id 7 both run, and dispatch does
   not link a status request to an earlier savestate, so keeping ids distinct is up to the client. */
void handle_savestate_status(int id, const char *line);
void handle_turbo(int id, const char *line);
void handle_turbo_state(int id, const char *line);

/* ---- CD-ROM, DMA and loading ---------------------------------------------- */
void handle_cdrom_state(int id, const char *line);
void handle_cdrom_trace_dump(int id, const char *line);
void handle_cdrom_trace_clear(int id, const char *line);
void handle_cdrom_command_history(int id, const char *line);
void handle_cdrom_command_history_clear(int id, const char *line);
void handle_cdrom_sector_history(int id, const char *line);
void handle_cdrom_sector_history_clear(int id, const char *line);
void handle_cdrom_sector_dump(int id, const char *line);
void handle_cdrom_timing(int id, const char *line);
/* Its row stands among the wtrace rows, although it is labelled with the CD-ROM family. Row order
   does not follow the banners in this header, so look rows up by name. */
void handle_cdrom_timing_dump(int id, const char *line);
void handle_cdrom_bursts(int id, const char *line);
void handle_cdrom_instant_rate(int id, const char *line);
void handle_cd_overwrite(int id, const char *line);
void handle_warm_cd_route(int id, const char *line);
void handle_cd_read_log(int id, const char *line);
void handle_dma_state(int id, const char *line);
void handle_dma_trace_dump(int id, const char *line);
void handle_dma_trace_clear(int id, const char *line);
void handle_dma_cdrom_history(int id, const char *line);
/* Shares a prefix with turbo and turbo_state but belongs to the loading family, both here and in
   the table's labels. */
void handle_turbo_loads(int id, const char *line);
void handle_turbo_audio_sink(int id, const char *line);
void handle_load_transitions(int id, const char *line);
void handle_data_shards(int id, const char *line);

/* ---- Controller port, memory cards, timers and interrupts ----------------- */
void handle_sio_state(int id, const char *line);
void handle_mc_status(int id, const char *line);
void handle_card_buffer_dump(int id, const char *line);
void handle_sio_trace(int id, const char *line);
void handle_sio_trace_window(int id, const char *line);
void handle_sio_pc_trace(int id, const char *line);
void handle_sio_pc_window(int id, const char *line);
void handle_sio_ctrl_reg_trace(int id, const char *line);
void handle_sio_ctrl_reg_window(int id, const char *line);
void handle_sio_ctrl_reg_clear(int id, const char *line);
void handle_sio_irq_dump(int id, const char *line);
void handle_sio_irq_window(int id, const char *line);
void handle_card_txn_dump(int id, const char *line);
/* C linkage allows no overloads, so handler names form one flat set across all families. A new
   family cannot reuse a name already declared here, even in another file. */
void handle_card_trace_dump(int id, const char *line);
void handle_card_handoff(int id, const char *line);
void handle_card_mgr_trace(int id, const char *line);
void handle_card_mgr_clear(int id, const char *line);
void handle_sio_arm_audit(int id, const char *line);
void handle_sio_burst_stats(int id, const char *line);
void handle_pace_state(int id, const char *line);
void handle_chain_trace(int id, const char *line);
void handle_imask_trace(int id, const char *line);
void handle_evcb_snapshot(int id, const char *line);
void handle_evcb_walk_dump(int id, const char *line);
void handle_evcb_walk_stats(int id, const char *line);
void handle_irq_state(int id, const char *line);
void handle_vblank_rate(int id, const char *line);
void handle_cycles_to_next_event(int id, const char *line);
void handle_timers_state(int id, const char *line);

/* ---- SPU, audio and MDEC -------------------------------------------------- */
void handle_spu_status(int id, const char *line);
void handle_spu_voices(int id, const char *line);
void handle_spu_ram(int id, const char *line);
void handle_spu_events(int id, const char *line);
void handle_spu_events_reset(int id, const char *line);
void handle_audio_stats(int id, const char *line);
void handle_audio_wav(int id, const char *line);
void handle_audio_events(int id, const char *line);
void handle_mdec_state(int id, const char *line);
void handle_mdec_trace(int id, const char *line);
void handle_mdec_trace_clear(int id, const char *line);
void handle_fmv_state(int id, const char *line);

/* ---- Frame records and snapshots ------------------------------------------ */
void handle_frame(int id, const char *line);
void handle_history(int id, const char *line);
void handle_get_frame(int id, const char *line);
void handle_frame_range(int id, const char *line);
void handle_frame_timeseries(int id, const char *line);
void handle_first_failure(int id, const char *line);
void handle_read_frame_ram(int id, const char *line);
void handle_set_snapshot(int id, const char *line);
void handle_get_snapshots(int id, const char *line);
void handle_record_frame(int id, const char *line);
void handle_record_frame_dump(int id, const char *line);
void handle_record_reads_dump(int id, const char *line);
/* The "frame" row comes earlier in the table but does not catch this command, because the lookup
   compares whole names and not prefixes. */
void handle_frame_fingerprint(int id, const char *line);
void handle_frame_perf(int id, const char *line);

/* ---- Watches, write traces, register traces ------------------------------- */
void handle_watch(int id, const char *line);
void handle_unwatch(int id, const char *line);
void handle_capture_freeze(int id, const char *line);
void handle_cyc_watch(int id, const char *line);
void handle_cyc_watch_dump(int id, const char *line);
void handle_cyc_watch_clear(int id, const char *line);
void handle_pc_probe_arm(int id, const char *line);
void handle_pc_probe_dump(int id, const char *line);
void handle_pc_probe_clear(int id, const char *line);
/* One letter away from wtrace_ranges, which is a different handler. Both names are valid, so a
   slip between them runs the other command instead of answering "unknown command". */
void handle_wtrace_range(int id, const char *line);
void handle_wtrace_add(int id, const char *line);   /* also wtrace_arm */
void handle_wtrace_del(int id, const char *line);   /* also wtrace_disarm */
/* Has a row and a handler of its own, unlike wtrace_disarm, which is a second name for wtrace_del. */
void handle_wtrace_disarm_all(int id, const char *line);
void handle_wtrace_ranges(int id, const char *line);
/* The boot, all and trans resets do not come through this handler at dispatch: "wtrace_reset"
   lands here, while "wtrace_boot_reset" goes to its own function. */
void handle_wtrace_clear(int id, const char *line); /* also wtrace_reset */
void handle_wtrace_dump(int id, const char *line);
void handle_wtrace_stats(int id, const char *line);
void handle_wtrace_boot_dump(int id, const char *line);
void handle_wtrace_boot_summary(int id, const char *line);
void handle_wtrace_boot_stats(int id, const char *line);
void handle_wtrace_boot_reset(int id, const char *line);
void handle_wtrace_all_dump(int id, const char *line);
void handle_wtrace_all_stats(int id, const char *line);
void handle_wtrace_all_reset(int id, const char *line);
void handle_wtrace_trans_dump(int id, const char *line);
void handle_wtrace_trans_stats(int id, const char *line);
void handle_wtrace_trans_reset(int id, const char *line);
void handle_mmio_dump(int id, const char *line);
void handle_mmio_clear(int id, const char *line);
void handle_rtrace_dump(int id, const char *line);
void handle_rtrace_clear(int id, const char *line);
/* The read-side names have no second forms. "wtrace_add" works as well as "wtrace_arm", but
   "rtrace_add" is in no row and answers "unknown command". */
void handle_rtrace_arm(int id, const char *line);
void handle_rtrace_ranges(int id, const char *line);
void handle_rtrace_stats(int id, const char *line);

/* ---- GPU, GTE and geometry ------------------------------------------------ */
void handle_gpu_state(int id, const char *line);
void handle_gpu_opcodes(int id, const char *line);
void handle_gpu_ring_stats(int id, const char *line);
void handle_gpu_frame_dump(int id, const char *line);
void handle_gp1_dump(int id, const char *line);
void handle_capture_quads(int id, const char *line);
void handle_get_quads(int id, const char *line);
void handle_vram_peek(int id, const char *line);
void handle_geom_correction(int id, const char *line);
void handle_pgxp(int id, const char *line);
void handle_gte_state(int id, const char *line);
void handle_gte_ring_dump(int id, const char *line);
void handle_gte_intpl_dump(int id, const char *line);
void handle_gte_latch_dump(int id, const char *line);
void handle_gte_frame_stats(int id, const char *line);
/* Neither this declaration nor its row stands under an #if, so each build that links the table
   needs a definition of it, whichever renderer is in use. */
void handle_vk_perf(int id, const char *line);

/* ---- Presentation rings and screenshots ----------------------------------- */
void handle_present_ring(int id, const char *line);
void handle_gl_present_ring(int id, const char *line);
void handle_gl_coh_ring(int id, const char *line);
void handle_display_ring_stats(int id, const char *line);
void handle_display_ring_get(int id, const char *line);
void handle_display_ring_aux(int id, const char *line);
/* Separate from the display_ring_ commands above, and no short form of them: "display_ring" by
   itself matches no row. */
void handle_disp_ring(int id, const char *line);
void handle_present_shot(int id, const char *line);
void handle_present_shot_seq(int id, const char *line);
void handle_screenshot(int id, const char *line);
void handle_screenshot_file(int id, const char *line);
void handle_screenshot_hires(int id, const char *line);
void handle_dump_buffer(int id, const char *line);
void handle_gl_vram_diff(int id, const char *line);
void handle_gl_fbo_peek(int id, const char *line);
void handle_wide_shot(int id, const char *line); /* the native-wide surfaces' pictures */
/* The table labels the rows of wide_full and wide_shot with the widescreen family, not with this
   banner's, so a search by family should cover both. */
void handle_wide_full(int id, const char *line);

/* ---- Widescreen and enhancement knobs ------------------------------------- */
void handle_ws_aspect(int id, const char *line);
void handle_ws_margin(int id, const char *line);
void handle_ws_hud_mode(int id, const char *line);
void handle_ws_nw(int id, const char *line);
void handle_ws_aspect_cone_site(int id, const char *line);
void handle_ws_dome(int id, const char *line);
void handle_ws_dome_probe(int id, const char *line);
void handle_ws_far_threshold(int id, const char *line);
void handle_ws_backdrop_ring(int id, const char *line);
void handle_ws_ui_groups(int id, const char *line);
void handle_ws_backdrop_margin(int id, const char *line);
void handle_ws_backdrop_stretch(int id, const char *line);
void handle_ws_dbg_stretch(int id, const char *line);
void handle_ws_census(int id, const char *line);
void handle_brolt_freshfix(int id, const char *line);
/* Carries the widescreen and enhancement label in the table too. The ws_ prefix does not mark the
   whole family, so a search for that prefix misses this one and several others here. */
void handle_kernel_bless(int id, const char *line);
void handle_scanline(int id, const char *line);
void handle_gl_ws_ablate(int id, const char *line);
void handle_gl_interp(int id, const char *line);
void handle_gl_wide_fast(int id, const char *line);
/* A declaration alone makes no command available. Dispatch looks only at s_commands, so a command
   keeps answering "unknown command" until its row names the handler; filling in a null handler in
   an existing row leaves DEBUG_COMMAND_COUNT as it is. */
void handle_xlate(int id, const char *line);

#ifdef __cplusplus
}
#endif

#endif
