// demo_machine.h: the console as korvane-demo sets it up (software renderer,
// the devices in start-up order, the synthetic BIOS active, pad 1 a
// keyboard player), in this process, so a test can run the BIOS's reset
// code, the disc boot and the demo, and look at VRAM, the SPU and RAM.
// The vblank callback plays the host frame step's input part: each frame it
// samples a keyboard state array, chosen by the test per frame, into the
// controller port.
#ifndef KORVANE_TESTS_DEMO_DEMO_MACHINE_H
#define KORVANE_TESTS_DEMO_DEMO_MACHINE_H

#include "config/keybinds.h"
#include "core/cycles.h"
#include "core/dma.h"
#include "core/exceptions.h"
#include "core/icache.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "core/timers.h"
#include "devices/cdrom.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/dirty_poll_skip.h"
#include "dispatch/dirty_ram_dispatch.h"
#include "dispatch/fntrace.h"
#include "frontend/frontend_settings.h"
#include "frontend/input_devices.h"
#include "frontend/input_sampling.h"
#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "gpu/vram.h"
#include "demo/demo_layout.h"
#include "test_bios.h"
#include "test_bios_disc_boot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

class DemoMachine : public ::testing::Test {
public:
    // Host keyboard state, indexed by scancode (the keybind codes 1..511).
    struct Keys {
        bool down[512] = {};
    };
    // Called at every vblank with the frame number (from 1); returns the
    // keys held for that frame.
    using Script = std::function<Keys(int frame)>;

protected:
    void SetUp() override
    {
        psx_devices_set_clock_table(nullptr);
        psx_exceptions_reset_switches();
        std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
        psx_cycles_reset_for_boot();
        psx_icache_reset();
        dirty_ram_reset_for_boot();
        fntrace_reset();
        gr_use_backend(&SW_BACKEND, GR_BACKEND_SOFTWARE);
        gpu_reset_state(1);
        dma_init();
        timers_init();
        interrupts_init();
        sio_init();
        sio_set_pad_connected(0, 1);
        sio_set_pad_analog(0, 0, 128, 128, 128, 128);
        spu_init();
        cdrom_init(nullptr);
        cpu = CPUState{};
        cpu.prev_load_reg = cpu.pending_load_reg = static_cast<uint8_t>(PSX_NO_REG);
        memory_install_accessors(&cpu);
        memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
        psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
        cpu.cop0[PSX_COP0_SR] = 0x00400000u;
        test_bios_activate();
        frontend_input_settings_reset();
        input_sampling_reset();
        psx_keybinds_reset();
        player_set_device(g_players[0], "keyboard");
        psx_devices_service_to_now();
    }

    void TearDown() override
    {
        gpu_set_vblank_callback(nullptr);
        s_current = nullptr;
        cdrom_shutdown();
        gpu_reset_state(1);
        spu_init();
        sio_init();
        dma_init();
        i_mask = 0;
        i_stat = 0;
        interrupts_init();
        psx_irq_set_cause_ptr(nullptr);
        memory_set_sr_ptr(nullptr);
        frontend_input_settings_reset();
        input_sampling_reset();
        psx_keybinds_reset();
        dirty_ram_dispatch_reset();
        dirty_poll_skip_set_enabled(1); // a test may have turned it off for a paired run
        dirty_ram_reset_for_boot();
        fntrace_reset();
        psx_exceptions_reset_switches();
        unsetenv("KORVANE_TEST_BIOS_VBLANKS");
    }

    void mount(const std::string &path)
    {
        cdrom_init(path.c_str());
        ASSERT_EQ(cdrom_has_disc(), 1) << path;
    }

    // The keybind scancode of a pad button ("cross", "start", ...).
    static int key_of(const char *button)
    {
        for (int i = 0; i < psx_keybinds_button_count(); i++)
            if (std::strcmp(psx_keybinds_button_name(i), button) == 0)
                return psx_keybinds_get_button(1, i);
        return 0;
    }

    // Runs from the reset vector until the guest ends or max_frames pass
    // (then the run is stopped as a closed window would stop it).
    void run_from_reset(Script script, int max_frames)
    {
        script_ = std::move(script);
        max_frames_ = max_frames;
        frames_ = 0;
        s_current = this;
        gpu_set_vblank_callback(&DemoMachine::on_vblank);
        cpu.pc = TEST_BIOS_RESET;
        psx_scheduler_run(&cpu);
        gpu_set_vblank_callback(nullptr);
        stopped_by_limit_ = psx_return_to_lobby_requested() != 0;
        psx_clear_return_to_lobby();
        s_current = nullptr;
    }

    static uint16_t pixel(int x, int y) { return gpu_get_vram_ptr()[y * VRAM_WIDTH + x]; }
    static uint32_t ram_word(uint32_t address) { return psx_read_word(address); }

    // Called at each vblank, after the script's keys were sampled.
    std::function<void(int frame)> on_frame;

    CPUState cpu{};
    int frames_ = 0;
    bool stopped_by_limit_ = false;

private:
    static void on_vblank()
    {
        DemoMachine *m = s_current;
        if (!m)
            return;
        const int frame = ++m->frames_;
        const Keys keys = m->script_ ? m->script_(frame) : Keys{};
        sample_pad_into_sio_with(keys.down, 1000u + 16u * static_cast<uint32_t>(frame));
        if (m->on_frame)
            m->on_frame(frame);
        if (frame >= m->max_frames_)
            psx_request_return_to_lobby();
    }

    static inline DemoMachine *s_current = nullptr;
    Script script_;
    int max_frames_ = 0;
};

#endif
