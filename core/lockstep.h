/* lockstep.h: lockstep record/replay and data-shard recording switches. */
#ifndef KORVANE_CORE_LOCKSTEP_H
#define KORVANE_CORE_LOCKSTEP_H

#include "dispatch/guest_interface.h"

/* g_ls_mode, g_ls_replay_active and g_ds_recording are declared by the
** guest interface; they stay 0 unless a comparison session is running. */

#endif
