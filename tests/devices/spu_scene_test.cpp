/* A long, busy scene as a whole: all 24 voices on random sample data (every
** filter and shift, random loop flags), pitches up to 0x3FFF and beyond,
** random key on/off and ADSR settings, noise voices, reverb writing, CD
** audio through the reverb, the sound-RAM interrupt armed for a while, and a stretch
** with the shadow tap on. The checksums are those of the reference output;
** any change to the exact mix shows here. */
#include "spu_fixture.h"

#include "core/checksum.h"

using namespace spu_fixture;

namespace {

class SpuSceneTest : public SpuTest {};

struct Lcg {
    uint32_t s;
    uint32_t next()
    {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
};

constexpr uint32_t PMON_LO = 0x1F801D90u, PMON_HI = 0x1F801D92u;
constexpr uint32_t NON_HI = 0x1F801D96u, EON_HI = 0x1F801D9Au;

void program_reverb()
{
    static const uint16_t k_reverb[32] = {
        0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xB4C0, 0x5280, 0x4EC0,
        0x0904, 0x076B, 0x0824, 0x065F, 0x07A2, 0x0616, 0x076C, 0x05ED, 0x05EC, 0x042E,
        0x050F, 0x0305, 0x0462, 0x02B7, 0x042F, 0x0265, 0x03C8, 0x01A4, 0x00E3, 0x00A9,
        0x8000, 0x8000};
    for (uint32_t i = 0; i < 32; i++)
        spu_write(0x1F801DC0 + 2 * i, k_reverb[i]);
    spu_write(REV_OUT_L, 0x3000);
    spu_write(REV_OUT_R, 0x3000);
    spu_write(REV_BASE, 0xC000);                          /* work area 0x60000.. */
}

/* Random voice settings: start inside the sample area, any pitch (bit 14 set
** for some), volumes fixed or sweeping, any envelope. */
void program_voice(Lcg &rng, uint32_t v)
{
    uint32_t r = rng.next();
    spu_write(voice_reg(v, 0), (r & 1) ? (uint16_t)(0x8000 | (rng.next() & 0x7F7F)) : (uint16_t)(rng.next() & 0x7FFF));
    spu_write(voice_reg(v, 1), (r & 2) ? (uint16_t)(0x8000 | (rng.next() & 0x7F7F)) : (uint16_t)(rng.next() & 0x7FFF));
    static const uint16_t k_pitch[] = {0x0100, 0x0800, 0x1000, 0x1234, 0x2000, 0x3FFF, 0x4000, 0x4800, 0x7FFF, 0xFFFF};
    uint16_t pitch = (r & 4) ? k_pitch[rng.next() % 10] : (uint16_t)(rng.next() & 0x3FFF);
    spu_write(voice_reg(v, 2), pitch);
    spu_write(voice_reg(v, 3), (uint16_t)((0x1000 + (rng.next() % 0x5E000)) >> 3));
    spu_write(voice_reg(v, 4), (uint16_t)rng.next());
    spu_write(voice_reg(v, 5), (uint16_t)rng.next());
}

/* ShadowTapFrame has no padding the tap leaves unset: it is cleared whole. */
uint32_t tap_crc(uint32_t crc, int frames)
{
    return crc32_update(crc, spu_shadow_tap_buffer(), (size_t)frames * sizeof(ShadowTapFrame));
}

TEST_F(SpuSceneTest, BusySceneMatchesTheReferenceOutput)
{
    Lcg rng{12345};
    uint8_t *ram = spu_get_ram_ptr();
    for (uint32_t a = 0x1000; a < 0x60000; a++)
        ram[a] = (uint8_t)rng.next();
    /* Mostly plain blocks, so voices keep playing; some loop back. */
    for (uint32_t a = 0x1000; a < 0x60000; a += 16) {
        uint32_t f = rng.next() % 16;
        ram[a + 1] = (uint8_t)(f < 12 ? 0 : f < 14 ? 4 : f < 15 ? 3 : 1);
    }
    program_reverb();
    for (uint32_t v = 0; v < 24; v++)
        program_voice(rng, v);
    spu_write(EON_LO, 0xF0FF);
    spu_write(EON_HI, 0x00AF);
    spu_write(NON_LO, 0x0041);
    spu_write(NON_HI, 0x0010);
    spu_write(PMON_LO, 0xAAAA);
    spu_write(PMON_HI, 0x00AA);
    spu_write(CD_VOL_L, 0x5000);
    spu_write(CD_VOL_R, 0x6000);
    spu_write(IRQ_ADDR, 0x0120);                          /* in the capture area */
    uint16_t ctrl = CTRL_ENABLE | CTRL_REVERB_WRITE | CTRL_CD | 0x0004 | 0x1500;
    spu_write(CTRL, ctrl);
    key_on(0xFFFFFF);

    constexpr int kCall = 735;
    std::vector<int16_t> out(2 * kCall), cd(2 * kCall);
    uint32_t out_crc = 0, tap_crc_all = 0;
    uint32_t irq_count = 0;
    for (int call = 0; call < 240; call++) {                 /* 4 seconds */
        for (int i = 0; i < kCall; i++) {
            cd[2 * i] = (int16_t)rng.next();
            cd[2 * i + 1] = (int16_t)rng.next();
        }
        spu_cd_audio_push(cd.data(), kCall);
        if (call % 3 == 1) {
            uint32_t off = rng.next() & 0xFFFFFF & rng.next();
            key_off(off);
        }
        if (call % 4 == 2) {
            uint32_t on = rng.next() & 0xFFFFFF & rng.next();
            for (uint32_t v = 0; v < 24; v++)
                if (on & (1u << v))
                    program_voice(rng, v);
            key_on(on);
        }
        if (call % 20 == 10) {
            ctrl = (uint16_t)((ctrl & ~0x3F00u) | ((rng.next() & 0x3F) << 8));
            spu_write(CTRL, ctrl);
        }
        if (call == 30 || call == 90) {                       /* interrupt armed for a while */
            ctrl ^= CTRL_IRQ;
            spu_write(CTRL, ctrl);
        }
        if (call == 120)
            spu_shadow_set_enabled(1);
        if (call == 180)
            spu_shadow_set_enabled(0);
        if (i_stat & (1u << 9)) {
            irq_count++;
            i_stat = 0;
            spu_write(CTRL, (uint16_t)(ctrl & ~CTRL_IRQ));    /* acknowledge */
            spu_write(CTRL, ctrl);
        }
        spu_render(out.data(), kCall);
        if (call >= 120 && call < 180)
            tap_crc_all = tap_crc(tap_crc_all, kCall);
        else
            out_crc = crc32_update(out_crc, out.data(), out.size() * 2);
    }
    SpuDebugInfo d;
    spu_debug_info(&d);
    EXPECT_NE(d.active_mask, 0u);
    EXPECT_GT(d.nonzero_frames, 100000u);
    EXPECT_EQ(out_crc, 1985376620u);
    EXPECT_EQ(tap_crc_all, 3601418913u); /* the taps hold the Gaussian's four samples */
    EXPECT_EQ(crc32_compute(ram, 0x80000), 2457789575u);
    std::vector<uint8_t> state = snapshot();
    EXPECT_EQ(crc32_compute(state.data(), state.size()), 3325162167u);
    std::vector<SpuEvent> events(spu_event_total());
    events.resize(spu_event_get(events.data(), (uint32_t)events.size()));
    EXPECT_GT(events.size(), 1000u);
    EXPECT_EQ(crc32_compute(events.data(), events.size() * sizeof(SpuEvent)), 508061205u);
    EXPECT_GT(irq_count, 0u);
}

} // namespace
