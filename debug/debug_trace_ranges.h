/* debug_trace_ranges.h: address range lists as debug tools write them,
** "start,end;start,end", for the trace stores' range tables. */
#ifndef KORVANE_DEBUG_DEBUG_TRACE_RANGES_H
#define KORVANE_DEBUG_DEBUG_TRACE_RANGES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TraceRange {
    uint32_t lo, hi; /* lo included, hi excluded */
} TraceRange;

/* Parses pairs of unsigned numbers (base prefix accepted, at most
** 0xFFFFFFFF, never a leading "-") joined by ",", the pairs separated by
** ";", white space allowed around every token. Both bounds are masked to
** their low 29 bits and start must be below end. Returns the number of
** ranges stored into out; 0 for an empty or blank text; -1 for a null
** argument, a negative capacity or any fault in the text (a trailing ";"
** too); -2 when the text holds more ranges than `capacity` (those before
** stay stored). */
int psx_debug_parse_trace_ranges(const char *text, TraceRange *out, int capacity);

#ifdef __cplusplus
}
#endif

#endif
