/* spu_debug.cpp: what the debug server reads of the SPU.
** Owns: the event ring of voice and interrupt events (1,048,576 entries,
** oldest overwritten, mapped at the first event: core/lazy_pages.h) and the
** three debug records.
** Leaves to others: recording sites (spu_voice.cpp) and serving the records.
*/
#include "devices/spu_internal.h"

#include "core/lazy_pages.h"
#include "debug/hooks.h"

#include <string.h>

// Keeps a history of SPU events and copies live SPU state into flat records for a debugger to
// read. spu_event_record stamps an event with the frame count and, for a real voice, that voice's
// registers at that moment; spu_event_get hands back the newest entries, oldest first. Both work
// from the same pair of counters, which spu_event_reset returns to zero. The record functions
// clear the caller's struct, then fill it from s_spu without changing any SPU state.
static void *s_event_pages; /* SpuEvent[SPU_EVENT_RING_ENTRIES] */
// Keeps growing and is reduced modulo the ring size on use. The size is a power of two, so the
// slots stay in sequence when 32 bits wrap.
static uint32_t s_event_idx;
// Events kept since the last reset; while below the ring size, it is also the number of filled
// slots.
static uint64_t s_event_seq;

static SpuEvent *event_ring(void)
{
    return (SpuEvent *)lazy_pages_get(&s_event_pages, SPU_EVENT_RING_ENTRIES * sizeof(SpuEvent));
}

void spu_event_record(uint8_t type, uint8_t voice, uint32_t value)
{
    SpuEvent *ring = event_ring();
    if (!ring)
        return; /* no memory for the ring: the event is not kept */
    SpuEvent *e = &ring[s_event_idx % SPU_EVENT_RING_ENTRIES];
    *e = SpuEvent{};
    e->seq = s_event_seq;
    e->frame = (uint32_t)s_frame_count;
    e->type = type;
    e->voice = voice;
    e->value = value;
    // An event without a valid voice keeps zeros in the register fields. Unchecked, voice 255
    // would index word 2040 of the 256-word register file.
    if (voice < SPU_VOICE_COUNT) {
        const uint16_t *r = &s_spu.regs[voice * 8];
        e->pitch = r[SPU_R_PITCH];
        e->adsr = r[SPU_R_ADSR1] | ((uint32_t)r[SPU_R_ADSR2] << 16);
        e->vol_left = r[SPU_R_VOL_L];
        e->vol_right = r[SPU_R_VOL_R];
    }
    s_event_seq++;
    s_event_idx++;
}

uint64_t spu_event_total(void)
{
    return s_event_seq;
}

uint32_t spu_event_get(SpuEvent *out, uint32_t max_count)
{
    if (!out || max_count == 0 || s_event_seq == 0)
        return 0;
    const SpuEvent *ring = event_ring(); /* mapped: an event was kept */
    uint64_t n = s_event_seq < SPU_EVENT_RING_ENTRIES ? s_event_seq : SPU_EVENT_RING_ENTRIES;
    if (n > max_count)
        n = max_count;
    // Starts n slots behind the write index: with index 5 and n 3 it copies slots 2, 3 and 4. The
    // subtraction may wrap below zero, and the modulo still lands on the right slot.
    for (uint64_t k = 0; k < n; k++)
        out[k] = ring[(s_event_idx - (uint32_t)n + (uint32_t)k) % SPU_EVENT_RING_ENTRIES];
    return (uint32_t)n;
}

void spu_event_reset(void)
{
    /* Only entries ever written can be non-zero. */
    uint64_t used = s_event_seq < SPU_EVENT_RING_ENTRIES ? s_event_seq : SPU_EVENT_RING_ENTRIES;
    // With nothing recorded the ring is left alone, so a reset before the first event does not map
    // it.
    if (used)
        memset(event_ring(), 0, (size_t)used * sizeof(SpuEvent));
    s_event_idx = 0;
    s_event_seq = 0;
}

static uint32_t active_mask(void)
{
    uint32_t m = 0;
    for (uint32_t v = 0; v < SPU_VOICE_COUNT; v++)
        if (s_spu.voices[v].active)
            m |= 1u << v;
    return m;
}

