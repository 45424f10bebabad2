/* audio_shadow.cpp: the verifier behind the shadow mix.
** Owns: the level envelopes of both mixes and the window decision.
** Leaves to others: producing the mixes and obeying the verdict
** (spu_shadow.cpp).
**
** Every frame updates four smoothed magnitudes; every 64th frame appends them
** to the envelopes; every 1,024 entries (65,536 frames) a window is judged:
**
**   canon level < 0.002 ............ discard, no decision
**   not calibrated, shape matches .. CAL: pass near ratio 1, else learn a gain
**   ratio outside 0.55..1.6 ........ FAIL
**   flat or correlation >= 0.5 ..... PASS
**   otherwise ...................... FAIL
**
** Acceptance needs `required` passing windows in a row; once accepted,
** failures are strikes, and a third strike degrades (required doubles, to
** at most 16).
*/
#include "devices/audio_shadow.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#define WINDOW_LAG_MAX 56
#define WINDOW_PAIRS (SHADOW_ENV_ENTRIES - WINDOW_LAG_MAX)   /* 968 */

void shadow_verifier_init(ShadowVerifier *v)
{
    memset(v, 0, sizeof *v);
    v->gain = 1.0f;
    v->required = 1;
}

static void verdict_pass(ShadowVerifier *v)
{
    if (!v->accepted) {
        if (++v->consecutive >= v->required) {
            v->accepted = 1;
            v->strikes = 0;
        }
    } else if (v->strikes > 0) {
        v->strikes--;
    }
}

static void verdict_fail(ShadowVerifier *v, double rho, double ratio)
{
    if (!v->accepted) {
        v->consecutive = 0;
        return;
    }
    if (++v->strikes <= 2)
        return;
    snprintf(v->message, sizeof v->message,
             "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
             rho, ratio);
    v->required = v->required * 2 < 16 ? v->required * 2 : 16;
    v->accepted = 0;
    v->consecutive = 0;
    v->strikes = 0;
    v->degrades++;
}

static void calibration_step(ShadowVerifier *v, double ratio)
{
    v->cal_ratio[v->cal_count % 3] = (float)ratio;
    v->cal_count++;
    if (v->cal_count < 3)
        return;
    double m = ((double)v->cal_ratio[0] + v->cal_ratio[1] + v->cal_ratio[2]) / 3.0;
    for (int k = 0; k < 3; k++)
        if (fabs(v->cal_ratio[k] / m - 1.0) >= 0.1)
            return;
    float g = (float)(v->gain / m);
    v->gain = g < 0.25f ? 0.25f : g > 4.0f ? 4.0f : g;
    v->calibrated = 1;
    v->strikes = 0;
}

static void calibrate(ShadowVerifier *v, double rho, double ratio)
{
    if (ratio >= 0.85 && ratio <= 1.15) {
        verdict_pass(v);
    } else if ((ratio >= 0.2 && ratio < 0.85) || (ratio > 1.15 && ratio <= 5.0)) {
        if (v->cal_count < 6)
            calibration_step(v, ratio);
        else if (ratio >= 0.55 && ratio <= 1.6)
            verdict_pass(v);
        else
            verdict_fail(v, rho, ratio);
    } else {
        verdict_fail(v, rho, ratio);
    }
}

/* Best Pearson correlation of the canonical envelope against the shadow
** envelope shifted by 0..56 entries; returns 0 when nothing could be
** correlated. */
static int best_correlation(const ShadowVerifier *v, double *rho_out)
{
    int found = 0;
    double best = 0.0;
    for (int lag = WINDOW_LAG_MAX; lag >= 0; lag -= 2) {
        double score = 0.0;
        int counted = 0;
        for (int ch = 0; ch < 2; ch++) {
            double mc = 0.0, ms = 0.0;
            for (int i = 0; i < WINDOW_PAIRS; i++) {
                mc += v->canon_env[WINDOW_LAG_MAX + i][ch];
                ms += v->shadow_env[lag + i][ch];
            }
            mc /= WINDOW_PAIRS;
            ms /= WINDOW_PAIRS;
            double sxy = 0.0, sxx = 0.0, syy = 0.0;
            for (int i = 0; i < WINDOW_PAIRS; i++) {
                double x = v->canon_env[WINDOW_LAG_MAX + i][ch] - mc;
                double y = v->shadow_env[lag + i][ch] - ms;
                sxy += x * y;
                sxx += x * x;
                syy += y * y;
            }
            if (sxx > 1e-12 && syy > 1e-12) {
                score += sxy / sqrt(sxx * syy);
                counted++;
            }
        }
        if (counted) {
            score /= counted;
            if (!found || score > best)
                best = score;
            found = 1;
        }
    }
    *rho_out = found ? best : 0.0;
    return found;
}

static void judge_window(ShadowVerifier *v)
{
    double mean[4] = {0, 0, 0, 0};
    for (int i = 0; i < SHADOW_ENV_ENTRIES; i++) {
        mean[0] += v->canon_env[i][0];
        mean[1] += v->canon_env[i][1];
        mean[2] += v->shadow_env[i][0];
        mean[3] += v->shadow_env[i][1];
    }
    for (double &m : mean)
        m /= SHADOW_ENV_ENTRIES;
    v->fill = 0;
    double canon_level = (mean[0] + mean[1]) / 2.0;
    if (canon_level < 0.002)
        return;                                  /* silence decides nothing */
    double ratio = ((mean[2] + mean[3]) / 2.0) / canon_level;
    double var = 0.0;
    for (int i = 0; i < SHADOW_ENV_ENTRIES; i++) {
        double dl = v->canon_env[i][0] - mean[0], dr = v->canon_env[i][1] - mean[1];
        var += dl * dl + dr * dr;
    }
    var /= SHADOW_ENV_ENTRIES;

    int flat = var <= 1e-10;
    double rho = 1.0;
    int found = flat ? 0 : best_correlation(v, &rho);
    v->last_corr = (float)rho;
    v->last_ratio = (float)ratio;

    if (!v->calibrated && (flat || (found && rho >= 0.7)))
        calibrate(v, rho, ratio);
    else if (ratio < 0.55 || ratio > 1.6)
        verdict_fail(v, rho, ratio);
    else if (flat || rho >= 0.5)
        verdict_pass(v);
    else
        verdict_fail(v, rho, ratio);
}

void shadow_verifier_judge(ShadowVerifier *v, float canon_l, float canon_r, float shadow_l, float shadow_r)
{
    const float x[4] = {canon_l, canon_r, shadow_l, shadow_r};
    for (int k = 0; k < 4; k++)
        v->avg[k] += (fabsf(x[k]) - v->avg[k]) * 0.0075f;
    if (++v->decim < SHADOW_DECIMATION)
        return;
    v->decim = 0;
    if (v->fill >= SHADOW_ENV_ENTRIES)           /* a restored or corrupt fill */
        v->fill = 0;
    v->canon_env[v->fill][0] = v->avg[0];
    v->canon_env[v->fill][1] = v->avg[1];
    v->shadow_env[v->fill][0] = v->avg[2];
    v->shadow_env[v->fill][1] = v->avg[3];
    if (++v->fill < SHADOW_ENV_ENTRIES)
        return;
    judge_window(v);
}
