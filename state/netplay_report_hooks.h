/* netplay_report_hooks.h: netplay state the crash report shows. */
#ifndef KORVANE_STATE_NETPLAY_REPORT_HOOKS_H
#define KORVANE_STATE_NETPLAY_REPORT_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while netplay re-simulates frames; netplay has no transport here. */
int psx_netplay_is_resimulating(void);

#ifdef __cplusplus
}
#endif

#endif
