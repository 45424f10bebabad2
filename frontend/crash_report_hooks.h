/* crash_report_hooks.h: host-frontend state the crash report and the freeze
** dump read (present counters, host stack profile). */
#ifndef KORVANE_FRONTEND_CRASH_REPORT_HOOKS_H
#define KORVANE_FRONTEND_CRASH_REPORT_HOOKS_H

#include <stddef.h>
#include <stdint.h>

#include "frontend/diag_rings.h"   /* stack_profile_json */
#include "frontend/frame_pacing.h" /* the present counters */

#ifdef __cplusplus
extern "C" {
#endif



#ifdef __cplusplus
}
#endif

#endif
