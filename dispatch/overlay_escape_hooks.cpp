/* overlay_escape_hooks.cpp: the unit depth of native calls made from the
** interpreter, which scheduler escapes reset. The escape fixups of the shadow
** comparison live in overlay_shadow_diff.cpp. */
#include "dispatch/exception_dispatch_state.h"

int g_call_unit_depth;
