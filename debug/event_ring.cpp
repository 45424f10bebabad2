/* event_ring.cpp: the device event ring and its two writers.
** Owns: the 65,536 records (3 MiB, static) and the sequence counter.
** Leaves to others: what an event means (its recorder), the commands that
** read the ring (debug/event_ring_commands.cpp).
** Record s lives in slot s modulo 65,536 and carries s. Recording is a
** cycle-count read, two state queries and a few stores: it runs on every
** interrupt check and device event, always.
*/
#include "debug/event_ring.h"

#include <stdio.h>
#include <string.h>

#include "core/cycles.h"
#include "core/interrupts.h"
#include "core/safe_file.h"
#include "debug/hooks.h"
#include "dispatch/interpreter.h"
#include "dispatch/overlay_control.h"

// Slots are found by masking the sequence with the size minus one, which equals the modulo only
// for a power of two.
static_assert((EVENT_RING_RECORDS & (EVENT_RING_RECORDS - 1u)) == 0, "ring size is a power of two");
static_assert(sizeof(EventRecord) == 48, "one record is 48 bytes");

// The longest text format_event can produce is 234 characters, so this also covers the separator
// and the closing bracket.
#define EVENT_TEXT_BYTES 320         /* one event's text, with room to spare */
#define EVENT_JSON_DEFAULT_COUNT 256
#define EVENT_JSON_TAIL_BYTES 600    /* kept free at the end of a JSON buffer */
#define EVENT_FILE_BUFFER_BYTES 65536
#define EVENT_FILE_DEFAULT_NAME "event_ring.json"

static struct {
    EventRecord ring[EVENT_RING_RECORDS];
    uint64_t seq; /* events ever recorded */
} s_events;

// Indexed by kind, so the order must follow the EVENT_KIND values. A kind added to the enum
// without a name here prints as "NONE".
static const char *kind_name(uint32_t kind)
{
    static const char *const k_names[] = {"NONE",     "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE",
                                          "ISTAT_CHANGE", "DMA_KICK", "DMA_DONE", "MODE",
                                          "DMA_SCHED", "ENQ",         "DEQ"};
    return kind < sizeof k_names / sizeof k_names[0] ? k_names[kind] : "NONE";
}

static const char *mode_name(uint32_t mode)
{
    switch (mode) {
    case EVENT_MODE_STATIC: return "STATIC";
    case EVENT_MODE_NATIVE_OVERLAY: return "NATIVE_OVERLAY";
    case EVENT_MODE_INTERP: return "INTERP";
    default: return "UNKNOWN";
    }
}

// A native overlay in progress takes precedence over an active interpreter. Kind is stored in 16
// bits and detail in 8, so a detail of 0x1FF is kept as 0xFF.
int event_ring_record_aux(uint32_t kind, uint32_t detail, uint32_t aux)
{
    const uint32_t ovl = overlay_loader_native_inprogress();
    const int mode = ovl ? EVENT_MODE_NATIVE_OVERLAY
                         : dirty_ram_interp_is_active() ? EVENT_MODE_INTERP : EVENT_MODE_STATIC;
    // The counter before the increment is the record's number. Event 65,536 masks to slot 0 and
    // replaces event 0.
    const uint64_t seq = s_events.seq++;
    EventRecord *r = &s_events.ring[seq & (EVENT_RING_RECORDS - 1u)];
    r->seq = seq;
    r->cycle = psx_get_cycle_count();
    r->pc = g_debug_last_store_pc;
    r->func = g_debug_current_func_addr;
    r->ovl = ovl;
    r->istat = i_stat;
    r->imask = i_mask;
    r->aux = aux;
    r->kind = (uint16_t)kind;
    r->mode = (uint8_t)mode;
    r->detail = (uint8_t)detail;
    return mode;
}

int event_ring_record(int32_t kind, int32_t detail)
{
    return event_ring_record_aux((uint32_t)kind, (uint32_t)detail, 0);
}

void event_ring_clear(void)
{
    /* Slots past the sequence were never written and are zero already. */
    const uint64_t used = s_events.seq < EVENT_RING_RECORDS ? s_events.seq : EVENT_RING_RECORDS;
    // Must come before the counter is reset, since the counter tells how much was written. After
    // 100 events, 4,800 bytes are cleared.
    memset(s_events.ring, 0, (size_t)used * sizeof(EventRecord));
    s_events.seq = 0;
}

