/* spu_voice.cpp: the 24 voices.
** Owns: key on/off, ADPCM block decoding, Gaussian interpolation, the ADSR
** envelope, the volume sweeps, the noise generator and the sound-RAM
** interrupt test.
** Leaves to others: when voices step and how they are mixed (spu_mix.cpp),
** register storage and side effects (spu_regs.cpp).
**
** A voice decodes a whole 16-byte block (28 samples) when it reaches it and
** then walks through it with a 12-bit pitch counter. Envelope and sweeps share
** one rate rule (rate_apply): a counter that steps the level whenever its
** bit 15 is reached.
*/
#include "devices/spu_internal.h"

#include "core/interrupts.h"

#include <string.h>

/* ADPCM prediction filters, by filter number 0-4 (shared with CD-ROM XA). */
static const int32_t k_f0[5] = {0, 60, 115, 98, 122};
static const int32_t k_f1[5] = {0, 0, -52, -55, -60};

/* The console's Gaussian interpolation weights; any four used together sum
** to 32,639..32,641. */
static constexpr int16_t spu_gauss_table[512] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 3, 3,
    3, 4, 4, 5, 5, 6, 7, 7, 8, 9, 9, 10, 11, 12, 13, 14,
    15, 16, 17, 18, 19, 21, 22, 24, 25, 27, 28, 30, 32, 33, 35, 37,
    39, 41, 44, 46, 48, 51, 53, 56, 58, 61, 64, 67, 70, 73, 77, 80,
    84, 87, 91, 95, 99, 103, 107, 111, 116, 120, 125, 130, 135, 140, 145, 150,
    156, 161, 167, 173, 179, 186, 192, 199, 205, 212, 219, 227, 234, 242, 250, 257,
    266, 274, 283, 291, 300, 309, 319, 328, 338, 348, 358, 369, 379, 390, 401, 412,
    424, 436, 448, 460, 473, 485, 498, 512, 525, 539, 553, 567, 582, 597, 612, 627,
    643, 659, 675, 692, 708, 726, 743, 761, 779, 797, 816, 835, 854, 874, 894, 914,
    935, 956, 977, 999, 1020, 1043, 1066, 1089, 1112, 1136, 1160, 1184, 1209, 1234, 1260, 1286,
    1312, 1339, 1366, 1394, 1422, 1450, 1479, 1508, 1537, 1567, 1598, 1628, 1660, 1691, 1723, 1756,
    1789, 1822, 1856, 1890, 1924, 1959, 1995, 2031, 2067, 2104, 2141, 2179, 2217, 2256, 2295, 2334,
    2374, 2415, 2456, 2497, 2539, 2582, 2624, 2668, 2712, 2756, 2801, 2846, 2892, 2938, 2985, 3032,
    3079, 3128, 3176, 3225, 3275, 3325, 3376, 3427, 3479, 3531, 3584, 3637, 3691, 3745, 3799, 3855,
    3910, 3967, 4023, 4081, 4138, 4197, 4255, 4315, 4374, 4435, 4495, 4557, 4619, 4681, 4744, 4807,
    4871, 4935, 5000, 5065, 5131, 5197, 5264, 5332, 5399, 5468, 5536, 5606, 5676, 5746, 5817, 5888,
    5959, 6032, 6104, 6177, 6251, 6325, 6400, 6475, 6550, 6626, 6702, 6779, 6856, 6934, 7012, 7091,
    7170, 7249, 7329, 7409, 7490, 7571, 7653, 7735, 7817, 7900, 7983, 8066, 8150, 8234, 8319, 8404,
    8489, 8575, 8661, 8748, 8834, 8922, 9009, 9097, 9185, 9273, 9362, 9451, 9541, 9630, 9720, 9811,
    9901, 9992, 10083, 10174, 10266, 10358, 10450, 10542, 10635, 10727, 10820, 10913, 11007, 11100, 11194, 11288,
    11382, 11476, 11571, 11665, 11760, 11855, 11950, 12045, 12140, 12236, 12331, 12427, 12522, 12618, 12714, 12809,
    12905, 13001, 13097, 13193, 13289, 13385, 13481, 13577, 13673, 13769, 13865, 13961, 14056, 14152, 14248, 14343,
    14439, 14534, 14630, 14725, 14820, 14915, 15010, 15104, 15199, 15293, 15387, 15481, 15575, 15669, 15762, 15855,
    15948, 16041, 16133, 16226, 16317, 16409, 16500, 16592, 16682, 16773, 16863, 16953, 17042, 17131, 17220, 17308,
    17396, 17484, 17571, 17658, 17744, 17830, 17916, 18001, 18086, 18170, 18254, 18337, 18420, 18502, 18584, 18665,
    18746, 18826, 18905, 18985, 19063, 19141, 19219, 19295, 19372, 19447, 19522, 19597, 19671, 19744, 19816, 19888,
    19959, 20030, 20100, 20169, 20238, 20306, 20373, 20439, 20505, 20570, 20634, 20698, 20760, 20822, 20884, 20944,
    21004, 21063, 21121, 21178, 21235, 21290, 21345, 21399, 21452, 21505, 21556, 21607, 21657, 21706, 21754, 21801,
    21848, 21893, 21938, 21982, 22025, 22066, 22107, 22148, 22187, 22225, 22262, 22299, 22334, 22369, 22402, 22435,
    22467, 22498, 22527, 22556, 22584, 22611, 22637, 22662, 22686, 22709, 22731, 22752, 22772, 22791, 22809, 22826,
    22842, 22857, 22872, 22885, 22897, 22908, 22918, 22927, 22935, 22942, 22948, 22953, 22957, 22960, 22962, 22963,
};

