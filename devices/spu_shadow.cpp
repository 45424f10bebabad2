/* spu_shadow.cpp: the shadow mix.
** Owns: the on/off decision, the per-call tap that spu_render fills, the
** cubic re-mix of the tapped voices and the hand-over to the verifier.
** Leaves to others: the verdict (audio_shadow.cpp), the exact mix
** (spu_mix.cpp).
**
** The shadow re-mixes only what the Gaussian interpolation shapes: sampled
** voices. CD audio, reverb and noise voices come from the exact mix (the
** tap's rest_left/right), so an accepted shadow never drops them.
*/
#include "devices/spu_shadow.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#define SHADOW_TAP_FRAMES 2048

static ShadowTapFrame s_shadow_tap[SHADOW_TAP_FRAMES];
static uint32_t s_shadow_tap_frame;
static int s_shadow_tap_on;
static ShadowVerifier s_verifier;
static SpuShadowInfo s_info;
static int32_t s_enabled = -1;      /* cached decision; -1 = not yet made */
static int32_t s_cfg;               /* the user's spu_hq */
static float s_shadow[SHADOW_TAP_FRAMES * 2];

void spu_shadow_set_enabled(int enabled)
{
    s_cfg = enabled != 0;
    s_enabled = -1;
}

/* A whole word, any case: on, 1, true, yes are on; everything else is off. */
static int env_word_is_on(const char *value)
{
    static const char *const k_on[] = {"1", "on", "true", "yes"};
    for (const char *word : k_on)
        if (strcasecmp(value, word) == 0)
            return 1;
    return 0;
}

bool spu_shadow_enabled(void)
{
    if (s_enabled < 0) {
        const char *env = getenv("PSX_AUDIO_SHADOW");
        s_enabled = env ? env_word_is_on(env) : s_cfg;
    }
    return s_enabled != 0;
}

void spu_shadow_reset(void)
{
    shadow_verifier_init(&s_verifier);
    memset(&s_info, 0, sizeof s_info);
    s_shadow_tap_frame = 0;
    s_shadow_tap_on = 0;
    s_info.enabled = spu_shadow_enabled();
    s_info.gain = 1.0f;
}

ShadowTapFrame *spu_shadow_tap_buffer(void)
{
    return s_shadow_tap;
}

uint32_t spu_shadow_tap_count(void)
{
    return s_shadow_tap_frame;
}

void spu_shadow_tap_begin(uint32_t audio_frames)
{
    uint32_t n = audio_frames < SHADOW_TAP_FRAMES ? audio_frames : SHADOW_TAP_FRAMES;
    memset(s_shadow_tap, 0, (size_t)n * sizeof s_shadow_tap[0]);
    s_shadow_tap_frame = n;
    s_shadow_tap_on = 1;
}

void spu_shadow_get_info(SpuShadowInfo *out)
{
    if (out)
        *out = s_info;
}

/* Catmull-Rom through y1..y2 at t, from y0..y3. */
static inline float cubic(float y0, float y1, float y2, float y3, float t)
{
    float a3 = 1.5f * y1 - 0.5f * y0 - 1.5f * y2 + 0.5f * y3;
    float a2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    float a1 = 0.5f * y2 - 0.5f * y0;
    return ((a3 * t + a2) * t + a1) * t + y1;
}

static void mix_frame(const ShadowTapFrame *tf, float gain, float *left, float *right)
{
    if (!tf->enabled) {
        *left = *right = 0.0f;
        return;
    }
    const float k = 1.0f / 32768.0f;
    float sum_l = 0.0f, sum_r = 0.0f;
    for (const ShadowTapVoice &tv : tf->voices) {
        if (!tv.active)
            continue;
        float x = cubic(tv.s_m1 * k, tv.s_0 * k, tv.s_p1 * k, tv.s_p2 * k, tv.frac);
        x = x * (float)tv.env_level * (1.0f / 32768.0f);
        sum_l += x * (float)tv.vol_left_half * (1.0f / 16384.0f);
        sum_r += x * (float)tv.vol_right_half * (1.0f / 16384.0f);
    }
    sum_l = sum_l * gain + (float)tf->rest_left * k;
    sum_r = sum_r * gain + (float)tf->rest_right * k;
    *left = (float)tf->main_left_half * (1.0f / 16384.0f) * sum_l;
    *right = (float)tf->main_right_half * (1.0f / 16384.0f) * sum_r;
}

static int16_t to_pcm(float x)
{
    float s = x * 32768.0f;
    if (!(s > -32768.0f))
        return -32768;      /* also NaN */
    if (s >= 32767.0f)
        return 32767;
    return (int16_t)s;      /* truncates toward zero */
}

void spu_shadow_process(int16_t *out, int audio_frames)
{
    if (!spu_shadow_enabled() || !out || audio_frames <= 0 || !s_shadow_tap_on || s_shadow_tap_frame == 0)
        return;
    uint32_t n = s_shadow_tap_frame < (uint32_t)audio_frames ? s_shadow_tap_frame : (uint32_t)audio_frames;
    for (uint32_t i = 0; i < n; i++)
        mix_frame(&s_shadow_tap[i], s_verifier.gain, &s_shadow[2 * i], &s_shadow[2 * i + 1]);

    int was_accepted = s_verifier.accepted;
    for (uint32_t i = 0; i < n; i++)
        shadow_verifier_judge(&s_verifier, out[2 * i] / 32768.0f, out[2 * i + 1] / 32768.0f,
                              s_shadow[2 * i], s_shadow[2 * i + 1]);

    s_info.enabled = 1;
    s_info.accepted = s_verifier.accepted;
    s_info.degrades = s_verifier.degrades;
    s_info.last_corr = s_verifier.last_corr;
    s_info.last_ratio = s_verifier.last_ratio;
    s_info.gain = s_verifier.gain;
    if (was_accepted && !s_verifier.accepted && s_verifier.message[0]) {
        snprintf(s_info.message, sizeof s_info.message, "%s", s_verifier.message);
        fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix — %s\n", s_verifier.message);
        s_verifier.message[0] = 0;
    }
    if (s_verifier.accepted) {
        for (uint32_t i = 0; i < 2 * n; i++)
            out[i] = to_pcm(s_shadow[i]);
    }
}
