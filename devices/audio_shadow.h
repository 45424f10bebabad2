/* audio_shadow.h: the verifier that decides whether the SPU's shadow mix may
** be heard. It compares smoothed level envelopes of the exact mix and the
** shadow mix over windows of 65,536 frames (about 1.5 s). */
#ifndef KORVANE_DEVICES_AUDIO_SHADOW_H
#define KORVANE_DEVICES_AUDIO_SHADOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SHADOW_ENV_ENTRIES 1024
#define SHADOW_DECIMATION 64
#define SHADOW_MESSAGE_BYTES 160

typedef struct ShadowVerifier {
    float avg[4];                              /* canon L, canon R, shadow L, shadow R */
    float canon_env[SHADOW_ENV_ENTRIES][2];
    float shadow_env[SHADOW_ENV_ENTRIES][2];
    uint32_t fill;
    uint32_t decim;
    int32_t strikes;
    float gain;
    uint8_t calibrated;
    float cal_ratio[3];
    uint32_t cal_count;
    uint8_t accepted;
    uint32_t required;                         /* passing windows needed to accept */
    uint32_t consecutive;
    uint64_t degrades;
    char message[SHADOW_MESSAGE_BYTES];
    float last_corr;
    float last_ratio;
} ShadowVerifier;

void shadow_verifier_init(ShadowVerifier *v);
/* One stereo frame of each mix, in full-scale units (1.0 = 32768). */
void shadow_verifier_judge(ShadowVerifier *v, float canon_l, float canon_r, float shadow_l, float shadow_r);

#ifdef __cplusplus
}
#endif

#endif
