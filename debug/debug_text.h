/* debug_text.h: building a reply text in a caller's fixed buffer. */
#ifndef KORVANE_DEBUG_DEBUG_TEXT_H
#define KORVANE_DEBUG_DEBUG_TEXT_H

#include <stddef.h>

/* Appends printf text at buf + *pos and advances *pos by what was kept:
** never past capacity - 1, so the text stays terminated; nothing once
** *pos has reached capacity. */
void debug_text_appendf(char *buf, size_t capacity, size_t *pos, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

#endif