/* The same weights by fraction: the four taps of fraction i side by side, so
** one interpolation reads one 8-byte row. */
struct GaussRows {
    int16_t w[256][4];
    constexpr GaussRows() : w{}
    {
        for (int i = 0; i < 256; i++) {
            w[i][0] = spu_gauss_table[255 - i];
            w[i][1] = spu_gauss_table[511 - i];
            w[i][2] = spu_gauss_table[256 + i];
            w[i][3] = spu_gauss_table[i];
        }
    }
};
alignas(8) static constexpr GaussRows k_gauss_rows{};

/* ---- Interrupt test ---------------------------------------------------- */

void spu_irq_check(uint32_t addr, uint32_t length_bytes)
{
    if (s_spu.irq_flag || length_bytes == 0)
        return;
    uint32_t a = addr & SPU_RAM_MASK;
    uint32_t target = s_spu.regs[SPU_R_IRQ_ADDR];
    for (uint32_t u = a >> 3; u <= (a + length_bytes - 1) >> 3; u++) {
        if ((u & 0xFFFFu) != target)
            continue;
        s_spu.irq_flag = 1;
        psx_irq_raise(9, (int)(u * 8));
        spu_event_record(SPU_EVENT_IRQ, 255, u * 8);
        return;
    }
}

/* ---- Rate rule: envelope phases and volume sweeps ----------------------- */

/* One step at rate r (0..127). never_rate is the rate whose increment stays 0
** (127, or 124 for release). Returns the new level, 0..0x7FFF. */
static inline int32_t rate_apply(int32_t level, uint32_t *ctr, uint32_t r, int decrease,
                          int exponential, int32_t base, uint32_t never_rate)
{
    int32_t step;
    uint32_t inc;
    if (r < 44) {
        step = base * (1 << ((47 - r) >> 2));
        inc = 0x8000u;
    } else {
        step = base;
        inc = 0x8000u >> ((r - 44) >> 2);
    }
    if (exponential) {
        if (decrease) {
            step = (int32_t)(((int64_t)step * level) >> 15);
        } else if (level >= 0x6000) {
            if (r < 40) {
                step >>= 2;
            } else if (r < 44) {
                step >>= 1;
                inc >>= 1;
            } else {
                inc >>= 2;
            }
        }
    }
    if (inc == 0 && r != never_rate)
        inc = 1;
    *ctr += inc;
    if (*ctr & 0x8000u) {
        *ctr = 0;
        level += step;
        level = level < 0 ? 0 : level > 0x7FFF ? 0x7FFF : level;
    }
    return level;
}

