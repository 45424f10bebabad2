/* store_path.h: diagnostics of the RAM store path (the watched-word ring). */
#ifndef KORVANE_CORE_STORE_PATH_H
#define KORVANE_CORE_STORE_PATH_H

#include <stdint.h>

#define PSX_D44_RING_LEN 32u

#ifdef __cplusplus
extern "C" {
#endif

/* One word store to the watched RAM word. */
typedef struct PsxWatchedWordRecord {
    uint64_t seq;
    uint32_t new_value;
    uint32_t old_value;
    uint32_t store_pc;
    uint32_t dma_exec_depth;
    uint32_t dma_cur_ch;
    uint32_t dma_cur_madr;
    uint32_t dma_cur_bcr;
    uint32_t frame;
} PsxWatchedWordRecord;

extern PsxWatchedWordRecord g_d44_ring[PSX_D44_RING_LEN]; /* record k in slot k & 31 */
extern uint64_t g_d44_seq;                                 /* records written */

/* Forget the cached PSX_QUARN_CARD_EVCB_PROTECT reading (tests). */
void psx_store_path_reset_switches(void);

/* A debug watcher of RAM stores (bus trace recording, parity trace, card
** data writes) was armed or disarmed: whoever changes one calls this, so
** the inline store sees the change in its page's store duty. */
void psx_store_watchers_changed(void);

#ifdef __cplusplus
}
#endif

#endif
