/* freeze_dump.h: the freeze dump, a JSON snapshot of counters and trace rings
** written at most once per process by a fatal halt or a crash signal. */
#ifndef KORVANE_CORE_FREEZE_DUMP_H
#define KORVANE_CORE_FREEZE_DUMP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_WEDGE_HARD_FREEZE = 1,
    PSX_WEDGE_REENTRY_STORM = 2,
    PSX_WEDGE_SLOW_FRAMES = 3,
    PSX_WEDGE_FATAL = 4,
    PSX_WEDGE_SPIN_FREEZE = 5,
};

/* Sets the backend name used in file names (null or empty ignored; cut to
** 31 characters). */
void freeze_heartbeat_start(const char *name);
/* Writes the dump once per process; the reason itself is not written.
** Async-signal-safe. */
void freeze_heartbeat_fatal_dump(const char *reason);
void freeze_heartbeat_set_paused(int paused);
/* "psx_freeze_dump_<name>_<time>_<sequence>.json"; 1 when it fit in size. */
int freeze_dump_format_path(char *buf, size_t size, const char *name, long long time_s, unsigned sequence);
/* Writes all of buf to fd, retrying short and interrupted writes; 1 on
** success, 0 when a write fails. Async-signal-safe: the ring sections of the
** dump are written with it too. */
int crash_write_all(int fd, const char *buf, size_t n);

/* Rate policy of a freeze classifier; nothing calls it in this system. Within
** one episode: one hard-freeze dump and one dump of another kind, each until
** written successfully; 20 observations without a freeze end the episode. */
int freeze_dump_policy_observe(int wedge_kind);
void freeze_dump_policy_record_result(int wedge_kind, int written);

#ifdef __cplusplus
}
#endif

#endif
