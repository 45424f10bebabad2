/* reply_text.cpp: the whole-reply buffer of the dump commands. */
#include "debug/reply_text.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "debug/debug_json.h"
#include "debug/debug_server.h"

int reply_text_open(ReplyText *t, size_t capacity_bytes)
{
    t->length_bytes = 0;
    t->lost = 0;
    t->capacity_bytes = 0;
    // A zero capacity counts as failure without calling malloc, which might return a pointer with
    // no room for the terminator written below.
    t->buf = capacity_bytes ? (char *)malloc(capacity_bytes) : NULL;
    if (!t->buf)
        return 0;
    t->capacity_bytes = capacity_bytes;
    t->buf[0] = '\0';
    return 1;
}

int reply_text_begin(ReplyText *t, long long text_bytes, int id)
{
    // A budget of 1000 gives 3048 bytes; a negative one gives just the 2048 of slack.
    const size_t capacity = (text_bytes > 0 ? (size_t)text_bytes : 0) + REPLY_TEXT_SLACK_BYTES;
    if (reply_text_open(t, capacity))
        return 1;
    debug_reply_error(id, "oom");
    return 0;
}

void reply_text_appendf(ReplyText *t, const char *format, ...)
{
    if (!t->buf || t->lost)
        return;
    // Room includes the terminator: with capacity 10 and length 6, room is 4, so three characters
    // fit and four lose the text.
    const size_t room = t->capacity_bytes - t->length_bytes;
    va_list ap;
    va_start(ap, format);
    const int n = vsnprintf(t->buf + t->length_bytes, room, format, ap);
    va_end(ap);
    if (n < 0 || (size_t)n >= room) {
        t->buf[t->length_bytes] = '\0'; /* the piece is dropped whole */
        t->lost = 1;
        return;
    }
    t->length_bytes += (size_t)n;
}

void reply_text_append_hex(ReplyText *t, const uint8_t *bytes, size_t count, int upper)
{
    if (!t->buf || t->lost)
        return;
    // Equality also fails, since the terminator needs a byte: room 9 takes four bytes as eight
    // digits, room 8 does not.
    if (2 * count >= t->capacity_bytes - t->length_bytes) {
        t->lost = 1;
        return;
    }
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char *out = t->buf + t->length_bytes;
    for (size_t i = 0; i < count; i++) {
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 0xF];
    }
    *out = '\0';
    t->length_bytes += 2 * count;
}

// A text whose buffer was never allocated sends nothing here; reply_text_begin has already
// answered "oom" in that case.
void reply_text_send(ReplyText *t, int id)
{
    if (t->lost)
        debug_reply_error(id, "reply too large");
    else if (t->buf)
        debug_server_send_line(t->buf);
    reply_text_close(t);
}

// Clearing the pointer makes a second close harmless and turns later appends into no-ops.
void reply_text_close(ReplyText *t)
{
    free(t->buf);
    t->buf = NULL;
    t->capacity_bytes = t->length_bytes = 0;
}
