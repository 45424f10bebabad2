/* spu_internal.h: state the SPU's files share. One unit, split by job:
**   spu_voice.cpp   ADPCM blocks, envelopes, sweeps, noise, the interrupt test
**   spu_mix.cpp     spu_render: the per-frame mix, capture and output
**   spu_reverb.cpp  the reverb work area
**   spu_cd_ring.cpp CD audio input ring
**   spu_regs.cpp    register file, sound-RAM transfer, DMA, spu_init
**   spu_section.cpp savestate section
**   spu_debug.cpp   event ring and debug records
** All of it runs on the emulation thread; nothing locks. */
#ifndef KORVANE_DEVICES_SPU_INTERNAL_H
#define KORVANE_DEVICES_SPU_INTERNAL_H

#include "devices/spu.h"
#include "devices/spu_shadow.h"

#define SPU_BLOCK_SAMPLES 28
#define SPU_BLOCK_AT 3       /* block[i] is window[SPU_BLOCK_AT + i] */
#define SPU_RAM_MASK 0x7FFFFu

/* Word indexes into s_spu.regs (register address 0x1F801C00 + 2 * index). */
#define SPU_REG_INDEX(addr) (((addr) - 0x1F801C00u) >> 1)
enum {
    SPU_R_VOL_L = 0, SPU_R_VOL_R = 1, SPU_R_PITCH = 2, SPU_R_START = 3,
    SPU_R_ADSR1 = 4, SPU_R_ADSR2 = 5, SPU_R_ENV = 6, SPU_R_REPEAT = 7,

    SPU_R_MAIN_L = 0xC0, SPU_R_MAIN_R = 0xC1,
    SPU_R_OUT_L = 0xC2, SPU_R_OUT_R = 0xC3,
    SPU_R_KON_LO = 0xC4, SPU_R_KON_HI = 0xC5,
    SPU_R_KOFF_LO = 0xC6, SPU_R_KOFF_HI = 0xC7,
    SPU_R_PMON_LO = 0xC8, SPU_R_PMON_HI = 0xC9,
    SPU_R_NON_LO = 0xCA, SPU_R_NON_HI = 0xCB,
    SPU_R_EON_LO = 0xCC, SPU_R_EON_HI = 0xCD,
    SPU_R_ENDX_LO = 0xCE, SPU_R_ENDX_HI = 0xCF,
    SPU_R_BASE = 0xD1, SPU_R_IRQ_ADDR = 0xD2, SPU_R_XFER_ADDR = 0xD3,
    SPU_R_XFER_DATA = 0xD4, SPU_R_CTRL = 0xD5, SPU_R_STATUS = 0xD7,
    SPU_R_CD_VOL_L = 0xD8, SPU_R_CD_VOL_R = 0xD9,

    /* reverb block, 0x1F801DC0.. */
    SPU_R_APF1_OFS = 0xE0, SPU_R_APF2_OFS, SPU_R_IIR, SPU_R_COMB1, SPU_R_COMB2,
    SPU_R_COMB3, SPU_R_COMB4, SPU_R_WALL, SPU_R_APF1, SPU_R_APF2,
    SPU_R_SAME_L, SPU_R_SAME_R, SPU_R_COMB1_L, SPU_R_COMB1_R, SPU_R_COMB2_L, SPU_R_COMB2_R,
    SPU_R_DSAME_L, SPU_R_DSAME_R, SPU_R_DIFF_L, SPU_R_DIFF_R, SPU_R_COMB3_L, SPU_R_COMB3_R,
    SPU_R_COMB4_L, SPU_R_COMB4_R, SPU_R_DDIFF_L, SPU_R_DDIFF_R, SPU_R_APF1_L, SPU_R_APF1_R,
    SPU_R_APF2_L, SPU_R_APF2_R, SPU_R_IN_L, SPU_R_IN_R,
};

/* Control register bits. */
#define SPU_CTRL_ENABLE 0x8000u
#define SPU_CTRL_REVERB_WRITE 0x0080u
#define SPU_CTRL_IRQ_ENABLE 0x0040u
#define SPU_CTRL_CD_REVERB 0x0004u
#define SPU_CTRL_CD_ENABLE 0x0001u

/* Envelope phases. */
enum { SPU_ENV_ATTACK = 0, SPU_ENV_DECAY = 1, SPU_ENV_SUSTAIN = 2, SPU_ENV_RELEASE = 3 };
#define SPU_ENV_LEVEL_MAX 0x7FFFu

typedef struct SpuVoice {
    uint32_t active;
    uint32_t cur_addr;                /* next block, bytes */
    uint32_t loop_addr;               /* bytes */
    /* window[0..2]: samples 25..27 of the previous block ("prev");
    ** window[3..30]: the 28 samples of the current block ("block"). One array,
    ** so the four interpolation taps of sample pos are window[pos..pos+3]. */
    int16_t window[3 + SPU_BLOCK_SAMPLES];
    uint32_t pos;                     /* 0..27; 28 = fetch before the next sample */
    uint32_t pitch_ctr;               /* 12-bit sample fraction */
    int16_t hist1, hist2;
    uint8_t block_flags;
    uint16_t env_level;               /* 0..0x7FFF */
    uint32_t env_ctr;
    uint8_t env_phase;                /* SPU_ENV_* */
} SpuVoice;

