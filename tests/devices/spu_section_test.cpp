/* The savestate section, the event ring and the debug records. */
#include "spu_fixture.h"

#include "core/checksum.h"

using namespace spu_fixture;

namespace {

// Brings the SPU into a busy state, takes a snapshot and checks that it restores exactly, that bad
// input leaves the machine alone and that fields sit at fixed byte offsets. The section is 3,120
// bytes: 512 of register mirror, then 24 voice records of 106, then 64 of globals from 3,056.
// Sound RAM is not in it, so a test that renders on after a restore has to save and copy back RAM
// itself. The offsets are written out as numbers, so a change of layout has to be repeated here.
class SpuSectionTest : public SpuTest {};

/* Voices in every phase, sweeps, noise, reverb with writes and the
** interrupt armed: state in every part of the section. */
void busy_machine()
{
    // The blocks at 0x1000 and 0x1010 form one loop, the first with the start flag and the second
    // with the end flag. The block at 0x1020 loops on itself.
    put_block(0x1000, adpcm_block(0x00, LOOP_START, square_nibbles()));
    put_block(0x1010, adpcm_block(0x21, LOOP_END | REPEAT, constant_nibbles(3)));
    put_block(0x1020, adpcm_block(0x34, LOOP_START | LOOP_END | REPEAT, square_nibbles()));
    setup_voice(0, 0x1000, 0x0C00, 0x8A4F, 0x4005);
    setup_voice(1, 0x1020, 0x1800);
    setup_voice(3, 0x1000, 0x0733, 0x3F77, 0xC2C4);
    setup_voice(7, 0x1020, 0x2100);
    spu_write(voice_reg(1, 0), 0x8000 | 0x4000 | 0x28);    /* exponential sweep */
    spu_write(voice_reg(3, 1), 0x8000 | 0x2000 | 0x1000 | 0x30);
    spu_write(MAIN_VOL_R, 0x8000 | 0x22);
    spu_write(NON_LO, 1u << 7);
    spu_write(EON_LO, 0x0B);
    spu_write(REV_BASE, 0xE000);
    static const uint16_t k_reverb[32] = {
        0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xB4C0, 0x5280, 0x4EC0,
        0x0904, 0x076B, 0x0824, 0x065F, 0x07A2, 0x0616, 0x076C, 0x05ED, 0x05EC, 0x042E,
        0x050F, 0x0305, 0x0462, 0x02B7, 0x042F, 0x0265, 0x03C8, 0x01A4, 0x00E3, 0x00A9,
        0x8000, 0x8000};
    for (uint32_t i = 0; i < 32; i++)
        spu_write(0x1F801DC0 + 2 * i, k_reverb[i]);
    spu_write(REV_OUT_L, 0x3000);
    spu_write(REV_OUT_R, 0x3000);
    spu_write(IRQ_ADDR, 0x3000);
    spu_write(CTRL, CTRL_ENABLE | CTRL_REVERB_WRITE | CTRL_IRQ | CTRL_CD | 0x1500);
    // 0x8B has bits 0, 1, 3 and 7, the four voices set up above; another voice would need its bit
    // here.
    key_on(0x8B);
    render(777);
    // Voice 3 is keyed off 31 frames before the end, so the state handed to the tests has one
    // voice past key-off beside three that are not.
    key_off(1u << 3);
    render(31);
}

TEST_F(SpuSectionTest, RestoreThenRenderRepeatsTheOutputExactly)
{
    busy_machine();
    std::vector<uint8_t> section = snapshot();
    // Copied before the 5000 frames, since capture and reverb write to sound RAM as they render.
    std::vector<uint8_t> ram(spu_get_ram_ptr(), spu_get_ram_ptr() + spu_get_ram_bytes());
    std::vector<int16_t> first = render(5000);

    reset_all();                                  /* a different machine */
    spu_write(CTRL, CTRL_ENABLE);
    render(3);
    std::memcpy(spu_get_ram_ptr(), ram.data(), ram.size());
    ASSERT_EQ(spu_snapshot_read(section.data(), (uint32_t)section.size()), 1);
    // Compared before rendering moves the restored state on.
    EXPECT_EQ(snapshot(), section);
    std::vector<int16_t> second = render(5000);
    EXPECT_EQ(first, second);
    // Two silent runs would be equal as well, so more than half of the 10,000 samples have to be
    // nonzero.
    int nonzero = 0;
    for (int16_t s : first)
        nonzero += s != 0;
    EXPECT_GT(nonzero, 5000);
}

TEST_F(SpuSectionTest, RefusedSectionsChangeNothing)
{
    busy_machine();
    const std::vector<uint8_t> good = snapshot();
    struct Case {
        const char *what;
        size_t length;
        size_t patch_at;       /* SIZE_MAX: no patch */
        std::vector<uint8_t> bytes;
    };
    // Voice 5 starts at 512 + 530 = 1042, which puts its pos at byte 1116.
    const size_t voice5 = 512 + 106 * 5;
    // Patches are little-endian: E8 03 is 1000, and 00 00 08 00 is 0x80000, the first address past
    // sound RAM. A pos may go up to 28, the number of samples in a block.
    const Case k_cases[] = {
        {"one byte short", 3119, SIZE_MAX, {}},
        {"one byte long", 3121, SIZE_MAX, {}},
        {"voice pos 1000", 3120, voice5 + 74, {0xE8, 0x03, 0, 0}},
        {"voice pos 29", 3120, voice5 + 74, {29, 0, 0, 0}},
        {"envelope level 0xFFFF (double volume)", 3120, voice5 + 87, {0xFF, 0xFF}},
        {"envelope level 0x8000", 3120, voice5 + 87, {0x00, 0x80}},
        {"envelope phase 4", 3120, 512 + 106 * 23 + 93, {4}},
        {"transfer address past sound RAM", 3120, 3056, {0, 0, 0x08, 0}},
        {"odd capture position", 3120, 3056 + 48, {1, 0, 0, 0}},
        {"reverb phase 2", 3120, 3056 + 31, {2}},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.what);
        /* Exactly the stated length on the heap, so a read past it trips
        ** AddressSanitizer. */
        std::vector<uint8_t> buf(c.length);
        std::memcpy(buf.data(), good.data(), std::min(c.length, good.size()));
        if (c.patch_at != SIZE_MAX)
            std::memcpy(buf.data() + c.patch_at, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(spu_snapshot_read(buf.data(), (uint32_t)buf.size()), 0);
        // Some bad values sit in the globals at the end of the section, so the registers and
        // voices ahead of them must not have been applied either.
        EXPECT_EQ(snapshot(), good);
    }
    EXPECT_EQ(spu_snapshot_read(nullptr, 3120), 0);

    /* The boundary values themselves are accepted. */
    std::vector<uint8_t> edge = good;
    // pos takes four bytes, so the upper three are cleared to make exactly 28.
    edge[voice5 + 74] = 28;
    edge[voice5 + 75] = edge[voice5 + 76] = edge[voice5 + 77] = 0;
    edge[512 + 106 * 23 + 93] = 3;
    edge[voice5 + 87] = 0xFF;
    edge[voice5 + 88] = 0x7F;
    EXPECT_EQ(spu_snapshot_read(edge.data(), (uint32_t)edge.size()), 1);
    EXPECT_EQ(voice_state(5).pos, 28);
    EXPECT_EQ(voice_state(5).env_level, 0x7FFF);
}

TEST_F(SpuSectionTest, SectionLayoutPlacesFieldsAtTheirOffsets)
{
    busy_machine();
    spu_write(XFER_ADDR, 0x1234);
    std::vector<uint8_t> s = snapshot();
    // Fields such as rev_cur at 3056 + 27 are unaligned, so values are put together byte by byte.
    // The top byte is cast first, because shifting a promoted int by 24 could reach the sign bit.
    auto u32 = [&](size_t at) { return s[at] | s[at + 1] << 8 | s[at + 2] << 16 | (uint32_t)s[at + 3] << 24; };
    auto u16 = [&](size_t at) { return (uint16_t)(s[at] | s[at + 1] << 8); };
    EXPECT_EQ(u16(2 * 0xD5), spu_ctrl_read());                    /* control in the mirror */
    EXPECT_EQ(u32(512 + 106 * 7 + 0), voice_state(7).active);
    EXPECT_EQ(u32(512 + 106 * 7 + 4), voice_state(7).cur_addr);
    EXPECT_EQ(s[512 + 106 * 7 + 74], voice_state(7).pos);
    EXPECT_EQ(u16(512 + 106 * 0 + 87), voice_state(0).env_level);
    EXPECT_EQ(s[512 + 106 * 3 + 93], voice_state(3).env_phase);
    EXPECT_EQ((int16_t)u16(512 + 106 * 1 + 94), voice_state(1).cur_vol_left);
    // The section holds the byte address, not the register value: 0x1234 x 8 = 0x91A0.
    EXPECT_EQ(u32(3056), 0x1234u * 8);
    SpuGlobalState g;
    spu_get_global_state(&g);
    EXPECT_EQ(u32(3056 + 27), g.rev_cur);
    EXPECT_EQ(u32(3056 + 48), g.capture_pos);
    EXPECT_EQ(u16(3056 + 21), g.noise_lfsr);
}

TEST_F(SpuSectionTest, EventRingKeepsTheNewestEntries)
{
    spu_write(voice_reg(4, 2), 0x1234);
    spu_write(voice_reg(4, 4), 0xABCD);
    spu_write(voice_reg(4, 5), 0x5678);
    key_on(1u << 4);
    SpuEvent e[2];
    ASSERT_EQ(spu_event_get(e, 2), 1u);
    EXPECT_EQ(e[0].type, SPU_EVENT_KEY_ON);
    EXPECT_EQ(e[0].voice, 4);
    EXPECT_EQ(e[0].pitch, 0x1234);
    // Voice register 5 forms the upper half and register 4 the lower.
    EXPECT_EQ(e[0].adsr, 0x5678ABCDu);

    const uint32_t n = SPU_EVENT_RING_ENTRIES + 10;
    // The key-on above took sequence number 0, so starting at 1 keeps value and seq equal. After n
    // events the ring has lost the first ten, 0 to 9.
    for (uint32_t i = 1; i < n; i++)
        spu_event_record(SPU_EVENT_LOOP, 255, i);
    EXPECT_EQ(spu_event_total(), n);
    std::vector<SpuEvent> all(SPU_EVENT_RING_ENTRIES + 5);
    ASSERT_EQ(spu_event_get(all.data(), (uint32_t)all.size()), SPU_EVENT_RING_ENTRIES);
    EXPECT_EQ(all.front().value, 10u);
    EXPECT_EQ(all.front().seq, 10u);
    EXPECT_EQ(all[SPU_EVENT_RING_ENTRIES - 1].value, n - 1);
    EXPECT_EQ(all.front().pitch, 0);                        /* voice 255 */
    EXPECT_EQ(spu_event_get(all.data(), 3), 3u);
    // A short request gets the newest three, the oldest of them first.
    EXPECT_EQ(all[0].value, n - 3);
    EXPECT_EQ(spu_event_get(nullptr, 3), 0u);
}

TEST_F(SpuSectionTest, VoiceStateOfVoice24IsZeroed)
{
    busy_machine();
    SpuVoiceState s;
    // The 0xA5 fill means zeros can only come from the call. The memcmp takes in any padding, so
    // the struct has to be cleared whole.
    std::memset(&s, 0xA5, sizeof s);
    spu_get_voice_state(24, &s);
    SpuVoiceState zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0);
    spu_get_voice_state(0, nullptr);                        /* ignored */
}

} // namespace

