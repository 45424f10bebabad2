/* audio_resampler.cpp: the rab_ resampler.
** Owns: the filter bank, the input ring and the rate controller.
** Leaves to others: locking (the audio wrapper), where frames come from (the pump).
**
** Pull, per call:
**   fill -> (prime?) -> smoothed error -> PI term -> slew-limited adjustment
**        -> step = in/out * (1 + adjustment) -> per frame: polyphase FIR, gain ramp
** The read position trails the write position by the fill; an output frame
** reads taps input frames centred on floor(read). Until primed, and on an
** underrun, the last frame is held while the gain ramps to 0 within 3 ms.
*/
#include "frontend/audio_resampler.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

// Converts interleaved 16-bit frames from one sample rate to another while steering the ratio by
// how full the ring is. rab_init checks the settings and builds the filter bank once, so a pull
// only has to index it. rab_push writes at write_pos and rab_pull reads around read_pos; both
// positions keep counting up and are wrapped only when the ring is indexed. Each pull measures the
// fill first, then lets update_rate set the step by which read_pos moves per output frame. A state
// must pass rab_init before use.
void rab_config_defaults(RabConfig *cfg)
{
    if (!cfg)
        return;
    cfg->channels = 2;
    cfg->input_rate_hz = 48000.0;
    cfg->output_rate_hz = 48000.0;
    cfg->taps = 32;
    cfg->phases = 512;
    cfg->target_fill_ms = 180.0;
    cfg->capacity_ms = 280.0;
    // A gain of 0.02 reaches the 0.005 cap at an error of 0.25, which with a 180 ms target means a
    // fill 45 ms off.
    cfg->proportional_gain = 0.02;
    cfg->integral_gain = 0.0;
    cfg->max_ratio_adjust = 0.005;
    cfg->error_smoothing_ms = 75.0;
    cfg->ratio_slew_pct_per_s = 0.75;
    cfg->deadband_ms = 1.0;
}

// Fills one row of taps weights per fractional position p / phases, so a pull picks a row instead
// of computing sines.
static void build_bank(float *bank, int taps, int phases, double cutoff)
{
    const double half = taps / 2;
    for (int p = 0; p < phases; p++) {
        float *row = bank + (size_t)p * (size_t)taps;
        double sum = 0.0;
        for (int j = 0; j < taps; j++) {
            // Distance in input frames from tap j to the wanted point. With 32 taps and p = 0, j =
            // 15 gives x = 0, so that tap falls on the frame at floor(read_pos).
            double x = (j + 1 - half) - (double)p / phases;
            double r = x / half;
            // Blackman window: 1 at the centre, and left at 0 from |r| = 1 outwards.
            double w = 0.0;
            if (r > -1.0 && r < 1.0)
                w = 0.42 - 0.5 * cos(M_PI * (r + 1.0)) + 0.08 * cos(2.0 * M_PI * (r + 1.0));
            double arg = x * cutoff;
            // At x = 0 the quotient would be 0 / 0, so its limit, the cutoff itself, is used.
            double sinc = fabs(arg) < 1e-9 ? cutoff : sin(M_PI * arg) / (M_PI * arg) * cutoff;
            row[j] = (float)(sinc * w);
            sum += sinc * w;
        }
        // Dividing by the sum makes the row pass a constant signal at unchanged level; without it
        // the loudness would ripple as read_pos moves from row to row.
        if (sum > 1e-12) {
            for (int j = 0; j < taps; j++)
                row[j] = (float)(row[j] / sum);
        }
    }
}

