/* debug_trace_ranges.cpp: the range-list parser.
** Grammar (ws = blanks, tabs, line breaks):
**   list  := ws | ws pair (ws ";" ws pair)* ws
**   pair  := number ws "," ws number
** number := decimal | 0 octal | 0x hex, at most 0xFFFFFFFF
*/
#include "debug/debug_trace_ranges.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>

#define PHYSICAL_MASK 0x1FFFFFFFu

static const char *skip_space(const char *p)
{
    while (isspace((unsigned char)*p))
        p++;
    return p;
}

/* One number at p; null on a fault. */
static const char *parse_number(const char *p, uint32_t *out)
{
    if (!isdigit((unsigned char)*p))
        return NULL; /* also refuses "-" and "+" */
    char *end = NULL;
    errno = 0;
    unsigned long long v = strtoull(p, &end, 0);
    if (end == p || errno == ERANGE || v > 0xFFFFFFFFull)
        return NULL;
    *out = (uint32_t)v;
    return end;
}

int psx_debug_parse_trace_ranges(const char *text, TraceRange *out, int capacity)
{
    if (!text || !out || capacity < 0)
        return -1;
    const char *p = skip_space(text);
    if (!*p)
        return 0;
    int count = 0;
    for (;;) {
        uint32_t lo = 0, hi = 0;
        p = parse_number(p, &lo);
        if (!p)
            return -1;
        p = skip_space(p);
        if (*p != ',')
            return -1;
        p = parse_number(skip_space(p + 1), &hi);
        if (!p)
            return -1;
        lo &= PHYSICAL_MASK;
        hi &= PHYSICAL_MASK;
        if (lo >= hi)
            return -1;
        if (count >= capacity)
            return -2;
        out[count].lo = lo;
        out[count].hi = hi;
        count++;
        p = skip_space(p);
        if (!*p)
            return count;
        if (*p != ';')
            return -1;
        p = skip_space(p + 1); /* a pair must follow: "a,b;" is a fault */
    }
}
