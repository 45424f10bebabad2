/* overlay_loader_status.h: what overlay capture asks of the native overlay
** loader and the code provider: the cache check for a block DMA brought in,
** the number of registered overlay libraries, and whether a compile run is
** under way. */
#ifndef KORVANE_DISPATCH_OVERLAY_LOADER_STATUS_H
#define KORVANE_DISPATCH_OVERLAY_LOADER_STATUS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void overlay_loader_check_cache(uint32_t address, uint32_t length_bytes);
int overlay_loader_registered_count(void);
/* 1 while a compile run is under way. */
int autocompile_busy(void);

#ifdef __cplusplus
}
#endif

#endif
