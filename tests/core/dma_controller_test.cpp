// dma_controller_test.cpp: registers, DICR interrupt rule, the channels that
// move everything at once, delayed completions and scheduling bounds.
#include "dma_fixture.h"
#include "temp_cwd.h"

#include "core/cycles.h"
#include "core/memory.h"

#include <vector>

using namespace dmatest;

namespace {

constexpr uint32_t IRQ3 = 1u << 3;

// An OTC of n entries whose top entry is at `top`: completes at once.
void run_otc(uint32_t top, uint32_t n)
{
    // The address and count must be in place before the CHCR store, because that store starts the
    // channel and the whole table is written during it.
    dma_write(madr(6), top);
    dma_write(bcr(6), n);
    dma_write(chcr(6), START | 0x10000002u);
}

TEST_F(DmaTest, RegistersReadTheirResetValuesAndUnknownAddressesAreOpenBus)
{
    EXPECT_EQ(dma_read(DPCR), 0x07654321u);
    EXPECT_EQ(dma_read(DICR), 0u);
    dma_write(madr(4), 0x80012345u);
    dma_write(bcr(4), 0x00020010u);
    EXPECT_EQ(dma_read(madr(4)), 0x80012345u);
    EXPECT_EQ(dma_read(bcr(4)), 0x00020010u);
    dma_write(madr(4) + 12, 0xFFFFFFFFu); // the fourth word of a channel holds nothing
    EXPECT_EQ(dma_read(madr(4) + 12), 0u);

    // The open-bus counters are running totals, so the test compares differences. Two reads and
    // one store follow.
    uint64_t reads = g_io_openbus_reads, writes = g_io_openbus_writes;
    EXPECT_EQ(dma_read(0x1F8010F8u), 0u);
    // An address inside a register counts as unknown here: dma_read takes word addresses, and
    // lanes are handled by the callers.
    EXPECT_EQ(dma_read(madr(1) + 2), 0u);
    dma_write(0x1F8010FCu, 1);
    EXPECT_EQ(g_io_openbus_reads, reads + 2);
    EXPECT_EQ(g_io_openbus_writes, writes + 1);
}

TEST_F(DmaTest, DicrKeepsOnlyWritableBitsAndComputesTheMasterFlag)
{
    // Of the ones written, bits 0-6, 15 and 16-23 stay. The flags in bits 24-30 read 0, and bit 31
    // is computed: it is 1 because force bit 15 is set.
    dma_write(DICR, 0xFFFFFFFFu);
    // Bits 7-14 never stick; writing the flags as 1 acknowledges them.
    EXPECT_EQ(dma_read(DICR), 0x80FF807Fu);
    dma_write(DICR, 0x00000000u);
    EXPECT_EQ(dma_read(DICR), 0u);
}

TEST_F(DmaTest, CompletionSetsTheFlagAndRaisesInterruptThreeOnlyOnTheFirstFlag)
{
    // DPCR has four bits per channel with the enable on top, so channel n is enabled by bit 4n +
    // 3: bit 27 for channel 6.
    dma_write(DPCR, 0x0F000000u);     // channel 6 enabled
    // Channel n has its interrupt enable at bit 16 + n and its flag at bit 24 + n; bit 23 is the
    // master enable. Channel 6 therefore uses bits 22 and 30.
    dma_write(DICR, 0x00C00000u);     // channel 6 interrupt, master enable
    run_otc(0x80010010u, 4);
    EXPECT_EQ(dma_read(DICR) & 0xFF000000u, 0xC0000000u); // flag 30 and master flag
    EXPECT_EQ(i_stat & IRQ3, IRQ3);

    // Only the interrupt controller is cleared. Flag 30 and the master flag are still set in DICR,
    // and the interrupt is raised when the master flag goes from 0 to 1, so the next completion is
    // silent.
    i_stat = 0;
    run_otc(0x80010010u, 4);
    EXPECT_EQ(i_stat & IRQ3, 0u) << "flag already set: no new interrupt";

    // Bit 30 acknowledges the flag, while 0x00C00000 has to be written again because the same
    // store replaces the enables.
    dma_write(DICR, 0x40C00000u);     // acknowledge flag 30
    EXPECT_EQ(dma_read(DICR), 0x00C00000u);
    run_otc(0x80010010u, 4);
    EXPECT_EQ(i_stat & IRQ3, IRQ3);
}

TEST_F(DmaTest, CompletionWithoutTheChannelOrMasterEnableLeavesDicrAlone)
{
    dma_write(DPCR, 0x0F000000u);
    // First the channel's enable without the master, then the master without the channel's.
    // Neither sets a flag, but the transfer still ends and drops its start bit.
    for (uint32_t dicr : {0x00400000u, 0x00800000u}) {
        SCOPED_TRACE(dicr);
        dma_write(DICR, dicr);
        run_otc(0x80010010u, 4);
        EXPECT_EQ(dma_read(DICR), dicr);
        EXPECT_EQ(i_stat & IRQ3, 0u);
        EXPECT_EQ(dma_read(chcr(6)) & START, 0u);
    }
}

TEST_F(DmaTest, ForceBitRaisesOnceAndWritingAFlagAsOneClearsIt)
{
    // Bit 15 raises the master flag with no channel involved, and the same 0 to 1 rule applies:
    // the second store finds the flag at 1.
    dma_write(DICR, 0x00008000u);
    EXPECT_EQ(i_stat & IRQ3, IRQ3);
    EXPECT_EQ(dma_read(DICR), 0x80008000u);
    i_stat = 0;
    dma_write(DICR, 0x00008000u);
    EXPECT_EQ(i_stat & IRQ3, 0u) << "master flag was already 1";

    // Channel 3 completes with its flag; writing 0x08000000 acknowledges it.
    DmaDevicePorts ports{};
    ports.cdrom_sector_word_count = []() -> uint32_t { return 0; };
    dma_set_device_ports(&ports);
    dma_write(DICR, 0x00880000u);
    dma_write(DPCR, 0x0000F000u);
    dma_write(madr(3), 0x80001000u);
    dma_write(chcr(3), START);  // an empty sector: complete at once
    // Bits 31 and 27 are the master flag and channel 3's flag; bits 23 and 19 are the enables
    // written above.
    EXPECT_EQ(dma_read(DICR), 0x88880000u);
    dma_write(DICR, 0x08880000u);
    EXPECT_EQ(dma_read(DICR), 0x00880000u);
}

TEST_F(DmaTest, ByteStoresToDicrOnlyTouchTheirLane)
{
    // The master enable and channel 2's enable sit in the upper half. They must survive the two
    // byte stores below, which replace only the bits in their lane mask.
    dma_write(DICR, 0x00840000u);
    // A byte store into bits 8-15 with bit 15 set forces the interrupt.
    dma_write_masked(DICR, 0x00008000u, 0x0000FF00u);
    EXPECT_EQ(i_stat & IRQ3, IRQ3);
    EXPECT_EQ(dma_read(DICR), 0x80848000u);
    // A store to the low lane leaves bit 15 and the enables in place.
    dma_write_masked(DICR, 0x00000005u, 0x000000FFu);
    EXPECT_EQ(dma_read(DICR), 0x80848005u);
}

TEST_F(DmaTest, OrderingTableClearLinksEachEntryToTheOneBelow)
{
    dma_write(DPCR, 0x08000000u);
    run_otc(0x80010010u, 4);
    // The table is filled downwards from MADR. Each entry holds the 24-bit address 4 below its
    // own, and the last of the four holds the end marker 0x00FFFFFF.
    EXPECT_EQ(ram_word(0x10010), 0x0001000Cu);
    EXPECT_EQ(ram_word(0x1000C), 0x00010008u);
    EXPECT_EQ(ram_word(0x10008), 0x00010004u);
    EXPECT_EQ(ram_word(0x10004), 0x00FFFFFFu);
    EXPECT_EQ(dma_read(madr(6)), 0x80010010u) << "MADR unchanged";
    // Both the start bit and the manual trigger, bit 28, are dropped at completion.
    EXPECT_EQ(dma_read(chcr(6)) & (START | 0x10000000u), 0u);
}

TEST_F(DmaTest, SpuBlockTransferCompletesFortyEightCyclesPerWordAfterItsStart)
{
    std::vector<uint32_t> sink;
    // The ports are plain function pointers, so their lambdas cannot capture the local vector.
    // They reach it through this static pointer, which is set again on each run.
    static std::vector<uint32_t> *s_sink;
    s_sink = &sink;
    DmaDevicePorts ports{};
    ports.spu_write = [](uint32_t w) { s_sink->push_back(w); };
    ports.spu_read = []() -> uint32_t { return 0; };
    ports.cdrom_sector_word_count = []() -> uint32_t { return 512; };
    dma_set_device_ports(&ports);

    for (uint32_t i = 0; i < 32; i++)
        set_ram_word(0x2000 + 4 * i, 0xA000 + i);
    dma_write(DPCR, 0x00080000u);
    dma_write(DICR, 0x00900000u);
    dma_write(madr(4), 0x80002000u);
    dma_write(bcr(4), 0x00020010u); // 16 words x 2 blocks
    dma_write(chcr(4), START | SYNC_BLOCK | TO_DEVICE);

    ASSERT_EQ(sink.size(), 32u) << "all words move at the start";
    EXPECT_EQ(sink[31], 0xA01Fu);
    // The address has moved past the data, 0x2000 + 32 * 4, and the segment bits are gone.
    EXPECT_EQ(dma_read(madr(4)), 0x2080u);
    // Only the completion is delayed: 32 words * 48 cycles = 1536. Until then the channel reads as
    // busy although its data has already arrived.
    EXPECT_EQ(dma_cycles_to_internal_event(), 1536u);

    // One cycle short of the end, to show that the start bit, flag and interrupt change exactly on
    // cycle 1536.
    dma_advance(1535);
    EXPECT_NE(dma_read(chcr(4)) & START, 0u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    dma_advance(1);
    EXPECT_EQ(dma_read(chcr(4)) & START, 0u);
    EXPECT_EQ(dma_read(DICR) & 0x10000000u, 0x10000000u);
    EXPECT_EQ(i_stat & IRQ3, IRQ3);
    EXPECT_EQ(dma_cycles_to_internal_event(), PSX_NO_EVENT);
}

TEST_F(DmaTest, SpuTransferToRamStoresTheSoundWords)
{
    DmaDevicePorts ports{};
    ports.spu_read = []() -> uint32_t {
        // Counts up with each word, so the values in RAM also show the order in which they were
        // stored.
        static uint32_t n;
        return 0x5500 + n++;
    };
    ports.cdrom_sector_word_count = []() -> uint32_t { return 512; };
    dma_set_device_ports(&ports);
    dma_write(DPCR, 0x00080000u);
    dma_write(madr(4), 0x80003000u);
    // Manual mode takes the low half of BCR as the word count, with no block count: 4 words.
    dma_write(bcr(4), 4u);
    dma_write(chcr(4), START); // manual mode, to RAM
    EXPECT_EQ(ram_word(0x3000), 0x5500u);
    EXPECT_EQ(ram_word(0x300C), 0x5503u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 4u * 48u);
}

TEST_F(DmaTest, GpuBlockTransferFromRamAdvancesMadrAndCompletesOneCyclePerWord)
{
    dma_write(DPCR, 0x00000800u);
    dma_write(madr(2), 0x80004000u);
    dma_write(bcr(2), 0x00030004u); // 4 x 3 = 12 words
    dma_write(chcr(2), START | SYNC_BLOCK | TO_DEVICE);
    // 12 words of 4 bytes advance the address by 0x30. The completion follows after 12 cycles, one
    // per word, where the sound channel takes 48.
    EXPECT_EQ(dma_read(madr(2)), 0x4030u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 12u);
    dma_advance(11);
    EXPECT_NE(dma_read(chcr(2)) & START, 0u);
    dma_advance(1);
    EXPECT_EQ(dma_read(chcr(2)) & START, 0u);
}

TEST_F(DmaTest, GpuTransfersThatMoveNothingCompleteAtOnce)
{
    struct Case {
        const char *what;
        // In block mode the low half of BCR is the block size BS and the high half the block count
        // BA.
        uint32_t bcr, chcr, madr_after;
    } cases[] = {
        // An empty block leaves MADR at the masked start address; a manual
        // transfer to RAM does not touch it.
        {"to RAM, block, BA = 0", 0x00000010u, START | SYNC_BLOCK, 0x4000u},
        {"to RAM, manual mode", 0x00000010u, START, 0x80004000u},
        {"from RAM, block, BS = 0", 0x00040000u, START | SYNC_BLOCK | TO_DEVICE, 0x4000u},
    };
    dma_write(DPCR, 0x00000800u);
    dma_write(DICR, 0x00840000u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Also keeps the enables set. Without the acknowledgement the flag of the previous case
        // would still be there and the check below would prove nothing.
        dma_write(DICR, 0x04840000u); // acknowledge the previous flag
        dma_write(madr(2), 0x80004000u);
        dma_write(bcr(2), c.bcr);
        dma_write(chcr(2), c.chcr);
        EXPECT_EQ(dma_read(chcr(2)) & START, 0u);
        EXPECT_EQ(dma_read(DICR) & 0x04000000u, 0x04000000u);
        EXPECT_EQ(dma_read(madr(2)), c.madr_after);
    }
}

TEST_F(DmaTest, OversizedBlockTransferStopsTheProgramWithTheLengthMessage)
{
    // Set up before the death test so that the child process, which runs the failing store, has
    // the temporary directory as its current one.
    TempCwd cwd; // the halt writes its reports here
    dma_write(DPCR, 0x00000800u);
    dma_write(madr(2), 0x80004000u);
    // A block size of 0 counts as 0x10000 and not as nothing, so the length is 0x10000 * 16 =
    // 0x100000 words. The message is matched as a regular expression, hence the escaped
    // parentheses.
    dma_write(bcr(2), 0x00100000u); // BS = 0 (0x10000) x BA = 16
    EXPECT_EXIT(dma_write(chcr(2), START | SYNC_BLOCK), testing::ExitedWithCode(1),
                "DMA ch2 insane transfer length 0x100000 words \\(MADR=0x80004000 BCR=0x00100000 "
                "CHCR=0x01000200\\)");
}

TEST_F(DmaTest, PioToRamStoresZeroesAndCompletesAtOnce)
{
    // Filled with ones first, so the zeroes found later must have been stored by the transfer.
    set_ram_word(0x5000, 0xFFFFFFFFu);
    set_ram_word(0x5004, 0xFFFFFFFFu);
    dma_write(DPCR, 0x00800000u);
    dma_write(madr(5), 0x80005000u);
    dma_write(bcr(5), 2u);
    dma_write(chcr(5), START);
    EXPECT_EQ(ram_word(0x5000), 0u);
    EXPECT_EQ(ram_word(0x5004), 0u);
    EXPECT_EQ(dma_read(madr(5)), 0x5008u);
    EXPECT_EQ(dma_read(chcr(5)) & START, 0u);
}

TEST_F(DmaTest, ChannelStartedWhileDisabledStaysBusyAndEnablingDoesNotStartIt)
{
    dma_write(DPCR, 0x00000000u);
    // The CHCR store keeps the start bit but moves nothing, because the channel's enable is looked
    // at when CHCR is written. A later DPCR store does not look at waiting channels.
    run_otc(0x80010010u, 4);
    EXPECT_NE(dma_read(chcr(6)) & START, 0u);
    EXPECT_EQ(ram_word(0x10010), 0u);
    dma_write(DPCR, 0x08000000u);
    dma_advance(100);
    EXPECT_NE(dma_read(chcr(6)) & START, 0u);
    EXPECT_EQ(ram_word(0x10010), 0u);
    // Writing CHCR again with the start bit runs it.
    dma_write(chcr(6), START | 0x10000002u);
    EXPECT_EQ(ram_word(0x10010), 0x0001000Cu);
}

TEST_F(DmaTest, ChcrStoreThatMissesTheStartLaneOnlyStores)
{
    dma_write(DPCR, 0x08000000u);
    dma_write(madr(6), 0x80010010u);
    dma_write(bcr(6), 4u);
    // The start bit is bit 24, in the top byte. A store limited to the low byte cannot carry it,
    // so it only leaves its bits for the later store to merge with.
    dma_write_masked(chcr(6), 0x00000002u, 0x000000FFu);
    EXPECT_EQ(ram_word(0x10010), 0u);
    dma_write_masked(chcr(6), START, 0xFF000000u);
    EXPECT_EQ(ram_word(0x10010), 0x0001000Cu);
}

TEST_F(DmaTest, CancelDropsADelayedCompletionWithoutAnInterrupt)
{
    dma_write(DPCR, 0x00080000u);
    dma_write(DICR, 0x00900000u);
    dma_write(madr(4), 0x80002000u);
    dma_write(bcr(4), 8u);
    dma_write(chcr(4), START | TO_DEVICE);
    // The 8 words would complete after 384 cycles. A CHCR store without the start bit before then
    // discards the pending completion, so even 1000 cycles bring no flag and no interrupt.
    dma_write(chcr(4), TO_DEVICE); // cancel
    EXPECT_EQ(dma_cycles_to_internal_event(), PSX_NO_EVENT);
    dma_advance(1000);
    EXPECT_EQ(dma_read(DICR) & 0x10000000u, 0u);
    EXPECT_EQ(i_stat & IRQ3, 0u);
}

TEST_F(DmaTest, InterruptBoundsNeedMaskBitThreeAndDeliverableOnesNeedTheChannelEnabled)
{
    dma_write(DPCR, 0x00080000u);
    dma_write(madr(4), 0x80002000u);
    dma_write(bcr(4), 2u);
    dma_write(chcr(4), START | TO_DEVICE);
    // The argument is the interrupt mask. Without bit 3 no DMA interrupt can arrive, so there is
    // no bound.
    EXPECT_EQ(dma_cycles_to_irq(0), PSX_NO_EVENT);
    // 2 words * 48 cycles. This bound ignores DICR, which is still 0 here; the deliverable one
    // also needs both enables, so it gives no event until the last store.
    EXPECT_EQ(dma_cycles_to_irq(IRQ3), 96u);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(IRQ3), PSX_NO_EVENT);
    dma_write(DICR, 0x00100000u);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(IRQ3), PSX_NO_EVENT) << "master enable missing";
    dma_write(DICR, 0x00900000u);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(IRQ3), 96u);
}