static inline void sweep_step(SpuSweep *sw, uint16_t reg)
{
    int exponential = (reg >> 14) & 1;
    int decrease = (reg >> 13) & 1;
    int negative = (reg >> 12) & 1;
    uint32_t r = reg & 0x7Fu;
    int32_t base = decrease ? (int32_t)(reg & 3) - 8 : 7 - (int32_t)(reg & 3);
    int32_t mag;
    if (!negative)
        mag = sw->level > 0 ? sw->level : 0;
    else
        mag = sw->level <= 0 ? (sw->level == -32768 ? 32767 : -sw->level) : 0;
    mag = rate_apply(mag, &sw->ctr, r, decrease, exponential, base, 127);
    sw->level = (int16_t)(negative ? -mag : mag);
}

void sweep_env_step(SpuSweep *sw, uint16_t reg)
{
    sweep_step(sw, reg);
}

/* The envelope's moving parts, held in locals while a voice runs a block. */
typedef struct EnvState {
    int32_t level;
    uint32_t ctr;
    uint32_t phase;
    uint32_t active;
} EnvState;

static inline void env_step(EnvState *e, uint16_t adsr1, uint16_t adsr2)
{
    if (e->phase == SPU_ENV_ATTACK && e->level == 0x7FFF)
        e->phase = SPU_ENV_DECAY;
    int32_t level = e->level;
    uint32_t r;
    switch (e->phase) {
    case SPU_ENV_ATTACK:
        r = (adsr1 >> 8) & 0x7Fu;
        level = rate_apply(level, &e->ctr, r, 0, adsr1 >> 15, 7 - (int32_t)(r & 3), 127);
        break;
    case SPU_ENV_DECAY:
        r = ((adsr1 >> 4) & 15u) << 2;
        level = rate_apply(level, &e->ctr, r, 1, 1, -8, 127);
        if (level < (((adsr1 & 15) + 1) << 11))
            e->phase = SPU_ENV_SUSTAIN;
        break;
    case SPU_ENV_SUSTAIN: {
        r = (adsr2 >> 6) & 0x7Fu;
        int decrease = (adsr2 >> 14) & 1;
        int32_t base = decrease ? (int32_t)(r & 3) - 8 : 7 - (int32_t)(r & 3);
        level = rate_apply(level, &e->ctr, r, decrease, adsr2 >> 15, base, 127);
        break;
    }
    default: /* release */
        r = (adsr2 & 31u) << 2;
        level = rate_apply(level, &e->ctr, r, 1, (adsr2 >> 5) & 1, -8, 124);
        if (level == 0)
            e->active = 0;
        break;
    }
    e->level = (uint16_t)level;
}

static inline EnvState env_load(const SpuVoice *vc)
{
    EnvState e = {vc->env_level, vc->env_ctr, vc->env_phase, vc->active};
    return e;
}

static inline void env_store(SpuVoice *vc, const EnvState *e)
{
    vc->env_level = (uint16_t)e->level;
    vc->env_ctr = e->ctr;
    vc->env_phase = (uint8_t)e->phase;
    vc->active = e->active;
}

static void envelope_step(SpuVoice *vc, uint16_t adsr1, uint16_t adsr2)
{
    EnvState e = env_load(vc);
    env_step(&e, adsr1, adsr2);
    env_store(vc, &e);
}

/* ---- Key on / key off --------------------------------------------------- */

