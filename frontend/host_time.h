/* host_time.h: the host side's clocks (monotonic milliseconds and the
** high-resolution pacing counter) and sleeps. */
#ifndef KORVANE_FRONTEND_HOST_TIME_H
#define KORVANE_FRONTEND_HOST_TIME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Monotonic clock in milliseconds (wall clock when the monotonic one fails). */
int64_t psx_host_mono_ms(void);
/* Sleeps whole milliseconds (at most 1,000,000), resuming after signals. */
void psx_host_sleep_ms(uint32_t ms);
/* Sleeps microseconds, resuming after signals. */
void psx_host_sleep_micros(uint32_t us);
/* The high-resolution counter the pacer's deadlines are kept in, and its
** ticks per second. */
uint64_t psx_host_counter(void);
uint64_t psx_host_counter_frequency(void);

#ifdef __cplusplus
}
#endif

#endif
