/* ring_listing.h: what the device-diagnostic commands share when they list
** a ring: where the held records begin, and the listing sent as one line,
**   {"id":N,"ok":true,"total":T,"oldest":O,"entries":[ records ],"emitted":E}
** built in a reply text (debug/reply_text.h) whose budget is
** count x entry_bytes - cut: records are added while the text is below it. */
#ifndef KORVANE_DEBUG_RING_LISTING_H
#define KORVANE_DEBUG_RING_LISTING_H

#include <stddef.h>
#include <stdint.h>

#include "debug/reply_text.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The first record count still held by a ring of `capacity` records after
** `total` records: total - capacity once it wrapped, else 0. */
uint64_t ring_oldest_held(uint64_t total, uint64_t capacity);
/* Where a listing of the last `count` records begins: total - count, but
** no earlier than the oldest record still held. */
uint64_t ring_last_records_start(uint64_t total, uint64_t count, uint64_t capacity);

/* Takes the text and writes the head; 1, or 0 after answering "oom". */
int ring_listing_begin(ReplyText *t, int id, int count, size_t entry_bytes, size_t cut, uint64_t total,
                       uint64_t oldest);
/* 1 while the text is below its budget. */
int ring_listing_open(const ReplyText *t);
/* Closes the list with "emitted" and sends the text. */
void ring_listing_end(ReplyText *t, int id, int emitted);

#ifdef __cplusplus
}
#endif

#endif
