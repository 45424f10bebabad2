// dma_stream_test.cpp: channels 0, 1 and 3 moving words as cycles pass,
// against fake MDEC and CD-ROM devices installed through the port table.
#include "dma_fixture.h"

#include "core/cycles.h"

#include <vector>

using namespace dmatest;

namespace {

// The fake devices: how many words they give or take, and what they saw.
struct FakeDevices {
    bool mdec_in_ready = true;
    // Counts down with each word taken, and the ready callback reports false at 0. The default is
    // large enough to act as no limit.
    uint32_t mdec_in_room = 0xFFFFFFFFu; // words the MDEC still takes
    std::vector<uint32_t> mdec_in;
    uint32_t mdec_write_words_calls = 0;
    uint32_t mdec_out_pending = 0;
    // Words are handed out in sequence, so a value found in RAM tells which word landed there.
    uint32_t mdec_out_next = 0x100;
    uint32_t cd_words = 0;              // words left in the sector
    uint32_t cd_next = 0xC0DE0000u;
    // 512 words are 2048 bytes, the length the log reports for a whole sector.
    uint32_t cd_sector_words = 512;
    int32_t cd_lba = 1234;
};

// The port callbacks are plain function pointers and cannot capture anything, so the device state
// has to be reachable through a static object.
FakeDevices &dev()
{
    static FakeDevices d;
    return d;
}

// The entries are positional and must follow the member order of DmaDevicePorts. The single-word
// and bulk input callbacks fill the same vector and use up the same room, so tests can check the
// result whichever one the channel picks.
const DmaDevicePorts k_fake_ports = {
    []() -> int { return dev().mdec_in_ready && dev().mdec_in_room > 0; },
    [](uint32_t w) {
        dev().mdec_in.push_back(w);
        dev().mdec_in_room--;
    },
    [](const uint32_t *words, uint32_t count) -> uint32_t {
        FakeDevices &d = dev();
        d.mdec_write_words_calls++;
        // Takes only what fits and returns that number: offered 5 words with room for 2, it takes
        // 2 and returns 2.
        uint32_t k = count < d.mdec_in_room ? count : d.mdec_in_room;
        d.mdec_in.insert(d.mdec_in.end(), words, words + k);
        d.mdec_in_room -= k;
        return k;
    },
    []() -> int { return dev().mdec_out_pending > 0; },
    []() -> uint32_t {
        // The count is unsigned, so the caller must ask the ready callback first. A read at 0
        // would wrap it.
        dev().mdec_out_pending--;
        return dev().mdec_out_next++;
    },
    []() -> int { return dev().cd_words > 0; },
    []() -> uint32_t {
        dev().cd_words--;
        return dev().cd_next++;
    },
    []() -> uint32_t { return dev().cd_sector_words; },
    []() -> int32_t { return dev().cd_lba; },
    []() -> uint32_t { return 0; },
    [](uint32_t) {},
};

class DmaStreamTest : public DmaTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first because it initialises the controller. The DPCR write
        // follows, setting the enable bits of all seven channels.
        DmaTest::SetUp();
        dev() = FakeDevices{};
        dma_set_device_ports(&k_fake_ports);
        dma_write(DPCR, 0x0FFFFFFFu);
    }
    // With the default BCR of 0, the full-sector tests get a 512-word transfer, the same as the
    // fake's sector size.
    void start_cdrom(uint32_t address, uint32_t bcr_value = 0)
    {
        dma_write(madr(3), address);
        dma_write(bcr(3), bcr_value);
        dma_write(chcr(3), START | 0x10000000u);
    }
};

