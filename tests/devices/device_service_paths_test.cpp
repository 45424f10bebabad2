/* The device service calls the real devices directly and, while the drive,
** DMA and the serial port are idle, steps them with a shortcut that asks
** only the vblank, the root counters and the SPU tick, and, short of the
** nearest of those, with one that asks none of them; through a device
** table it takes none. A guest that reads a file from the disc by DMA,
** polling the drive, while a root counter fires and the SPU tick is armed,
** and one polling I_STAT that moves the counter's target and switches the
** tick at each interrupt it sees, must leave the machine the same both ways,
** to the cycle. */
#include "cdrom_harness.h"

#include "core/cycles_internal.h"
#include "core/memory.h"
#include "core/timers.h"
#include "devices/spu.h"
#include "tests/dispatch/mips_encode.h"
#include "tools/guest_runner.h"

#include <cstring>

using namespace cdrom_harness;

namespace {

std::vector<uint64_t> &pump_cycles()
{
    static std::vector<uint64_t> cycles;
    return cycles;
}

void note_pump()
{
    pump_cycles().push_back(psx_get_cycle_count());
}

/* Everything the run leaves that the two paths could differ in. */
struct Outcome {
    GuestRunResult run;
    uint64_t cycle = 0, synced = 0, next_service = 0, service_calls = 0;
    uint32_t i_stat = 0, vblank_phase = 0;
    uint64_t vblanks = 0, counter_fires = 0;
    uint16_t values[3] = {};
    uint32_t fractions[3] = {};
    std::vector<uint64_t> pumps;
    std::vector<uint8_t> ram;
};

class DeviceServicePaths : public CdromTest {
protected:
    void TearDown() override
    {
        psx_set_midframe_audio_pump(nullptr);
        psx_devices_set_clock_table(nullptr);
        spu_init();
        timers_init();
        CdromTest::TearDown();
    }

    Outcome run_guest(const GuestExe &exe, const Bytes &image, const PsxDeviceClockTable *table);
};

Outcome DeviceServicePaths::run_guest(const GuestExe &exe, const Bytes &image, const PsxDeviceClockTable *table)
{
    static CPUState cpu;
    Outcome o;
    psx_devices_set_clock_table(table);
    pump_cycles().clear();
    guest_exe_load(cpu, exe);
    if (!image.empty())
        mount(image);
    spu_init();
    spu_write(0x1F801DAAu, 0xC040u); // on, unmuted, SPU interrupt enabled: the tick is armed
    psx_set_midframe_audio_pump(note_pump);
    timers_write(0x1F801108u, 7000);   // counter 0: fire at 7,000, reset, repeat
    timers_write(0x1F801104u, 0x0058u);
    timers_write(0x1F801124u, 0x0200u); // counter 2 free on the system clock / 8
    const uint64_t calls0 = psx_devices_service_calls();
    const uint64_t fires0 = g_timer_irq_fired[0];

    o.run = guest_run(cpu, exe.entry, 400000000);
    o.cycle = psx_cycle_count;
    o.synced = psx_devices_synced_cycle();
    o.next_service = psx_next_service_cycle;
    o.service_calls = psx_devices_service_calls() - calls0;
    o.i_stat = i_stat;
    o.vblank_phase = interrupts_get_cycles_since_vblank();
    o.vblanks = g_vblank_raise_count;
    o.counter_fires = g_timer_irq_fired[0] - fires0;
    uint32_t modes[3], toggles[3];
    uint16_t targets[3];
    timers_get_snapshot(o.values, modes, targets, toggles, o.fractions);
    o.pumps = pump_cycles();
    o.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + PSX_RAM_SIZE);
    psx_set_midframe_audio_pump(nullptr);
    return o;
}

void expect_same(const Outcome &direct, const Outcome &through_table)
{
    EXPECT_EQ(direct.run.instructions, through_table.run.instructions);
    EXPECT_EQ(direct.cycle, through_table.cycle);
    EXPECT_EQ(direct.synced, through_table.synced);
    EXPECT_EQ(direct.next_service, through_table.next_service);
    EXPECT_EQ(direct.service_calls, through_table.service_calls);
    EXPECT_EQ(direct.i_stat, through_table.i_stat);
    EXPECT_EQ(direct.vblank_phase, through_table.vblank_phase);
    EXPECT_EQ(direct.vblanks, through_table.vblanks);
    EXPECT_EQ(direct.counter_fires, through_table.counter_fires);
    for (int n = 0; n < 3; n++) {
        EXPECT_EQ(direct.values[n], through_table.values[n]) << "counter " << n;
        EXPECT_EQ(direct.fractions[n], through_table.fractions[n]) << "counter " << n;
    }
    EXPECT_EQ(direct.pumps, through_table.pumps);
    EXPECT_TRUE(direct.ram == through_table.ram) << "RAM differs";
}

