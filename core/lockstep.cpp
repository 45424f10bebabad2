/* lockstep.cpp: lockstep and data-shard switches. Nothing in a normal run
** starts a recording, so all three stay 0. */
#include "core/lockstep.h"

int g_ls_mode;
int g_ls_replay_active;
int g_ds_recording;
