/* spu_mix.cpp: spu_render, the SPU's only clock.
** Owns: the per-frame mix (sweeps, voices, CD audio, capture, noise, reverb
** at half rate, main volume), the output statistics and the voice-only mix
** tap.
** Leaves to others: the voices themselves (spu_voice.cpp), the reverb work
** area (spu_reverb.cpp), the CD ring (spu_cd_ring.cpp), the shadow mix
** (spu_shadow.cpp) and the trace taps (audio_trace.cpp).
**
** One frame, in order:
**   main volume (value before its sweep step) -> voice sweeps -> voices
**   -> CD frame -> capture -> noise step -> reverb (every other frame)
**   -> clamp, main volume, statistics
** Voices touch nothing the rest of a frame uses but the noise value, so
** where no interrupt or shadow tap needs the order they run ahead a block
** of frames at a time, voice by voice, and the frames then read their sums.
** The host asks for one frame per 768 guest cycles; nothing advances
** between calls.
*/
#include "devices/spu_internal.h"

#include "devices/audio_trace.h"

#include <stdint.h>
#include <string.h>

static int16_t s_voice_sum[SPU_RENDER_MAX_FRAMES * 2];
static SpuVoiceBlock s_block;

/* Reverb state comes back from savestates unchecked, so sums that include it
** are formed wide and clamped. */
static inline int32_t clamp16_wide(int64_t v)
{
    return v < -32768 ? -32768 : v > 32767 ? 32767 : (int32_t)v;
}

static inline int32_t clamp32_wide(int64_t v)
{
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : (int32_t)v;
}

static void capture_write(uint32_t offset, int16_t sample, uint16_t ctrl)
{
    uint32_t addr = (offset + s_spu.capture_pos) & SPU_RAM_MASK;
    if (ctrl & SPU_CTRL_IRQ_ENABLE)
        spu_irq_check(addr, 2);
    spu_ram_write16(addr, sample);
}

static int any_voice_active(void)
{
    for (uint32_t v = 0; v < SPU_VOICE_COUNT; v++)
        if (s_spu.voices[v].active)
            return 1;
    return 0;
}

static int16_t main_volume_step(int side)
{
    uint16_t reg = s_spu.regs[SPU_R_MAIN_L + side];
    SpuSweep *sw = &s_spu.sweep_main_env[side];
    int16_t vol = spu_volume_now(reg, sw);
    if (reg & 0x8000u)
        sweep_env_step(sw, reg);
    return vol;
}

/* Output of a disabled SPU: silence, and nothing moves. */
static void render_disabled(int16_t *out, int frames, ShadowTapFrame *tap, uint32_t n)
{
    memset(out, 0, (size_t)frames * 4);
    if (tap) {
        int16_t ml = spu_volume_now(s_spu.regs[SPU_R_MAIN_L], &s_spu.sweep_main_env[0]);
        int16_t mr = spu_volume_now(s_spu.regs[SPU_R_MAIN_R], &s_spu.sweep_main_env[1]);
        for (uint32_t i = 0; i < n; i++) {
            tap[i].main_left_half = (int16_t)(ml >> 1);
            tap[i].main_right_half = (int16_t)(mr >> 1);
            tap[i].enabled = 0;
        }
    }
    s_spu.render_frames += (uint64_t)frames;
    s_spu.last_peak = 0;
}

