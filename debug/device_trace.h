/* device_trace.h: the device trace, every interrupt the devices raise (and
** every vblank), stamped with the guest cycle and host frame, for comparing
** two runs. Armed at start from the environment (frontend), read and steered
** by debug commands; it records whether or not the server runs.
** Emulation thread only. */
#ifndef KORVANE_DEBUG_DEVICE_TRACE_H
#define KORVANE_DEBUG_DEVICE_TRACE_H

#include <stdint.h>

#define DEVICE_TRACE_RECORDS 1048576u

typedef struct DeviceTraceRecord {
    uint64_t seq;
    uint64_t cycle;  /* guest cycle count */
    uint32_t frame;  /* host frame count */
    uint32_t source; /* the interrupt line */
    uint32_t detail; /* the raiser's value */
} DeviceTraceRecord;

#ifdef __cplusplus
extern "C" {
#endif

void device_trace_arm(int on);
int device_trace_is_armed(void);
uint64_t device_trace_total(void);
/* Sequence 0, the ring zeroed; the armed state stays. */
void device_trace_reset(void);
/* One raise of interrupt line `source` (0 for a vblank), while armed. */
void device_trace_note(int32_t source, int32_t detail);
/* The newest min(count, held) records, oldest first; returns how many. */
uint32_t device_trace_get(DeviceTraceRecord *out, uint32_t count);
/* "vblank", "gpu", "cdrom", "dma", "timer0".."timer2", "sio0", "sio1",
** "spu", "pio"; any other "?". */
const char *device_source_str(uint32_t source);

#ifdef __cplusplus
}
#endif

#endif
