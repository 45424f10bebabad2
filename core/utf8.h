/* utf8.h: the UTF-8 well-formedness test every JSON writer uses, so text
** from files and the guest can never make a report invalid JSON, and every
** text-file reader uses before a parser that assumes UTF-8. Pure and
** allocation-free: safe inside a crash-signal handler. */
#ifndef KORVANE_CORE_UTF8_H
#define KORVANE_CORE_UTF8_H

#include <stddef.h>
#include <stdint.h>

/* Length of the well-formed UTF-8 sequence of two to four bytes at s (at
** most avail bytes), or 0 when the bytes there are not one. */
static inline size_t psx_utf8_sequence_length(const unsigned char *s, size_t avail)
{
    unsigned char c = s[0];
    size_t n;
    uint32_t min;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        min = 0x80;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        min = 0x800;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        min = 0x10000;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (n > avail)
        return 0;
    for (size_t i = 1; i < n; i++) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

/* Offset of the first byte that does not begin a well-formed character
** (ASCII included), or length_bytes when the whole text is UTF-8. */
static inline size_t psx_utf8_invalid_offset(const unsigned char *s, size_t length_bytes)
{
    size_t at = 0;
    while (at < length_bytes) {
        size_t n = s[at] < 0x80 ? 1 : psx_utf8_sequence_length(s + at, length_bytes - at);
        if (n == 0)
            return at;
        at += n;
    }
    return length_bytes;
}

#endif
