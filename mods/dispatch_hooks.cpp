/* dispatch_hooks.cpp: what the dispatch path and a state load ask of the
** mod runtime. No mod plan is committed yet, so nothing is ever re-applied.
** Function-entry plugins are called by mods/mod_registry.cpp. */
#include "dispatch/dispatch_peer_hooks.h"
#include "mods/mod_runtime.h"

void mod_runtime_on_dispatch(uint32_t pc)
{
}

void mod_runtime_on_savestate_loaded(void)
{
}
