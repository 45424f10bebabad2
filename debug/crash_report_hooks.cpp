/* crash_report_hooks.cpp: debug-server side of the crash report: the
** compiled-entry stack profile, which this system does not collect.
** Callable from a crash-signal handler. The freeze-dump ring writers are
** debug/freeze_dump_writers.cpp. */
#include "debug/crash_report_hooks.h"

#include <string.h>

#include "core/json_report.h"

/* No stack samples: the current frame reads 4294967295 and every other
** value 0, in the layout a collecting build fills. */
static const char k_ce_profile[] = "{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,"
                                   "\"kb\":0,\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}";

int ce_profile_json(char *buf, size_t size)
{
    if (!buf || size == 0)
        return 0;
    const size_t n = sizeof k_ce_profile - 1 < size ? sizeof k_ce_profile - 1 : size - 1;
    memcpy(buf, k_ce_profile, n);
    buf[n] = '\0';
    return json_report_length((long long)(sizeof k_ce_profile - 1), size);
}
