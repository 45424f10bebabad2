/* debug_text.cpp: appending to a reply text in a fixed buffer. */
#include "debug/debug_text.h"

#include <stdarg.h>
#include <stdio.h>

void debug_text_appendf(char *buf, size_t capacity, size_t *pos, const char *format, ...)
{
    if (!buf || !pos || *pos >= capacity)
        return;
    va_list ap;
    va_start(ap, format);
    const int n = vsnprintf(buf + *pos, capacity - *pos, format, ap);
    va_end(ap);
    if (n > 0)
        *pos += (size_t)n < capacity - *pos ? (size_t)n : capacity - *pos - 1;
}
