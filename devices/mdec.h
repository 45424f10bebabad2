/* mdec.h: the MDEC movie decoder as the bus sees it. */
#ifndef KORVANE_DEVICES_MDEC_H
#define KORVANE_DEVICES_MDEC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Power-on state. */
void mdec_init(void);
/* Movie frames decoded so far. */
uint32_t mdec_get_decode_count(void);
/* 1 when a colour frame was decoded within the last n x 338,688 + 169,344
** guest cycles. */
int mdec_recently_active(int n);

uint32_t mdec_read(uint32_t address);
void mdec_write(uint32_t address, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif
