/* boot_timing.h: start-up timing marks, printed only on request
** (PSX_LAUNCHER_BOOT_TIMING or ZID_BOOT_TIMING set). */
#ifndef KORVANE_LAUNCHER_BOOT_TIMING_H
#define KORVANE_LAUNCHER_BOOT_TIMING_H

#ifdef __cplusplus
extern "C" {
#endif

void launcher_boot_timing_mark(const char *label);

#ifdef __cplusplus
}
#endif

#endif