TEST_F(DeviceServicePaths, TheRealDevicesStepTheSameDirectlyAndThroughTheirTable)
{
    const Bytes file = disc_fixture::pattern(3 * 2048 + 700, 42);
    const Bytes image = disc_fixture::to_mode2_image(
        disc_fixture::build_iso("PATHS", {{"README.TXT", disc_fixture::pattern(100, 1)}, {"DATA.BIN", file}}, 40));
    GuestExe exe;
    std::string error;
    ASSERT_TRUE(guest_exe_read_file(KORVANE_GUEST_CD_READ_FILE_EXE, exe, error)) << error;

    const Outcome direct = run_guest(exe, image, nullptr);
    const PsxDeviceClockTable table = *psx_device_clocks(); // the real devices, called through the table
    const Outcome through_table = run_guest(exe, image, &table);

    ASSERT_EQ(direct.run.stop, GuestStop::JumpToZero) << direct.run.error;
    ASSERT_EQ(through_table.run.stop, GuestStop::JumpToZero) << through_table.run.error;
    EXPECT_EQ(psx_read_word(0x80180008u), 0u) << "guest error code";
    // The run covers what the shortcut must get right: drive events, vblanks,
    // counter fires and SPU ticks.
    EXPECT_GT(direct.vblanks, 2u);
    EXPECT_GT(direct.counter_fires, 100u);
    EXPECT_GT(direct.pumps.size(), 1000u);

    expect_same(direct, through_table);
}

constexpr uint32_t kPolls = 300000;
constexpr uint32_t kSeen = 0x80030000u; // (pass, I_STAT bits) for each interrupt seen

// Polls I_STAT kPolls times. Each vblank, counter 0 or SPU interrupt seen is
// acknowledged and recorded, and moves what the service is waiting for:
// counter 0's target nearer or farther, the SPU tick on or off.
GuestExe status_poll_guest()
{
    using namespace mips;
    auto andi = [](uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(0x0C, rs, rt, imm); };
    const uint32_t words[] = {
        lui(T0, 0x1F80),
        lui(T5, kSeen >> 16),
        lui(T3, kPolls >> 16),
        ori(T3, T3, kPolls & 0xFFFFu),
        // poll:
        lw(T1, T0, 0x1070),
        addiu(T3, T3, 0xFFFFu),
        andi(T1, T1, 0x0211),
        beq(T1, ZERO, 12),
        NOP,
        r_type(0x27, T1, ZERO, T2), // nor: every other bit kept
        sw(T2, T0, 0x1070),
        andi(T4, T3, 0x0FFF),
        ori(T4, T4, 0x0100),
        sw(T4, T0, 0x1108),
        andi(T4, T3, 0x0040),
        ori(T4, T4, 0xC000),
        sh(T4, T0, 0x1DAA),
        sw(T3, T5, 0),
        sw(T1, T5, 4),
        addiu(T5, T5, 8),
        // next:
        bne(T3, ZERO, -17),
        NOP,
        jr(ZERO),
        NOP,
    };
    GuestExe exe;
    exe.entry = exe.load_address = 0x80010000u;
    exe.stack = 0x801FFF00u;
    for (uint32_t w : words)
        for (int i = 0; i < 4; i++)
            exe.text.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return exe;
}

TEST_F(DeviceServicePaths, AStatusPollingGuestStepsTheSameDirectlyAndThroughTheTable)
{
    const GuestExe exe = status_poll_guest();
    const Outcome direct = run_guest(exe, {}, nullptr);
    const PsxDeviceClockTable table = *psx_device_clocks();
    const Outcome through_table = run_guest(exe, {}, &table);

    ASSERT_EQ(direct.run.stop, GuestStop::JumpToZero) << direct.run.error;
    ASSERT_EQ(through_table.run.stop, GuestStop::JumpToZero) << through_table.run.error;
    EXPECT_GT(direct.vblanks, 2u);
    EXPECT_GT(direct.counter_fires, 100u);
    EXPECT_GT(direct.pumps.size(), 500u);
    EXPECT_NE(psx_read_word(kSeen + 8 * 100), 0u) << "fewer than 100 interrupts seen";

    expect_same(direct, through_table);
}

} // namespace