int rab_init(RabState *st, const RabConfig *cfg)
{
    if (!st || !cfg)
        return RAB_ERR_NULL;
    if (cfg->channels != 1 && cfg->channels != 2)
        return RAB_ERR_CHANNELS;
    if (cfg->taps < 4 || (cfg->taps & 1))
        return RAB_ERR_TAPS;
    if (cfg->phases < 16)
        return RAB_ERR_PHASES;
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (!(cfg->input_rate_hz > 0.0) || !(cfg->output_rate_hz > 0.0))
        return RAB_ERR_RATE;

    // The state is untouched until the settings have passed. Pointers from an earlier init are
    // overwritten here, so a used state needs rab_free first.
    memset(st, 0, sizeof(*st));
    st->cfg = *cfg;
    st->half_taps = cfg->taps / 2;
    st->bank = (float *)calloc((size_t)cfg->phases * (size_t)cfg->taps, sizeof(float));
    if (!st->bank)
        return RAB_ERR_BANK_ALLOC;
    double cutoff = 0.92;
    // When the output rate is lower, the cutoff follows it to hold back frequencies the output
    // cannot carry: 48000 to 44100 gives 0.92 * 0.91875, about 0.845.
    if (cfg->output_rate_hz < cfg->input_rate_hz)
        cutoff = 0.92 * (cfg->output_rate_hz / cfg->input_rate_hz);
    build_bank(st->bank, cfg->taps, cfg->phases, cutoff);

    // The ring holds at least 40 ms beyond the target, whatever capacity_ms says. The defaults
    // give 280 ms, so 13440 + 32 + 2 = 13474 frames.
    double span_ms = fmax(40.0 + cfg->target_fill_ms, cfg->capacity_ms);
    st->capacity_frames = (int64_t)(span_ms * cfg->input_rate_hz / 1000.0) + cfg->taps + 2;
    st->ring = (float *)calloc((size_t)st->capacity_frames * (size_t)cfg->channels, sizeof(float));
    if (!st->ring) {
        free(st->bank);
        st->bank = NULL;
        return RAB_ERR_RING_ALLOC;
    }
    // Starts where the filter's first tap lies on frame 0. With 32 taps that is position 15, and
    // the fill counts as 0 until write_pos passes it.
    st->read_pos = st->half_taps - 1;
    st->step = cfg->input_rate_hz / cfg->output_rate_hz;
    return RAB_OK;
}

// Clearing the pointers makes a second call harmless and turns later pushes and pulls into no-ops,
// since both test the ring.
void rab_free(RabState *st)
{
    if (!st)
        return;
    free(st->bank);
    free(st->ring);
    st->bank = NULL;
    st->ring = NULL;
}

void rab_push(RabState *st, const int16_t *samples, int audio_frames)
{
    if (!st || !st->ring || !samples || audio_frames <= 0)
        return;
    const int ch = st->cfg.channels;
    for (int i = 0; i < audio_frames; i++) {
        // Moving read_pos forward by one whole frame keeps its fraction, and so the filter phase,
        // unchanged.
        if ((double)st->write_pos - st->read_pos >= (double)(st->capacity_frames - 1)) {
            st->read_pos += 1.0;
            st->stats.overflows++;
        }
        float *slot = st->ring + (size_t)(st->write_pos % (uint64_t)st->capacity_frames) * (size_t)ch;
        for (int c = 0; c < ch; c++)
            slot[c] = samples[(size_t)i * (size_t)ch + (size_t)c] / 32768.0f;
        st->write_pos++;
    }
    st->stats.frames_pushed += (uint64_t)audio_frames;
}

double rab_fill_ms(const RabState *st)
{
    if (!st || !(st->cfg.input_rate_hz > 0.0))
        return 0.0;
    double fill = ((double)st->write_pos - st->read_pos) * 1000.0 / st->cfg.input_rate_hz;
    return fill < 0.0 ? 0.0 : fill;
}

void rab_get_stats(const RabState *st, RabStats *out)
{
    if (st && out)
        *out = st->stats;
}