void spu_render(int16_t *out, int frames)
{
    if (!out || frames <= 0)
        return;
    const uint16_t ctrl = s_spu.regs[SPU_R_CTRL];
    const uint32_t n = frames < SPU_RENDER_MAX_FRAMES ? (uint32_t)frames : SPU_RENDER_MAX_FRAMES;
    ShadowTapFrame *tap = NULL;
    if (spu_shadow_enabled()) {
        spu_shadow_tap_begin(n);
        tap = spu_shadow_tap_buffer();
    }

    if (!(ctrl & SPU_CTRL_ENABLE)) {
        render_disabled(out, frames, tap, n);
        spu_shadow_process(out, frames);
        audio_trace_pcm(AUDIO_TAP_SPU_OUT, out, frames);
        return;
    }

    const int voices_run = any_voice_active();
    const uint32_t noise_mask = s_spu.regs[SPU_R_NON_LO] | ((uint32_t)s_spu.regs[SPU_R_NON_HI] << 16);
    const uint32_t reverb_mask = s_spu.regs[SPU_R_EON_LO] | ((uint32_t)s_spu.regs[SPU_R_EON_HI] << 16);
    const int16_t cd_vol_l = (int16_t)s_spu.regs[SPU_R_CD_VOL_L];
    const int16_t cd_vol_r = (int16_t)s_spu.regs[SPU_R_CD_VOL_R];
    uint32_t call_peak = 0;
    /* Voices run a block at a time, voice by voice, unless the shadow tap
    ** or the interrupt needs them frame by frame. */
    const int by_block = voices_run && !tap && !(ctrl & SPU_CTRL_IRQ_ENABLE);
    int block_ok = 0;
    int block_start = 0, block_end = 0;

    for (int f = 0; f < frames; f++) {
        ShadowTapFrame *tf = (tap && (uint32_t)f < n) ? &tap[f] : NULL;
        const int16_t main_l = main_volume_step(0);
        const int16_t main_r = main_volume_step(1);
        if (by_block && f == block_end) {
            int len = frames - f < SPU_VOICE_BLOCK_FRAMES ? frames - f : SPU_VOICE_BLOCK_FRAMES;
            block_ok = spu_voices_mix_block(ctrl, noise_mask, reverb_mask, (uint32_t)len, &s_block);
            block_start = f;
            block_end = f + len;
        }
        SpuVoiceMix vm = {};
        if (by_block && block_ok) {
            const int i = f - block_start;
            vm.dry_l = s_block.dry_l[i];
            vm.dry_r = s_block.dry_r[i];
            vm.rev_l = s_block.rev_l[i];
            vm.rev_r = s_block.rev_r[i];
            vm.noise_l = s_block.noise_l[i];
            vm.noise_r = s_block.noise_r[i];
            vm.capture_v1 = s_block.capture_v1[i];
            vm.capture_v3 = s_block.capture_v3[i];
        } else if (voices_run) {
            spu_voices_mix_frame(ctrl, noise_mask, reverb_mask, &vm, tf);
        }
        int32_t dry_l = vm.dry_l, dry_r = vm.dry_r, rev_l = vm.rev_l, rev_r = vm.rev_r;
        if ((uint32_t)f < n) {
            s_voice_sum[2 * f] = spu_clamp16(dry_l);
            s_voice_sum[2 * f + 1] = spu_clamp16(dry_r);
        }

        /* CD audio: the ring drains whether or not CD audio is on. */
        int16_t cd[2];
        spu_cd_ring_pop(cd, ctrl & SPU_CTRL_CD_ENABLE);
        int32_t cd_l = 0, cd_r = 0;
        if (ctrl & SPU_CTRL_CD_ENABLE) {
            cd_l = (cd_vol_l * cd[0]) >> 15;
            cd_r = (cd_vol_r * cd[1]) >> 15;
            dry_l += cd_l;
            dry_r += cd_r;
            if (ctrl & SPU_CTRL_CD_REVERB) {
                rev_l += cd_l;
                rev_r += cd_r;
            }
        }

        capture_write(0x000, cd[0], ctrl);
        capture_write(0x400, cd[1], ctrl);
        capture_write(0x800, vm.capture_v1, ctrl);
        capture_write(0xC00, vm.capture_v3, ctrl);
        s_spu.capture_pos = (s_spu.capture_pos + 2) & 0x3FFu;

        spu_noise_step(ctrl);

        /* Reverb at 22.05 kHz: even frames hold the input, odd frames run. */
        int32_t rout_l, rout_r;
        if (s_spu.rev_phase == 0) {
            s_spu.rev_in_hold_l = rev_l;
            s_spu.rev_in_hold_r = rev_r;
            s_spu.rev_phase = 1;
            rout_l = s_spu.rev_out_l;
            rout_r = s_spu.rev_out_r;
        } else {
            const int32_t in_l = spu_clamp16((int32_t)(((int64_t)rev_l + s_spu.rev_in_hold_l) >> 1));
            const int32_t in_r = spu_clamp16((int32_t)(((int64_t)rev_r + s_spu.rev_in_hold_r) >> 1));
            const int32_t prev_l = s_spu.rev_out_l, prev_r = s_spu.rev_out_r;
            spu_reverb_step(in_l, in_r, (ctrl & SPU_CTRL_REVERB_WRITE) != 0, ctrl);
            rout_l = (int32_t)(((int64_t)prev_l + s_spu.rev_out_l) >> 1);
            rout_r = (int32_t)(((int64_t)prev_r + s_spu.rev_out_r) >> 1);
            s_spu.rev_phase = 0;
        }

        int32_t ol = (clamp16_wide((int64_t)dry_l + rout_l) * main_l) >> 15;
        int32_t or_ = (clamp16_wide((int64_t)dry_r + rout_r) * main_r) >> 15;
        if (ol == 0x8000)
            ol = 0x7FFF;
        if (or_ == 0x8000)
            or_ = 0x7FFF;
        out[2 * f] = (int16_t)ol;
        out[2 * f + 1] = (int16_t)or_;
        if (ol != 0 || or_ != 0) {
            s_spu.nonzero_frames++;
            uint32_t ml = (uint32_t)(ol < 0 ? -ol : ol), mr = (uint32_t)(or_ < 0 ? -or_ : or_);
            uint32_t m = ml > mr ? ml : mr;
            if (m > call_peak)
                call_peak = m;
        }

        if (tf) {
            tf->main_left_half = (int16_t)(main_l >> 1);
            tf->main_right_half = (int16_t)(main_r >> 1);
            tf->enabled = 1;
            tf->rest_left = clamp32_wide((int64_t)cd_l + vm.noise_l + rout_l);
            tf->rest_right = clamp32_wide((int64_t)cd_r + vm.noise_r + rout_r);
        }
    }

    /* Tap 3: voice-only mix of the first frames, then silence. */
    audio_trace_pcm(AUDIO_TAP_VOICES, s_voice_sum, (int)n);
    if ((uint32_t)frames > n) {
        static const int16_t zeros[2 * 256] = {0};
        for (uint32_t left = (uint32_t)frames - n; left > 0;) {
            uint32_t m = left < 256 ? left : 256;
            audio_trace_pcm(AUDIO_TAP_VOICES, zeros, (int)m);
            left -= m;
        }
    }
    s_spu.render_frames += (uint64_t)frames;
    s_spu.last_peak = call_peak;
    if (call_peak > s_spu.peak)
        s_spu.peak = call_peak;
    spu_shadow_process(out, frames);
    audio_trace_pcm(AUDIO_TAP_SPU_OUT, out, frames);
}
