/* spu_fixture.h: an SPU brought up fresh for each test, with helpers that
** build ADPCM blocks in sound RAM and program voices through the registers.
** TearDown resets the SPU, the shadow switch, the audio trace and the
** interrupt status so no test sees another's state. */
#ifndef KORVANE_TESTS_DEVICES_SPU_FIXTURE_H
#define KORVANE_TESTS_DEVICES_SPU_FIXTURE_H

#include "core/interrupts.h"
#include "devices/audio_trace.h"
#include "devices/spu.h"
#include "devices/spu_shadow.h"

#include "scoped_env.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace spu_fixture {

constexpr uint32_t REG = 0x1F801C00u;
constexpr uint32_t MAIN_VOL_L = 0x1F801D80u, MAIN_VOL_R = 0x1F801D82u;
constexpr uint32_t REV_OUT_L = 0x1F801D84u, REV_OUT_R = 0x1F801D86u;
constexpr uint32_t KON_LO = 0x1F801D88u, KON_HI = 0x1F801D8Au;
constexpr uint32_t KOFF_LO = 0x1F801D8Cu, KOFF_HI = 0x1F801D8Eu;
constexpr uint32_t NON_LO = 0x1F801D94u, EON_LO = 0x1F801D98u;
constexpr uint32_t ENDX_LO = 0x1F801D9Cu;
constexpr uint32_t REV_BASE = 0x1F801DA2u, IRQ_ADDR = 0x1F801DA4u;
constexpr uint32_t XFER_ADDR = 0x1F801DA6u, XFER_DATA = 0x1F801DA8u;
constexpr uint32_t CTRL = 0x1F801DAAu, STATUS = 0x1F801DAEu;
constexpr uint32_t CD_VOL_L = 0x1F801DB0u, CD_VOL_R = 0x1F801DB2u;

constexpr uint16_t CTRL_ENABLE = 0x8000, CTRL_REVERB_WRITE = 0x0080, CTRL_IRQ = 0x0040;
constexpr uint16_t CTRL_CD = 0x0001;

/* Block flag bits. */
constexpr uint8_t LOOP_END = 1, REPEAT = 2, LOOP_START = 4;

/* Envelope that rises at once and then holds 0x7FFF until key off: attack
** rate 0, decay rate 15 (slowest), sustain level 15, sustain rate 127. */
constexpr uint16_t ADSR1_HOLD = 0x00FF, ADSR2_HOLD = 0x1FC0;

inline uint32_t voice_reg(uint32_t v, uint32_t word) { return REG + v * 16 + word * 2; }

/* One 16-byte ADPCM block from 28 signed nibbles. */
inline std::array<uint8_t, 16> adpcm_block(uint8_t header, uint8_t flags, const std::array<int, 28>& nibbles)
{
    std::array<uint8_t, 16> b{};
    b[0] = header;
    b[1] = flags;
    for (int i = 0; i < 28; i++)
        b[2 + i / 2] |= (uint8_t)((nibbles[i] & 15) << ((i & 1) * 4));
    return b;
}

inline std::array<int, 28> constant_nibbles(int n)
{
    std::array<int, 28> a;
    a.fill(n);
    return a;
}

/* 14 samples of +7 then 14 of -7: one period of a square wave per block. */
inline std::array<int, 28> square_nibbles()
{
    std::array<int, 28> a;
    for (int i = 0; i < 28; i++)
        a[i] = i < 14 ? 7 : -7;
    return a;
}

inline void put_block(uint32_t addr, const std::array<uint8_t, 16>& b)
{
    std::memcpy(spu_get_ram_ptr() + addr, b.data(), b.size());
}

/* Programs voice v to play from addr at the given pitch, full volume. */
inline void setup_voice(uint32_t v, uint32_t addr, uint16_t pitch, uint16_t adsr1 = ADSR1_HOLD,
                        uint16_t adsr2 = ADSR2_HOLD, uint16_t vol = 0x3FFF)
{
    spu_write(voice_reg(v, 0), vol);
    spu_write(voice_reg(v, 1), vol);
    spu_write(voice_reg(v, 2), pitch);
    spu_write(voice_reg(v, 3), addr >> 3);
    spu_write(voice_reg(v, 4), adsr1);
    spu_write(voice_reg(v, 5), adsr2);
}

inline void key_on(uint32_t mask)
{
    spu_write(KON_LO, mask & 0xFFFF);
    spu_write(KON_HI, mask >> 16);
}

inline void key_off(uint32_t mask)
{
    spu_write(KOFF_LO, mask & 0xFFFF);
    spu_write(KOFF_HI, mask >> 16);
}

inline std::vector<int16_t> render(int frames)
{
    std::vector<int16_t> out((size_t)frames * 2);
    for (int done = 0; done < frames;) {
        int n = frames - done < 2048 ? frames - done : 2048;
        spu_render(out.data() + (size_t)done * 2, n);
        done += n;
    }
    return out;
}

inline SpuVoiceState voice_state(uint32_t v)
{
    SpuVoiceState s;
    spu_get_voice_state(v, &s);
    return s;
}

inline int16_t ram16(uint32_t addr)
{
    const uint8_t *r = spu_get_ram_ptr();
    return (int16_t)(r[addr] | (r[addr + 1] << 8));
}

inline std::vector<uint8_t> snapshot()
{
    std::vector<uint8_t> s(spu_snapshot_bytes());
    spu_snapshot_write(s.data());
    return s;
}

inline std::vector<SpuEvent> events_of_type(uint8_t type)
{
    std::vector<SpuEvent> all(1024);
    all.resize(spu_event_get(all.data(), (uint32_t)all.size()));
    std::vector<SpuEvent> out;
    for (const SpuEvent &e : all)
        if (e.type == type)
            out.push_back(e);
    return out;
}

using ::ScopedEnv;

class SpuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_all();
        spu_write(MAIN_VOL_L, 0x3FFF);
        spu_write(MAIN_VOL_R, 0x3FFF);
    }
    void TearDown() override { reset_all(); }

    static void reset_all()
    {
        ScopedEnv no_env("PSX_AUDIO_SHADOW", nullptr);
        spu_shadow_set_enabled(0);
        spu_init();
        spu_shadow_set_enabled(0);   /* undecided again, outside the scoped env */
        audio_trace_init();
        i_stat = 0;
        i_mask = 0;
    }
};

} // namespace spu_fixture

#endif
