/* lockstep_exception_hooks.cpp: the lockstep recorder's suppression counter
** and its exception-entry note. Nothing records in a normal run. */
#include "core/exception_peer_hooks.h"

void ls_note_exception_entry(void)
{
}
