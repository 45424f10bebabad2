/* DMA channel 4 through the DMA controller into and out of sound RAM, with
** the audio events it records for each block. */
#include "spu_fixture.h"

#include "core/dma.h"
#include "core/memory.h"

using namespace spu_fixture;

namespace {

constexpr uint32_t DPCR = 0x1F8010F0u;
constexpr uint32_t MADR4 = 0x1F8010C0u, BCR4 = 0x1F8010C4u, CHCR4 = 0x1F8010C8u;
constexpr uint32_t START = 0x01000000u, TO_DEVICE = 1u, SYNC_BLOCK = 1u << 9;
constexpr uint32_t MAIN_RAM = 0x2000;

class SpuDmaTest : public SpuTest {
protected:
    void SetUp() override
    {
        SpuTest::SetUp();
        dma_init();
    }
    void TearDown() override
    {
        std::memset(memory_get_ram_ptr() + MAIN_RAM, 0, 0x200);
        dma_init();
        SpuTest::TearDown();
    }
};

TEST_F(SpuDmaTest, BlocksGoToTheTransferAddressAndBack)
{
    uint8_t *ram = memory_get_ram_ptr();
    for (uint32_t i = 0; i < 32; i++) {
        uint32_t w = 0xC0DE0000u + i;
        std::memcpy(ram + MAIN_RAM + 4 * i, &w, 4);
    }
    spu_write(XFER_ADDR, 0x100);                       /* sound RAM 0x800 */
    dma_write(DPCR, 0x00080000u);
    dma_write(MADR4, 0x80000000u | MAIN_RAM);
    dma_write(BCR4, 0x00020010u);                      /* 2 blocks of 16 words */
    dma_write(CHCR4, START | SYNC_BLOCK | TO_DEVICE);
    EXPECT_EQ(ram16(0x800), (int16_t)0x0000);
    EXPECT_EQ(ram16(0x802), (int16_t)0xC0DE);
    EXPECT_EQ(ram16(0x800 + 4 * 31), 31);

    AudioTraceEvent e[4];
    ASSERT_EQ(audio_trace_events_get(e, 4), 4u);       /* two register writes, then DMA */
    EXPECT_EQ(e[2].type, 1);                           /* the transfer address write */
    EXPECT_EQ(e[3].type, 8);
    EXPECT_EQ(e[3].value, 32);
    EXPECT_EQ(e[3].extra, MAIN_RAM);

    /* Back out to main RAM, through the same address register. */
    std::memset(ram + MAIN_RAM, 0, 0x80);
    spu_write(XFER_ADDR, 0x100);
    dma_advance(100000);
    dma_write(MADR4, 0x80000000u | MAIN_RAM);
    dma_write(BCR4, 0x00010010u);
    dma_write(CHCR4, START | SYNC_BLOCK);
    uint32_t w;
    std::memcpy(&w, ram + MAIN_RAM + 4 * 15, 4);
    EXPECT_EQ(w, 0xC0DE000Fu);
    ASSERT_EQ(audio_trace_events_get(e, 1), 1u);
    EXPECT_EQ(e[0].type, 0xB);
    EXPECT_EQ(e[0].value, 16);
}

} // namespace
