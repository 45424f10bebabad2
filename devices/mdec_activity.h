/* mdec_activity.h: how recently the movie decoder worked, for the host's
** present (24-bit cut-over, movie skip). */
#ifndef KORVANE_DEVICES_MDEC_ACTIVITY_H
#define KORVANE_DEVICES_MDEC_ACTIVITY_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* True when a colour frame was decoded within the last n x 338,688 +
** 169,344 guest cycles. */
bool mdec_recently_active(uint32_t n);
/* Movie frames decoded so far. */
uint32_t mdec_get_decode_count(void);

#ifdef __cplusplus
}
#endif

#endif
