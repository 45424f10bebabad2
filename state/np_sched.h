/* np_sched.h: the netplay input scheduler interface. Without a transport
** nothing schedules input: frames map to themselves and a remote miss is
** answered by the placeholder scheduler. Nothing in the system calls it. */
#ifndef KORVANE_STATE_NP_SCHED_H
#define KORVANE_STATE_NP_SCHED_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The wire frame of a simulation frame: the frame itself. */
uint32_t np_sched_wire_for_sim(uint32_t sim_frame);
int np_sched_real_delay_enabled(void);
/* Stores "stub" through a non-null tag; answers 1. */
int np_sched_on_remote_miss(int slot, uint32_t sim_frame, uint32_t wire_frame, int lead, int delay,
                            const char **tag);
const char *np_sched_admit_stall_tag(void);
int np_sched_pre_admit(void);
void np_sched_bind(void);
void np_sched_reset_session(void);
void np_sched_sync_delay_from_session(void);
void np_sched_note_remote_hit(uint32_t wire_frame);
void np_sched_post_admit(void);
void np_sched_set_admit_stall(const char *tag);
void np_sched_clear_admit_stall(void);
void np_sched_note_mispredict(uint32_t sim_frame);
void np_sched_note_episode_boundary(void);
void np_sched_arm_absurd_invent_catchup(void);
void psx_netplay_timesync_on_episode_boundary(void);

#ifdef __cplusplus
}
#endif

#endif