void spu_debug_info(SpuDebugInfo *out)
{
    if (!out)
        return;
    memset(out, 0, sizeof *out);
    out->control = s_spu.regs[SPU_R_CTRL];
    out->active_mask = active_mask();
    // spu_volume_now doubles a fixed volume, so the shift returns it to register scale: 0x3FFF
    // becomes 0x7FFE, then 0x3FFF.
    out->main_vol_left = (int16_t)(spu_volume_now(s_spu.regs[SPU_R_MAIN_L], &s_spu.sweep_main_env[0]) >> 1);
    out->main_vol_right = (int16_t)(spu_volume_now(s_spu.regs[SPU_R_MAIN_R], &s_spu.sweep_main_env[1]) >> 1);
    out->cd_vol_left = s_spu.regs[SPU_R_CD_VOL_L];
    out->cd_vol_right = s_spu.regs[SPU_R_CD_VOL_R];
    out->key_on_count = s_spu.key_on_count;
    out->render_frames = s_spu.render_frames;
    out->nonzero_frames = s_spu.nonzero_frames;
    out->last_peak = s_spu.last_peak;
    out->peak = s_spu.peak;
    out->cd_frame_count = spu_cd_ring_count();
    spu_cd_ring_stats(&out->cd_push_frames, &out->cd_overflow_frames, &out->cd_underflow_frames);
}

void spu_get_voice_state(uint32_t voice, SpuVoiceState *out)
{
    if (!out)
        return;
    memset(out, 0, sizeof *out);
    // A bad voice number leaves the record all zeros, which reads as an inactive voice.
    if (voice >= SPU_VOICE_COUNT)
        return;
    const SpuVoice *vc = &s_spu.voices[voice];
    const uint16_t *r = &s_spu.regs[voice * 8];
    out->active = vc->active;
    out->vol_left = r[SPU_R_VOL_L];
    out->vol_right = r[SPU_R_VOL_R];
    out->pitch = r[SPU_R_PITCH];
    out->start = r[SPU_R_START];
    out->adsr1 = r[SPU_R_ADSR1];
    out->adsr2 = r[SPU_R_ADSR2];
    out->repeat = r[SPU_R_REPEAT];
    out->cur_addr = vc->cur_addr;
    out->loop_addr = vc->loop_addr;
    out->block_flags = vc->block_flags;
    out->pos = (uint8_t)vc->pos;
    out->pitch_ctr = (uint16_t)vc->pitch_ctr;
    out->env_level = vc->env_level;
    out->env_phase = vc->env_phase;
    out->cur_vol_left = spu_volume_now(r[SPU_R_VOL_L], &s_spu.sweep_voice_env[voice][0]);
    out->cur_vol_right = spu_volume_now(r[SPU_R_VOL_R], &s_spu.sweep_voice_env[voice][1]);
}

void spu_get_global_state(SpuGlobalState *out)
{
    if (!out)
        return;
    memset(out, 0, sizeof *out);
    const uint16_t *r = s_spu.regs;
    out->control = r[SPU_R_CTRL];
    out->main_vol_left = r[SPU_R_MAIN_L];
    out->main_vol_right = r[SPU_R_MAIN_R];
    // The latches hold whole 16-bit writes, so bits 24 to 31 can be set though no voice owns them.
    out->kon_latch = s_spu.kon_latch & 0xFFFFFFu;
    out->koff_latch = s_spu.koff_latch & 0xFFFFFFu;
    out->pitch_mod = r[SPU_R_PMON_LO] | ((uint32_t)r[SPU_R_PMON_HI] << 16);
    out->noise_enable = r[SPU_R_NON_LO] | ((uint32_t)r[SPU_R_NON_HI] << 16);
    out->reverb_enable = r[SPU_R_EON_LO] | ((uint32_t)r[SPU_R_EON_HI] << 16);
    out->endx = s_spu.endx_latch & 0xFFFFFFu;
    out->active_mask = active_mask();
    out->irq_flag = s_spu.irq_flag;
    out->reverb_write_enable = (r[SPU_R_CTRL] >> 7) & 1u;
    // Address registers count in units of 8 bytes: 0x0200 stands for byte 0x1000.
    out->irq_addr = (uint32_t)r[SPU_R_IRQ_ADDR] * 8;
    out->reverb_base = (uint32_t)r[SPU_R_BASE] * 8;
    out->rev_cur = s_spu.rev_cur;
    out->capture_pos = s_spu.capture_pos;
    out->noise_lfsr = s_spu.noise_lfsr;
    for (uint32_t v = 0; v < SPU_VOICE_COUNT; v++) {
        if (r[v * 8 + SPU_R_VOL_L] & 0x8000u)
            out->sweep_left_mask |= 1u << v;
        if (r[v * 8 + SPU_R_VOL_R] & 0x8000u)
            out->sweep_right_mask |= 1u << v;
    }
    out->main_sweep_bits = ((r[SPU_R_MAIN_L] >> 15) & 1u) | (((r[SPU_R_MAIN_R] >> 15) & 1u) << 1);
}