void spu_key_on(uint32_t mask)
{
    for (uint32_t v = 0; v < SPU_VOICE_COUNT; v++) {
        if (!(mask & (1u << v)))
            continue;
        SpuVoice *vc = &s_spu.voices[v];
        const uint16_t *r = &s_spu.regs[v * 8];
        *vc = SpuVoice{};
        vc->active = 1;
        vc->pos = SPU_BLOCK_SAMPLES;
        vc->env_phase = SPU_ENV_ATTACK;
        vc->cur_addr = ((uint32_t)r[SPU_R_START] << 3) & 0x7FFF0u;
        vc->loop_addr = ((uint32_t)r[SPU_R_REPEAT] << 3) & 0x7FFF0u;
        s_spu.endx_latch &= ~(1u << v);
        s_spu.key_on_count++;
        spu_event_record(SPU_EVENT_KEY_ON, (uint8_t)v, vc->cur_addr);
    }
}

void spu_key_off(uint32_t mask)
{
    for (uint32_t v = 0; v < SPU_VOICE_COUNT; v++) {
        SpuVoice *vc = &s_spu.voices[v];
        if (!(mask & (1u << v)) || !vc->active)
            continue;
        spu_event_record(SPU_EVENT_KEY_OFF, (uint8_t)v, vc->cur_addr);
        vc->env_phase = SPU_ENV_RELEASE;
        vc->env_ctr = 0;
    }
}

/* ---- Block fetch and the voice step ------------------------------------- */

/* While a block of frames runs voice by voice, block events are held with
** their frame and replayed in frame order once the block is kept. */
typedef struct HeldEvent {
    uint32_t frame;
    uint32_t value;
    uint8_t type;
    uint8_t voice;
} HeldEvent;
static HeldEvent s_held[SPU_VOICE_COUNT * SPU_VOICE_BLOCK_FRAMES];
static uint32_t s_held_count;
static int s_hold_events;
static uint32_t s_hold_frame;

static void block_event(uint8_t type, uint8_t voice, uint32_t value)
{
    if (!s_hold_events) {
        spu_event_record(type, voice, value);
        return;
    }
    HeldEvent *e = &s_held[s_held_count++];
    e->frame = s_hold_frame;
    e->value = value;
    e->type = type;
    e->voice = voice;
}

