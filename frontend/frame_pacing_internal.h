/* frame_pacing_internal.h: the display-probe steps without SDL around them. */
#ifndef KORVANE_FRONTEND_FRAME_PACING_INTERNAL_H
#define KORVANE_FRONTEND_FRAME_PACING_INTERNAL_H

#include <stdint.h>

/* True when a probe is due at now_ms on display (throttle); records the time. */
bool cadence_probe_due(uint64_t now_ms, int display, int skip_throttle);
/* Applies a probed display (negative: none) and rate (<= 0: unknown). */
void cadence_probe_apply(int display, double rate_hz, int force);

#endif
