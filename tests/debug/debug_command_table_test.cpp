// debug_command_table_test.cpp: the command table, its dispatch and the
// control commands.
#include "debug/crash_trace_rings.h"
#include "debug/debug_commands.h"
#include "debug_commands_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace {

// Every name, in table order: the wire names debug tools use.
const char k_table_names[] =
    "phase_profile starv_ring data_shards vsync_query_hle warm_cd_route phase_hot idle_skip lockstep "
    "lockstep_func ping xlate parity_dump parity_ctl devtrace_dump devtrace_ctl latency vk_perf "
    "game_options stack_profile xprobe xprobe_arm xprobe_watch ce_profile frame frame_fingerprint "
    "record_frame record_frame_dump record_reads_dump get_registers read_ram dump_ram write_ram "
    "gpu_state geom_correction pgxp ws_aspect_cone_site ws_margin ws_hud_mode kernel_bless ws_aspect "
    "ws_nw scanline ws_backdrop_ring ws_ui_groups ws_backdrop_margin ws_backdrop_stretch ws_dbg_stretch "
    "ws_far_threshold ws_dome ws_dome_probe ws_census brolt_freshfix mem_words vram_peek gl_coh_ring "
    "gl_present_ring present_ring frame_perf gl_ws_ablate gl_interp gl_wide_fast synth_recurse "
    "gl_fbo_peek gl_vram_diff irq_state vblank_rate cycles_to_next_event timers_state cdrom_state "
    "cdrom_sector_dump cdrom_sector_history cdrom_sector_history_clear cdrom_command_history "
    "cdrom_command_history_clear cdrom_trace_dump cdrom_trace_clear dma_state dma_trace_dump "
    "dma_trace_clear dma_cdrom_history sio_state mc_status spu_status spu_voices spu_ram spu_events "
    "spu_events_reset audio_stats audio_wav audio_events card_buffer_dump sio_arm_audit sio_burst_stats "
    "pace_state chain_trace sio_trace sio_trace_window sio_pc_trace sio_pc_window sio_ctrl_reg_trace "
    "sio_ctrl_reg_window sio_ctrl_reg_clear restore_trace restore_trace_window restore_trace_clear "
    "thread_trace thread_trace_clear thread_ctx_ring sreg_trace_dump sreg_trace_find sreg_trace_stats "
    "sreg_trace_clear probe_trace probe_clear dirty_ram_stats dirty_ram_unsupported dirty_block_log "
    "dirty_flow_log dirty_insn_log dirty_insn_dump_file dirty_block_dump_file fntrace_arm "
    "fntrace_arm_clear fntrace_armed fntrace_clear fntrace_dump unknown_dispatch_log bioscall_dump "
    "bios_info hle_dump card_trace_dump card_txn_dump card_read_summary card_read_summary_reset "
    "card_data_writes card_data_writes_reset sio_irq_dump sio_irq_window evcb_snapshot evcb_walk_dump "
    "evcb_walk_stats imask_trace card_handoff watch unwatch wtrace_arm wtrace_disarm wtrace_disarm_all "
    "wtrace_reset wtrace_ranges wtrace_dump cdrom_timing_dump wtrace_stats wtrace_boot_dump "
    "wtrace_boot_summary wtrace_boot_stats wtrace_boot_reset wtrace_all_dump wtrace_all_stats "
    "wtrace_all_reset wtrace_trans_dump wtrace_trans_stats wtrace_trans_reset call_focus_dump "
    "call_focus_stats call_focus_reset wtrace_range wtrace_add wtrace_del wtrace_clear freeze_check "
    "d44_ring irqctx_ring sp_ring disp_ring cyc_watch cyc_watch_dump cyc_watch_clear pc_probe_arm "
    "pc_probe_dump pc_probe_clear mmio_dump mmio_clear capture_freeze rtrace_dump rtrace_clear "
    "rtrace_arm rtrace_ranges rtrace_stats gp1_dump mdec_state mdec_trace fmv_state mdec_trace_clear "
    "set_input press pad_status clear_input input_route_clear input_route_append input_route_start "
    "input_route_stop input_route_status savestate savestate_status turbo turbo_state pause continue "
    "step run_to_frame dirty_break_range dirty_break_clear dirty_break_state history get_frame "
    "frame_range frame_timeseries first_failure read_frame_ram set_snapshot get_snapshots screenshot "
    "screenshot_file screenshot_hires present_shot present_shot_seq display_ring_get display_ring_aux "
    "display_ring_stats dump_buffer wide_full wide_shot gpu_opcodes gpu_ring_stats gpu_frame_dump "
    "a0_history c0_history capture_quads get_quads gte_state gte_ring_dump gte_intpl_dump "
    "gte_frame_stats gte_latch_dump quit dispatch_stats dispatch_check dispatch_tail card_mgr_trace "
    "card_mgr_clear fn_filter fn_disable fn_clear fn_stats fn_entry_dump fn_entry_tail fn_exit_dump "
    "overlay_dump cd_read_log overlay_loader_status overlay_candidates overlay_native_ring "
    "overlay_irq_suppress_on overlay_irq_suppress_off overlay_irq_ratelimit "
    "overlay_native_event_granularity event_ring_dump event_ring_tail event_ring_clear overlay_diff_on "
    "overlay_diff_off overlay_shadow_dump overlay_shadow_detail overlay_fp_dump dirty_insn_gate "
    "insn_freeze insn_freeze_status insn_freeze_target s3_smear_watch callret_watch insn_freeze_snapshot "
    "ra_load_watch overlay_native_on overlay_native_off overlay_native_block overlay_cps_probe "
    "overlay_capture_dump cdrom_instant_rate cd_overwrite cdrom_bursts cdrom_timing turbo_loads "
    "turbo_audio_sink load_transitions autocompile_status autocompile_run overlay_rescan ";