static void fetch_block(uint32_t v, uint16_t ctrl)
{
    SpuVoice *vc = &s_spu.voices[v];
    if (vc->block_flags & 1) {
        vc->cur_addr = vc->loop_addr & SPU_RAM_MASK;
        if (vc->block_flags & 2) {
            block_event(SPU_EVENT_LOOP, (uint8_t)v, vc->loop_addr);
        } else {
            block_event(SPU_EVENT_END, (uint8_t)v, vc->loop_addr & SPU_RAM_MASK);
            vc->env_phase = SPU_ENV_RELEASE;
            vc->env_level = 0;
            vc->env_ctr = 0;
        }
    }
    uint32_t addr = vc->cur_addr & SPU_RAM_MASK;
    uint32_t next;
    if (addr > 0x7FFF0u) {       /* a block never straddles the end of RAM */
        addr = 0;
        next = 0x10;
    } else {
        next = (addr + 16) & SPU_RAM_MASK;
    }
    if (ctrl & SPU_CTRL_IRQ_ENABLE)
        spu_irq_check(addr, 16);

    const uint8_t *b = &s_spu_ram[addr];
    uint8_t header = b[0], flags = b[1];
    int32_t f0 = 0, f1 = 0;
    if (header <= 0x4F) {
        f0 = k_f0[header >> 4];
        f1 = k_f1[header >> 4];
    }
    uint32_t shift = header & 15u;
    if (shift > 12)
        shift = 12;

    int16_t *block = &vc->window[SPU_BLOCK_AT];
    vc->window[0] = block[25];
    vc->window[1] = block[26];
    vc->window[2] = block[27];
    /* Unpack first (independent per sample), then run the prediction,
    ** whose clamp makes each sample depend on the one before. */
    int32_t raw[SPU_BLOCK_SAMPLES];
    for (int j = 0; j < SPU_BLOCK_SAMPLES / 2; j++) {
        /* Each nibble to the top of a word, then down to signed 4-bit * 4096. */
        uint32_t byte = b[2 + j];
        raw[2 * j] = ((int32_t)(byte << 28) >> 16) >> shift;
        raw[2 * j + 1] = ((int32_t)((byte >> 4) << 28) >> 16) >> shift;
    }
    int32_t h1 = vc->hist1, h2 = vc->hist2;
    if (f0 == 0 && f1 == 0) {
        /* (0 + 32) >> 6 is 0 and a shifted nibble is always in range. */
        for (int i = 0; i < SPU_BLOCK_SAMPLES; i++)
            block[i] = (int16_t)raw[i];
        h1 = raw[27];
        h2 = raw[26];
    } else {
        /* The clamp lengthens the chain from one sample to the next; run
        ** without it while every sample is in range, and with it from the
        ** first that is not. */
        int i = 0;
        for (; i < SPU_BLOCK_SAMPLES; i++) {
            int32_t s = raw[i] + ((h1 * f0 + h2 * f1 + 32) >> 6);
            if ((uint32_t)(s + 32768) > 0xFFFFu)
                break;
            h2 = h1;
            h1 = s;
            block[i] = (int16_t)s;
        }
        for (; i < SPU_BLOCK_SAMPLES; i++) {
            int32_t s = spu_clamp16(raw[i] + ((h1 * f0 + h2 * f1 + 32) >> 6));
            h2 = h1;
            h1 = s;
            block[i] = (int16_t)s;
        }
    }
    vc->hist1 = (int16_t)h1;
    vc->hist2 = (int16_t)h2;

    if (flags & 4) {
        vc->loop_addr = addr;
        s_spu.regs[v * 8 + SPU_R_REPEAT] = (uint16_t)(addr >> 3);
    }
    vc->block_flags = flags;
    vc->pos = 0;
    vc->cur_addr = next;
    if (flags & 1)
        s_spu.endx_latch |= 1u << v;
}

/* Four taps s[0..3] (k = -3..0) weighted by the fraction's row. */
static inline int32_t gauss(const int16_t *s, uint32_t pitch_ctr)
{
    const int16_t *w = k_gauss_rows.w[(pitch_ctr >> 4) & 0xFFu];
    return (w[0] * s[0] + w[1] * s[1] + w[2] * s[2] + w[3] * s[3]) >> 15;
}

/* Fetch when due, then the raw sample through the envelope (level before
** this sample's envelope step). */
static inline int32_t voice_sample(uint32_t v, SpuVoice *vc, uint16_t ctrl, uint32_t noise_mask)
{
    if (vc->pos > 27)
        fetch_block(v, ctrl);
    int32_t sample;
    if (noise_mask & (1u << v)) {
        sample = (int16_t)s_spu.noise_lfsr;
    } else {
        const int16_t *s = &vc->window[vc->pos];     /* taps k = -3..0 */
        sample = gauss(s, vc->pitch_ctr);
    }
    return spu_clamp16((sample * (int32_t)vc->env_level) >> 15);
}

/* Envelope step, then the pitch counter. */
static inline void voice_advance(SpuVoice *vc, const uint16_t *r)
{
    envelope_step(vc, r[SPU_R_ADSR1], r[SPU_R_ADSR2]);
    vc->pitch_ctr += r[SPU_R_PITCH] & 0x3FFFu;
    while (vc->pitch_ctr > 0xFFFu) {
        vc->pitch_ctr -= 0x1000u;
        vc->pos++;
        if (vc->pos > 27)
            break;
    }
}

