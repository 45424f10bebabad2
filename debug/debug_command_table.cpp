/* debug_command_table.cpp: the command table and its dispatch.
** Owns: the 298 rows, in their fixed order, and the lookup.
** Leaves to others: every handler (one file per command family).
** Four handlers answer to two names each: read_ram and dump_ram,
** wtrace_arm and wtrace_add, wtrace_disarm and wtrace_del, wtrace_reset and
** wtrace_clear. A row whose handler is null answers "unknown command"; the
** comment on each row names its family.
** The lookup is a linear walk, once per request: a few hundred string
** compares cost nothing beside a network round trip.
*/
#include "debug/debug_commands.h"

#include <stddef.h>
#include <string.h>

#include "core/lockstep.h"
#include "debug/debug_json.h"

const DebugCommand s_commands[DEBUG_COMMAND_COUNT + 1] = {
    {"phase_profile", handle_phase_profile},              /* execution-phase sampler */
    {"starv_ring", handle_starv_ring},                    /* latency and starvation rings */
    {"data_shards", handle_data_shards},                  /* CD-ROM, DMA, loading */
    {"vsync_query_hle", handle_vsync_query_hle},          /* lockstep, probes, profiles */
    {"warm_cd_route", handle_warm_cd_route},              /* CD-ROM, DMA, loading */
    {"phase_hot", handle_phase_hot},                      /* execution-phase sampler */
    {"idle_skip", handle_idle_skip},                      /* lockstep, probes, profiles */
    {"lockstep", handle_lockstep},                        /* lockstep, probes, profiles */
    {"lockstep_func", handle_lockstep_func},              /* lockstep, probes, profiles */
    {"ping", handle_ping},                                /* control */
    {"xlate", handle_xlate},                              /* widescreen, enhancement knobs */
    {"parity_dump", handle_parity_dump},                  /* parity and device traces */
    {"parity_ctl", handle_parity_ctl},                    /* parity and device traces */
    {"devtrace_dump", handle_devtrace_dump},              /* parity and device traces */
    {"devtrace_ctl", handle_devtrace_ctl},                /* parity and device traces */
    {"latency", handle_latency},                          /* latency and starvation rings */
    {"vk_perf", handle_vk_perf},                          /* GPU, GTE, geometry */
    {"game_options", handle_game_options},                /* lockstep, probes, profiles */
    {"stack_profile", handle_stack_profile},              /* lockstep, probes, profiles */
    {"xprobe", handle_xprobe},                            /* lockstep, probes, profiles */
    {"xprobe_arm", handle_xprobe_arm},                    /* lockstep, probes, profiles */
    {"xprobe_watch", handle_xprobe_watch},                /* lockstep, probes, profiles */
    {"ce_profile", handle_ce_profile},                    /* lockstep, probes, profiles */
    {"frame", handle_frame},                              /* frame records and snapshots */
    {"frame_fingerprint", handle_frame_fingerprint},      /* frame records and snapshots */
    {"record_frame", handle_record_frame},                /* frame records and snapshots */
    {"record_frame_dump", handle_record_frame_dump},      /* frame records and snapshots */
    {"record_reads_dump", handle_record_reads_dump},      /* frame records and snapshots */
    {"get_registers", handle_get_registers},              /* CPU and memory */
    {"read_ram", handle_read_ram},                        /* CPU and memory */
    {"dump_ram", handle_read_ram},                        /* CPU and memory */
    {"write_ram", handle_write_ram},                      /* CPU and memory */
    {"gpu_state", handle_gpu_state},                      /* GPU, GTE, geometry */
    {"geom_correction", handle_geom_correction},          /* GPU, GTE, geometry */
    {"pgxp", handle_pgxp},                                /* GPU, GTE, geometry */
    {"ws_aspect_cone_site", handle_ws_aspect_cone_site},  /* widescreen, enhancement knobs */
    {"ws_margin", handle_ws_margin},                      /* widescreen, enhancement knobs */
    {"ws_hud_mode", handle_ws_hud_mode},                  /* widescreen, enhancement knobs */
    {"kernel_bless", handle_kernel_bless},                /* widescreen, enhancement knobs */
    {"ws_aspect", handle_ws_aspect},                      /* widescreen, enhancement knobs */
    {"ws_nw", handle_ws_nw},                              /* widescreen, enhancement knobs */
    {"scanline", handle_scanline},                        /* widescreen, enhancement knobs */
    {"ws_backdrop_ring", handle_ws_backdrop_ring},        /* widescreen, enhancement knobs */
    {"ws_ui_groups", handle_ws_ui_groups},                /* widescreen, enhancement knobs */
    {"ws_backdrop_margin", handle_ws_backdrop_margin},    /* widescreen, enhancement knobs */
    {"ws_backdrop_stretch", handle_ws_backdrop_stretch},  /* widescreen, enhancement knobs */
    {"ws_dbg_stretch", handle_ws_dbg_stretch},            /* widescreen, enhancement knobs */
    {"ws_far_threshold", handle_ws_far_threshold},        /* widescreen, enhancement knobs */
    {"ws_dome", handle_ws_dome},                          /* widescreen, enhancement knobs */
    {"ws_dome_probe", handle_ws_dome_probe},              /* widescreen, enhancement knobs */
    {"ws_census", handle_ws_census},                      /* widescreen, enhancement knobs */
    {"brolt_freshfix", handle_brolt_freshfix},            /* widescreen, enhancement knobs */
    {"mem_words", handle_mem_words},                      /* CPU and memory */
    {"vram_peek", handle_vram_peek},                      /* GPU, GTE, geometry */
    {"gl_coh_ring", handle_gl_coh_ring},                  /* presentation rings, screenshots */
    {"gl_present_ring", handle_gl_present_ring},          /* presentation rings, screenshots */
    {"present_ring", handle_present_ring},                /* presentation rings, screenshots */
    {"frame_perf", handle_frame_perf},                    /* frame records and snapshots */
    {"gl_ws_ablate", handle_gl_ws_ablate},                /* widescreen, enhancement knobs */
    {"gl_interp", handle_gl_interp},                      /* widescreen, enhancement knobs */
    {"gl_wide_fast", handle_gl_wide_fast},                /* widescreen, enhancement knobs */
    {"synth_recurse", handle_synth_recurse},              /* lockstep, probes, profiles */
    {"gl_fbo_peek", handle_gl_fbo_peek},                  /* presentation rings, screenshots */
    {"gl_vram_diff", handle_gl_vram_diff},                /* presentation rings, screenshots */
    {"irq_state", handle_irq_state},                      /* controller port, cards, timers, IRQs */
    {"vblank_rate", handle_vblank_rate},                  /* controller port, cards, timers, IRQs */
    {"cycles_to_next_event", handle_cycles_to_next_event},/* controller port, cards, timers, IRQs */
    {"timers_state", handle_timers_state},                /* controller port, cards, timers, IRQs */
    {"cdrom_state", handle_cdrom_state},                  /* CD-ROM, DMA, loading */
    {"cdrom_sector_dump", handle_cdrom_sector_dump},      /* CD-ROM, DMA, loading */
    {"cdrom_sector_history", handle_cdrom_sector_history},/* CD-ROM, DMA, loading */
    {"cdrom_sector_history_clear", handle_cdrom_sector_history_clear},/* CD-ROM, DMA, loading */
    {"cdrom_command_history", handle_cdrom_command_history},/* CD-ROM, DMA, loading */
    {"cdrom_command_history_clear", handle_cdrom_command_history_clear},/* CD-ROM, DMA, loading */
    {"cdrom_trace_dump", handle_cdrom_trace_dump},        /* CD-ROM, DMA, loading */
    {"cdrom_trace_clear", handle_cdrom_trace_clear},      /* CD-ROM, DMA, loading */
    {"dma_state", handle_dma_state},                      /* CD-ROM, DMA, loading */
    {"dma_trace_dump", handle_dma_trace_dump},            /* CD-ROM, DMA, loading */
    {"dma_trace_clear", handle_dma_trace_clear},          /* CD-ROM, DMA, loading */
    {"dma_cdrom_history", handle_dma_cdrom_history},      /* CD-ROM, DMA, loading */
    {"sio_state", handle_sio_state},                      /* controller port, cards, timers, IRQs */
    {"mc_status", handle_mc_status},                      /* controller port, cards, timers, IRQs */
    {"spu_status", handle_spu_status},                    /* SPU, audio, MDEC */
    {"spu_voices", handle_spu_voices},                    /* SPU, audio, MDEC */
    {"spu_ram", handle_spu_ram},                          /* SPU, audio, MDEC */
    {"spu_events", handle_spu_events},                    /* SPU, audio, MDEC */
    {"spu_events_reset", handle_spu_events_reset},        /* SPU, audio, MDEC */
    {"audio_stats", handle_audio_stats},                  /* SPU, audio, MDEC */
    {"audio_wav", handle_audio_wav},                      /* SPU, audio, MDEC */
    {"audio_events", handle_audio_events},                /* SPU, audio, MDEC */
    {"card_buffer_dump", handle_card_buffer_dump},        /* controller port, cards, timers, IRQs */
    {"sio_arm_audit", handle_sio_arm_audit},              /* controller port, cards, timers, IRQs */
    {"sio_burst_stats", handle_sio_burst_stats},          /* controller port, cards, timers, IRQs */
    {"pace_state", handle_pace_state},                    /* controller port, cards, timers, IRQs */
    {"chain_trace", handle_chain_trace},                  /* controller port, cards, timers, IRQs */
    {"sio_trace", handle_sio_trace},                      /* controller port, cards, timers, IRQs */
    {"sio_trace_window", handle_sio_trace_window},        /* controller port, cards, timers, IRQs */
    {"sio_pc_trace", handle_sio_pc_trace},                /* controller port, cards, timers, IRQs */
    {"sio_pc_window", handle_sio_pc_window},              /* controller port, cards, timers, IRQs */
    {"sio_ctrl_reg_trace", handle_sio_ctrl_reg_trace},    /* controller port, cards, timers, IRQs */
    {"sio_ctrl_reg_window", handle_sio_ctrl_reg_window},  /* controller port, cards, timers, IRQs */
    {"sio_ctrl_reg_clear", handle_sio_ctrl_reg_clear},    /* controller port, cards, timers, IRQs */
    {"restore_trace", handle_restore_trace},              /* guest threads, scheduler traces */
    {"restore_trace_window", handle_restore_trace_window}, /* guest threads, scheduler traces */
    {"restore_trace_clear", handle_restore_trace_clear},  /* guest threads, scheduler traces */
    {"thread_trace", handle_thread_trace},                /* guest threads, scheduler traces */
    {"thread_trace_clear", handle_thread_trace_clear},    /* guest threads, scheduler traces */
    {"thread_ctx_ring", handle_thread_ctx_ring},          /* guest threads, scheduler traces */
    {"sreg_trace_dump", handle_sreg_trace_dump},          /* guest threads, scheduler traces */
    {"sreg_trace_find", handle_sreg_trace_find},          /* guest threads, scheduler traces */
    {"sreg_trace_stats", handle_sreg_trace_stats},        /* guest threads, scheduler traces */
    {"sreg_trace_clear", handle_sreg_trace_clear},        /* guest threads, scheduler traces */
    {"probe_trace", handle_probe_trace},                  /* guest threads, scheduler traces */
    {"probe_clear", handle_probe_clear},                  /* guest threads, scheduler traces */
    {"dirty_ram_stats", handle_dirty_ram_stats},          /* dirty RAM, instruction freeze, call watches */
    {"dirty_ram_unsupported", handle_dirty_ram_unsupported}, /* dirty RAM, instruction freeze, call watches */
    {"dirty_block_log", handle_dirty_block_log},          /* dirty RAM, instruction freeze, call watches */
    {"dirty_flow_log", handle_dirty_flow_log},            /* dirty RAM, instruction freeze, call watches */
    {"dirty_insn_log", handle_dirty_insn_log},            /* dirty RAM, instruction freeze, call watches */
    {"dirty_insn_dump_file", handle_dirty_insn_dump_file}, /* dirty RAM, instruction freeze, call watches */
    {"dirty_block_dump_file", handle_dirty_block_dump_file}, /* dirty RAM, instruction freeze, call watches */
    {"fntrace_arm", handle_fntrace_arm},                  /* function traces, dispatch, BIOS calls */
    {"fntrace_arm_clear", handle_fntrace_arm_clear},      /* function traces, dispatch, BIOS calls */
    {"fntrace_armed", handle_fntrace_armed},              /* function traces, dispatch, BIOS calls */
    {"fntrace_clear", handle_fntrace_clear},              /* function traces, dispatch, BIOS calls */
    {"fntrace_dump", handle_fntrace_dump},                /* function traces, dispatch, BIOS calls */
    {"unknown_dispatch_log", handle_unknown_dispatch_log}, /* function traces, dispatch, BIOS calls */
    {"bioscall_dump", handle_bioscall_dump},              /* function traces, dispatch, BIOS calls */
    {"bios_info", handle_bios_info},                      /* function traces, dispatch, BIOS calls */
    {"hle_dump", handle_hle_dump},                        /* function traces, dispatch, BIOS calls */
    {"card_trace_dump", handle_card_trace_dump},          /* controller port, cards, timers, IRQs */
    {"card_txn_dump", handle_card_txn_dump},              /* controller port, cards, timers, IRQs */
    {"card_read_summary", handle_card_read_summary},      /* memory-card rings */
    {"card_read_summary_reset", handle_card_read_summary_reset},/* memory-card rings */
    {"card_data_writes", handle_card_data_writes},        /* memory-card rings */
    {"card_data_writes_reset", handle_card_data_writes_reset},/* memory-card rings */
    {"sio_irq_dump", handle_sio_irq_dump},                /* controller port, cards, timers, IRQs */
    {"sio_irq_window", handle_sio_irq_window},            /* controller port, cards, timers, IRQs */
    {"evcb_snapshot", handle_evcb_snapshot},              /* controller port, cards, timers, IRQs */
    {"evcb_walk_dump", handle_evcb_walk_dump},            /* controller port, cards, timers, IRQs */
    {"evcb_walk_stats", handle_evcb_walk_stats},          /* controller port, cards, timers, IRQs */
    {"imask_trace", handle_imask_trace},                  /* controller port, cards, timers, IRQs */
    {"card_handoff", handle_card_handoff},                /* controller port, cards, timers, IRQs */
    {"watch", handle_watch},                              /* watches, write and register traces */
    {"unwatch", handle_unwatch},                          /* watches, write and register traces */
    {"wtrace_arm", handle_wtrace_add},                    /* watches, write and register traces */
    {"wtrace_disarm", handle_wtrace_del},                 /* watches, write and register traces */
    {"wtrace_disarm_all", handle_wtrace_disarm_all},      /* watches, write and register traces */
    {"wtrace_reset", handle_wtrace_clear},                /* watches, write and register traces */
    {"wtrace_ranges", handle_wtrace_ranges},              /* watches, write and register traces */
    {"wtrace_dump", handle_wtrace_dump},                  /* watches, write and register traces */
    {"cdrom_timing_dump", handle_cdrom_timing_dump},      /* CD-ROM, DMA, loading */
    {"wtrace_stats", handle_wtrace_stats},                /* watches, write and register traces */
    {"wtrace_boot_dump", handle_wtrace_boot_dump},        /* watches, write and register traces */
    {"wtrace_boot_summary", handle_wtrace_boot_summary},  /* watches, write and register traces */
    {"wtrace_boot_stats", handle_wtrace_boot_stats},      /* watches, write and register traces */
    {"wtrace_boot_reset", handle_wtrace_boot_reset},      /* watches, write and register traces */
    {"wtrace_all_dump", handle_wtrace_all_dump},          /* watches, write and register traces */
    {"wtrace_all_stats", handle_wtrace_all_stats},        /* watches, write and register traces */
    {"wtrace_all_reset", handle_wtrace_all_reset},        /* watches, write and register traces */
    {"wtrace_trans_dump", handle_wtrace_trans_dump},      /* watches, write and register traces */
    {"wtrace_trans_stats", handle_wtrace_trans_stats},    /* watches, write and register traces */
    {"wtrace_trans_reset", handle_wtrace_trans_reset},    /* watches, write and register traces */
    {"call_focus_dump", handle_call_focus_dump},          /* function traces, dispatch, BIOS calls */
    {"call_focus_stats", handle_call_focus_stats},        /* function traces, dispatch, BIOS calls */
    {"call_focus_reset", handle_call_focus_reset},        /* function traces, dispatch, BIOS calls */
    {"wtrace_range", handle_wtrace_range},                /* watches, write and register traces */
    {"wtrace_add", handle_wtrace_add},                    /* watches, write and register traces */
    {"wtrace_del", handle_wtrace_del},                    /* watches, write and register traces */
    {"wtrace_clear", handle_wtrace_clear},                /* watches, write and register traces */
    {"freeze_check", handle_freeze_check},                /* guest threads, scheduler traces */
    {"d44_ring", handle_d44_ring},                        /* guest threads, scheduler traces */
    {"irqctx_ring", handle_irqctx_ring},                  /* guest threads, scheduler traces */
    {"sp_ring", handle_sp_ring},                          /* guest threads, scheduler traces */
    {"disp_ring", handle_disp_ring},                      /* presentation rings, screenshots */
    {"cyc_watch", handle_cyc_watch},                      /* watches, write and register traces */
    {"cyc_watch_dump", handle_cyc_watch_dump},            /* watches, write and register traces */
    {"cyc_watch_clear", handle_cyc_watch_clear},          /* watches, write and register traces */
    {"pc_probe_arm", handle_pc_probe_arm},                /* watches, write and register traces */
    {"pc_probe_dump", handle_pc_probe_dump},              /* watches, write and register traces */
    {"pc_probe_clear", handle_pc_probe_clear},            /* watches, write and register traces */
    {"mmio_dump", handle_mmio_dump},                      /* watches, write and register traces */
    {"mmio_clear", handle_mmio_clear},                    /* watches, write and register traces */
    {"capture_freeze", handle_capture_freeze},            /* watches, write and register traces */
    {"rtrace_dump", handle_rtrace_dump},                  /* watches, write and register traces */
    {"rtrace_clear", handle_rtrace_clear},                /* watches, write and register traces */
    {"rtrace_arm", handle_rtrace_arm},                    /* watches, write and register traces */
    {"rtrace_ranges", handle_rtrace_ranges},              /* watches, write and register traces */
    {"rtrace_stats", handle_rtrace_stats},                /* watches, write and register traces */
    {"gp1_dump", handle_gp1_dump},                        /* GPU, GTE, geometry */
    {"mdec_state", handle_mdec_state},                    /* SPU, audio, MDEC */
    {"mdec_trace", handle_mdec_trace},                    /* SPU, audio, MDEC */
    {"fmv_state", handle_fmv_state},                      /* SPU, audio, MDEC */
    {"mdec_trace_clear", handle_mdec_trace_clear},        /* SPU, audio, MDEC */
    {"set_input", handle_set_input},                      /* input overrides, savestate, turbo */
    {"press", handle_press},                              /* input overrides, savestate, turbo */
    {"pad_status", handle_pad_status},                    /* input overrides, savestate, turbo */
    {"clear_input", handle_clear_input},                  /* input overrides, savestate, turbo */
    {"input_route_clear", handle_input_route_clear},      /* input overrides, savestate, turbo */
    {"input_route_append", handle_input_route_append},    /* input overrides, savestate, turbo */
    {"input_route_start", handle_input_route_start},      /* input overrides, savestate, turbo */
    {"input_route_stop", handle_input_route_stop},        /* input overrides, savestate, turbo */
    {"input_route_status", handle_input_route_status},    /* input overrides, savestate, turbo */
    {"savestate", handle_savestate},                      /* input overrides, savestate, turbo */
    {"savestate_status", handle_savestate_status},        /* input overrides, savestate, turbo */
    {"turbo", handle_turbo},                              /* input overrides, savestate, turbo */
    {"turbo_state", handle_turbo_state},                  /* input overrides, savestate, turbo */
    {"pause", handle_pause},                              /* control */
    {"continue", handle_continue},                        /* control */
    {"step", handle_step},                                /* control */
    {"run_to_frame", handle_run_to_frame},                /* control */
    {"dirty_break_range", handle_dirty_break_range},      /* dirty RAM, instruction freeze, call watches */
    {"dirty_break_clear", handle_dirty_break_clear},      /* dirty RAM, instruction freeze, call watches */
    {"dirty_break_state", handle_dirty_break_state},      /* dirty RAM, instruction freeze, call watches */
    {"history", handle_history},                          /* frame records and snapshots */
    {"get_frame", handle_get_frame},                      /* frame records and snapshots */
    {"frame_range", handle_frame_range},                  /* frame records and snapshots */
    {"frame_timeseries", handle_frame_timeseries},        /* frame records and snapshots */
    {"first_failure", handle_first_failure},              /* frame records and snapshots */
    {"read_frame_ram", handle_read_frame_ram},            /* frame records and snapshots */
    {"set_snapshot", handle_set_snapshot},                /* frame records and snapshots */
    {"get_snapshots", handle_get_snapshots},              /* frame records and snapshots */
    {"screenshot", handle_screenshot},                    /* presentation rings, screenshots */
    {"screenshot_file", handle_screenshot_file},          /* presentation rings, screenshots */
    {"screenshot_hires", handle_screenshot_hires},        /* presentation rings, screenshots */
    {"present_shot", handle_present_shot},                /* presentation rings, screenshots */
    {"present_shot_seq", handle_present_shot_seq},        /* presentation rings, screenshots */
    {"display_ring_get", handle_display_ring_get},        /* presentation rings, screenshots */
    {"display_ring_aux", handle_display_ring_aux},        /* presentation rings, screenshots */
    {"display_ring_stats", handle_display_ring_stats},    /* presentation rings, screenshots */
    {"dump_buffer", handle_dump_buffer},                  /* presentation rings, screenshots */
    {"wide_full", handle_wide_full},                      /* widescreen, enhancement knobs */
    {"wide_shot", handle_wide_shot},                      /* widescreen, enhancement knobs */
    {"gpu_opcodes", handle_gpu_opcodes},                  /* GPU, GTE, geometry */
    {"gpu_ring_stats", handle_gpu_ring_stats},            /* GPU, GTE, geometry */
    {"gpu_frame_dump", handle_gpu_frame_dump},            /* GPU, GTE, geometry */
    {"a0_history", handle_a0_history},                    /* function traces, dispatch, BIOS calls */
    {"c0_history", handle_c0_history},                    /* function traces, dispatch, BIOS calls */
    {"capture_quads", handle_capture_quads},              /* GPU, GTE, geometry */
    {"get_quads", handle_get_quads},                      /* GPU, GTE, geometry */
    {"gte_state", handle_gte_state},                      /* GPU, GTE, geometry */
    {"gte_ring_dump", handle_gte_ring_dump},              /* GPU, GTE, geometry */
    {"gte_intpl_dump", handle_gte_intpl_dump},            /* GPU, GTE, geometry */
    {"gte_frame_stats", handle_gte_frame_stats},          /* GPU, GTE, geometry */
    {"gte_latch_dump", handle_gte_latch_dump},            /* GPU, GTE, geometry */
    {"quit", handle_quit},                                /* control */
    {"dispatch_stats", handle_dispatch_stats},            /* function traces, dispatch, BIOS calls */
    {"dispatch_check", handle_dispatch_check},            /* function traces, dispatch, BIOS calls */
    {"dispatch_tail", handle_dispatch_tail},              /* function traces, dispatch, BIOS calls */
    {"card_mgr_trace", handle_card_mgr_trace},            /* controller port, cards, timers, IRQs */
    {"card_mgr_clear", handle_card_mgr_clear},            /* controller port, cards, timers, IRQs */
    {"fn_filter", handle_fn_filter},                      /* function traces, dispatch, BIOS calls */
    {"fn_disable", handle_fn_disable},                    /* function traces, dispatch, BIOS calls */
    {"fn_clear", handle_fn_clear},                        /* function traces, dispatch, BIOS calls */
    {"fn_stats", handle_fn_stats},                        /* function traces, dispatch, BIOS calls */
    {"fn_entry_dump", handle_fn_entry_dump},              /* function traces, dispatch, BIOS calls */
    {"fn_entry_tail", handle_fn_entry_tail},              /* function traces, dispatch, BIOS calls */
    {"fn_exit_dump", handle_fn_exit_dump},                /* function traces, dispatch, BIOS calls */
    {"overlay_dump", handle_overlay_dump},                /* native overlays, autocompile */
    {"cd_read_log", handle_cd_read_log},                  /* CD-ROM, DMA, loading */
    {"overlay_loader_status", handle_overlay_loader_status}, /* native overlays, autocompile */
    {"overlay_candidates", handle_overlay_candidates},    /* native overlays, autocompile */
    {"overlay_native_ring", handle_overlay_native_ring},  /* native overlays, autocompile */
    {"overlay_irq_suppress_on", handle_overlay_irq_suppress_on}, /* native overlays, autocompile */
    {"overlay_irq_suppress_off", handle_overlay_irq_suppress_off}, /* native overlays, autocompile */
    {"overlay_irq_ratelimit", handle_overlay_irq_ratelimit}, /* native overlays, autocompile */
    {"overlay_native_event_granularity", handle_overlay_native_event_granularity}, /* native overlays, autocompile */
    {"event_ring_dump", handle_event_ring_dump},          /* event ring */
    {"event_ring_tail", handle_event_ring_tail},          /* event ring */
    {"event_ring_clear", handle_event_ring_clear},        /* event ring */
    {"overlay_diff_on", handle_overlay_diff_on},          /* native overlays, autocompile */
    {"overlay_diff_off", handle_overlay_diff_off},        /* native overlays, autocompile */
    {"overlay_shadow_dump", handle_overlay_shadow_dump},  /* native overlays, autocompile */
    {"overlay_shadow_detail", handle_overlay_shadow_detail}, /* native overlays, autocompile */
    {"overlay_fp_dump", handle_overlay_fp_dump},          /* native overlays, autocompile */
    {"dirty_insn_gate", handle_dirty_insn_gate},          /* dirty RAM, instruction freeze, call watches */
    {"insn_freeze", handle_insn_freeze},                  /* dirty RAM, instruction freeze, call watches */
    {"insn_freeze_status", handle_insn_freeze_status},    /* dirty RAM, instruction freeze, call watches */
    {"insn_freeze_target", handle_insn_freeze_target},    /* dirty RAM, instruction freeze, call watches */
    {"s3_smear_watch", handle_s3_smear_watch},            /* dirty RAM, instruction freeze, call watches */
    {"callret_watch", handle_callret_watch},              /* dirty RAM, instruction freeze, call watches */
    {"insn_freeze_snapshot", handle_insn_freeze_snapshot}, /* dirty RAM, instruction freeze, call watches */
    {"ra_load_watch", handle_ra_load_watch},              /* dirty RAM, instruction freeze, call watches */
    {"overlay_native_on", handle_overlay_native_on},      /* native overlays, autocompile */
    {"overlay_native_off", handle_overlay_native_off},    /* native overlays, autocompile */
    {"overlay_native_block", handle_overlay_native_block}, /* native overlays, autocompile */
    {"overlay_cps_probe", handle_overlay_cps_probe},      /* native overlays, autocompile */
    {"overlay_capture_dump", handle_overlay_capture_dump}, /* native overlays, autocompile */
    {"cdrom_instant_rate", handle_cdrom_instant_rate},    /* CD-ROM, DMA, loading */
    {"cd_overwrite", handle_cd_overwrite},                /* CD-ROM, DMA, loading */
    {"cdrom_bursts", handle_cdrom_bursts},                /* CD-ROM, DMA, loading */
    {"cdrom_timing", handle_cdrom_timing},                /* CD-ROM, DMA, loading */
    {"turbo_loads", handle_turbo_loads},                  /* CD-ROM, DMA, loading */
    {"turbo_audio_sink", handle_turbo_audio_sink},        /* CD-ROM, DMA, loading */
    {"load_transitions", handle_load_transitions},        /* CD-ROM, DMA, loading */
    {"autocompile_status", handle_autocompile_status},    /* native overlays, autocompile */
    {"autocompile_run", handle_autocompile_run},          /* native overlays, autocompile */
    {"overlay_rescan", handle_overlay_rescan},            /* native overlays, autocompile */
    {NULL, NULL},
};

/* The command name: "cmd", or without that key the line itself (its first
** 63 characters less trailing carriage returns and blanks), so that a bare
** word such as ping works as a request. */
static void command_name(const char *line, char name[DEBUG_COMMAND_NAME_BYTES])
{
    if (json_get_str(line, "cmd", name, DEBUG_COMMAND_NAME_BYTES))
        return;
    size_t n = strnlen(line, DEBUG_COMMAND_NAME_BYTES - 1);
    memcpy(name, line, n);
    while (n > 0 && (name[n - 1] == '\r' || name[n - 1] == ' ' || name[n - 1] == '\t'))
        n--;
    name[n] = '\0';
}

void debug_command_dispatch(const char *line)
{
    char name[DEBUG_COMMAND_NAME_BYTES];
    command_name(line, name);
    const int id = json_get_int(line, "id", 0);
    for (const DebugCommand *c = s_commands; c->name; c++) {
        if (strcmp(c->name, name) != 0)
            continue;
        if (!c->handler)
            break;
        ls_suppress_begin();
        c->handler(id, line);
        ls_suppress_end();
        return;
    }
    debug_reply_error(id, "unknown command");
}