// Walks the name list and the table in step, so a command that is added, moved or renamed must
// change at the same place in the list above. The names are split at whitespace, which makes the
// space before each closing quote in that list necessary: adjacent literals are joined with
// nothing between them, and two names would run into one.
TEST(DebugCommandTable, Holds298UniqueNamesInTheirOrderThenATerminator)
{
    std::istringstream names(k_table_names);
    std::string name;
    std::set<std::string> seen;
    int i = 0;
    while (names >> name) {
        // Bounds the index before the row is read: a list longer than the table stops here instead
        // of running into the terminator row.
        ASSERT_LT(i, DEBUG_COMMAND_COUNT);
        ASSERT_NE(s_commands[i].name, nullptr);
        EXPECT_EQ(s_commands[i].name, name) << "row " << i;
        EXPECT_TRUE(seen.insert(s_commands[i].name).second) << s_commands[i].name;
        i++;
    }
    // Catches the opposite case, a table with more rows than the list has names.
    EXPECT_EQ(i, DEBUG_COMMAND_COUNT);
    // The terminator sits one past the counted rows, so the array holds DEBUG_COMMAND_COUNT + 1
    // entries. A loop that stops at a null name, such as the one in handler_of, relies on it.
    EXPECT_EQ(s_commands[DEBUG_COMMAND_COUNT].name, nullptr);
    EXPECT_EQ(s_commands[DEBUG_COMMAND_COUNT].handler, nullptr);
}

// Linear search for an exact, case-sensitive name; the first match wins and an absent name gives
// null.
DebugCommandHandler handler_of(const char *name)
{
    for (const DebugCommand *c = s_commands; c->name; c++)
        if (std::string(c->name) == name)
            return c->handler;
    return nullptr;
}

TEST(DebugCommandTable, AliasesShareOneHandler)
{
    // Two absent names would both give null and compare equal, so read_ram is first shown to be in
    // the table.
    ASSERT_NE(handler_of("read_ram"), nullptr);
    EXPECT_EQ(handler_of("read_ram"), handler_of("dump_ram"));
    EXPECT_EQ(handler_of("wtrace_arm"), handler_of("wtrace_add"));
    EXPECT_EQ(handler_of("wtrace_disarm"), handler_of("wtrace_del"));
    EXPECT_EQ(handler_of("wtrace_reset"), handler_of("wtrace_clear"));
}

using DebugDispatch = DebugCommands;

