/* xprobe_text.h: the bounded text writer of the probe JSON producers.
** The crash report calls them from a signal handler, so no stdio and no
** allocation: text past the buffer is dropped, the buffer stays terminated,
** len counts only what was stored, and cut says the text is incomplete. */
#ifndef KORVANE_DISPATCH_XPROBE_TEXT_H
#define KORVANE_DISPATCH_XPROBE_TEXT_H

#include <stddef.h>
#include <stdint.h>

typedef struct XprobeText {
    char *buf;
    size_t size; /* bytes of buf, terminator included */
    size_t len;  /* bytes stored, terminator excluded */
    int cut;     /* some text did not fit */
} XprobeText;

static inline void xt_init(XprobeText *t, char *buf, size_t size)
{
    t->buf = buf;
    t->size = buf ? size : 0;
    t->len = 0;
    t->cut = 0;
    if (t->size)
        t->buf[0] = 0;
}

static inline size_t xt_room(const XprobeText *t)
{
    return t->size > t->len + 1 ? t->size - t->len - 1 : 0;
}

static inline void xt_str(XprobeText *t, const char *s)
{
    for (; *s && xt_room(t); s++)
        t->buf[t->len++] = *s;
    if (*s)
        t->cut = 1;
    if (t->size)
        t->buf[t->len] = 0;
}

static inline void xt_u64(XprobeText *t, uint64_t v)
{
    char s[21];
    int n = 20;
    s[n] = 0;
    do {
        s[--n] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    xt_str(t, s + n);
}

static inline void xt_i64(XprobeText *t, int64_t v)
{
    if (v < 0) {
        xt_str(t, "-");
        xt_u64(t, 0 - (uint64_t)v);
    } else {
        xt_u64(t, (uint64_t)v);
    }
}

/* Upper-case hex; digits = 8 gives the fixed "0x%08X" form, 0 the shortest. */
static inline void xt_hex(XprobeText *t, uint32_t v, int digits)
{
    static const char k_hex[] = "0123456789ABCDEF";
    char s[11];
    int n = 0;
    s[n++] = '0';
    s[n++] = 'x';
    int started = 0;
    for (int shift = 28; shift >= 0; shift -= 4) {
        unsigned d = (v >> shift) & 0xFu;
        if (d || started || shift / 4 < digits || shift == 0) {
            s[n++] = k_hex[d];
            started = 1;
        }
    }
    s[n] = 0;
    xt_str(t, s);
}

#endif
