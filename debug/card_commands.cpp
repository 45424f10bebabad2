/* card_commands.cpp: the memory-card rings' commands: the read summary and
** the card-data write catcher, each read and reset.
*/
#include <stdlib.h>

#include "debug/card_data_writes.h"
#include "debug/card_read_summary.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"

// Answers four debug commands by turning the records of the read summary and the write catcher
// into JSON, or by clearing them. The two listings build the whole reply in a static buffer,
// carrying the write position pos from append to append, and send it in one call. Both stop adding
// entries at a limit below the buffer's size, which leaves room for the closing brackets.
#define SUMMARY_REPLY_BYTES 16384
#define SUMMARY_REPLY_FULL 15871 /* no entry after the one that passes this */
#define WRITES_REPLY_BYTES 65536
#define WRITES_REPLY_FULL 65024  /* no entry is added past this */
#define WRITES_DEFAULT_COUNT 256

void handle_card_read_summary(int id, const char *line)
{
    uint32_t count = 0;
    const CardReadSummary *e = card_read_summary_get(&count);
    // Static, which keeps 16 KB off the stack; the next call overwrites it, so two calls must not
    // overlap.
    static char s_buf[SUMMARY_REPLY_BYTES];
    size_t pos = 0;
    s_buf[0] = '\0';
    debug_text_appendf(s_buf, sizeof s_buf, &pos, "{\"id\":%d,\"ok\":true,\"count\":%u,\"cap\":%d,\"entries\":[", id,
                       count, (int)CARD_READ_SUMMARY_ENTRIES);
    for (uint32_t i = 0; i < count; i++, e++) {
        char peek[2 * CARD_READ_PEEK_BYTES + 1];
        for (uint32_t b = 0; b < CARD_READ_PEEK_BYTES; b++) {
            static const char k_hex[] = "0123456789ABCDEF";
            // High nibble first: byte 0x4D becomes the characters 4 and D. Sixteen bytes fill 32
            // characters, and the last of the 33 is the terminator.
            peek[2 * b] = k_hex[e->first_bytes[b] >> 4];
            peek[2 * b + 1] = k_hex[e->first_bytes[b] & 15];
        }
        peek[sizeof peek - 1] = '\0';
        debug_text_appendf(s_buf, sizeof s_buf, &pos,
                           "%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,"
                           "\"checksum\":\"0x%02X\",\"data_idx\":%u,\"current_func\":\"0x%08X\","
                           "\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\",\"data_peek\":\"%s\"}",
                           i ? "," : "", (unsigned long long)e->seq, (unsigned long long)e->cycle,
                           (unsigned)e->slot, (unsigned)e->command, (unsigned)e->sector, (unsigned)e->checksum,
                           (unsigned)e->data_index, e->func, e->store_pc, e->dest_ram, peek);
        // An entry takes at most about 256 bytes, so 32 of them come to about 8 KB and stay below
        // this limit.
        if (pos > SUMMARY_REPLY_FULL)
            break;
    }
    debug_text_appendf(s_buf, sizeof s_buf, &pos, "]}");
    debug_server_send_line(s_buf);
}

void handle_card_read_summary_reset(int id, const char *line)
{
    card_read_summary_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void handle_card_data_writes(int id, const char *line)
{
    const int asked = json_get_int_clamped(line, "count", WRITES_DEFAULT_COUNT, 1, (int)CARD_DATA_WRITES_RECORDS);
    const CardDataWrite *ring = NULL;
    uint64_t total = 0;
    uint32_t head = 0;
    const uint32_t avail = card_data_writes_get(&ring, &total, &head);
    const uint32_t count = (uint32_t)asked < avail ? (uint32_t)asked : avail;
    static char s_buf[WRITES_REPLY_BYTES];
    size_t pos = 0;
    s_buf[0] = '\0';
    debug_text_appendf(s_buf, sizeof s_buf, &pos,
                       "{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%d,\"entries\":[", id,
                       (unsigned long long)total, avail, (int)count);
    // Tested before each append: an entry is under 200 bytes, so one started just below 65,024
    // still fits. The count sent above is the number selected; the list ends sooner if the text
    // reaches the limit.
    for (uint32_t i = 0; i < count && pos < WRITES_REPLY_FULL; i++) {
        // Goes from the oldest to the newest selected record. The unsigned subtraction may wrap,
        // and the mask brings it back into the ring: head 5, count 10, i 0 gives slot 4091.
        const CardDataWrite *r = &ring[(head - count + i) & (CARD_DATA_WRITES_RECORDS - 1u)];
        debug_text_appendf(s_buf, sizeof s_buf, &pos,
                           "%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,"
                           "\"mc_state\":%u,\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
                           i ? "," : "", (unsigned long long)r->seq, (unsigned long long)r->cycle, r->addr, r->value,
                           (unsigned)r->width, (unsigned)r->mc_state, (unsigned)r->mc_idx, (unsigned)r->slot,
                           r->store_pc, r->func);
    }
    debug_text_appendf(s_buf, sizeof s_buf, &pos, "]}");
    debug_server_send_line(s_buf);
}

// Also disarms the catcher, so a byte already waiting for its store is no longer matched.
void handle_card_data_writes_reset(int id, const char *line)
{
    card_data_writes_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}