TEST_F(DmaStreamTest, MdecOutputEarnsCreditUntilAWordIsPaidFor)
{
    dev().mdec_out_pending = 100;
    dma_write(madr(1), 0x80030000u);
    dma_write(bcr(1), 0x00010004u); // 4 words
    dma_write(chcr(1), START | SYNC_BLOCK);
    // One output word costs 14 cycles. After 13, the credit is held but nothing has moved, and the
    // next cycle pays for the first word and brings the credit back to 0.
    dma_advance(13);
    DmaDebugState st;
    dma_debug_get_state(&st);
    EXPECT_EQ(st.channels[1].cycles, 13u);
    EXPECT_EQ(st.channels[1].words_outstanding, 4u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    dma_advance(1);
    dma_debug_get_state(&st);
    EXPECT_EQ(st.channels[1].cycles, 0u);
    EXPECT_EQ(st.channels[1].words_outstanding, 3u);
    EXPECT_EQ(ram_word(0x30000), 0x100u);
    // Once a word has moved, MADR reads back as a plain RAM address without the 0x80 prefix.
    EXPECT_EQ(dma_read(madr(1)), 0x30004u);

    // The interrupt is enabled with the transfer already running, and completion still raises it.
    // Bit 17 enables channel 1, bit 23 is the master enable, and the flag appears in bit 25.
    dma_write(DICR, 0x00820000u);
    dma_advance(3 * 14);
    EXPECT_EQ(ram_word(0x3000C), 0x103u);
    EXPECT_EQ(dma_read(chcr(1)) & START, 0u);
    EXPECT_EQ(dma_read(DICR) & 0x02000000u, 0x02000000u);
    EXPECT_EQ(i_stat & (1u << 3), 1u << 3);
}

TEST_F(DmaStreamTest, MdecOutputEarnsNoCreditWhileTheDecoderHasNoWord)
{
    dma_write(madr(1), 0x80030000u);
    dma_write(bcr(1), 1u);
    dma_write(chcr(1), START);
    // If waiting earned credit, 100 cycles would pay for seven words. The full 14 cycles are still
    // due once a word is available, so none was earned.
    dma_advance(100);
    EXPECT_EQ(dma_cycles_to_internal_event(), PSX_NO_EVENT);
    dev().mdec_out_pending = 1;
    EXPECT_EQ(dma_cycles_to_internal_event(), 14u);
    dma_advance(13);
    EXPECT_EQ(ram_word(0x30000), 0u);
    dma_advance(1);
    EXPECT_EQ(ram_word(0x30000), 0x100u);
    EXPECT_EQ(dma_read(chcr(1)) & START, 0u);
}

TEST_F(DmaStreamTest, MdecChannelStartedInTheWrongDirectionCompletesAtTheNextAdvance)
{
    dma_write(DICR, 0x00810000u);
    dma_write(madr(0), 0x80030000u);
    dma_write(bcr(0), 4u);
    dma_write(chcr(0), START); // channel 0 must read from RAM
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    EXPECT_NE(dma_read(chcr(0)) & START, 0u);
    dma_advance(1);
    EXPECT_EQ(dma_read(chcr(0)) & START, 0u);
    // The channel completes and sets its flag as usual, though no word reaches the decoder.
    EXPECT_EQ(dma_read(DICR) & 0x01000000u, 0x01000000u);
    EXPECT_TRUE(dev().mdec_in.empty());
}

TEST_F(DmaStreamTest, MdecInputForwardMovesRunsStraightFromRam)
{
    for (uint32_t i = 0; i < 8; i++)
        set_ram_word(0x40000 + 4 * i, 0xD0 + i);
    dma_write(madr(0), 0x80040000u);
    dma_write(bcr(0), 8u);
    dma_write(chcr(0), START | TO_DEVICE);
    dma_advance(5);
    EXPECT_EQ(dev().mdec_in, std::vector<uint32_t>({0xD0, 0xD1, 0xD2, 0xD3, 0xD4}));
    // Stepping forward, the five words are contiguous in RAM and go over in one bulk call.
    EXPECT_EQ(dev().mdec_write_words_calls, 1u);
    EXPECT_EQ(dma_read(madr(0)), 0x40014u);
    // Only three words are left, and the surplus cycles do no harm.
    dma_advance(100);
    EXPECT_EQ(dev().mdec_in.size(), 8u);
    EXPECT_EQ(dma_read(chcr(0)) & START, 0u);
}

TEST_F(DmaStreamTest, MdecInputStopsWhenTheDecoderIsFullAndResumesLater)
{
    // Words are laid out downwards from 0x40000, so a backward transfer meets them in the order
    // 0xE0, 0xE1, 0xE2, 0xE3.
    for (uint32_t i = 0; i < 4; i++)
        set_ram_word(0x40000 - 4 * i, 0xE0 + i);
    dev().mdec_in_room = 2;
    dma_write(madr(0), 0x80040000u);
    dma_write(bcr(0), 4u);
    dma_write(chcr(0), START | TO_DEVICE | 2u); // backwards, word by word
    dma_advance(10);
    EXPECT_EQ(dev().mdec_in, std::vector<uint32_t>({0xE0, 0xE1}));
    EXPECT_EQ(dma_read(madr(0)), 0x3FFF8u);
    DmaDebugState st;
    dma_debug_get_state(&st);
    EXPECT_EQ(st.channels[0].cycles, 8u) << "two of ten cycles paid";
    dev().mdec_in_room = 10;
    // The 8 unused cycles plus this one cover the last two words at one cycle each, so a single
    // cycle finishes the transfer.
    dma_advance(1);
    EXPECT_EQ(dev().mdec_in.size(), 4u);
    EXPECT_EQ(dma_read(chcr(0)) & START, 0u);
}

TEST_F(DmaStreamTest, CdromTransferMovesOneWordPerCycleAndLogsOnlyAtTheEnd)
{
    dev().cd_words = 512;
    start_cdrom(0x80010000u);
    EXPECT_EQ(dma_cdrom_transfer_active(), 1);
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    // The next event is the next word, one cycle away, but the interrupt comes only when all 512
    // words have moved.
    EXPECT_EQ(dma_cycles_to_irq(1u << 3), 512u);
    dma_advance(100);
    EXPECT_EQ(ram_word(0x10000), 0xC0DE0000u);
    // Word 99 is the last of the hundred: 0x10000 + 99 * 4 = 0x1018C, holding 0xC0DE0000 + 0x63.
    // The word after it is still zero.
    EXPECT_EQ(ram_word(0x1018C), 0xC0DE0063u);
    EXPECT_EQ(ram_word(0x10190), 0u);
    EXPECT_EQ(dma_read(madr(3)), 0x10190u);
    EXPECT_EQ(cd_dma_log_get_total(), 0u);

    dma_advance(1000);
    EXPECT_EQ(dma_read(chcr(3)) & START, 0u);
    EXPECT_EQ(dma_cdrom_transfer_active(), 0);
    ASSERT_EQ(cd_dma_log_get_total(), 1u);
    int32_t lba = 0;
    uint32_t addr = 0, len = 0;
    cd_dma_log_get_entry(0, &lba, &addr, &len);
    EXPECT_EQ(lba, 1234);
    EXPECT_EQ(addr, 0x10000u);
    EXPECT_EQ(len, 2048u);

    const CdromDmaCaptureEntry *h = nullptr;
    ASSERT_EQ(dma_debug_get_cdrom_history(&h), 1u);
    EXPECT_EQ(h[0].completed, 1u);
    EXPECT_EQ(h[0].total_words, 512u);
    EXPECT_EQ(h[0].words_moved, 512u);
    EXPECT_EQ(h[0].start_address, 0x10000u);
    // The end address is exclusive: 0x10000 plus 2048 bytes.
    EXPECT_EQ(h[0].end_address, 0x10800u);
    EXPECT_EQ(h[0].first_count, 16u);
    EXPECT_EQ(h[0].first_words[15], 0xC0DE000Fu);
    EXPECT_EQ(h[0].last_count, 16u);
    // The entry keeps the first and last 16 words. The last group starts at word 512 - 16 = 496,
    // or 0x1F0.
    EXPECT_EQ(h[0].last_words[0], 0xC0DE01F0u);
    EXPECT_EQ(h[0].last_words[15], 0xC0DE01FFu);
}

TEST_F(DmaStreamTest, CdromTransferWaitsForTheControllerWithoutLosingWords)
{
    dev().cd_words = 3;
    start_cdrom(0x80010000u, 0x00010008u); // block mode: 8 words
    // Three words are ready, so MADR stops 12 bytes in and the other seven cycles move nothing.
    dma_advance(10);
    EXPECT_EQ(dma_read(madr(3)), 0x1000Cu);
    EXPECT_EQ(dma_cycles_to_internal_event(), PSX_NO_EVENT) << "controller not ready";
    dev().cd_words = 5;
    dma_advance(5);
    // The last of the eight words has index 7 and lands at 0x10000 + 28. A word lost or repeated
    // during the wait would put another value here.
    EXPECT_EQ(ram_word(0x1001C), 0xC0DE0007u);
    EXPECT_EQ(dma_read(chcr(3)) & START, 0u);
}

TEST_F(DmaStreamTest, CdromTransferAboveTheOverlayRegionIsNotLogged)
{
    dev().cd_words = 4;
    start_cdrom(0x801C0000u, 4u);
    dma_advance(10);
    EXPECT_EQ(dma_read(chcr(3)) & START, 0u);
    // The transfer completes normally, and only its destination keeps it out of the log.
    EXPECT_EQ(cd_dma_log_get_total(), 0u);
}

TEST_F(DmaStreamTest, CdromCancelClosesTheCaptureEntryAsCancelled)
{
    dev().cd_words = 512;
    dma_write(DICR, 0x00880000u);
    start_cdrom(0x80010000u);
    dma_advance(10);
    // Clearing the start bit cancels the transfer. Ten words have moved, so 0x10028 is the first
    // address that must stay empty.
    dma_write(chcr(3), 0);
    EXPECT_EQ(dma_cdrom_transfer_active(), 0);
    dma_advance(1000);
    EXPECT_EQ(ram_word(0x10028), 0u) << "no word after the cancel";
    EXPECT_EQ(dma_read(DICR) & 0x08000000u, 0u);
    const CdromDmaCaptureEntry *h = nullptr;
    ASSERT_EQ(dma_debug_get_cdrom_history(&h), 1u);
    EXPECT_EQ(h[0].completed, 0u);
    EXPECT_EQ(h[0].words_moved, 10u);
    EXPECT_EQ(cd_dma_log_get_total(), 0u);

    dma_debug_clear_cdrom_history();
    // The history pointer may be null when only the count is wanted.
    EXPECT_EQ(dma_debug_get_cdrom_history(nullptr), 0u);
}

TEST_F(DmaStreamTest, CdromFromRamOnlyDropsTheBusyBit)
{
    dma_write(DICR, 0x00880000u);
    dma_write(madr(3), 0x80010000u);
    dma_write(chcr(3), START | TO_DEVICE);
    // The start bit is gone without any cycle passing, and there is neither an interrupt flag nor
    // a capture entry.
    EXPECT_EQ(dma_read(chcr(3)) & START, 0u);
    EXPECT_EQ(dma_read(DICR) & 0x08000000u, 0u);
    EXPECT_EQ(dma_debug_get_cdrom_history(nullptr), 0u);
}

TEST_F(DmaStreamTest, LogEntriesPushedOutOfTheRingReadAsMinusOne)
{
    // One transfer more than the ring holds, so the newest entry displaces entry 0. Each uses its
    // index as the sector number, which makes entries easy to tell apart.
    for (uint32_t i = 0; i < DMA_CD_LOG_ENTRIES + 1; i++) {
        dev().cd_words = 1;
        dev().cd_lba = int32_t(i);
        start_cdrom(0x80010000u, 1u);
        dma_advance(1);
    }
    ASSERT_EQ(cd_dma_log_get_total(), DMA_CD_LOG_ENTRIES + 1);
    int32_t lba = 7;
    uint32_t addr = 0xAAAAu, len = 0xBBBBu;
    cd_dma_log_get_entry(0, &lba, &addr, &len);
    EXPECT_EQ(lba, -1);
    EXPECT_EQ(addr, 0xAAAAu) << "left untouched";
    // Indexes count from the first transfer ever logged, not from the oldest one kept, so entry 1
    // still returns sector 1.
    cd_dma_log_get_entry(1, &lba, &addr, &len);
    EXPECT_EQ(lba, 1);
    // An index equal to the total is one past the newest entry and also gives -1. The address and
    // length pointers may be null.
    cd_dma_log_get_entry(DMA_CD_LOG_ENTRIES + 1, &lba, nullptr, nullptr);
    EXPECT_EQ(lba, -1);
}

} // namespace
