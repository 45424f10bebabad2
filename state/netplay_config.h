/* netplay_config.h: the netplay request record start-up fills (defaults,
** then the environment, then the command line, then the launcher's hand-off),
** the start call and the record's diagnostics snapshot. This system has no
** network transport: starting always fails, so no session ever reads the
** record. */
#ifndef KORVANE_STATE_NETPLAY_CONFIG_H
#define KORVANE_STATE_NETPLAY_CONFIG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_NETPLAY_ADDRESS_BYTES 64 /* bind and peer: at most 63 characters and the terminator */

/* Field order is fixed: the launcher hands the record over as it is. */
typedef struct PsxNetplayConfig {
    int32_t enabled;            /* netplay requested */
    int32_t slot;               /* local seat */
    int32_t launcher_flag_a;    /* launcher-only fields: stored, read by nothing here */
    uint32_t launcher_value_b;
    int32_t host_spectates;     /* the host watches instead of playing */
    int32_t block_present;      /* launcher_block holds launcher data */
    uint8_t launcher_block[36]; /* all 0xFF when the launcher hands none */
    int32_t slots;              /* player slots */
    int32_t launcher_count;
    uint32_t mask;              /* printed by start-up as "mask" */
    int32_t input_player;       /* the session controller this machine drives; -1 default */
    int32_t delay;              /* input delay in frames */
    int32_t prediction;         /* frames of input that may be predicted ahead */
    int32_t launcher_flag_c;
    int32_t force_turn;         /* relay all traffic through a TURN server */
    int32_t transport;          /* 0 default, 1 ICE, 2 LAN */
    int32_t mode;               /* 0 delay-sync, 1 rollback */
    int32_t guest_memcard;      /* memory-card option for the joining peer */
    uint32_t session_id;
    char bind[PSX_NETPLAY_ADDRESS_BYTES]; /* local address:port */
    char peer[PSX_NETPLAY_ADDRESS_BYTES]; /* remote address:port */
} PsxNetplayConfig;

/* Defaults: slots 2, input player -1, delay 2, prediction 4, session id 1,
** bind "0.0.0.0:7777", everything else 0 or empty. Null does nothing. */
void psx_netplay_config_defaults(PsxNetplayConfig *config);
/* The PSX_NETPLAY and PSX_NET_ overrides; an unset variable leaves its
** field. Integers saturate at their field's range. Null does nothing. */
void psx_netplay_apply_env(PsxNetplayConfig *config);
/* 0 when a session started; always -1 here. */
int psx_netplay_start(const PsxNetplayConfig *config);
const char *psx_netplay_transport_name(void);
/* "off" (cut to size - 1 characters and terminated) into text when it is
** not null and size is not 0; 0 through each non-null pointer; returns 0. */
int psx_netplay_diag_snapshot(char *text, size_t size, int *sim_tick, int *lead);

#ifdef __cplusplus
}
#endif

#endif
