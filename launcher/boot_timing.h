/* boot_timing.h: start-up timing marks, printed only on request
** (PSX_LAUNCHER_BOOT_TIMING, or ZID_BOOT_TIMING when that is unset or empty,
** set to a value not starting with '0'). */
#ifndef KORVANE_LAUNCHER_BOOT_TIMING_H
#define KORVANE_LAUNCHER_BOOT_TIMING_H

#ifdef __cplusplus
extern "C" {
#endif

/* Prints "[boot-timing] +<since previous> ms  total <since first> ms  <label>"
** (null or empty label: "?") to standard error and flushes. */
void launcher_boot_timing_mark(const char *label);

#ifdef __cplusplus
}
#endif

#endif