/* The shadow's cubic runs over the same four samples as the Gaussian taps
** (window[pos..pos+3]: the previous block's tail where pos is small), so it
** interpolates the same point between true neighbours, never a sample
** repeated at a block edge. */
static void tap_voice(ShadowTapVoice *tv, const SpuVoice *vc, int16_t vol_l, int16_t vol_r)
{
    const int16_t *taps = &vc->window[vc->pos];
    tv->s_m1 = taps[0];
    tv->s_0 = taps[1];
    tv->s_p1 = taps[2];
    tv->s_p2 = taps[3];
    tv->frac = (float)vc->pitch_ctr * (1.0f / 4096.0f);
    tv->env_level = vc->env_level;
    tv->vol_left_half = (int16_t)(vol_l >> 1);
    tv->vol_right_half = (int16_t)(vol_r >> 1);
    tv->active = 1;
}

void spu_voices_mix_frame(uint16_t ctrl, uint32_t noise_mask, uint32_t reverb_mask,
                          SpuVoiceMix *mix, ShadowTapFrame *tap)
{
    for (uint32_t v = 0; v < SPU_VOICE_COUNT; v++) {
        const uint16_t *r = &s_spu.regs[v * 8];
        if (r[SPU_R_VOL_L] & 0x8000u)
            sweep_step(&s_spu.sweep_voice_env[v][0], r[SPU_R_VOL_L]);
        if (r[SPU_R_VOL_R] & 0x8000u)
            sweep_step(&s_spu.sweep_voice_env[v][1], r[SPU_R_VOL_R]);
    }
    for (uint32_t v = 0; v < SPU_VOICE_COUNT; v++) {
        SpuVoice *vc = &s_spu.voices[v];
        if (!vc->active)
            continue;
        const uint16_t *r = &s_spu.regs[v * 8];
        const int16_t vol_l = spu_volume_now(r[SPU_R_VOL_L], &s_spu.sweep_voice_env[v][0]);
        const int16_t vol_r = spu_volume_now(r[SPU_R_VOL_R], &s_spu.sweep_voice_env[v][1]);
        const int32_t o = voice_sample(v, vc, ctrl, noise_mask);
        if (tap && !(noise_mask & (1u << v)))
            tap_voice(&tap->voices[v], vc, vol_l, vol_r);
        voice_advance(vc, r);
        if (v == 1)
            mix->capture_v1 = (int16_t)o;
        else if (v == 3)
            mix->capture_v3 = (int16_t)o;
        if (o == 0)
            continue;
        const int32_t l = (o * vol_l) >> 15, rr = (o * vol_r) >> 15;
        mix->dry_l += l;
        mix->dry_r += rr;
        if (reverb_mask & (1u << v)) {
            mix->rev_l += l;
            mix->rev_r += rr;
        }
        if (noise_mask & (1u << v)) {
            mix->noise_l += l;
            mix->noise_r += rr;
        }
    }
}

/* ---- Noise -------------------------------------------------------------- */

static inline void noise_step(uint16_t ctrl, uint16_t *lfsr, int32_t *timer)
{
    int32_t step = (int32_t)((ctrl >> 8) & 3u) + 4;
    uint32_t shift = (ctrl >> 10) & 15u;
    /* Wrapping arithmetic: a restored timer may hold any value. */
    *timer = (int32_t)((uint32_t)*timer - (uint32_t)step);
    if (*timer >= 0)
        return;
    uint16_t l = *lfsr;
    uint16_t bit = (uint16_t)(~((l >> 15) ^ (l >> 12) ^ (l >> 11) ^ (l >> 10)) & 1u);
    *lfsr = (uint16_t)((l << 1) | bit);
    *timer += 0x20000 >> shift;
    if (*timer < 0)
        *timer += 0x20000 >> shift;
}

void spu_noise_step(uint16_t ctrl)
{
    noise_step(ctrl, &s_spu.noise_lfsr, &s_spu.noise_timer);
}

/* ---- A block of frames, voice by voice ---------------------------------- */