uint64_t event_ring_total(void)
{
    return s_events.seq;
}

/* One event's text (no separator); returns its length. */
static int format_event(char *out, size_t size, const EventRecord *r)
{
    const int n = snprintf(out, size,
                           "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\","
                           "\"func\":\"0x%08X\",\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\","
                           "\"detail\":%u,\"aux\":\"0x%08X\"}",
                           (unsigned long long)r->seq, (unsigned long long)r->cycle, kind_name(r->kind),
                           mode_name(r->mode), r->pc, r->func, r->ovl, r->istat, r->imask, (unsigned)r->detail,
                           r->aux);
    // snprintf returns the length it would have needed. When the text is cut, the length really
    // stored is returned instead, so a caller adding it to its position stays inside the buffer.
    return n < 0 ? 0 : (size_t)n < size ? n : (int)size - 1;
}

static uint64_t oldest_held(void)
{
    // With 70,000 events recorded, the oldest one still held is 4,464.
    return s_events.seq > EVENT_RING_RECORDS ? s_events.seq - EVENT_RING_RECORDS : 0;
}

// Streams the ring through a 64 KiB buffer into a SafeFileWriter. The error pointers are written
// only when their own step fails, so a caller that tells them apart has to zero both first.
int event_ring_dump_file_checked(const char *path, int *open_error, int *write_error)
{
    SafeFileWriter w;
    const int begun = safe_file_begin(&w, path ? path : EVENT_FILE_DEFAULT_NAME, 0);
    if (begun != 0) {
        if (open_error)
            *open_error = begun;
        return -1;
    }
    static char s_buf[EVENT_FILE_BUFFER_BYTES];
    size_t used = 0;
    int written = 0;
    s_buf[used++] = '[';
    for (uint64_t s = oldest_held(); s < s_events.seq; s++) {
        // Flushing happens once fewer than 320 bytes are free, before the separator is added. The
        // closing bracket after the loop therefore still fits, and an empty ring gives "[]".
        if (used + EVENT_TEXT_BYTES > sizeof s_buf) {
            safe_file_write(&w, s_buf, used);
            used = 0;
        }
        if (written) {
            s_buf[used++] = ',';
            s_buf[used++] = '\n';
        }
        used += (size_t)format_event(s_buf + used, sizeof s_buf - used, &s_events.ring[s & (EVENT_RING_RECORDS - 1u)]);
        written++;
    }
    s_buf[used++] = ']';
    s_buf[used++] = '\n';
    safe_file_write(&w, s_buf, used);
    // The results of the single writes are not looked at; the commit result decides between
    // success and -1.
    const int committed = safe_file_commit(&w);
    if (committed != 0) {
        if (write_error)
            *write_error = committed;
        return -1;
    }
    return written;
}

int event_ring_dump_file(const char *path)
{
    return event_ring_dump_file_checked(path, NULL, NULL);
}

int event_ring_dump_json(char *buf, size_t size, int count)
{
    if (!buf || size == 0)
        return 0;
    if (count <= 0)
        count = EVENT_JSON_DEFAULT_COUNT;
    const uint64_t held = s_events.seq - oldest_held();
    const uint64_t n = (uint64_t)count < held ? (uint64_t)count : held;
    int pos = snprintf(buf, size, "{\"total\":%llu,\"events\":[", (unsigned long long)s_events.seq);
    if (pos < 0 || (size_t)pos >= size)
        return size > 1 ? (int)size - 1 : 0;
    // A buffer of 600 bytes or less gets a budget of 0 and so no events. Otherwise an event begun
    // just below the budget still fits whole, together with the closing "]}".
    const size_t budget = size > EVENT_JSON_TAIL_BYTES ? size - EVENT_JSON_TAIL_BYTES : 0;
    // With 1,000 events recorded and n 64, this walks 936 to 999. The index i exists only to place
    // the commas.
    for (uint64_t s = s_events.seq - n, i = 0; s < s_events.seq && (size_t)pos < budget; s++, i++) {
        if (i)
            buf[pos++] = ',';
        pos += format_event(buf + pos, size - (size_t)pos, &s_events.ring[s & (EVENT_RING_RECORDS - 1u)]);
    }
    // Two characters and the terminator.
    if ((size_t)pos + 3 <= size)
        pos += snprintf(buf + pos, size - (size_t)pos, "]}");
    return pos;
}
