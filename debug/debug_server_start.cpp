/* debug_server_start.cpp: what debug_server_init sets up besides the socket
** and the threads: the environment switches read at every start (even when
** the socket then fails), and the trace stores with their built-in ranges.
** Owns nothing but the GPU diagnostics switch as it was before the start:
** it hands each switch to the module that keeps it.
*/
#include "debug/debug_server_internal.h"

#include <stdlib.h>

#include "debug/frame_access_record.h"
#include "debug/ram_read_watch.h"
#include "debug/trace_store.h"
#include "dispatch/fntrace.h"
#include "gpu/gpu_diag.h"

void debug_server_read_env_switches(void)
{
    const char *record = getenv("PSX_RECORD_FRAME");
    if (record && record[0])
        frame_access_record_arm(strtoll(record, NULL, 0));
    const char *watch = getenv("PSX_READ_WATCH");
    if (watch)
        ram_read_watch_configure(watch);
    trace_store_pc_probe_from_env(getenv("PSX_ND_INTRO_PROBE"), getenv("PSX_PC_PROBE"));
}

static int s_gpu_rings_before = -1; /* -1: not started */

void debug_server_prepare_trace_stores(void)
{
    trace_store_allocate();
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    trace_store_fn_filter_from_env(getenv("PSX_FN_FILTER"));
    trace_store_install_defaults();
    /* The GPU keeps its GP0 packet ring and draw census only while its
    ** diagnostics switch is on (an ordinary run does without them); the
    ** packet and census commands of a running server read them. */
    if (s_gpu_rings_before < 0)
        s_gpu_rings_before = gpu_diag_rings_enabled();
    gpu_diag_rings_enable(1);
}

void debug_server_restore_switches(void)
{
    if (s_gpu_rings_before >= 0)
        gpu_diag_rings_enable(s_gpu_rings_before);
    s_gpu_rings_before = -1;
}
