/* dirty_ram_watch.cpp: the debug server's logs and watches on the dirty-RAM
** path, and the dispatch check the dirty-RAM dispatcher calls for each
** interpreted dispatch.
** Owns: the state of debug/dirty_ram_watch.h and the block log's reader for
** the crash report.
** Leaves to others: the cycle watch's state (cycle_watch.cpp), the commands
** (dirty_ram_commands.cpp, dirty_watch_commands.cpp).
** The dispatcher calls the check only while one of the two is armed
** (g_debug_dispatch_check_armed): it would run on every interpreted transfer.
*/
#include "debug/dirty_ram_watch.h"

#include <string.h>

#include "core/cycles.h"
#include "debug/cycle_watch.h"
#include "debug/hooks.h"
#include "debug/relaxed_copy.h"

int g_debug_dispatch_check_armed;
static DirtyRamWatch s_dw;

DirtyRamWatch *dirty_ram_watch(void)
{
    return &s_dw;
}

void dirty_ram_watch_sync_check(void)
{
    g_debug_dispatch_check_armed = cycle_watch_get()->armed || s_dw.brk.active;
}

void dirty_ram_watch_reset(void)
{
    memset(&s_dw, 0, sizeof s_dw);
    dirty_ram_watch_sync_check();
}

/* The freeze dump calls this from the watchdog's thread: relaxed reads. */
uint64_t dirty_ram_last_block(PsxDirtyBlockRecord *out)
{
    if (out)
        relaxed_copy_out(out, &s_dw.block, sizeof *out);
    return __atomic_load_n(&s_dw.block_count, __ATOMIC_RELAXED);
}

int debug_server_dirty_break_maybe_pause(uint32_t target, CPUState *cpu)
{
    if (cycle_watch_get()->armed) {
        cycle_watch_observe(target, psx_get_cycle_count());
        dirty_ram_watch_sync_check(); /* the watch disarms itself at its maximum */
    }
    if (!s_dw.brk.active || target < s_dw.brk.lo || target >= s_dw.brk.hi)
        return 0;
    s_dw.brk.hits++;
    s_dw.brk.active = 0;
    dirty_ram_watch_sync_check();
    s_dw.brk.target = target;
    const uint32_t *g = cpu ? cpu->gpr : NULL;
    s_dw.brk.ra = g ? g[31] : 0;
    s_dw.brk.a0 = g ? g[4] : 0;
    s_dw.brk.a1 = g ? g[5] : 0;
    s_dw.brk.a2 = g ? g[6] : 0;
    s_dw.brk.a3 = g ? g[7] : 0;
    s_dw.brk.sp = g ? g[29] : 0;
    s_dw.brk.frame = (uint32_t)s_frame_count;
    return 1;
}
