/* cycles_internal.h: what the cycle counter shares with the idle skip. */
#ifndef KORVANE_CORE_CYCLES_INTERNAL_H
#define KORVANE_CORE_CYCLES_INTERNAL_H

#include "core/cycles.h"

const PsxDeviceClockTable *psx_device_clocks(void);

/* Nearest event over every device, 0 taken as 1. */
uint32_t psx_devices_nearest_event(void);

#endif