TEST_F(DmaTest, DicrStoreAndChannelEventsWriteTraceRecords)
{
    const DmaTraceRecord *ring = nullptr;
    // The ring is handed out even with no records in it, so the pointer can be checked while the
    // count is 0.
    EXPECT_EQ(dma_debug_get_trace(&ring), 0u);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring[0].kind, 0u);

    dma_write(DICR, 0x00800000u);
    ASSERT_EQ(dma_debug_get_trace(&ring), 1u);
    EXPECT_EQ(ring[0].kind, 0x57u);
    // A DICR store belongs to no channel, which the record shows as all ones.
    EXPECT_EQ(ring[0].channel, 0xFFFFFFFFu);
    EXPECT_EQ(ring[0].reg_address, 0x1F8010F4u);
    EXPECT_EQ(ring[0].value, 0x00800000u);
    EXPECT_EQ(ring[0].lane_mask, 0xFFFFFFFFu);
    EXPECT_EQ(ring[0].dicr_after, 0x00800000u);

    dma_write(DPCR, 0x08000000u);
    run_otc(0x80010010u, 4);
    // The transfer adds two records, one at its start with the word count and one at its
    // completion with the start bit already cleared. The DPCR, MADR and BCR stores add none.
    ASSERT_EQ(dma_debug_get_trace(&ring), 3u);
    EXPECT_EQ(ring[1].kind, 0x53u);
    EXPECT_EQ(ring[1].channel, 6u);
    EXPECT_EQ(ring[1].words, 4u);
    EXPECT_EQ(ring[2].kind, 0x43u);
    EXPECT_EQ(ring[2].chcr & START, 0u);

    dma_debug_clear_trace();
    EXPECT_EQ(dma_debug_get_trace(nullptr), 0u);
}

