/* debug_reply.cpp: the reply buffer that a running command appends to, and
** the two append operations.
** Owns: the buffer, its length and capacity, the in-command flag, and the
** flag that says the reply could not be kept whole.
** Leaves to others: running commands (debug/debug_server_io.cpp's poll),
** sending the reply (the I/O thread, after debug_reply_exchange).
**
** Invariants:
**   (1) Appends land only between debug_reply_begin and debug_reply_end.
**   (2) Every piece is followed by exactly one line feed, and the byte after
**       the text is 0.
**   (3) The capacity starts at 65,536, doubles, and never passes 64 MiB. A
**       piece that does not fit marks the reply lost; debug_reply_end then
**       replaces the whole reply by a failure envelope, so a client never
**       receives cut JSON as a success.
** Only the emulation thread appends; the I/O thread swaps buffers under the
** hand-off mutex once the reply is ready.
*/
#include "debug/debug_server_internal.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug/debug_json.h"
#include "debug/debug_server.h"

#define FMT_LOCAL_BYTES 65536

enum { REPLY_WHOLE = 0, REPLY_TOO_LARGE, REPLY_NO_MEMORY };

static struct {
    char *buf;
    size_t cap;
    size_t len;
    int in_command;
    int lost; /* REPLY_* */
} s_reply;

/* Formatting room; a command runs on the emulation thread, whose guest
** fibers have small stacks, so this is not a local. */
static char s_fmt_local[FMT_LOCAL_BYTES];

int debug_reply_init(void)
{
    if (!s_reply.buf) {
        s_reply.buf = (char *)malloc(DEBUG_REPLY_INITIAL_BYTES);
        if (!s_reply.buf)
            return 0;
        s_reply.cap = DEBUG_REPLY_INITIAL_BYTES;
        s_reply.buf[0] = '\0';
    }
    return 1;
}

void debug_reply_begin(void)
{
    s_reply.len = 0;
    if (s_reply.buf)
        s_reply.buf[0] = '\0';
    s_reply.lost = REPLY_WHOLE;
    s_reply.in_command = 1;
}

int debug_reply_in_command(void)
{
    return s_reply.in_command;
}

/* Room for `need` bytes; 0 marks the reply lost (keeps (3)). */
static int reserve(size_t need)
{
    if (need <= s_reply.cap)
        return 1;
    size_t cap = s_reply.cap ? s_reply.cap : DEBUG_REPLY_INITIAL_BYTES;
    while (cap < need && cap <= DEBUG_REPLY_MAX_BYTES)
        cap *= 2;
    if (cap > DEBUG_REPLY_MAX_BYTES) {
        s_reply.lost = REPLY_TOO_LARGE;
        return 0;
    }
    char *grown = (char *)realloc(s_reply.buf, cap);
    if (!grown) {
        s_reply.lost = REPLY_NO_MEMORY;
        return 0;
    }
    s_reply.buf = grown;
    s_reply.cap = cap;
    return 1;
}

static void append(const char *text, size_t length)
{
    if (!s_reply.in_command || s_reply.lost)
        return;
    if (!reserve(s_reply.len + length + 2))
        return;
    memcpy(s_reply.buf + s_reply.len, text, length);
    s_reply.len += length;
    s_reply.buf[s_reply.len++] = '\n';
    s_reply.buf[s_reply.len] = '\0';
}

void debug_server_send_line(const char *text)
{
    if (!text)
        text = "";
    append(text, strlen(text));
}

void debug_server_send_fmt(const char *format, ...)
{
    if (!s_reply.in_command || s_reply.lost || !format)
        return;
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(s_fmt_local, sizeof s_fmt_local, format, ap);
    va_end(ap);
    if (n < 0)
        return;
    if ((size_t)n < sizeof s_fmt_local) {
        append(s_fmt_local, (size_t)n);
        return;
    }
    if ((size_t)n + 2 > DEBUG_REPLY_MAX_BYTES) {
        s_reply.lost = REPLY_TOO_LARGE;
        return;
    }
    char *big = (char *)malloc((size_t)n + 1);
    if (!big) {
        s_reply.lost = REPLY_NO_MEMORY;
        return;
    }
    va_start(ap, format);
    int again = vsnprintf(big, (size_t)n + 1, format, ap);
    va_end(ap);
    if (again == n)
        append(big, (size_t)n);
    free(big);
}

void debug_reply_end(int id)
{
    const int lost = s_reply.lost;
    if (lost) {
        s_reply.len = 0;
        if (s_reply.buf)
            s_reply.buf[0] = '\0';
        s_reply.lost = REPLY_WHOLE;
        debug_reply_error(id, lost == REPLY_TOO_LARGE ? "reply too large" : "oom");
    }
    s_reply.in_command = 0;
}

const char *debug_reply_text(size_t *length_bytes)
{
    if (length_bytes)
        *length_bytes = s_reply.len;
    return s_reply.buf ? s_reply.buf : "";
}

void debug_reply_exchange(char **buffer, size_t *capacity_bytes, size_t *length_bytes)
{
    char *mine = s_reply.buf;
    size_t mine_cap = s_reply.cap;
    *length_bytes = s_reply.len;
    s_reply.buf = *buffer;
    s_reply.cap = *buffer ? *capacity_bytes : 0;
    s_reply.len = 0;
    if (s_reply.buf)
        s_reply.buf[0] = '\0';
    *buffer = mine;
    *capacity_bytes = mine_cap;
}
