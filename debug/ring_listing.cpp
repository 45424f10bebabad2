/* ring_listing.cpp: the one-line ring listings of the device diagnostics. */
#include "debug/ring_listing.h"

uint64_t ring_oldest_held(uint64_t total, uint64_t capacity)
{
    return total > capacity ? total - capacity : 0;
}

// With total 1000, count 100 and capacity 64, the count alone would start at 900, but the oldest
// held record is 936, so 936 is returned.
uint64_t ring_last_records_start(uint64_t total, uint64_t count, uint64_t capacity)
{
    const uint64_t first = total > count ? total - count : 0;
    const uint64_t oldest = ring_oldest_held(total, capacity);
    return first > oldest ? first : oldest;
}

int ring_listing_begin(ReplyText *t, int id, int count, size_t entry_bytes, size_t cut, uint64_t total,
                       uint64_t oldest)
{
    const size_t body = (size_t)count * entry_bytes;
    // The comparison keeps the unsigned subtraction from wrapping to a huge size when cut exceeds
    // the body.
    if (!reply_text_begin(t, body > cut ? (long long)(body - cut) : 0, id))
        return 0;
    reply_text_appendf(t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id,
                       (unsigned long long)total, (unsigned long long)oldest);
    return 1;
}

// A lost text stops growing and can stay open, so the caller's loop needs its own end.
int ring_listing_open(const ReplyText *t)
{
    return t->length_bytes + REPLY_TEXT_SLACK_BYTES < t->capacity_bytes;
}

void ring_listing_end(ReplyText *t, int id, int emitted)
{
    reply_text_appendf(t, "],\"emitted\":%d}", emitted);
    reply_text_send(t, id);
}
