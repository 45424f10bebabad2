/* reply_text.h: a command's reply built whole in one buffer of its own and
** sent as one line. Dump commands size the buffer from their record count
** and stop adding records at a text budget below its end; a piece that
** still does not fit marks the text lost, and a lost text is never sent
** (the client gets "reply too large" instead of cut JSON). */
#ifndef KORVANE_DEBUG_REPLY_TEXT_H
#define KORVANE_DEBUG_REPLY_TEXT_H

#include <stddef.h>
#include <stdint.h>

typedef struct ReplyText {
    char *buf;
    size_t capacity_bytes;
    size_t length_bytes;
    int lost; /* a piece did not fit whole */
} ReplyText;

/* Room past a text budget: the record that crossed it and the reply's tail. */
#define REPLY_TEXT_SLACK_BYTES 2048

/* Allocates the buffer (capacity_bytes, terminator included); 1 on
** success, else 0 with the text unusable (appends do nothing). */
int reply_text_open(ReplyText *t, size_t capacity_bytes);
/* reply_text_open with text_bytes (a budget; 0 or less for none) plus
** REPLY_TEXT_SLACK_BYTES; when it fails, answers "oom" for request `id`
** and returns 0. */
int reply_text_begin(ReplyText *t, long long text_bytes, int id);
/* Appends printf text whole, or marks the text lost. */
void reply_text_appendf(ReplyText *t, const char *format, ...) __attribute__((format(printf, 2, 3)));
/* Appends two hex digits per byte (upper-case when `upper`) whole, or marks
** the text lost. */
void reply_text_append_hex(ReplyText *t, const uint8_t *bytes, size_t count, int upper);
/* Sends the text with debug_server_send_line, or the failure envelope
** "reply too large" for request `id` when it was lost; frees the buffer. */
void reply_text_send(ReplyText *t, int id);
/* Frees the buffer without sending. */
void reply_text_close(ReplyText *t);

#endif
