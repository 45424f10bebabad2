/* Tests of the CD-ROM controller's ports, commands, queue, interrupt
** presentation and lid. */
#include "cdrom_harness.h"

#include "core/cycles.h"
#include "core/timers.h"

#include <cstring>

using namespace cdrom_harness;

namespace {

// Drives the CD-ROM controller through its register ports and checks the response type, response
// bytes and cycle delays that a guest would see. Tests write commands with cmd() or exec(), step
// time with run_for(), advance() or run_until_flag(), and read the outcome with flag(), response()
// and take(). The order of steps matters, because a command written while a response is flagged
// waits until that response is acknowledged. The second fixture puts the same controller under the
// device scheduler and counts how often devices are serviced.
class CdromCommands : public CdromTest {};

TEST_F(CdromCommands, TestVersionAndFirstResponses)
{
    mount(data_disc());
    struct Case {
        const char* what;
        uint8_t code;
        std::vector<uint8_t> params;
        int type;
        std::vector<uint8_t> bytes;
    };
    // Type 3 is a normal first response and type 5 an error, whose status byte here is 0x03: the
    // usual 0x02 with bit 0 set. For GetTD, 64 + 150 = 214 frames, which at 75 frames a second is
    // 2 seconds and 64 frames; the answer holds only the status, minute 0x00 and second 0x02.
    const Case cases[] = {
        {"Test 0x20 gives the version", 0x19, {0x20}, 3, {0x94, 0x09, 0x19, 0xC0}},
        {"Test 0x04 gives the status only", 0x19, {0x04}, 3, {0x02}},
        {"Getstat", 0x01, {}, 3, {0x02}},
        {"unknown command 0x1D", 0x1D, {}, 5, {0x03}},
        {"unknown command 0x00", 0x00, {}, 5, {0x03}},
        {"MotorOn with the motor on", 0x07, {}, 5, {0x03, 0x20}},
        {"GetTN on a one-track disc", 0x13, {}, 3, {0x02, 0x01, 0x01}},
        {"GetTD 0xAA is the lead-out (64 + 150 sectors)", 0x14, {0xAA}, 3, {0x02, 0x00, 0x02}},
        {"Getparam", 0x0F, {}, 3, {0x02, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        cmd(c.code, c.params);
        EXPECT_EQ(flag(), c.type) << c.what;
        EXPECT_EQ(response(), c.bytes) << c.what;
        EXPECT_EQ(cdrom_read(0x1F801801u), 0u) << c.what << ": reads past the response give 0";
        // Without this acknowledge the next case's command would wait in the queue slot and flag()
        // would still show this response.
        ack();
    }
}

TEST_F(CdromCommands, NoDiscErrors)
{
    cdrom_init(nullptr);
    EXPECT_EQ(cdrom_has_disc(), 0);
    struct Case {
        uint8_t code;
        std::vector<uint8_t> params;
        std::vector<uint8_t> bytes;
    };
    // With no disc the shell-open bit 0x10 joins the error bit 0x01 to make 0x11. The two seeks
    // also set bit 2, giving 0x15, and only GetTD adds an error byte of 0x80.
    const Case cases[] = {
        {0x06, {}, {0x11}},        /* ReadN */
        {0x1B, {}, {0x11}},        /* ReadS */
        {0x03, {}, {0x11}},        /* Play */
        {0x15, {}, {0x15}},        /* SeekL */
        {0x16, {}, {0x15}},        /* SeekP */
        {0x14, {0x01}, {0x11, 0x80}},
    };
    for (const Case& c : cases) {
        cmd(c.code, c.params);
        EXPECT_EQ(flag(), 5) << int(c.code);
        EXPECT_EQ(take(), c.bytes) << int(c.code);
    }
    // The error bits 0x01 and 0x04 belonged to the failed commands alone, so only 0x10 is left in
    // the status.
    EXPECT_EQ(exec(0x01), std::vector<uint8_t>({0x10})) << "Getstat reports the open shell";
}

TEST_F(CdromCommands, SecondResponsesComeAfterTheirDelays)
{
    struct Case {
        const char* what;
        bool disc;
        // Commands that are run to completion first, to bring the controller into the state the
        // case needs.
        std::vector<std::pair<uint8_t, std::vector<uint8_t>>> before;
        uint8_t code;
        std::vector<uint8_t> first;
        uint64_t delay;
        int type;
        std::vector<uint8_t> second;
    };
    // A data sector at single speed takes 33,868,800 / 75 = 451,584 cycles. The near seeks have
    // Setloc targets 20 - 4 = 16 sectors apart and finish after 2,048 cycles; the far seek has 21
    // - 4 = 17 and takes four sector periods, 1,806,336 cycles. A seek answers first with status
    // bit 6 set (0x42), then with bit 5 instead (0x22).
    const Case cases[] = {
        {"GetID with a disc", true, {}, 0x1A, {0x02}, 33868, 2,
         {0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'}},
        {"GetID without a disc", false, {}, 0x1A, {0x10}, 33868, 5, {0x18, 0x80}},
        {"Init", true, {}, 0x0A, {0x02}, 131072, 2, {0x02}},
        {"ReadTOC", true, {}, 0x1E, {0x02}, 30000000, 2, {0x02}},
        {"Stop clears the motor", true, {}, 0x08, {0x02}, 30000, 2, {0x00}},
        {"Pause while idle", true, {}, 0x09, {0x02}, 5000, 2, {0x02}},
        {"SeekL near", true, {{0x02, msf_params(4)}, {0x02, msf_params(20)}}, 0x15, {0x42}, 2048, 2, {0x22}},
        {"SeekL far", true, {{0x02, msf_params(4)}, {0x02, msf_params(21)}}, 0x15, {0x42}, 1806336, 2, {0x22}},
        {"SeekP near", true, {{0x02, msf_params(4)}, {0x02, msf_params(20)}}, 0x16, {0x42}, 2048, 2, {0x22}},
        {"MotorOn after Stop", true, {{0x08, {}}}, 0x07, {0x00}, 30000, 2, {0x02}},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh controller, so a stopped motor or an old seek target
        // cannot carry over from the case before.
        cdrom_shutdown();
        if (c.disc)
            mount(data_disc(), std::string("d") + std::to_string(c.code) + ".bin");
        else
            cdrom_init(nullptr);
        for (const auto& [code, params] : c.before) {
            exec(code, params);
            // A preparatory command such as Stop leaves a second response pending. It must be
            // delivered and taken here, or the command under test would cancel it before its
            // effect is complete.
            if (g_cdrom.pending_active) {
                run_until_flag();
                take();
            }
        }
        cmd(c.code);
        EXPECT_EQ(take(), c.first) << c.what;
        EXPECT_EQ(run_until_flag(), c.delay) << c.what;
        EXPECT_EQ(flag(), c.type) << c.what;
        EXPECT_EQ(take(), c.second) << c.what;
    }
}

TEST_F(CdromCommands, CommandWrittenWhileFlaggedWaitsInOneSlot)
{
    mount(data_disc());
    cmd(0x01);                                   /* Getstat: INT3 flagged */
    ASSERT_EQ(flag(), 3);
    cmd(0x0E, {0x80});                           /* queued Setmode... */
    EXPECT_EQ(cdrom_read(0x1F801800u) & 0x80u, 0x80u) << "busy while a command waits";
    cmd(0x19, {0x20});                           /* ...replaced by Test 0x20 */
    run_for(100000);
    EXPECT_EQ(flag(), 3) << "nothing runs before the acknowledge";
    EXPECT_EQ(response(), std::vector<uint8_t>({0x02})) << "still the Getstat answer";
    // The acknowledge itself starts the waiting command: Test's INT3 is expected next with no
    // run_for() in between.
    ack();
    EXPECT_EQ(cdrom_read(0x1F801800u) & 0x80u, 0u);
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(take(), std::vector<uint8_t>({0x94, 0x09, 0x19, 0xC0}));
    // Had Setmode run, its parameter 0x80 would now be in the mode register.
    EXPECT_EQ(g_cdrom.mode_reg, 0) << "the replaced Setmode never ran";
}

TEST_F(CdromCommands, DueSecondResponseGoesBeforeTheQueuedCommand)
{
    mount(data_disc());
    cmd(0x1A);                                   /* GetID: INT3 now, INT2 at +33,868 */
    ASSERT_EQ(flag(), 3);
    run_for(40000);                              /* second response due, flag still set */
    EXPECT_EQ(flag(), 3);
    cmd(0x19, {0x20});
    ack();
    EXPECT_EQ(flag(), 2) << "the due GetID answer comes first";
    EXPECT_EQ(cdrom_read(0x1F801800u) & 0x80u, 0x80u) << "Test still queued";
    // Eight bytes is the length of GetID's answer with a disc; Test 0x20 would give four.
    EXPECT_EQ(response().size(), 8u);
    ack();
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(take(), std::vector<uint8_t>({0x94, 0x09, 0x19, 0xC0}));
}

TEST_F(CdromCommands, NewCommandCancelsAnUndeliveredSecondResponse)
{
    mount(data_disc());
    exec(0x1A);                                  /* GetID, second response pending */
    exec(0x01);                                  /* Getstat cancels it */
    // The limit of 1,000,000 cycles is far beyond GetID's 33,868, so UINT64_MAX means that the
    // response was dropped, not just late.
    EXPECT_EQ(run_until_flag(1000000), UINT64_MAX);
}

TEST_F(CdromCommands, InterruptIsRaisedOnce5000CyclesAfterTheFlag)
{
    mount(data_disc());
    i_mask = 0x4;
    cmd(0x01);
    index(1);
    // With index 1 this port reads the flag: response type 3 in the low bits, and the top three
    // bits read as ones, 0xE0 + 3 = 0xE3.
    EXPECT_EQ(cdrom_read(0x1F801803u), 0xE3u);
    index(0);
    EXPECT_EQ(cdrom_read(0x1F801803u), 0x1Fu) << "index 0 reads the enable mask";
    advance(4999);
    EXPECT_EQ(i_stat & 4u, 0u);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), 1u);
    // 0xFFFFFFFB has bit 2, the CD-ROM's interrupt line, clear. The return value 0xFFFFFFFF stands
    // for no event to wait for.
    EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFBu), 0xFFFFFFFFu) << "mask without bit 2";
    advance(1);
    EXPECT_EQ(i_stat & 4u, 4u);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), 0xFFFFFFFFu) << "raised, it waits for the guest: no event";
    // Clears only the interrupt controller's bit. The response stays flagged in the CD-ROM
    // controller, so a second raise would show up in the next 10,000 cycles.
    i_stat = 0;
    advance(10000);
    EXPECT_EQ(i_stat & 4u, 0u) << "raised once per flagged response";
    ack();

    index(1);
    cdrom_write(0x1F801802u, 0x00);              /* enable nothing */
    cmd(0x01);
    run_for(100000);
    EXPECT_EQ(i_stat & 4u, 0u) << "masked by the controller's enable";
    // The index is selected again after cmd(), because with index 0 the same address takes command
    // parameters instead of the enable mask.
    index(1);
    cdrom_write(0x1F801802u, 0x1F);
    // The 5,000-cycle delay ran out during the masked 100,000 cycles, so a single cycle is enough.
    advance(1);
    EXPECT_EQ(i_stat & 4u, 4u) << "the next advance raises it once enabled";
}

/* GetID's licence string names the disc's region as disc identity found it. */
TEST_F(CdromCommands, GetIdLicenceFollowsTheDiscRegion)
{
    struct Case {
        const char* region;
        char letter;
    };
    const Case cases[] = {{nullptr, 'A'}, {"", 'A'}, {"NTSC-U", 'A'}, {"PAL", 'E'}, {"NTSC-J", 'I'}, {"pal", 'A'}};
    mount(data_disc());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region ? c.region : "(null)");
        // The region takes effect at the next GetID without a new mount. Names match by exact
        // case: "PAL" gives E, while "pal" falls back to A.
        cdrom_set_disc_region(c.region);
        exec(0x1A);
        ASSERT_NE(run_until_flag(), UINT64_MAX);
        EXPECT_EQ(flag(), 2);
        EXPECT_EQ(take(), std::vector<uint8_t>({0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', static_cast<uint8_t>(c.letter)}));
    }
    cdrom_shutdown();
    mount(data_disc());
    exec(0x1A);
    run_until_flag();
    EXPECT_EQ(take().back(), 'A') << "power-on: unknown region";
}

TEST_F(CdromCommands, ParameterQueueHoldsSixteenBytes)
{
    mount(data_disc());
    index(0);
    // Bit 3 (0x08) is set while the parameter queue is empty and bit 4 (0x10) while it has room.
    EXPECT_EQ(cdrom_read(0x1F801800u) & 0x18u, 0x18u) << "empty, not full";
    // One write more than the queue holds: the seventeenth byte is dropped and the count stays at
    // 16, with both status bits clear.
    for (int i = 0; i < 17; i++)
        cdrom_write(0x1F801802u, 0x20);
    EXPECT_EQ(g_cdrom.param_count, 16);
    EXPECT_EQ(cdrom_read(0x1F801800u) & 0x18u, 0u);
    index(1);
    cdrom_write(0x1F801803u, 0x40);              /* clears the parameters */
    EXPECT_EQ(g_cdrom.param_count, 0);
}

TEST_F(CdromCommands, SetlocAndGetloc)
{
    mount(data_disc());
    // Disc times start two seconds before the data, so 00:02:00 is 2 * 75 - 150 = sector 0.
    exec(0x02, {0x00, 0x02, 0x00});
    EXPECT_EQ(cdrom_get_setloc_lba(), 0);
    exec(0x02, {0x00, 0x03});                    /* two parameters: ignored */
    EXPECT_EQ(cdrom_get_setloc_lba(), 0);
    exec(0x02, msf_params(17));
    EXPECT_EQ(cdrom_get_setloc_lba(), 17);
    exec(0x06);
    // The first sector arrives after two single-speed periods, 2 * 451,584 = 903,168 cycles.
    ASSERT_EQ(run_until_flag(), 903168u);
    take();
    /* Sector 17 (the volume terminator) was read; the stream goes on at 18. */
    EXPECT_EQ(exec(0x10), std::vector<uint8_t>({0x00, 0x02, 0x17, 0x02, 0x00, 0x00, 0x08, 0x00}));
    // The positions are BCD, so 0x18 means sector 18. After track and index 1 come the time within
    // the track, 00:00:18, and the time on the disc, 00:02:18.
    EXPECT_EQ(exec(0x11), std::vector<uint8_t>({0x01, 0x01, 0x00, 0x00, 0x18, 0x00, 0x02, 0x18}));
}

TEST_F(CdromCommands, LidOpenNotifiesAfterTheFlaggedResponseAndClosesTwoSecondsLater)
{
    mount(data_disc());
    cmd(0x01);
    debug_force_cd_reinsert();
    EXPECT_EQ(flag(), 3) << "the lid waits for the flagged INT3";
    EXPECT_EQ(cdrom_has_disc(), 0);
    ack();
    EXPECT_EQ(flag(), 5);
    EXPECT_EQ(take(), std::vector<uint8_t>({0x11, 0x08}));
    EXPECT_EQ(exec(0x06), std::vector<uint8_t>({0x11})) << "no disc while open";
    // Two guest seconds, 2 * 33,868,800 cycles, after which the lid closes by itself.
    run_for(67737600);
    EXPECT_EQ(cdrom_has_disc(), 1);
    EXPECT_EQ(exec(0x01), std::vector<uint8_t>({0x12})) << "the shell bit is reported once";
    EXPECT_EQ(exec(0x01), std::vector<uint8_t>({0x02}));
}

TEST_F(CdromCommands, InitLeavesModeAndFilter)
{
    mount(data_disc());
    exec(0x0E, {0x80});
    exec(0x0D, {0x01, 0x02});
    exec(0x0A);
    run_until_flag();
    take();
    // Getparam answers with the status, the mode, a zero byte and the two filter bytes, so 0x80,
    // 0x01 and 0x02 must have outlived Init.
    EXPECT_EQ(exec(0x0F), std::vector<uint8_t>({0x02, 0x80, 0x00, 0x01, 0x02}));
}

} // namespace

// The controller under the core's device service, the guest charging cycles
// in batches of 64 as generated code does.
namespace {

// Adds the cycle counter, timers and interrupt controller to the fixture. They are shared by the
// whole process, so they are reset before and after each test.
class CdromOnTheScheduler : public CdromTest {
protected:
    void SetUp() override
    {
        CdromTest::SetUp();
        psx_devices_set_clock_table(nullptr);
        psx_cycles_reset_for_boot();
        timers_init();
        interrupts_init();
    }
    void TearDown() override
    {
        psx_cycles_reset_for_boot();
        timers_init();
        interrupts_init();
        CdromTest::TearDown();
    }
    // Runs 33,868,800 cycles, one guest second, in 529,200 steps of 64 and returns how many
    // service calls that took. Devices are serviced only once the counter reaches the next service
    // point, so a point stuck at the current cycle would cost a call on every step.
    static uint64_t services_over_one_guest_second()
    {
        const uint64_t before = psx_devices_service_calls();
        const uint64_t end = psx_cycle_count + 33868800u;
        while (psx_cycle_count < end) {
            psx_cycle_count += 64;
            if (psx_cycle_count >= psx_next_service_cycle)
                psx_devices_service_to_now();
        }
        return psx_devices_service_calls() - before;
    }
};

/* A raised CD interrupt the guest never acknowledges is no future event: it
** must not pull the service point to every cycle (the guest slowed to a
** crawl when a program left one pending). */
TEST_F(CdromOnTheScheduler, UnacknowledgedInterruptCostsNoExtraDeviceServices)
{
    mount(data_disc());
    i_mask = 0x4;
    // The baseline is taken before the command, over the same length of time as the second
    // measurement.
    const uint64_t idle = services_over_one_guest_second();
    cmd(0x01);                                   /* Getstat: INT3, never acknowledged */
    const uint64_t pending = services_over_one_guest_second();
    EXPECT_NE(i_stat & 4u, 0u) << "the interrupt was raised";
    EXPECT_EQ(flag(), 3) << "and is still flagged";
    // Allows half as many calls again for raising the interrupt itself; an idle count of 1,000
    // would permit 1,500, far below one call per step.
    EXPECT_LE(pending, idle + idle / 2) << "idle " << idle;
}

} // namespace