TEST_F(DmaTest, StateRecordReportsDelayedCompletionsAsBusy)
{
    dma_write(DPCR, 0x00080000u);
    dma_write(madr(4), 0x80002000u);
    dma_write(bcr(4), 2u);
    dma_write(chcr(4), START | TO_DEVICE);
    DmaDebugState st;
    dma_debug_get_state(&st);
    EXPECT_EQ(st.dpcr, 0x00080000u);
    EXPECT_EQ(st.channels[4].busy, 1u);
    // The words count as outstanding until the delayed completion, even though they moved when the
    // channel started.
    EXPECT_EQ(st.channels[4].words_outstanding, 2u);
    EXPECT_EQ(st.channels[4].cycles, 96u);
    EXPECT_EQ(st.channels[5].busy, 0u);
    // A null pointer must be accepted; the check is simply that the call returns.
    dma_debug_get_state(nullptr);
}

TEST_F(DmaTest, HalfwordAndByteStoresThroughTheBusMergeIntoTheirLane)
{
    // ORed in to reach the registers through the uncached segment, as guest code does. The bus
    // then has to strip the segment and turn narrow stores into a value and a lane.
    const uint32_t io = 0xA0000000u;
    psx_write_word(io | madr(3), 0x11223344u);
    psx_write_half(io | (madr(3) + 2), 0xAABBu);
    EXPECT_EQ(dma_read(madr(3)), 0xAABB3344u);
    // Offset 1 is bits 8-15, so 0xAABB3344 becomes 0xAABBCC44 and the other three bytes stay.
    psx_write_byte(io | (madr(3) + 1), 0xCCu);
    EXPECT_EQ(dma_read(madr(3)), 0xAABBCC44u);
    psx_write_byte(io | (DPCR + 3), 0x00u);
    EXPECT_EQ(dma_read(DPCR), 0x00654321u);
    EXPECT_EQ(psx_read_half(io | (madr(3) + 2)), 0xAABBu);
    EXPECT_EQ(psx_read_byte(io | (DPCR + 2)), 0x65u);
}

} // namespace