static double clampd(double v, double lo, double hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

/* Steps 2-7: one controller update per pull, sized by the pull's duration. */
static void update_rate(RabState *st, double fill_ms, int audio_frames)
{
    const RabConfig *c = &st->cfg;
    // The clamp keeps a tiny or huge pull from giving the controller an extreme time step. 512
    // frames at 48000 Hz make about 10.7 ms.
    double dt_ms = clampd(audio_frames * 1000.0 / c->output_rate_hz, 0.1, 100.0);
    double dt = dt_ms / 1000.0;

    double diff = fill_ms - c->target_fill_ms;
    // The error is relative to the target: a fill of 198 ms against 180 gives 0.1, and an empty
    // ring gives -1.
    double e = fabs(diff) < c->deadband_ms ? 0.0 : diff / c->target_fill_ms;
    // One-pole low-pass whose weight grows with the pull's length, so the smoothing time hardly
    // depends on the device's buffer size.
    st->smoothed_error += dt_ms / (c->error_smoothing_ms + dt_ms) * (e - st->smoothed_error);
    double E = st->smoothed_error;

    double max = c->max_ratio_adjust;
    double u = c->proportional_gain * E + st->integral;
    // The integral stops while the output is past its cap and the error still pushes outward;
    // otherwise it would wind up and delay the return.
    bool frozen = (u > max && E >= 0.0) || (u < -max && E <= 0.0);
    if (!frozen)
        st->integral = clampd(st->integral + c->integral_gain * dt * E, -max, max);
    double wanted = clampd(u, -max, max);

    // Limits how fast the pitch may move: at 0.75 % per second a 10 ms pull changes the ratio by
    // at most 0.000075.
    double slew = c->ratio_slew_pct_per_s / 100.0 * dt;
    st->ratio_adjust += clampd(wanted - st->ratio_adjust, -slew, slew);
    st->stats.ratio_adjust = st->ratio_adjust;
    // A fill above target raises the step, so the ring drains faster; a fill below it lowers the
    // step.
    st->step = (c->input_rate_hz / c->output_rate_hz) * (1.0 + st->ratio_adjust);
}

/* One output frame from taps input frames starting at frame first (>= -1;
** frame -1 wraps to the ring's end, which is still silence at the start). */
static void filter_frame(RabState *st, const float *row, int64_t first)
{
    const int ch = st->cfg.channels;
    const int taps = st->cfg.taps;
    const int64_t cap = st->capacity_frames;
    int64_t start = first % cap;
    if (start < 0)
        start += cap;
    float acc[2] = {0.0f, 0.0f};
    // When the span does not cross the ring's end it is read in one run, without a wrap test per
    // tap.
    if (start + taps <= cap) {
        const float *p = st->ring + (size_t)start * (size_t)ch;
        if (ch == 2) {
            for (int j = 0; j < taps; j++) {
                acc[0] += row[j] * p[2 * j];
                acc[1] += row[j] * p[2 * j + 1];
            }
        } else {
            for (int j = 0; j < taps; j++)
                acc[0] += row[j] * p[j];
        }
    } else {
        int64_t idx = start;
        for (int j = 0; j < taps; j++) {
            const float *p = st->ring + (size_t)idx * (size_t)ch;
            for (int k = 0; k < ch; k++)
                acc[k] += row[j] * p[k];
            if (++idx == cap)
                idx = 0;
        }
    }
    // Kept in the state so that rab_pull can repeat it while the gain fades.
    for (int k = 0; k < ch; k++)
        st->last_frame[k] = acc[k];
}

// Clamps before rounding, because full scale 1.0 * 32768 does not fit in 16 bits.
static int16_t to_i16(float v, double gain)
{
    double s = clampd(v * gain * 32768.0, -32768.0, 32767.0);
    return (int16_t)lrint(s);
}

void rab_pull(RabState *st, int16_t *out, int audio_frames)
{
    if (!st || !st->ring || !out || audio_frames <= 0)
        return;
    const RabConfig *c = &st->cfg;
    const int ch = c->channels;
    const int taps = c->taps;
    const int half = st->half_taps;

    double fill = rab_fill_ms(st);
    st->stats.fill_ms = fill;
    // Priming happens once: an underrun does not undo it, so sound resumes as soon as enough
    // frames are there.
    if (!st->is_primed && fill >= c->target_fill_ms)
        st->is_primed = 1;
    const int primed = st->is_primed;
    update_rate(st, fill, audio_frames);

    const double gain_step = 1.0 / (c->output_rate_hz * 0.003);
    for (int i = 0; i < audio_frames; i++) {
        double aim = 0.0;
        if (primed) {
            int64_t L = (int64_t)floor(st->read_pos);
            // The filter needs frames up to L + half. With L = 15 and half = 16 that is frame 31,
            // so write_pos must be at least 32. The count goes up per output frame, and read_pos
            // stays put meanwhile.
            if ((int64_t)st->write_pos <= L + half) {
                st->stats.underruns++;
            } else if (L - half < -1) {
                /* Read position not yet past the filter's left edge. */
            } else {
                int phase = (int)((st->read_pos - (double)L) * c->phases);
                // Keeps the row inside the bank should the product round up to phases.
                if (phase > c->phases - 1)
                    phase = c->phases - 1;
                const float *row = st->bank + (size_t)phase * (size_t)taps;
                filter_frame(st, row, L - half + 1);
                st->read_pos += st->step;
                aim = 1.0;
            }
        }
        // The gain moves one step per frame towards aim, so sound also fades in after priming or
        // an underrun instead of clicking.
        if (st->gain < aim)
            st->gain = fmin(aim, st->gain + gain_step);
        else if (st->gain > aim)
            st->gain = fmax(aim, st->gain - gain_step);
        for (int k = 0; k < ch; k++)
            out[(size_t)i * (size_t)ch + (size_t)k] = to_i16(st->last_frame[k], st->gain);
    }
    st->stats.frames_pulled += (uint64_t)audio_frames;
}
