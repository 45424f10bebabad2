/* interp_text_hooks.cpp: in-game text translation as the dispatch hook sees
** it. No translation tables are loaded yet, so no text is replaced. */
#include "dispatch/dispatch_peer_hooks.h"

void text_xlate_on_dispatch(CPUState *cpu, uint32_t pc)
{
}
