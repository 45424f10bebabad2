/* crash_report_hooks.cpp: debug-server side of the crash report. The server
** is never started in this system: it does not listen, and its trace rings
** stay empty (each writer emits an empty array). */
#include "debug/crash_report_hooks.h"

#include <errno.h>
#include <unistd.h>

void debug_server_get_status(int32_t *listening, int32_t *port, int32_t *listen_error)
{
    if (listening)
        *listening = 0;
    if (port)
        *port = 0;
    if (listen_error)
        *listen_error = 0;
}

uint64_t debug_server_get_tcp_drops(void)
{
    return 0;
}

uint64_t debug_server_get_tcp_stall_ms(void)
{
    return 0;
}

uint64_t crash_trace_unknown_seq_get(void)
{
    return 0;
}

int crash_trace_unknown_get(uint64_t seq, PsxUnknownDispatchRecord *out)
{
    return 0;
}

int ce_profile_json(char *buf, size_t size)
{
    static const char k_empty[] = "{}";
    if (!buf || size < sizeof k_empty)
        return 0;
    for (size_t i = 0; i < sizeof k_empty; i++)
        buf[i] = k_empty[i];
    return (int)(sizeof k_empty - 1);
}

/* An empty ring: "[]". */
static int write_empty_array(int fd)
{
    const char *p = "[]";
    size_t left = 2;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        p += n;
        left -= (size_t)n;
    }
    return 1;
}

int debug_server_freeze_dump_wtrace_all_json(int fd, uint32_t cap) { return write_empty_array(fd); }
int debug_server_freeze_dump_wtrace_json(int fd, uint32_t cap) { return write_empty_array(fd); }
int debug_server_freeze_dump_frame_history_json(int fd, uint32_t cap) { return write_empty_array(fd); }
int debug_server_freeze_dump_sio_pc_json(int fd, uint32_t cap) { return write_empty_array(fd); }
int debug_server_freeze_dump_thread_trace_json(int fd, uint32_t cap) { return write_empty_array(fd); }
int debug_server_freeze_dump_restore_trace_json(int fd, uint32_t cap) { return write_empty_array(fd); }
int debug_server_freeze_dump_fn_entry_json(int fd, uint32_t cap) { return write_empty_array(fd); }
int debug_server_freeze_dump_dirty_block_json(int fd, uint32_t cap) { return write_empty_array(fd); }
