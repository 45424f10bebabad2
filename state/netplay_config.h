/* netplay_config.h: the netplay request record start-up fills (defaults, then
** the environment, then the command line) and the start call. This system has
** no network transport: starting always fails. */
#ifndef KORVANE_STATE_NETPLAY_CONFIG_H
#define KORVANE_STATE_NETPLAY_CONFIG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxNetplayConfig {
    int32_t enabled;
    int32_t slot;
    int32_t launcher_flag_a;
    uint32_t launcher_value_b;
    int32_t host_spectates;
    int32_t block_present;
    uint8_t launcher_block[36];
    int32_t slots;
    int32_t launcher_count;
    uint32_t mask;
    int32_t input_player;
    int32_t delay;
    int32_t prediction;
    int32_t launcher_flag_c;
    int32_t force_turn;
    int32_t transport;
    int32_t mode;
    int32_t guest_memcard;
    uint32_t session_id;
    char bind[64];
    char peer[64];
} PsxNetplayConfig;

void psx_netplay_config_defaults(PsxNetplayConfig *config);
void psx_netplay_apply_env(PsxNetplayConfig *config);
/* 0 when a session started; always -1 here. */
int psx_netplay_start(const PsxNetplayConfig *config);
const char *psx_netplay_transport_name(void);

#ifdef __cplusplus
}
#endif

#endif
