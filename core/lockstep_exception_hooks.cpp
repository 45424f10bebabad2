/* lockstep_exception_hooks.cpp: the lockstep recorder's suppression counter
** and its exception-entry note. Nothing records in a normal run. */
#include "core/exception_peer_hooks.h"

uint32_t g_ls_suppress_record;

void ls_note_exception_entry(void)
{
}
