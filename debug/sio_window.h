/* sio_window.h: the sequence window of the controller-port window commands
** (sio_trace_window, sio_pc_window, sio_ctrl_reg_window, sio_irq_window):
** around the key value k, [k - before, k + after]. */
#ifndef KORVANE_DEBUG_SIO_WINDOW_H
#define KORVANE_DEBUG_SIO_WINDOW_H

#include <stdint.h>

typedef struct SioWindow {
    int key;    /* k, as the request gave it */
    int64_t lo; /* k - before, before taken as at least 0, the bound as at least 0 */
    int64_t hi; /* k + after; just k when after is negative */
} SioWindow;

#ifdef __cplusplus
extern "C" {
#endif

/* Reads `key` (the caller has checked it is present), "before" (default 8)
** and "after" (default 16) from the request line. */
void sio_window_read(const char *line, const char *key, SioWindow *w);
/* 1 when the sequence number lies in the window. */
int sio_window_holds(const SioWindow *w, uint64_t seq);

#ifdef __cplusplus
}
#endif

#endif
