/* crash_report_hooks.cpp: debug-server side of the crash report: the
** compiled-entry stack profile, which this system does not collect, and the
** freeze-dump ring writers, whose rings stay empty here (each writes an
** empty array). Callable from a crash-signal handler. */
#include "debug/crash_report_hooks.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "core/json_report.h"

/* No stack samples: the current frame reads 4294967295 and every other
** value 0, in the layout a collecting build fills. */
static const char k_ce_profile[] = "{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,"
                                   "\"kb\":0,\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}";

int ce_profile_json(char *buf, size_t size)
{
    if (!buf || size == 0)
        return 0;
    const size_t n = sizeof k_ce_profile - 1 < size ? sizeof k_ce_profile - 1 : size - 1;
    memcpy(buf, k_ce_profile, n);
    buf[n] = '\0';
    return json_report_length((long long)(sizeof k_ce_profile - 1), size);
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
