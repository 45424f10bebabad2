/* spu_shadow.h: the optional higher-quality voice mix. Beside the exact
** integer mix, spu_render taps what each voice played; the shadow mix
** re-interpolates those voices with a cubic and, while the verifier accepts
** it, replaces the voice part of the output. CD audio, reverb and noise
** voices are carried over from the exact mix unchanged. */
#ifndef KORVANE_DEVICES_SPU_SHADOW_H
#define KORVANE_DEVICES_SPU_SHADOW_H

#include "devices/audio_shadow.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ShadowTapVoice {
    int16_t s_m1, s_0, s_p1, s_p2;     /* the Gaussian's taps k = -3..0; the cubic runs from s_0 to s_p1 */
    float frac;                        /* pitch_ctr / 4096 */
    uint16_t env_level;
    int16_t vol_left_half, vol_right_half;
    uint8_t active;                    /* 1 = a sampled (not noise) voice that was stepped */
} ShadowTapVoice;

typedef struct ShadowTapFrame {
    ShadowTapVoice voices[24];
    int16_t main_left_half, main_right_half;
    int32_t enabled;                   /* control bit 15 during the call */
    /* What the shadow does not re-mix, before main volume: CD audio, reverb
    ** output and noise voices, exactly as the integer mix had them. */
    int32_t rest_left, rest_right;
} ShadowTapFrame;

typedef struct SpuShadowInfo {
    int32_t enabled;
    int32_t accepted;
    uint64_t degrades;
    float last_corr;
    float last_ratio;
    float gain;
    char message[SHADOW_MESSAGE_BYTES];
} SpuShadowInfo;

/* The user's spu_hq setting; the environment variable PSX_AUDIO_SHADOW, when
** set, decides instead: "1", "on", "true" or "yes" (any case) switch it on,
** every other value switches it off. */
void spu_shadow_set_enabled(int enabled);
bool spu_shadow_enabled(void);
void spu_shadow_reset(void);

/* Called by spu_render on its finished output, before the output tap. */
void spu_shadow_process(int16_t *out, int audio_frames);

ShadowTapFrame *spu_shadow_tap_buffer(void);
uint32_t spu_shadow_tap_count(void);
void spu_shadow_tap_begin(uint32_t audio_frames);   /* clears and sizes the tap */
void spu_shadow_get_info(SpuShadowInfo *out);

#ifdef __cplusplus
}
#endif

#endif