typedef struct SpuSweep {
    int16_t level;
    uint32_t ctr;
} SpuSweep;

/* Everything the savestate section carries, plus the run statistics. */
typedef struct SpuState {
    uint16_t regs[256];
    SpuVoice voices[SPU_VOICE_COUNT];
    SpuSweep sweep_voice_env[SPU_VOICE_COUNT][2];   /* [v][0] left, [v][1] right */
    SpuSweep sweep_main_env[2];
    uint16_t noise_lfsr;
    int32_t noise_timer;
    uint32_t endx_latch;              /* bit v = voice v met a loop end */
    uint8_t irq_flag;
    uint32_t key_on_count;
    uint32_t transfer_addr;           /* 0..0x7FFFF */
    uint32_t kon_latch, koff_latch;
    uint32_t capture_pos;             /* 0..0x3FE, even */
    uint32_t rev_cur;
    uint8_t rev_phase;                /* 0 or 1: reverb runs every other frame */
    int32_t rev_in_hold_l, rev_in_hold_r;
    int32_t rev_out_l, rev_out_r;
    /* statistics, not saved */
    uint64_t render_frames, nonzero_frames;
    uint32_t peak, last_peak;
} SpuState;

extern SpuState s_spu;
extern uint8_t s_spu_ram[SPU_RAM_BYTES];

static inline int16_t spu_clamp16(int32_t v)
{
    return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

static inline int16_t spu_ram_read16(uint32_t addr)
{
    addr &= 0x7FFFEu;
    return (int16_t)(s_spu_ram[addr] | (s_spu_ram[addr + 1] << 8));
}

static inline void spu_ram_write16(uint32_t addr, int16_t v)
{
    addr &= 0x7FFFEu;
    s_spu_ram[addr] = (uint8_t)v;
    s_spu_ram[addr + 1] = (uint8_t)((uint16_t)v >> 8);
}

/* A volume register's current value: the sweep level in sweep mode, else
** twice the register as a signed 16-bit number. */
static inline int16_t spu_volume_now(uint16_t reg, const SpuSweep *sw)
{
    return (reg & 0x8000u) ? sw->level : (int16_t)(uint16_t)(reg << 1);
}

/* spu_voice.cpp */
void spu_key_on(uint32_t mask);
void spu_key_off(uint32_t mask);
void spu_irq_check(uint32_t addr, uint32_t length_bytes);
void sweep_env_step(SpuSweep *sw, uint16_t reg);
void spu_noise_step(uint16_t ctrl);
/* One frame of all active voices: sweeps, voice steps and their dry and
** reverb sums. tap, when not null, receives what the shadow mix needs. */
typedef struct SpuVoiceMix {
    int32_t dry_l, dry_r;
    int32_t rev_l, rev_r;
    int32_t noise_l, noise_r;         /* the noise voices' share of dry */
    int16_t capture_v1, capture_v3;   /* outputs of voices 1 and 3 */
} SpuVoiceMix;
void spu_voices_mix_frame(uint16_t ctrl, uint32_t noise_mask, uint32_t reverb_mask,
                          SpuVoiceMix *mix, ShadowTapFrame *tap);
/* The same for a block of frames, run voice by voice; per-frame sums in
** the arrays. Only for a block without the shadow tap and with the
** interrupt off. Returns 0, with everything as it was, when a voice would
** read sound RAM that the block's capture or reverb writes; the caller then
** runs the block frame by frame. */
#define SPU_VOICE_BLOCK_FRAMES 256
typedef struct SpuVoiceBlock {
    int32_t dry_l[SPU_VOICE_BLOCK_FRAMES], dry_r[SPU_VOICE_BLOCK_FRAMES];
    int32_t rev_l[SPU_VOICE_BLOCK_FRAMES], rev_r[SPU_VOICE_BLOCK_FRAMES];
    int32_t noise_l[SPU_VOICE_BLOCK_FRAMES], noise_r[SPU_VOICE_BLOCK_FRAMES];
    int16_t capture_v1[SPU_VOICE_BLOCK_FRAMES], capture_v3[SPU_VOICE_BLOCK_FRAMES];
} SpuVoiceBlock;
int spu_voices_mix_block(uint16_t ctrl, uint32_t noise_mask, uint32_t reverb_mask,
                         uint32_t frames, SpuVoiceBlock *out);

/* spu_reverb.cpp */
void spu_reverb_step(int32_t in_l, int32_t in_r, int write_enable, uint16_t ctrl);

/* spu_cd_ring.cpp: pops one frame into out[0..1]; an empty ring gives
** zeros and counts an underflow when CD audio is on and something was
** pushed since the last reset. */
void spu_cd_ring_pop(int16_t out[2], int cd_enabled);
uint32_t spu_cd_ring_count(void);
void spu_cd_ring_stats(uint64_t *pushed, uint64_t *overflow, uint64_t *underflow);

#endif
