/* crash_report_hooks.cpp: host-frontend state of the crash report. No host
** frame step runs until the frontend arrives: nothing was presented and no
** stack profile was taken. */
#include "frontend/crash_report_hooks.h"

int stack_profile_json(char *buf, size_t size)
{
    return 0;
}
