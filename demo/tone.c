/* tone.c: a 1 kHz tone on one SPU voice. Two 16-byte ADPCM blocks each hold
** one 28-sample sine period (filter 0, shift 0, so a sample is its signed
** nibble times 4096); the first marks the loop start, the second ends the
** loop and repeats, so the voice plays the period forever. The blocks go to
** sound RAM through the data port. */
#include "demo.h"

#define SPU_VOICE(v, reg) IO16(0x1F801C00u + 16u * (v) + (reg))
#define SPU_MAIN_VOL_L IO16(0x1F801D80u)
#define SPU_MAIN_VOL_R IO16(0x1F801D82u)
#define SPU_REVERB_VOL_L IO16(0x1F801D84u)
#define SPU_REVERB_VOL_R IO16(0x1F801D86u)
#define SPU_KON_LO IO16(0x1F801D88u)
#define SPU_KON_HI IO16(0x1F801D8Au)
#define SPU_FM_LO IO16(0x1F801D90u)
#define SPU_NOISE_LO IO16(0x1F801D94u)
#define SPU_REVERB_ON_LO IO16(0x1F801D98u)
#define SPU_TRANSFER_ADDR IO16(0x1F801DA6u)
#define SPU_DATA IO16(0x1F801DA8u)
#define SPU_CNT IO16(0x1F801DAAu)
#define SPU_TRANSFER_CTRL IO16(0x1F801DACu)
#define SPU_STAT IO16(0x1F801DAEu)

#define SPU_CNT_ON 0xC000u           /* enable, unmute */
#define SPU_CNT_MANUAL_WRITE 0x0010u
#define SPU_STAT_BUSY 0x0400u

#define FLAG_LOOP_END 0x01u
#define FLAG_REPEAT 0x02u
#define FLAG_LOOP_START 0x04u

/* round(5 * sin(2 pi k / 28)) as 4-bit two's complement. */
static const uint8_t k_sine_nibbles[DEMO_TONE_PERIOD_SAMPLES] = {
    0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x5, 0x5, 0x5, 0x5, 0x4, 0x3, 0x2, 0x1,
    0x0, 0xF, 0xE, 0xD, 0xC, 0xB, 0xB, 0xB, 0xB, 0xB, 0xC, 0xD, 0xE, 0xF,
};

static void put_block(uint8_t flags)
{
    SPU_DATA = (uint16_t)(0x00u | (flags << 8)); /* shift 0, filter 0 */
    for (uint32_t i = 0; i < DEMO_TONE_PERIOD_SAMPLES; i += 4) {
        const uint32_t lo = k_sine_nibbles[i] | (k_sine_nibbles[i + 1] << 4);
        const uint32_t hi = k_sine_nibbles[i + 2] | (k_sine_nibbles[i + 3] << 4);
        SPU_DATA = (uint16_t)(lo | (hi << 8));
    }
}

static void upload_loop(void)
{
    SPU_CNT = SPU_CNT_ON;
    SPU_TRANSFER_CTRL = 0x0004u;     /* plain 16-bit writes */
    SPU_TRANSFER_ADDR = DEMO_TONE_SPU_ADDR / 8;
    put_block(FLAG_LOOP_START);
    put_block(FLAG_LOOP_END | FLAG_REPEAT);
    SPU_CNT = SPU_CNT_ON | SPU_CNT_MANUAL_WRITE;
    for (int spins = 0; (SPU_STAT & SPU_STAT_BUSY) && spins < 100000; spins++)
        ;
    SPU_CNT = SPU_CNT_ON;
}

void tone_start(void)
{
    const uint32_t v = DEMO_TONE_VOICE;
    upload_loop();
    SPU_MAIN_VOL_L = 0x3FFF;
    SPU_MAIN_VOL_R = 0x3FFF;
    SPU_REVERB_VOL_L = 0;
    SPU_REVERB_VOL_R = 0;
    SPU_FM_LO = 0;
    SPU_NOISE_LO = 0;
    SPU_REVERB_ON_LO = 0;
    SPU_VOICE(v, 0x0) = DEMO_TONE_VOLUME;          /* left, fixed volume */
    SPU_VOICE(v, 0x2) = DEMO_TONE_VOLUME;          /* right */
    SPU_VOICE(v, 0x4) = DEMO_TONE_PITCH;
    SPU_VOICE(v, 0x6) = DEMO_TONE_SPU_ADDR / 8;    /* start */
    SPU_VOICE(v, 0x8) = 0x000F;                    /* fastest attack, sustain level max */
    SPU_VOICE(v, 0xA) = 0x1F00;                    /* slowest sustain rise, no release */
    SPU_VOICE(v, 0xE) = DEMO_TONE_SPU_ADDR / 8;    /* repeat */
    SPU_KON_LO = (uint16_t)(1u << v);
    SPU_KON_HI = 0;
}
