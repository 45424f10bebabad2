/* mdec.h: the MDEC movie decoder as the bus sees it. */
#ifndef KORVANE_DEVICES_MDEC_H
#define KORVANE_DEVICES_MDEC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t mdec_read(uint32_t address);
void mdec_write(uint32_t address, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif
