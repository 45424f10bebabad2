// The controller port's registers, byte pacing and IRQ7.
#include "core/cycles.h"
#include "sio_fixture.h"

using namespace sio_test;

namespace {

// Unlike Pad, this fixture connects nothing, so a test that wants an answer from a pad has to plug
// one in itself.
class SioPort : public SioFixture {};

constexpr uint16_t kCross = 0x4000;

TEST_F(SioPort, PadByteIsPacedAndAcknowledgedWithIrqOnlyWhenEnabled)
{
    for (bool irq : {false, true}) {
        SCOPED_TRACE(irq ? "CTRL bit 12 set" : "CTRL bit 12 clear");
        // SetUp runs once per test, not per loop pass, so the second pass needs its own reset to
        // drop the first pass's status and interrupt bits.
        reset_world();
        sio_set_pad_connected(0, 1);
        select(0, irq);
        sio_write(kData, 0x01);

        // A byte takes 1,088 cycles to shift. Stopping one short and then adding one pins the
        // exact cycle of the exchange.
        run(1087);
        EXPECT_EQ(sio_read(kStat) & 0x05u, 0u) << "still shifting";
        run(1);
        // STAT bits 0 to 2 are set while bit 7, the acknowledge, is still clear.
        EXPECT_EQ(sio_read(kStat) & 0x87u, 0x07u) << "exchanged, acknowledge not yet visible";
        EXPECT_EQ(sio_read(kData), 0xFFu);

        // The acknowledge follows 170 cycles after the exchange, again tested one cycle either
        // side.
        run(169);
        EXPECT_EQ(sio_read(kStat) & 0x80u, 0u);
        EXPECT_EQ(i_stat & 0x80u, 0u);
        run(1);
        // Reading STAT has a side effect here: the acknowledge bit shows for two reads and is gone
        // on the third, so these three lines cannot be reordered or merged.
        EXPECT_NE(sio_read(kStat) & 0x80u, 0u) << "first read";
        EXPECT_NE(sio_read(kStat) & 0x80u, 0u) << "second read";
        EXPECT_EQ(sio_read(kStat) & 0x80u, 0u) << "third read";
        EXPECT_EQ((i_stat & 0x80u) != 0, irq);
        EXPECT_EQ((sio_peek_stat() & 0x200u) != 0, irq);
    }
}

TEST_F(SioPort, DigitalPadWithCrossHeldAnswersTheReadCommand)
{
    sio_set_pad_connected(0, 1);
    // 0xFFFF with bit 14 cleared is 0xBFFF, which the pad sends as 0xFF, 0xBF.
    sio_set_pad_state_slot(0, 0xFFFF & ~kCross);
    std::vector<Reply> r = transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(rx_of(r), (std::vector<uint8_t>{0xFF, 0x41, 0x5A, 0xFF, 0xBF}));
    for (size_t i = 0; i < 4; i++)
        EXPECT_TRUE(r[i].acked) << i;
    // The last reply byte gets no acknowledge, because the pad has nothing more to send.
    EXPECT_FALSE(r[4].acked);
}

TEST_F(SioPort, AbsentPadNeverAcknowledgesOrInterrupts)
{
    select(0, true);
    sio_write(kData, 0x01);
    run(5000);
    EXPECT_EQ(sio_read(kData), 0xFFu);
    // 0x280 covers both the acknowledge bit (0x80) and the interrupt request bit (0x200).
    EXPECT_EQ(sio_peek_stat() & 0x280u, 0u);
    EXPECT_EQ(i_stat & 0x80u, 0u);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu) << "idle port asks for no time";
}

// One byte can wait behind the one being shifted. The test sends three back to back and follows
// the first two through the port.
TEST_F(SioPort, SecondWriteIsQueuedWithoutGapAndThirdIsDropped)
{
    sio_set_pad_connected(0, 1);
    select(0);
    sio_write(kData, 0x01);
    sio_write(kData, 0x42);
    EXPECT_EQ(sio_peek_stat() & 0x04u, 0u);
    sio_write(kData, 0x00);
    SioPaceState pace;
    sio_get_pace_state(&pace);
    EXPECT_EQ(pace.tx_writes_buffered, 1u);
    EXPECT_EQ(pace.tx_writes_dropped_busy, 1u);

    run(1088);
    EXPECT_EQ(sio_peek_rx_data(), 0xFFu) << "first byte exchanged";
    EXPECT_EQ(sio_peek_stat() & 0x01u, 0u) << "the queued byte is shifting";
    // The queued byte needs just another 1,088 cycles: it does not wait for the first byte's
    // 170-cycle acknowledge.
    run(1088);
    EXPECT_EQ(sio_peek_rx_data(), 0x41u) << "the queued byte completed 1,088 cycles later";
    EXPECT_EQ(sio_peek_stat() & 0x07u, 0x07u);
    // Two exchanges, so the dropped third byte never reached the pad.
    EXPECT_EQ(sio_get_seq(), 2);
}

TEST_F(SioPort, IrqEnableAtAcknowledgeTimeIsEnough)
{
    sio_set_pad_connected(0, 1);
    select(0, false);
    sio_write(kData, 0x01);
    run(1088);
    // Enables the interrupt after the exchange but before the acknowledge. TX enable and select
    // are written again because this replaces the whole register, and clearing select would end
    // the transfer.
    sio_write(kCtrl, kTxEnable | kSelect | kIrqEnable);
    run(170);
    EXPECT_NE(i_stat & 0x80u, 0u);
}

TEST_F(SioPort, CardAcknowledgeWaitsForTheGuestButPadAcknowledgeDoesNot)
{
    SioTempDir dir;
    memcard_init(dir.path().c_str());
    for (int device : {1, 2}) {
        SCOPED_TRACE(device == 2 ? "card" : "pad");
        // sio_init rather than reset_world, which would also call memcard_shutdown and take the
        // card away.
        sio_init();
        sio_set_pad_connected(0, 1);
        // With I_STAT bit 7 already set, it cannot show a new interrupt, so the checks below look
        // at STAT bit 9 (0x200) instead.
        i_stat = 0x80; // the previous IRQ7 is not acknowledged yet
        select(0, true);
        sio_write(kData, device == 2 ? 0x81 : 0x01);
        run(1088 + 170);
        if (device == 1) {
            EXPECT_NE(sio_peek_stat() & 0x200u, 0u) << "pad: raised at once, I_STAT bit 7 just stays set";
            continue;
        }
        EXPECT_EQ(sio_peek_stat() & 0x200u, 0u);
        // A held-back card interrupt is tried again every 16 cycles. Five tries pass with I_STAT
        // still set; the first one after it is cleared delivers.
        EXPECT_EQ(sio_cycles_to_irq(0xFF), 16u);
        run(16 * 5);
        EXPECT_EQ(sio_peek_stat() & 0x200u, 0u) << "still deferred";
        i_stat = 0;
        run(16);
        EXPECT_NE(sio_peek_stat() & 0x200u, 0u);
        EXPECT_NE(i_stat & 0x80u, 0u);
        deselect();
    }
}

TEST_F(SioPort, DeselectDuringCardAcknowledgeDeliversItAtOnce)
{
    SioTempDir dir;
    memcard_init(dir.path().c_str());
    select(0, true);
    sio_write(kData, 0x81);
    // Stops 50 cycles into the 170-cycle acknowledge window, with 120 still to go. Deselecting
    // does not cancel the pending interrupt but brings it forward.
    run(1088 + 50);
    EXPECT_EQ(i_stat & 0x80u, 0u);
    deselect();
    EXPECT_NE(i_stat & 0x80u, 0u);
    EXPECT_NE(sio_peek_stat() & 0x80u, 0u);
}

TEST_F(SioPort, NoEventIsReportedWhenIrq7IsMasked)
{
    sio_set_pad_connected(0, 1);
    select(0, true);
    sio_write(kData, 0x01);
    // The argument is an interrupt mask, and 0x7F lacks bit 7.
    EXPECT_EQ(sio_cycles_to_irq(0x7F), 0xFFFFFFFFu);
    // The next event is the end of the shift, not the interrupt itself, which would be 1,258
    // cycles away. After 1,000 cycles, 88 remain.
    EXPECT_EQ(sio_cycles_to_irq(0x80), 1088u);
    run(1000);
    EXPECT_EQ(sio_cycles_to_irq(0x80), 88u);
}

