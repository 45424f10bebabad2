// Every device-diagnostic command answers one JSON object that begins with
// the request's "id" and "ok", with its defaults and with keys out of range.
#include "device_commands_fixture.h"

#include "frontend/frontend_settings.h"

#include <string>

namespace {

using DeviceCommandReplies = DeviceCommands;

// Sends each command in this list once with each key set of k_odd_keys and checks only the shape
// of the reply, not its values. The request line is glued together from the two tables, ask()
// parses the answer, and the loop looks at the order of the first two members. A new command is
// covered by adding its name here.
const char *const k_commands[] = {
    "cdrom_state", "cdrom_trace_dump", "cdrom_trace_clear", "cdrom_command_history",
    "cdrom_command_history_clear", "cdrom_sector_history", "cdrom_sector_history_clear", "cdrom_sector_dump",
    "cdrom_timing", "cdrom_timing_dump", "cdrom_bursts", "cdrom_instant_rate", "cd_overwrite", "cd_read_log",
    "dma_state", "dma_trace_dump", "dma_trace_clear", "dma_cdrom_history", "turbo_loads", "turbo_audio_sink",
    "load_transitions", "warm_cd_route", "data_shards", "sio_state", "mc_status", "card_buffer_dump", "sio_trace",
    "sio_trace_window", "sio_pc_trace", "sio_pc_window", "sio_ctrl_reg_trace", "sio_ctrl_reg_window",
    "sio_ctrl_reg_clear", "sio_irq_dump", "sio_irq_window", "card_trace_dump", "card_handoff", "card_mgr_trace",
    "card_mgr_clear", "sio_arm_audit", "sio_burst_stats", "pace_state", "chain_trace", "imask_trace",
    "evcb_walk_stats", "irq_state", "vblank_rate", "cycles_to_next_event", "timers_state", "spu_status",
    "spu_voices", "spu_ram", "spu_events", "spu_events_reset", "audio_stats", "audio_events", "mdec_state",
    "mdec_trace", "mdec_trace_clear", "fmv_state", "card_txn_dump", "evcb_snapshot", "evcb_walk_dump", "audio_wav",
};

// Keys every command is also tried with: far out of range, negative, or text.
const char *const k_odd_keys[] = {
    "",
    ",\"count\":99999999,\"tail\":99999999,\"len\":99999999,\"offset\":99999999",
    ",\"count\":-7,\"tail\":-7,\"len\":-7,\"offset\":-7,\"frame_lo\":-9,\"lba_hi\":-3",
    ",\"seq\":-5,\"byte_seq\":-5,\"before\":-1,\"after\":-1,\"src\":7,\"slot\":1",
    ",\"count\":\"abc\",\"seq_lo\":\"0x10\",\"seq_hi\":\"99\",\"lba\":\"zz\",\"addr\":\"0xFFFFFFFF\"",
};

TEST_F(DeviceCommandReplies, EveryCommandAnswersOneObjectWithItsIdFirst)
{
    // The list holds turbo_loads and turbo_audio_sink, and the device reset in the fixture does
    // not name these two globals, so they are saved here and put back after the loops.
    const int turbo = g_turbo_loads_enabled, sink = g_turbo_audio_sink_enabled;
    for (const char *cmd : k_commands) {
        for (const char *keys : k_odd_keys) {
            // Each non-empty key set starts with its own comma, so it can follow the id directly;
            // the empty one leaves {"cmd":"cdrom_state","id":77}.
            const std::string line = std::string("{\"cmd\":\"") + cmd + "\",\"id\":77" + keys + "}";
            SCOPED_TRACE(line);
            const JsonValue v = ask(line);
            ASSERT_EQ(v.kind, JsonValue::OBJECT);
            // Fatal, because members[0] and members[1] are indexed below.
            ASSERT_GE(v.members.size(), 2u);
            EXPECT_EQ(v.members[0].first, "id");
            EXPECT_EQ(v.members[0].second.i(), 77);
            EXPECT_EQ(v.members[1].first, "ok");
            // Refusing odd keys is a valid answer, but a refusal has to carry its reason, under
            // either of two spellings.
            if (!v["ok"].flag) {
                EXPECT_TRUE(v.has("error") || v.has("err"));
            }
        }
    }
    g_turbo_loads_enabled = turbo;
    g_turbo_audio_sink_enabled = sink;
}

} // namespace
