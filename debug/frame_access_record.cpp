/* frame_access_record.cpp: storage of the per-frame access record.
** Owns: the entries, their count, the overflow count and the armed frame.
** Leaves to others: deciding which accesses belong to the armed frame (the
** recorders: debug/ram_read_watch.cpp, debug/bus_trace_recorders.cpp), the
** commands that read it.
** Emulation thread only.
*/
#include "debug/frame_access_record.h"

#include "debug/bus_trace_hooks.h"

static struct {
    FrameAccessEntry entries[FRAME_ACCESS_RECORD_ENTRIES];
    uint32_t count;
    uint32_t overflow;
    int64_t frame; /* -1 = disarmed */
} s_rec = {{}, 0, 0, -1};

void frame_access_record_arm(int64_t frame)
{
    s_rec.frame = frame < 0 ? -1 : frame;
    s_rec.count = 0;
    s_rec.overflow = 0;
    bus_trace_recording_sync(); /* the bus's store and register hooks feed it too */
}

int64_t frame_access_record_frame(void)
{
    return s_rec.frame;
}

void frame_access_record_append(uint8_t kind, uint32_t addr, uint32_t val, uint32_t pc, uint32_t ra, uint64_t cyc)
{
    if (s_rec.count >= FRAME_ACCESS_RECORD_ENTRIES) {
        s_rec.overflow++;
        return;
    }
    s_rec.entries[s_rec.count++] = FrameAccessEntry{kind, addr, val, pc, ra, cyc};
}

const FrameAccessEntry *frame_access_record_entries(uint32_t *count, uint32_t *overflow)
{
    if (count)
        *count = s_rec.count;
    if (overflow)
        *overflow = s_rec.overflow;
    return s_rec.entries;
}
