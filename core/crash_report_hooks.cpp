/* crash_report_hooks.cpp: the run report writer as the traps call it before
** a fatal stop. The report itself arrives with the crash-report module;
** psx_fatal_halt still ends the run. */
#include "core/exception_peer_hooks.h"

void psx_crash_trace_dump(const char *reason, const char *unused)
{
}
