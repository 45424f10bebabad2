/* json_report.h: what every "..._json(buffer, size)" report of the core
** returns: the length of the text actually in the buffer (the formatted
** length cut to size - 1; 0 without a buffer or room), so a caller can send
** exactly what it got. The text is always terminated when there is room. */
#ifndef KORVANE_CORE_JSON_REPORT_H
#define KORVANE_CORE_JSON_REPORT_H

#include <stddef.h>

/* needed: the length the whole text takes (snprintf's result, negative on an
** error). */
static inline int json_report_length(long long needed, size_t size)
{
    if (size == 0 || needed <= 0)
        return 0;
    return (unsigned long long)needed < size ? (int)needed : (int)(size - 1);
}

#endif
