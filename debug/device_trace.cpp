/* device_trace.cpp: the device trace's ring (32 MiB, static) and state.
** Record s lives in slot s modulo 1,048,576; recording allocates nothing.
*/
#include "debug/device_trace.h"

#include <string.h>

#include "core/cycles.h"
#include "debug/hooks.h"

// Keeps the newest interrupt raises in a ring that overwrites its oldest record once full. One
// running counter, never wrapped to the ring size, gives the total, the next slot to write and the
// span a reader may copy. Disarming stops new records but leaves the held ones readable.
static_assert((DEVICE_TRACE_RECORDS & (DEVICE_TRACE_RECORDS - 1u)) == 0, "ring size is a power of two");
static_assert(sizeof(DeviceTraceRecord) == 32, "one record is 32 bytes");

static struct {
    int armed;
    uint64_t seq;
    DeviceTraceRecord ring[DEVICE_TRACE_RECORDS];
} s_device;

void device_trace_arm(int on)
{
    s_device.armed = on != 0;
}

int device_trace_is_armed(void)
{
    return s_device.armed;
}

uint64_t device_trace_total(void)
{
    return s_device.seq;
}

void device_trace_reset(void)
{
    /* Slots past the sequence were never written and are zero already. */
    const uint64_t used = s_device.seq < DEVICE_TRACE_RECORDS ? s_device.seq : DEVICE_TRACE_RECORDS;
    memset(s_device.ring, 0, (size_t)used * sizeof(DeviceTraceRecord));
    s_device.seq = 0;
}

void device_trace_note(int32_t source, int32_t detail)
{
    // Tested before the counter moves, so raises while disarmed leave no gap in the numbering.
    if (!s_device.armed)
        return;
    DeviceTraceRecord *r = &s_device.ring[s_device.seq & (DEVICE_TRACE_RECORDS - 1u)];
    r->seq = s_device.seq++;
    r->cycle = psx_get_cycle_count();
    r->frame = (uint32_t)s_frame_count;
    r->source = (uint32_t)source;
    r->detail = (uint32_t)detail;
}

uint32_t device_trace_get(DeviceTraceRecord *out, uint32_t count)
{
    if (!out)
        return 0;
    const uint64_t held = s_device.seq < DEVICE_TRACE_RECORDS ? s_device.seq : DEVICE_TRACE_RECORDS;
    const uint32_t n = (uint64_t)count < held ? count : (uint32_t)held;
    // n never exceeds seq, so the subtraction cannot go below zero. With seq 1,048,578 and n 3,
    // records 1,048,575 to 1,048,577 come from slots 1,048,575, 0 and 1.
    for (uint32_t i = 0; i < n; i++)
        out[i] = s_device.ring[(s_device.seq - n + i) & (DEVICE_TRACE_RECORDS - 1u)];
    return n;
}

const char *device_source_str(uint32_t source)
{
    static const char *const k_names[] = {"vblank", "gpu",   "cdrom", "dma",  "timer0", "timer1",
                                          "timer2", "sio0",  "sio1",  "spu",  "pio"};
    // A negative source was stored as a large unsigned value, so it fails this bound too.
    return source < sizeof k_names / sizeof k_names[0] ? k_names[source] : "?";
}
