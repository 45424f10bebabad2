/* ws_classify.h: recognising widescreen-relevant guest code by scanning the
** RAM words around an instruction: screen-width culls and their BLTZ tests,
** and the backdrop's column arithmetic. Each answer is cached per PC and
** recomputed when the code generation or the instruction word changes.
*/
#ifndef KORVANE_DISPATCH_WS_CLASSIFY_H
#define KORVANE_DISPATCH_WS_CLASSIFY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero when the code around pc holds a screen-width cull. */
int ws_cull_site(uint32_t pc);
/* Non-zero when the BLTZ at pc belongs to a recognised screen cull. */
int ws_bltz_cull_site(uint32_t pc);
/* Backdrop kind (0, 1 or 2) and magnitude of the instruction at pc. */
int ws_backdrop_kind(uint32_t pc, int16_t *magnitude);

/* The backdrop kind recorded for physical address p in a window of n words
** whose first word lies at physical address base. */
int psx_ws_backdrop_kind_at(const uint32_t *window, uint32_t n, uint32_t base, uint32_t p, int16_t *magnitude);

/* Number of window scans so far (each cache miss is one). */
uint64_t ws_classify_scans(void);

#ifdef __cplusplus
}
#endif

#endif