namespace {

TEST_F(SpuSectionTest, PartDigestsFollowTheirOwnPart)
{
    busy_machine();
    uint32_t regs0, voices0, globals0;
    spu_snapshot_part_digests(&regs0, &voices0, &globals0);
    std::vector<uint8_t> s = snapshot();
    EXPECT_EQ(regs0, crc32_compute(s.data(), 512));
    EXPECT_EQ(globals0, crc32_compute(s.data() + 3056, 64));

    // Nothing is rendered between the digests, so only the write itself can change a part.
    spu_write(0x1F801DC4, 0x1234);                /* a register only */
    uint32_t regs1, voices1, globals1;
    spu_snapshot_part_digests(&regs1, &voices1, &globals1);
    EXPECT_NE(regs1, regs0);
    EXPECT_EQ(voices1, voices0);
    EXPECT_EQ(globals1, globals0);

    spu_write(XFER_ADDR, 0x0042);                 /* register and transfer address */
    uint32_t regs2, voices2, globals2;
    spu_snapshot_part_digests(&regs2, &voices2, &globals2);
    // The transfer address is also kept among the globals, as 0x42 x 8 = 0x210, so this write
    // reaches both parts.
    EXPECT_NE(globals2, globals1);
    EXPECT_EQ(voices2, voices1);
}

} // namespace
