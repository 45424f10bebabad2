/* frame_interpolation.cpp: the timing half of frame interpolation.
**
** begin() is called when a new emulated frame is available: it opens the
** source interval [source_start, source_end) of one source period, chained to
** the previous interval when frames arrive on time, restarted at now when not.
** next() then hands out the presents that fall into that interval, each with
** the blend factor between the previous and the current frame.
*/
#include "frontend/frame_interpolation.h"

#include <math.h>
#include <string.h>

#define MAX_RATE_HZ 1000.0
#define CHAIN_BREAK_PERIODS 4.0

void frame_interpolation_schedule_reset(FrameInterpolationSchedule *s)
{
    if (s)
        memset(s, 0, sizeof(*s));
}

int frame_interpolation_schedule_begin(FrameInterpolationSchedule *s, uint64_t now_ticks, uint64_t frequency,
                                       double source_hz, double present_hz)
{
    if (!s)
        return 0;
    double f = (double)frequency;
    if (frequency == 0 || !isfinite(source_hz) || !isfinite(present_hz) || source_hz < 1.0 ||
        source_hz > present_hz || source_hz > MAX_RATE_HZ || present_hz > MAX_RATE_HZ ||
        f / source_hz < 1.0 || f / present_hz < 1.0) {
        frame_interpolation_schedule_reset(s);
        return 0;
    }
    double now = (double)now_ticks;
    double source_period = f / source_hz;
    double present_period = f / present_hz;
    if (s->chain_end <= 0.0 || s->chain_end > now + source_period ||
        now > s->chain_end + CHAIN_BREAK_PERIODS * source_period) {
        s->source_start = now;
        s->next_present = now + present_period;
    } else {
        s->source_start = s->chain_end;
    }
    s->source_end = s->source_start + source_period;
    s->chain_end = s->source_end;
    s->present_period = present_period;
    if (now >= s->next_present + present_period) {
        double k = floor((now - s->next_present) / present_period);
        s->next_present += k * present_period;
        /* Guard the floating-point edge so the result never passes now. */
        while (s->next_present > now)
            s->next_present -= present_period;
    }
    /* A frame that arrives after its whole interval (one to four periods
    ** late) still gets one present, at its end with full blend; otherwise a
    ** guest running behind would show almost none of its frames. */
    if (s->next_present > s->source_end)
        s->next_present = s->source_end;
    return 1;
}

int frame_interpolation_schedule_next(FrameInterpolationSchedule *s, uint64_t now_ticks, uint64_t *out_time,
                                      float *out_blend)
{
    if (!s || s->present_period <= 0.0)
        return 0;
    if (s->next_present > s->source_end + 0.5)
        return 0;
    double p = s->next_present;
    s->next_present += s->present_period;
    double now = (double)now_ticks;
    double t = p > now ? p : now;
    if (t > s->source_end)
        t = s->source_end;
    double span = s->source_end - s->source_start;
    double b = 1.0;
    if (span > 0.0) {
        b = (t - s->source_start) / span;
        if (b < 0.0)
            b = 0.0;
        if (b > 1.0)
            b = 1.0;
    }
    if (out_time)
        *out_time = (uint64_t)(t + 0.5);
    if (out_blend)
        *out_blend = (float)b;
    return 1;
}

uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule *s)
{
    if (!s || s->source_end <= 0.0)
        return 0;
    return (uint64_t)(s->source_end + 0.5);
}
