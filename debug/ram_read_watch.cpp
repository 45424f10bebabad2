/* ram_read_watch.cpp: the RAM read watch.
** Owns: the window (half-open range of RAM offsets) and the bus's active flag.
** Leaves to others: the entry storage (debug/frame_access_record.cpp).
** The bus tests the flag before calling, so an inactive watch costs nothing
** and an active one two comparisons per RAM word read outside the window.
*/
#include "debug/ram_read_watch.h"

#include <stdlib.h>
#include <string.h>

#include "core/cycles.h"
#include "debug/bus_trace_hooks.h"
#include "debug/frame_access_record.h"
#include "debug/hooks.h"

#define WATCH_TEXT_BYTES 64u

uint32_t g_ram_read_watch_active;

static struct {
    uint32_t lo, hi; /* RAM offsets, lo included, hi excluded */
} s_watch;

void ram_read_watch_configure(const char *text)
{
    if (!text) {
        s_watch.lo = s_watch.hi = 0;
        g_ram_read_watch_active = 0;
        return;
    }
    char cut[WATCH_TEXT_BYTES];
    strncpy(cut, text, sizeof cut - 1);
    cut[sizeof cut - 1] = '\0';
    char *comma = strchr(cut, ',');
    if (!comma)
        return;
    *comma = '\0';
    uint32_t lo = (uint32_t)strtoul(cut, NULL, 0);
    uint32_t hi = (uint32_t)strtoul(comma + 1, NULL, 0);
    s_watch.lo = lo;
    s_watch.hi = hi;
    if (lo < hi)
        g_ram_read_watch_active = 1;
}

void ram_read_watch_window(uint32_t *lo, uint32_t *hi)
{
    if (lo)
        *lo = s_watch.lo;
    if (hi)
        *hi = s_watch.hi;
}

void debug_server_trace_ram_read_watch(uint32_t ram_offset, uint32_t value)
{
    if (ram_offset < s_watch.lo || ram_offset >= s_watch.hi)
        return;
    int64_t frame = frame_access_record_frame();
    if (frame < 0 || (uint64_t)frame != s_frame_count)
        return;
    frame_access_record_append(FRAME_ACCESS_RAM_READ, ram_offset, value, 0, 0, psx_get_cycle_count());
}
