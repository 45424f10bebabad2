/* psx_netplay.h: the netplay session and state interface, whole. The
** transport behind it is not part of this system: every function answers
** as for a local game (no session is ever active) and starting one fails.
** The functions other subsystems call are declared in the narrow headers
** of their callers, included here; this header adds the rest. */
#ifndef KORVANE_STATE_PSX_NETPLAY_H
#define KORVANE_STATE_PSX_NETPLAY_H

#include <stdint.h>

#include "state/hooks.h"                   /* psx_netplay_active */
#include "state/netplay_barrier.h"         /* the admission step's queries */
#include "state/netplay_cd_bisect_hooks.h" /* CD bisect switch, simulation tick */
#include "state/netplay_config.h"          /* the record, start, transport name */
#include "state/netplay_frame.h"           /* per-frame and start-up hooks */
#include "state/netplay_pad.h"             /* the staged pad sample */
#include "state/netplay_report_hooks.h"    /* psx_netplay_is_resimulating */
#include "state/netplay_session.h"         /* psx_netplay_local_slot */
#include "state/safe_point_hooks.h"        /* psx_netplay_poll_snap */

#ifdef __cplusplus
extern "C" {
#endif

/* After a rollback-style reload; consulted only while a session runs. */
void psx_netplay_on_rb_snap_loaded(void);
int psx_netplay_is_host(void);
/* Savestates during a session go through the session: 1 when queued. */
int psx_netplay_request_save(int slot);
int psx_netplay_request_load(int slot);

int psx_netplay_ice_failed(void);
int psx_netplay_is_spectator(void);
int psx_netplay_host_spectates(void);
int psx_netplay_remote_lead(void);
int psx_netplay_resolved_through(void);
int psx_netplay_hash_confirm_through(void);
int psx_netplay_rollback_mode(void);
/* The session's input delay in frames: 2. */
int psx_netplay_input_delay(void);
/* 0xFFFF (nothing pressed) through a non-null out; answers 0. */
int psx_netplay_live_pad_buttons(uint16_t *out);
void psx_netplay_diag_tick(void);
void psx_netplay_hc_fork_recovery_restart(void);
void psx_netplay_hc_fork_recovery_clear(void);
void psx_netplay_cd_bisect_arm(void);
/* Both controller-port pads back to their canonical session state. */
void psx_netplay_release_pads(void);

#ifdef __cplusplus
}
#endif

#endif
