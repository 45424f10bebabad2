// machine_fixture.h: a console with the real device clocks, the interrupt
// unit, the root counters and the synthetic BIOS backend active, its vector
// words in RAM and CAUSE wired to the context record.
#ifndef KORVANE_TESTS_CORE_MACHINE_FIXTURE_H
#define KORVANE_TESTS_CORE_MACHINE_FIXTURE_H

#include "core/cycles.h"
#include "core/exceptions.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/timers.h"
#include "dispatch/bios_registry.h"
#include "test_bios.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

// Where the tests lay out the kernel's process control block and its
// thread control blocks (the first TCB at kTcbArray).
constexpr uint32_t kPcb = 0x80002000u;
constexpr uint32_t kTcbArray = 0x80003000u;

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        psx_devices_set_clock_table(nullptr);
        psx_exceptions_reset_switches();
        vblank_cycles = PSX_VBLANK_CYCLES_NTSC;
        std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE); // counters and logs at 0
        psx_cycles_reset_for_boot();
        timers_init();
        interrupts_init();
        cpu = CPUState{};
        test_bios_install_accessors(&cpu);
        cpu.prev_load_reg = cpu.pending_load_reg = 32;
        psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
        test_bios_activate();
        test_bios_write_vector();
        psx_devices_service_to_now();
    }
    void TearDown() override
    {
        test_bios_handler_hook = nullptr;
        psx_irq_set_cause_ptr(nullptr); // cpu dies with the fixture
        unsetenv("PSX_SAME_THREAD_RESTORE");
        psx_exceptions_reset_switches();
        vblank_cycles = PSX_VBLANK_CYCLES_NTSC;
        interrupts_init();
    }

    static uint32_t ram(uint32_t address) { return psx_read_word(address); }
    static void poke(uint32_t address, uint32_t value) { psx_write_word(address, value); }

    // Counter 2 on the guest clock, reset at target, fire at target, repeat,
    // pulse (mode 0x0058), enabled in I_MASK.
    static void arm_counter2(uint16_t target)
    {
        timers_write(0x1F801128, target);
        timers_write(0x1F801124, 0x0058);
        i_mask |= 1u << 6;
        psx_irq_refresh_cause_ip2();
        psx_devices_mmio_sync();
    }

    CPUState cpu{};
};

#endif