/* The address fetch_block will read next. */
static inline uint32_t next_block_addr(const SpuVoice *vc)
{
    uint32_t a = (vc->block_flags & 1) ? vc->loop_addr & SPU_RAM_MASK : vc->cur_addr;
    a &= SPU_RAM_MASK;
    return a > 0x7FFF0u ? 0 : a;
}

/* Voice v through frames [0, frames): its sweeps every frame, and while it
** is active its samples into the sums. rev_low: lowest address the reverb
** writes in this block (0x80000 when it writes none). */
static int voice_block(uint32_t v, uint16_t ctrl, uint32_t noise_mask, uint32_t reverb_mask,
                       const uint16_t *noise_seq, uint32_t frames, uint32_t rev_low,
                       SpuVoiceBlock *out)
{
    const uint16_t *r = &s_spu.regs[v * 8];
    const uint16_t reg_l = r[SPU_R_VOL_L], reg_r = r[SPU_R_VOL_R];
    SpuSweep *swl = &s_spu.sweep_voice_env[v][0], *swr = &s_spu.sweep_voice_env[v][1];
    SpuVoice *vc = &s_spu.voices[v];
    uint32_t f = 0;
    if (vc->active) {
        const uint16_t adsr1 = r[SPU_R_ADSR1], adsr2 = r[SPU_R_ADSR2];
        const uint32_t pitch = r[SPU_R_PITCH] & 0x3FFFu;
        const int held_sustain = ((adsr2 >> 6) & 0x7Fu) == 127;
        const int is_noise = (noise_mask >> v) & 1, to_reverb = (reverb_mask >> v) & 1;
        int16_t *capture = v == 1 ? out->capture_v1 : v == 3 ? out->capture_v3 : NULL;
        EnvState env = env_load(vc);
        uint32_t pos = vc->pos, pitch_ctr = vc->pitch_ctr;
        while (f < frames) {
            if (reg_l & 0x8000u)
                sweep_step(swl, reg_l);
            if (reg_r & 0x8000u)
                sweep_step(swr, reg_r);
            const int32_t vol_l = spu_volume_now(reg_l, swl);
            const int32_t vol_r = spu_volume_now(reg_r, swr);
            if (pos > 27) {
                uint32_t a = next_block_addr(vc);
                if (a < 0x1000u || a + 16 > rev_low)
                    return 0;
                vc->pitch_ctr = pitch_ctr;
                env_store(vc, &env);
                s_hold_frame = f;
                fetch_block(v, ctrl);
                pos = vc->pos;
                env = env_load(vc);
            }
            const int32_t sample = is_noise ? (int16_t)noise_seq[f] : gauss(&vc->window[pos], pitch_ctr);
            const int32_t o = spu_clamp16((sample * env.level) >> 15);
            /* A sustain at the never rate holds still until its counter,
            ** which only a restored state can leave at bit 15, is due. */
            if (!(held_sustain && env.phase == SPU_ENV_SUSTAIN && !(env.ctr & 0x8000u)))
                env_step(&env, adsr1, adsr2);
            /* The pitch counter moves whole samples, never past the block. */
            pitch_ctr += pitch;
            uint32_t whole = pitch_ctr >> 12, room = 28 - pos;
            if (whole > room)
                whole = room;
            pitch_ctr -= whole << 12;
            pos += whole;
            if (capture)
                capture[f] = (int16_t)o;
            if (o != 0) {
                const int32_t l = (o * vol_l) >> 15, rr = (o * vol_r) >> 15;
                out->dry_l[f] += l;
                out->dry_r[f] += rr;
                if (to_reverb) {
                    out->rev_l[f] += l;
                    out->rev_r[f] += rr;
                }
                if (is_noise) {
                    out->noise_l[f] += l;
                    out->noise_r[f] += rr;
                }
            }
            f++;
            if (!env.active)
                break;
        }
        vc->pos = pos;
        vc->pitch_ctr = pitch_ctr;
        env_store(vc, &env);
    }
    if (reg_l & 0x8000u)
        for (uint32_t g = f; g < frames; g++)
            sweep_step(swl, reg_l);
    if (reg_r & 0x8000u)
        for (uint32_t g = f; g < frames; g++)
            sweep_step(swr, reg_r);
    return 1;
}

int spu_voices_mix_block(uint16_t ctrl, uint32_t noise_mask, uint32_t reverb_mask,
                         uint32_t frames, SpuVoiceBlock *out)
{
    if (frames > SPU_VOICE_BLOCK_FRAMES)
        frames = SPU_VOICE_BLOCK_FRAMES;
    /* The noise value each frame's voices see: before that frame's step. */
    uint16_t noise_seq[SPU_VOICE_BLOCK_FRAMES];
    if (noise_mask) {
        uint16_t lfsr = s_spu.noise_lfsr;
        int32_t timer = s_spu.noise_timer;
        for (uint32_t f = 0; f < frames; f++) {
            noise_seq[f] = lfsr;
            noise_step(ctrl, &lfsr, &timer);
        }
    }
    memset(out->dry_l, 0, frames * sizeof(int32_t));
    memset(out->dry_r, 0, frames * sizeof(int32_t));
    memset(out->rev_l, 0, frames * sizeof(int32_t));
    memset(out->rev_r, 0, frames * sizeof(int32_t));
    memset(out->noise_l, 0, frames * sizeof(int32_t));
    memset(out->noise_r, 0, frames * sizeof(int32_t));
    memset(out->capture_v1, 0, frames * sizeof(int16_t));
    memset(out->capture_v3, 0, frames * sizeof(int16_t));
    /* Capture writes 0..0xFFF every frame; the reverb its work area. */
    const uint32_t rev_low = (ctrl & SPU_CTRL_REVERB_WRITE) ? (uint32_t)s_spu.regs[SPU_R_BASE] * 8 : 0x80000u;

    static SpuVoice saved_voices[SPU_VOICE_COUNT];
    static SpuSweep saved_sweeps[SPU_VOICE_COUNT][2];
    static uint16_t saved_regs[256];
    memcpy(saved_voices, s_spu.voices, sizeof saved_voices);
    memcpy(saved_sweeps, s_spu.sweep_voice_env, sizeof saved_sweeps);
    memcpy(saved_regs, s_spu.regs, sizeof saved_regs);
    const uint32_t saved_endx = s_spu.endx_latch;

    s_hold_events = 1;
    s_held_count = 0;
    int ok = 1;
    for (uint32_t v = 0; v < SPU_VOICE_COUNT && ok; v++)
        ok = voice_block(v, ctrl, noise_mask, reverb_mask, noise_seq, frames, rev_low, out);
    s_hold_events = 0;
    if (!ok) {
        memcpy(s_spu.voices, saved_voices, sizeof saved_voices);
        memcpy(s_spu.sweep_voice_env, saved_sweeps, sizeof saved_sweeps);
        memcpy(s_spu.regs, saved_regs, sizeof saved_regs);
        s_spu.endx_latch = saved_endx;
        return 0;
    }
    /* Held events in frame order; within a frame, by voice as held. */
    if (s_held_count) {
        static uint16_t order[SPU_VOICE_COUNT * SPU_VOICE_BLOCK_FRAMES];
        uint32_t start[SPU_VOICE_BLOCK_FRAMES + 1] = {0};
        for (uint32_t i = 0; i < s_held_count; i++)
            start[s_held[i].frame + 1]++;
        for (uint32_t f = 0; f < frames; f++)
            start[f + 1] += start[f];
        for (uint32_t i = 0; i < s_held_count; i++)
            order[start[s_held[i].frame]++] = (uint16_t)i;
        for (uint32_t k = 0; k < s_held_count; k++) {
            const HeldEvent *e = &s_held[order[k]];
            spu_event_record(e->type, e->voice, e->value);
        }
    }
    return 1;
}
