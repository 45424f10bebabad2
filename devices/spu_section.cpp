/* spu_section.cpp: the SPU's savestate section, 3,120 bytes.
**   0     512  register mirror, 256 x u16
**   512   106  per voice (24), voice state and its two volume sweeps
**   3056   64  transfer, latches, noise, reverb, capture, main sweeps
** Sound RAM travels in a section of its own; the CD ring, the event ring,
** statistics, the trace and the shadow mix are not saved.
** The reader decodes into a copy, checks every field that later indexes an
** array or selects a state, and commits only when all of it is sound.
*/
#include "devices/spu_internal.h"

#include "core/checksum.h"
#include "state/section_io.h"

#include <string.h>

#define SECTION_VOICES_AT 512u
#define SECTION_VOICE_BYTES 106u
#define SECTION_GLOBALS_AT 3056u

static_assert(SECTION_VOICES_AT + SPU_VOICE_COUNT * SECTION_VOICE_BYTES == SECTION_GLOBALS_AT,
              "voice records end where the globals begin");
static_assert(SECTION_GLOBALS_AT + 64u == SPU_SNAPSHOT_BYTES, "section size");

uint32_t spu_snapshot_bytes(void)
{
    return SPU_SNAPSHOT_BYTES;
}

static int write_sweep(PstWriter *w, const SpuSweep *sw)
{
    return pst_w_u16(w, (uint16_t)sw->level) & pst_w_u32(w, sw->ctr);
}

static int write_section(PstWriter *w)
{
    int ok = 1;
    for (uint32_t i = 0; i < 256; i++)
        ok &= pst_w_u16(w, s_spu.regs[i]);
    for (uint32_t v = 0; v < SPU_VOICE_COUNT; v++) {
        const SpuVoice *vc = &s_spu.voices[v];
        ok &= pst_w_u32(w, vc->active) & pst_w_u32(w, vc->cur_addr) & pst_w_u32(w, vc->loop_addr);
        for (int i = 0; i < SPU_BLOCK_SAMPLES; i++)
            ok &= pst_w_u16(w, (uint16_t)vc->window[SPU_BLOCK_AT + i]);
        for (int i = 0; i < 3; i++)
            ok &= pst_w_u16(w, (uint16_t)vc->window[i]);
        ok &= pst_w_u32(w, vc->pos) & pst_w_u32(w, vc->pitch_ctr);
        ok &= pst_w_u16(w, (uint16_t)vc->hist1) & pst_w_u16(w, (uint16_t)vc->hist2);
        ok &= pst_w_u8(w, vc->block_flags) & pst_w_u16(w, vc->env_level);
        ok &= pst_w_u32(w, vc->env_ctr) & pst_w_u8(w, vc->env_phase);
        ok &= write_sweep(w, &s_spu.sweep_voice_env[v][0]) & write_sweep(w, &s_spu.sweep_voice_env[v][1]);
    }
    ok &= pst_w_u32(w, s_spu.transfer_addr) & pst_w_u32(w, s_spu.key_on_count);
    ok &= pst_w_u32(w, s_spu.endx_latch) & pst_w_u32(w, s_spu.kon_latch) & pst_w_u32(w, s_spu.koff_latch);
    ok &= pst_w_u8(w, s_spu.irq_flag) & pst_w_u16(w, s_spu.noise_lfsr);
    ok &= pst_w_u32(w, (uint32_t)s_spu.noise_timer) & pst_w_u32(w, s_spu.rev_cur);
    ok &= pst_w_u8(w, s_spu.rev_phase);
    ok &= pst_w_u32(w, (uint32_t)s_spu.rev_in_hold_l) & pst_w_u32(w, (uint32_t)s_spu.rev_in_hold_r);
    ok &= pst_w_u32(w, (uint32_t)s_spu.rev_out_l) & pst_w_u32(w, (uint32_t)s_spu.rev_out_r);
    ok &= pst_w_u32(w, s_spu.capture_pos);
    ok &= write_sweep(w, &s_spu.sweep_main_env[0]) & write_sweep(w, &s_spu.sweep_main_env[1]);
    return ok;
}

void spu_snapshot_write(uint8_t *buffer)
{
    if (!buffer)
        return;
    PstWriter w = {buffer, buffer + SPU_SNAPSHOT_BYTES, 0};
    write_section(&w);
}

static int read_i16(PstReader *r, int16_t *out)
{
    uint16_t u;
    if (!pst_r_u16(r, &u))
        return 0;
    *out = (int16_t)u;
    return 1;
}

static int read_i32(PstReader *r, int32_t *out)
{
    uint32_t u;
    if (!pst_r_u32(r, &u))
        return 0;
    *out = (int32_t)u;
    return 1;
}

static int read_sweep(PstReader *r, SpuSweep *sw)
{
    return read_i16(r, &sw->level) && pst_r_u32(r, &sw->ctr);
}

