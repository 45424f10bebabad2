/* audio_resampler.h: windowed-sinc resampler with dynamic rate control.
** The emulation thread pushes 44.1 kHz SPU frames into a ring; the audio
** thread pulls frames at the device rate, with the ratio nudged by at most
** half a percent so the ring stays near its target fill. One pusher and one
** puller, never at the same time (the caller serialises them). */
#ifndef KORVANE_FRONTEND_AUDIO_RESAMPLER_H
#define KORVANE_FRONTEND_AUDIO_RESAMPLER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RabConfig {
    int32_t channels;             /* 1 or 2 */
    double input_rate_hz;
    double output_rate_hz;
    int32_t taps;                 /* even, >= 4 */
    int32_t phases;               /* >= 16 */
    double target_fill_ms;
    double capacity_ms;
    double proportional_gain;
    double integral_gain;         /* per second */
    double max_ratio_adjust;
    double error_smoothing_ms;    /* time constant */
    double ratio_slew_pct_per_s;
    double deadband_ms;
} RabConfig;

typedef struct RabStats {
    uint64_t frames_pushed;
    uint64_t frames_pulled;
    uint64_t underruns;
    uint64_t overflows;
    double fill_ms;
    double ratio_adjust;
} RabStats;

typedef struct RabState {
    RabConfig cfg;
    int32_t half_taps;
    float *bank;                  /* phases x taps, each phase sums to 1 */
    float *ring;                  /* capacity_frames x channels, samples / 32768 */
    int64_t capacity_frames;
    uint64_t write_pos;           /* frames pushed so far */
    double read_pos;              /* fractional input frame */
    double step;                  /* input frames per output frame */
    double smoothed_error;
    double ratio_adjust;
    double integral;
    double gain;                  /* 0..1, ramps over 3 ms */
    int32_t is_primed;
    float last_frame[2];
    RabStats stats;
} RabState;

enum {
    RAB_OK = 0,
    RAB_ERR_NULL = 1,
    RAB_ERR_CHANNELS = 2,
    RAB_ERR_TAPS = 3,
    RAB_ERR_PHASES = 4,
    RAB_ERR_RATE = 5,
    RAB_ERR_BANK_ALLOC = 6,
    RAB_ERR_RING_ALLOC = 7,
};

void rab_config_defaults(RabConfig *cfg);
/* 0 on success, else one of the RAB_ERR_ codes; the state owns nothing on error. */
int rab_init(RabState *st, const RabConfig *cfg);
void rab_free(RabState *st);
/* Appends interleaved frames; a full ring drops its oldest frame per new one. */
void rab_push(RabState *st, const int16_t *samples, int audio_frames);
/* Writes exactly audio_frames interleaved frames; allocates nothing. */
void rab_pull(RabState *st, int16_t *out, int audio_frames);
double rab_fill_ms(const RabState *st);
void rab_get_stats(const RabState *st, RabStats *out);

#ifdef __cplusplus
}
#endif

#endif
