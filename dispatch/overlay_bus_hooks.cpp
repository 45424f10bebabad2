/* overlay_bus_hooks.cpp: the native overlay runner's cycle flush, installed
** while an overlay library runs; no library runs until the loader arrives. */
#include "dispatch/code_guard_bus_hooks.h"

void (*g_overlay_flush_pending_cycles)(void);