TEST_F(SioPort, ModeAndBaudReadBackAndChangeNothing)
{
    sio_write(kMode, 0x000D);
    sio_write(kBaud, 0x0001);
    EXPECT_EQ(sio_read(kMode), 0x000Du);
    EXPECT_EQ(sio_read(kBaud), 0x0001u);
    sio_set_pad_connected(0, 1);
    select(0);
    EXPECT_EQ(sio_read(kCtrl), uint32_t(kTxEnable | kSelect));
    sio_write(kData, 0x01);
    // Still 1,088 cycles although BAUD was set to 1: the byte time does not follow MODE or BAUD.
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 1088u);
    EXPECT_EQ(sio_read(0x1F801050u), 0u) << "not a register";
}

TEST_F(SioPort, WritesWithoutTxEnableAreCountedAndIgnored)
{
    sio_write(kCtrl, kSelect);
    sio_write(kData, 0x01);
    // The ignored byte counts in both totals, writes and gated writes, but starts no shift, so no
    // event is due.
    EXPECT_EQ(sio_get_tx_gated(), 1u);
    EXPECT_EQ(sio_get_tx_writes(), 1u);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
}

TEST_F(SioPort, ResetBitRestoresPowerOnRegisters)
{
    sio_set_pad_connected(0, 1);
    sio_write(kMode, 0x0D);
    select(0, true);
    sio_write(kData, 0x01);
    // CTRL bit 6 resets the port while a byte is shifting. That byte is discarded, which is why no
    // event remains afterwards.
    sio_write(kCtrl, 0x0040);
    EXPECT_EQ(sio_read(kStat), 0x0005u);
    EXPECT_EQ(sio_read(kMode), 0u);
    EXPECT_EQ(sio_read(kCtrl), 0u);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
    EXPECT_EQ(sio_get_pad_connected(0), 1) << "host-side pad state survives";
}

TEST_F(SioPort, SynchronousPadModeExchangesAtOnceWithLaterAcknowledge)
{
    // reset_world unsets this variable again in TearDown, so it does not carry over into later
    // tests.
    setenv("PSX_SIO_PAD_SYNC_RX", "1", 1);
    sio_set_pad_connected(0, 1);
    select(0, true);
    sio_write(kData, 0x01);
    EXPECT_EQ(sio_read(kData), 0xFFu);
    EXPECT_EQ(sio_get_seq(), 1);
    EXPECT_EQ(i_stat & 0x80u, 0u);
    // The data is there at once, but the interrupt keeps its usual time: 1,257 + 1 = 1,258 = 1,088
    // + 170.
    run(1257);
    EXPECT_EQ(i_stat & 0x80u, 0u);
    run(1);
    EXPECT_NE(i_stat & 0x80u, 0u);
}

} // namespace

// The same byte through the memory bus and the core's device scheduler,
// which steps the port from its own event queries.
namespace {

class SioOnTheBus : public SioFixture {
  protected:
    void SetUp() override
    {
        SioFixture::SetUp();
        psx_devices_set_clock_table(nullptr);
        psx_cycles_reset_for_boot();
        interrupts_init();
    }
    void TearDown() override
    {
        psx_cycles_reset_for_boot();
        interrupts_init();
        SioFixture::TearDown();
    }
    // Counterpart of run() for this fixture: it moves the clock and leaves it to the core to step
    // the port, where run() calls sio_advance itself.
    static void elapse(uint32_t cycles)
    {
        psx_cycle_count += cycles;
        psx_devices_service_to_now();
    }
};

TEST_F(SioOnTheBus, ByteCompletesAndInterruptsOnTheSchedulersClock)
{
    sio_set_pad_connected(0, 1);
    // The reset left I_MASK at 0, and with bit 7 masked sio_cycles_to_irq reports no event.
    i_mask = 0x80;
    psx_write_half(0x1F80104A, kTxEnable | kSelect | kIrqEnable);
    psx_write_byte(0x1F801040, 0x01);
    elapse(1087);
    EXPECT_EQ(psx_read_half(0x1F801044) & 0x05u, 0u);
    elapse(1);
    EXPECT_EQ(psx_read_half(0x1F801044) & 0x07u, 0x07u);
    // The steps add up to the same 1,258 cycles as in the direct register tests, now seen through
    // I_STAT on the bus.
    elapse(169);
    EXPECT_EQ(psx_read_word(0x1F801070) & 0x80u, 0u);
    elapse(1);
    EXPECT_NE(psx_read_word(0x1F801070) & 0x80u, 0u);
    EXPECT_EQ(psx_read_byte(0x1F801040), 0xFFu);
}

} // namespace
