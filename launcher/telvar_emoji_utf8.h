/* telvar_emoji_utf8.h: the UTF-8 reading the emoji scanner and the font
** renderer share. Overlong forms and surrogates are not rejected. */
#ifndef KORVANE_LAUNCHER_TELVAR_EMOJI_UTF8_H
#define KORVANE_LAUNCHER_TELVAR_EMOJI_UTF8_H

#include <stddef.h>
#include <stdint.h>

/* One code point at pos; malformed or truncated bytes read as U+FFFD of
** length 1. At or past the end: 0 with length 0. */
inline uint32_t telvar_emoji_decode(const unsigned char *s, size_t len, size_t pos, size_t *adv)
{
    *adv = 0;
    if (pos >= len)
        return 0;
    const unsigned char b = s[pos];
    *adv = 1;
    if (b < 0x80)
        return b;
    size_t extra;
    uint32_t cp;
    if (b >= 0xC0 && b <= 0xDF)
        extra = 1, cp = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF)
        extra = 2, cp = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF7)
        extra = 3, cp = b & 0x07;
    else
        return 0xFFFD;
    if (extra >= len - pos)
        return 0xFFFD;
    for (size_t i = 1; i <= extra; i++) {
        const unsigned char c = s[pos + i];
        if (c < 0x80 || c > 0xBF)
            return 0xFFFD;
        cp = (cp << 6) | (c & 0x3F);
    }
    *adv = extra + 1;
    return cp;
}

#endif