// Each reply is compared whole, with its closing newline. The rows also fix how the id is read: a
// negative number is kept, a quoted "12" gives 12, while a missing id or one that is not a number,
// such as "x", gives 0. screenshots and gl_interp_ each extend a real command by one character, so
// a lookup that compared only as far as the table's name would wrongly accept them.
TEST_F(DebugDispatch, UnknownCommandsAnswerUnknownCommandWithTheirId)
{
    const struct {
        const char *line;
        const char *reply;
    } cases[] = {
        // No "cmd": the whole line is the name.
        {R"({"id":5})", "{\"id\":5,\"ok\":false,\"error\":\"unknown command\"}\n"},
        {R"("id":5)", "{\"id\":5,\"ok\":false,\"error\":\"unknown command\"}\n"},
        {R"({"cmd":"nope","id":-3})", "{\"id\":-3,\"ok\":false,\"error\":\"unknown command\"}\n"},
        {R"({"cmd":"","id":1})", "{\"id\":1,\"ok\":false,\"error\":\"unknown command\"}\n"},
        {R"({"cmd":"PING"})", "{\"id\":0,\"ok\":false,\"error\":\"unknown command\"}\n"}, // case matters
        {R"({"cmd":"screenshots","id":"12"})", "{\"id\":12,\"ok\":false,\"error\":\"unknown command\"}\n"},
        {R"({"cmd":"gl_interp_","id":"x"})", "{\"id\":0,\"ok\":false,\"error\":\"unknown command\"}\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run(c.line), c.reply);
    }
    // A name cut at 63 characters matches nothing.
    EXPECT_EQ(run(std::string("{\"cmd\":\"") + std::string(70, 'p') + "\"}"),
              "{\"id\":0,\"ok\":false,\"error\":\"unknown command\"}\n");
}

// A line without JSON is taken as the command name itself and, having no id, is answered with id
// 0. The frame counter set here is put back by the fixture's TearDown.
TEST_F(DebugDispatch, ABarePingLineRunsTheEmulationThreadsPing)
{
    s_frame_count = 1234;
    // The miss counters run on for the life of the process and other tests add to them, so the
    // expected reply is built from their present values.
    const uint64_t total = crash_trace_unknown_seq_get();
    const uint32_t unique = crash_trace_unknown_unique_count();
    std::ostringstream want;
    want << "{\"id\":0,\"ok\":true,\"frame\":1234,\"dispatch_miss_total\":" << total
         << ",\"dispatch_miss_unique\":" << unique << "}\n";
    EXPECT_EQ(run("ping\r \t"), want.str());  // trailing CR and blanks go
    // The unquoted ping is accepted as the value of cmd. The expected text reuses the reply above
    // with another id: {"id":0 is 7 characters long, so substr(7) starts at the comma before "ok".
    EXPECT_EQ(run(R"({"cmd":ping,"id":3})"), "{\"id\":3" + want.str().substr(7));
}

// The rise by 2 in distinct addresses holds only while no earlier test in the process has recorded
// either one and the distinct table has room for both, so other tests should keep away from these
// addresses.
TEST_F(DebugDispatch, PingCountsUnknownDispatchesAndTheirDistinctAddresses)
{
    const uint64_t total = crash_trace_unknown_seq_get();
    const uint32_t unique = crash_trace_unknown_unique_count();
    // Two fresh addresses, one of them three times.
    psx_unknown_dispatch_record(0x80F1E000, 0x00F1E000, 0, 0, 0);
    psx_unknown_dispatch_record(0x80F1E004, 0x00F1E004, 0, 0, 0);
    psx_unknown_dispatch_record(0x80F1E000, 0x00F1E000, 0, 0, 0);
    // Another segment of the first address. Distinct entries go by the physical address in the
    // second argument, so this brings the dispatches to 4 but leaves the new distinct addresses at
    // 2.
    psx_unknown_dispatch_record(0xA0F1E000, 0x00F1E000, 0, 0, 0);
    std::ostringstream want;
    // The sums are formed before they are streamed, since + binds tighter than <<. The closing
    // brace pins the end of the last number: without it an expected 5 would also match 52.
    want << "\"dispatch_miss_total\":" << total + 4 << ",\"dispatch_miss_unique\":" << unique + 2 << "}";
    EXPECT_NE(run("ping").find(want.str()), std::string::npos);
}

// These names stay in the table and answer with an error of their own, so a client learns the
// reason, and mostly what to use instead, where a missing row would give "unknown command". The
// write_ram at the end really changes guest RAM; the fixture copies the saved RAM back afterwards.
TEST_F(DebugDispatch, RemovedRunControlCommandsSayWhyAndChangeNothing)
{
    const struct {
        const char *cmd;
        const char *message;
    } cases[] = {
        {"pause", "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) instead of "
                  "synthesizing a snapshot"},
        {"continue", "continue is removed (pause is removed; nothing to resume)"},
        {"step", "step is removed; query a ring buffer over the window of interest instead of advancing N frames "
                 "synchronously"},
        {"run_to_frame", "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer "
                         "instead"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cmd);
        EXPECT_EQ(run(std::string("{\"cmd\":\"") + c.cmd + "\",\"id\":21}"),
                  std::string("{\"id\":21,\"ok\":false,\"error\":\"") + c.message + "\"}\n");
    }
    // Nothing paused: the next command runs as usual.
    EXPECT_EQ(run(R"({"cmd":"write_ram","addr":"0x80000100","val":"0x5A","id":2})"), "{\"id\":2,\"ok\":true}\n");
}

// EXPECT_EXIT checks both the child's exit status and its stderr. Should quit return, _Exit(5)
// ends the child with another status and without running the exit handlers, so neither check could
// pass by accident.
TEST_F(DebugDispatch, QuitAnswersThenExitsWithStatusZeroThroughTheExitHandlers)
{
    // In a child: the reply is built, then the normal exit path runs (an
    // at-exit handler sees it) and the status is 0.
    EXPECT_EXIT(
        {
            std::atexit([] { std::fputs("exit handlers ran\n", stderr); });
            run(R"({"cmd":"quit","id":77})");
            std::_Exit(5); // not reached
        },
        ::testing::ExitedWithCode(0), "exit handlers ran");
}

} // namespace
