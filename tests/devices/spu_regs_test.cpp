/* Registers, the data-port transfer and DMA channel 4. */
#include "spu_fixture.h"

using namespace spu_fixture;

namespace {

class SpuRegsTest : public SpuTest {};

TEST_F(SpuRegsTest, FixedVolumeReadsStoredValueWhileMirrorReadsTwice)
{
    spu_write(voice_reg(5, 0), 0x1234);
    spu_write(voice_reg(5, 1), 0x4000);     /* x 2 wraps to -32768 */
    EXPECT_EQ(spu_read(voice_reg(5, 0)), 0x1234u);
    EXPECT_EQ(spu_read(0x1F801E00 + 4 * 5), 0x2468u);
    EXPECT_EQ(spu_read(0x1F801E00 + 4 * 5 + 2), 0x8000u);
    EXPECT_EQ(spu_read(0x1F801DB8), 0x7FFEu);   /* main left, set by the fixture */
    EXPECT_EQ(spu_read(0x1F801E60), 0u);        /* past the mirrors */
    EXPECT_EQ(spu_read(0x1F801BFE), 0u);
}

TEST_F(SpuRegsTest, SweepModeWriteKeepsLevelAndRestartsCounter)
{
    spu_write(voice_reg(0, 0), 0x2000);          /* level 0x4000 */
    /* Linear increase at rate 0x7F is one step of 4 every 32,768 frames via
    ** an increment of 1: with the counter restarted, 100 frames change nothing. */
    spu_write(voice_reg(0, 0), 0x8000 | 0x7E);
    SpuGlobalState g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.sweep_left_mask, 1u);
    EXPECT_EQ(spu_read(voice_reg(0, 0)), 0x4000u);
    spu_write(CTRL, CTRL_ENABLE);
    put_block(0x1000, adpcm_block(0, LOOP_START | LOOP_END | REPEAT, constant_nibbles(0)));
    setup_voice(0, 0x1000, 0x1000, ADSR1_HOLD, ADSR2_HOLD, 0x2000);
    spu_write(voice_reg(0, 0), 0x8000 | 0x7E);
    key_on(1);
    render(100);
    EXPECT_EQ(spu_read(voice_reg(0, 0)), 0x4000u);
}

TEST_F(SpuRegsTest, ControlBit6AcknowledgesOrFiresAtTheTransferAddress)
{
    spu_write(IRQ_ADDR, 0x100);
    spu_write(XFER_ADDR, 0x100);                 /* transfer_addr = 0x800 */
    EXPECT_EQ(i_stat & 0x200u, 0u);
    spu_write(CTRL, CTRL_IRQ);                   /* enabling inside the unit fires */
    EXPECT_EQ(i_stat & 0x200u, 0x200u);
    EXPECT_EQ(spu_read(STATUS) & 0x7Fu, 0x40u | (CTRL_IRQ & 0x3F));
    spu_write(CTRL, 0);                          /* acknowledge */
    EXPECT_EQ(spu_read(STATUS) & 0x40u, 0u);
    i_stat = 0;
    spu_write(XFER_ADDR, 0x101);
    spu_write(CTRL, CTRL_IRQ);                   /* outside the unit: nothing */
    EXPECT_EQ(i_stat & 0x200u, 0u);
    EXPECT_EQ(events_of_type(SPU_EVENT_IRQ).size(), 1u);
}

TEST_F(SpuRegsTest, DataPortAdvancesByTwoAndWrapsToZero)
{
    spu_write(XFER_ADDR, 0xFFFF);                /* 0x7FFF8 */
    for (uint16_t v : {0x1111, 0x2222, 0x3333, 0x4444, 0x5555})
        spu_write(XFER_DATA, v);
    EXPECT_EQ(ram16(0x7FFF8), 0x1111);
    EXPECT_EQ(ram16(0x7FFFE), 0x4444);
    EXPECT_EQ(ram16(0x0), 0x5555);
}

TEST_F(SpuRegsTest, DmaWordAtTheLastHalfwordIsDroppedAndTheNextGoesToTwo)
{
    spu_write(XFER_ADDR, 0xFFFF);
    for (int i = 0; i < 3; i++)
        spu_write(XFER_DATA, 0xAAAA);            /* transfer_addr = 0x7FFFE */
    spu_dma_write(0x11223344u);                  /* would end past 0x7FFFF */
    spu_dma_write(0x55667788u);
    EXPECT_EQ(ram16(0x7FFFC), (int16_t)0xAAAA);
    EXPECT_EQ(ram16(0x7FFFE), 0);
    EXPECT_EQ(ram16(0x0), 0);
    EXPECT_EQ(ram16(0x2), 0x7788);
    EXPECT_EQ(ram16(0x4), 0x5566);

    /* Reads follow the same rule: 0 past the end, then on from 2. */
    spu_write(XFER_ADDR, 0xFFFF);
    for (int i = 0; i < 3; i++)
        spu_write(XFER_DATA, 0xAAAA);
    EXPECT_EQ(spu_dma_read(), 0u);
    EXPECT_EQ(spu_dma_read(), 0x55667788u);
}

TEST_F(SpuRegsTest, KeyOnHighBitsAboveVoice23StayInTheLatchOnly)
{
    spu_write(KON_HI, 0xFF80);                   /* voices 23 and beyond */
    SpuGlobalState g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.kon_latch, 0xFF800000u & 0xFFFFFFu);
    EXPECT_EQ(g.active_mask, 1u << 23);
    EXPECT_EQ(spu_read(KON_HI), 0xFF80u);
    EXPECT_EQ(events_of_type(SPU_EVENT_KEY_ON).size(), 1u);
}

TEST_F(SpuRegsTest, StatusShowsCaptureHalf)
{
    spu_write(CTRL, CTRL_ENABLE | 0x30 | CTRL_CD);
    EXPECT_EQ(spu_read(STATUS), 0xB1u);          /* bits 0-5, and bit 5 again as bit 7 */
    render(0x100);                               /* capture_pos = 0x200 */
    EXPECT_EQ(spu_read(STATUS) & 0x800u, 0x800u);
    render(0x100);                               /* wrapped to 0 */
    EXPECT_EQ(spu_read(STATUS) & 0x800u, 0u);
}

TEST_F(SpuRegsTest, RamPeekClampsToTheEnd)
{
    spu_get_ram_ptr()[0x7FFFF] = 0x5A;
    uint8_t buf[8] = {};
    EXPECT_EQ(spu_ram_peek(0x7FFFF, buf, 8), 1u);
    EXPECT_EQ(buf[0], 0x5A);
    EXPECT_EQ(spu_ram_peek(0x80000, buf, 8), 0u);
    EXPECT_EQ(spu_ram_peek(0, nullptr, 8), 0u);
    EXPECT_EQ(spu_get_ram_bytes(), 0x80000u);
}

} // namespace
