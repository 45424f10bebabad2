/* cdrom_trace.cpp: the controller's diagnostic event sink.
** This first form keeps no ring: the events are named at every place that
** records one, and the debug server's trace ring takes them once it exists.
*/
#include "devices/cdrom_internal.h"

void trace_cdrom(char kind, uint32_t address, uint32_t value, uint32_t size)
{
    (void)kind;
    (void)address;
    (void)value;
    (void)size;
}