static int read_voice(PstReader *r, SpuVoice *vc, SpuSweep sweeps[2])
{
    int ok = pst_r_u32(r, &vc->active) && pst_r_u32(r, &vc->cur_addr) && pst_r_u32(r, &vc->loop_addr);
    for (int i = 0; ok && i < SPU_BLOCK_SAMPLES; i++)
        ok = read_i16(r, &vc->window[SPU_BLOCK_AT + i]);
    for (int i = 0; ok && i < 3; i++)
        ok = read_i16(r, &vc->window[i]);
    return ok && pst_r_u32(r, &vc->pos) && pst_r_u32(r, &vc->pitch_ctr) &&
           read_i16(r, &vc->hist1) && read_i16(r, &vc->hist2) &&
           pst_r_u8(r, &vc->block_flags) && pst_r_u16(r, &vc->env_level) &&
           pst_r_u32(r, &vc->env_ctr) && pst_r_u8(r, &vc->env_phase) &&
           read_sweep(r, &sweeps[0]) && read_sweep(r, &sweeps[1]);
}

/* Fields that index an array, select a state or bound a level; anything
** else is taken as it comes. */
static int section_is_sound(const SpuState *st)
{
    for (uint32_t v = 0; v < SPU_VOICE_COUNT; v++) {
        if (st->voices[v].pos > SPU_BLOCK_SAMPLES || st->voices[v].env_phase > SPU_ENV_RELEASE)
            return 0;
        /* The envelope never passes 0x7FFF; a larger level would play
        ** louder than full scale and stay so while the voice sustains. */
        if (st->voices[v].env_level > SPU_ENV_LEVEL_MAX)
            return 0;
    }
    return st->transfer_addr <= SPU_RAM_MASK && st->capture_pos <= 0x3FEu &&
           (st->capture_pos & 1u) == 0 && st->rev_phase <= 1;
}

/* The one validation of a section: decoded into copy (which starts as the
** running state, so the statistics the section does not hold carry over),
** every field that later indexes an array or selects a state checked. */
static int decode_checked(const uint8_t *buffer, uint32_t length_bytes, SpuState *st)
{
    if (!buffer || length_bytes != SPU_SNAPSHOT_BYTES)
        return 0;
    *st = s_spu;
    PstReader r = {buffer, buffer + length_bytes};
    int ok = 1;
    for (uint32_t i = 0; ok && i < 256; i++)
        ok = pst_r_u16(&r, &st->regs[i]);
    for (uint32_t v = 0; ok && v < SPU_VOICE_COUNT; v++)
        ok = read_voice(&r, &st->voices[v], st->sweep_voice_env[v]);
    ok = ok && pst_r_u32(&r, &st->transfer_addr) && pst_r_u32(&r, &st->key_on_count) &&
         pst_r_u32(&r, &st->endx_latch) && pst_r_u32(&r, &st->kon_latch) &&
         pst_r_u32(&r, &st->koff_latch) && pst_r_u8(&r, &st->irq_flag) &&
         pst_r_u16(&r, &st->noise_lfsr) && read_i32(&r, &st->noise_timer) &&
         pst_r_u32(&r, &st->rev_cur) && pst_r_u8(&r, &st->rev_phase) &&
         read_i32(&r, &st->rev_in_hold_l) && read_i32(&r, &st->rev_in_hold_r) &&
         read_i32(&r, &st->rev_out_l) && read_i32(&r, &st->rev_out_r) &&
         pst_r_u32(&r, &st->capture_pos) &&
         read_sweep(&r, &st->sweep_main_env[0]) && read_sweep(&r, &st->sweep_main_env[1]);
    return ok && r.pos == r.end && section_is_sound(st);
}

static SpuState s_decoded; /* decoded aside: the stack of a guest fiber is small */

int spu_snapshot_check(const uint8_t *buffer, uint32_t length_bytes)
{
    return decode_checked(buffer, length_bytes, &s_decoded);
}

int spu_snapshot_read(const uint8_t *buffer, uint32_t length_bytes)
{
    if (!decode_checked(buffer, length_bytes, &s_decoded))
        return 0;
    s_spu = s_decoded;
    return 1;
}

void spu_snapshot_part_digests(uint32_t *regs_crc, uint32_t *voices_crc, uint32_t *globals_crc)
{
    static uint8_t s_digest_buf[SPU_SNAPSHOT_BYTES];
    spu_snapshot_write(s_digest_buf);
    if (regs_crc)
        *regs_crc = crc32_compute(s_digest_buf, SECTION_VOICES_AT);
    if (voices_crc)
        *voices_crc = crc32_compute(s_digest_buf + SECTION_VOICES_AT, SECTION_GLOBALS_AT - SECTION_VOICES_AT);
    if (globals_crc)
        *globals_crc = crc32_compute(s_digest_buf + SECTION_GLOBALS_AT, SPU_SNAPSHOT_BYTES - SECTION_GLOBALS_AT);
}
