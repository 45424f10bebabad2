// device_commands_fixture.h: the device-diagnostic commands against the real
// devices. Each test starts and ends with the interrupt unit, root counters,
// DMA, controller port, memory cards, CD-ROM, SPU, MDEC trace and audio
// trace at their power-on state; guest time passes as guest code makes it
// pass (the cycle count moves and the device service steps every device to
// it), and registers are reached through the memory bus.
#ifndef KORVANE_TESTS_DEBUG_DEVICE_COMMANDS_FIXTURE_H
#define KORVANE_TESTS_DEBUG_DEVICE_COMMANDS_FIXTURE_H

#include "debug_commands_fixture.h"
#include "json_check.h"

#include "core/cycles.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/timers.h"
#include "debug/card_trace_hooks.h"
#include "devices/audio_trace.h"
#include "devices/cdrom.h"
#include "devices/mdec.h"
#include "devices/memcard.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "frontend/diag_rings.h"

#include <gtest/gtest.h>

#include <string>

class DeviceCommands : public DebugCommands {
protected:
    void SetUp() override
    {
        DebugCommands::SetUp();
        reset_devices();
    }
    void TearDown() override
    {
        reset_devices();
        DebugCommands::TearDown();
    }

    static void reset_devices()
    {
        psx_devices_set_clock_table(nullptr);
        psx_cycles_reset_for_boot();
        interrupts_init();
        i_stat = 0;
        i_mask = 0;
        timers_init();
        dma_init();
        cd_dma_log_reset();
        dma_gpu_list_reset_stats();
        sio_reset_all();
        memcard_shutdown();
        card_read_summary_reset();
        memory_imask_trace_reset();
        cdrom_shutdown();
        spu_init();
        audio_trace_init();
        mdec_debug_clear();
        diag_rings_reset();
    }

    // Guest time passes: the cycle count moves and every device is stepped to it.
    static void pass_cycles(uint64_t cycles)
    {
        while (cycles) {
            const uint64_t step = cycles < PSX_SERVICE_MAX_GAP ? cycles : PSX_SERVICE_MAX_GAP;
            psx_cycle_count += step;
            psx_devices_service_to_now();
            cycles -= step;
        }
    }

    // The reply to one line, read as JSON (a test failure when it is not).
    static JsonValue ask(const std::string &line)
    {
        const std::string reply = run(line);
        JsonValue v = JsonReader::parse(reply);
        EXPECT_TRUE(v.valid()) << "not JSON: " << reply.substr(0, 400);
        return v;
    }
};

#endif
