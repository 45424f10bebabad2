/* crash_report_hooks.h: debug-server state and trace rings that the run
** report and the freeze dump read. Callable from a crash-signal handler:
** no allocation, no locks, no stdio. */
#ifndef KORVANE_DEBUG_CRASH_REPORT_HOOKS_H
#define KORVANE_DEBUG_CRASH_REPORT_HOOKS_H

#include <stddef.h>
#include <stdint.h>

#include "debug/debug_server.h"          /* status and send counters */
#include "debug/scheduler_trace_hooks.h" /* the dispatch ring */

#ifdef __cplusplus
extern "C" {
#endif

/* Unknown-dispatch ring. */
typedef struct PsxUnknownDispatchRecord {
    uint64_t seq;
    uint32_t address, phys, ra, a0, a1, frame;
} PsxUnknownDispatchRecord;
uint64_t crash_trace_unknown_seq_get(void);
int crash_trace_unknown_get(uint64_t seq, PsxUnknownDispatchRecord *out);

/* The compiled-entry stack profile as JSON (a fixed text: nothing collects
** it); returns the length written, as json_report_length. */
int ce_profile_json(char *buf, size_t size);

/* Freeze-dump writers (debug/freeze_dump_writers.cpp): each writes its
** ring's newest records, at most cap, oldest first, as one JSON array to the
** open file descriptor ("[]" for an empty or unallocated ring); 1 when the
** whole array was written, 0 on any failed write or a negative fd. */
int debug_server_freeze_dump_wtrace_all_json(int fd, uint32_t cap);
int debug_server_freeze_dump_wtrace_json(int fd, uint32_t cap);
int debug_server_freeze_dump_frame_history_json(int fd, uint32_t cap);
int debug_server_freeze_dump_sio_pc_json(int fd, uint32_t cap);
int debug_server_freeze_dump_thread_trace_json(int fd, uint32_t cap);
int debug_server_freeze_dump_restore_trace_json(int fd, uint32_t cap);
int debug_server_freeze_dump_fn_entry_json(int fd, uint32_t cap);
int debug_server_freeze_dump_dirty_block_json(int fd, uint32_t cap);

#ifdef __cplusplus
}
#endif

#endif
