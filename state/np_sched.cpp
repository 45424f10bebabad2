/* np_sched.cpp: the input scheduler's answers without a transport. */
#include "state/np_sched.h"

// Answers scheduler queries with constants and drops whatever it is told, so no call affects a
// later one. Frame numbers pass through with no delay added: simulation frame 100 is wire frame
// 100.
uint32_t np_sched_wire_for_sim(uint32_t sim_frame)
{
    return sim_frame;
}

int np_sched_real_delay_enabled(void)
{
    return 1;
}

int np_sched_on_remote_miss(int slot, uint32_t sim_frame, uint32_t wire_frame, int lead, int delay,
                            const char **tag)
{
    (void)slot;
    (void)sim_frame;
    (void)wire_frame;
    (void)lead;
    (void)delay;
    // The tag is optional. The literal has static storage, so the caller may keep the pointer but
    // must not free it.
    if (tag)
        *tag = "stub";
    return 1;
}

const char *np_sched_admit_stall_tag(void)
{
    // Tags given to np_sched_set_admit_stall are not stored and cannot appear here.
    return "";
}

int np_sched_pre_admit(void)
{
    return 0;
}

void np_sched_bind(void) {}
void np_sched_reset_session(void) {}
void np_sched_sync_delay_from_session(void) {}

void np_sched_note_remote_hit(uint32_t wire_frame)
{
    (void)wire_frame;
}

void np_sched_post_admit(void) {}

void np_sched_set_admit_stall(const char *tag)
{
    (void)tag;
}

void np_sched_clear_admit_stall(void) {}

void np_sched_note_mispredict(uint32_t sim_frame)
{
    (void)sim_frame;
}

void np_sched_note_episode_boundary(void) {}
void np_sched_arm_absurd_invent_catchup(void) {}
void psx_netplay_timesync_on_episode_boundary(void) {}
