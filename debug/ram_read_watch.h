/* ram_read_watch.h: the RAM read watch: guest word reads from a window of
** RAM offsets, taken into the per-frame access record while it is armed for
** the current host frame. The bus calls debug_server_trace_ram_read_watch
** (debug/bus_trace_hooks.h) only while g_ram_read_watch_active is set. */
#ifndef KORVANE_DEBUG_RAM_READ_WATCH_H
#define KORVANE_DEBUG_RAM_READ_WATCH_H

#include <stdint.h>

/* Sets the window from the text "lo,hi" (two numbers with base prefix; the
** text is cut at 63 characters). Without a comma nothing changes; with one
** both bounds are stored, and the watch becomes active only when lo < hi.
** A null text turns the watch off and clears the window. */
void ram_read_watch_configure(const char *text);
/* The window as stored; each out-pointer may be null. */
void ram_read_watch_window(uint32_t *lo, uint32_t *hi);

#endif
